#pragma once
// A big folder tree that takes seconds to walk but little time to make: a deep chain of
// nested folders, and at its bottom many folders of a few empty files each. A walk opens
// every folder by its whole path, so the depth is paid for at each of them. And
// whether a process is walking it now: it holds a descriptor of a folder inside the tree.

#include <QDir>
#include <QFile>
#include <QString>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace BigFolder {

// Makes the tree at `root` (which must not exist yet): nested folders as deep as a path
// allows, then `folders` folders in the deepest one, each holding `filesEach` empty files.
// Every name is made relative to its open parent, which keeps the making quick. False on
// a failure.
inline bool make(const QString &root, int folders, int filesEach)
{
    if (!QDir().mkpath(root))
        return false;
    int parent = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // One-letter names, two bytes a level with the slash; room is left for the names below.
    const QByteArray level("a");
    const int depth = (PATH_MAX - 100 - int(QFile::encodeName(root).size())) / 2;
    for (int i = 0; i < depth && parent >= 0; ++i) {
        const int next = ::mkdirat(parent, level.constData(), 0755) == 0
                             ? ::openat(parent, level.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        ::close(parent);
        parent = next;
    }
    bool made = parent >= 0;
    for (int f = 0; made && f < folders; ++f) {
        const QByteArray name = QStringLiteral("Фото %1").arg(f).toUtf8();
        made = ::mkdirat(parent, name.constData(), 0755) == 0;
        const int folder = made ? ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        for (int n = 0; folder >= 0 && made && n < filesEach; ++n)
            made = ::mknodat(folder, ("photo " + QByteArray::number(n) + ".jpg").constData(), S_IFREG | 0644, 0) == 0;
        made = made && folder >= 0;
        if (folder >= 0)
            ::close(folder);
    }
    if (parent >= 0)
        ::close(parent);
    return made;
}

// Removes the tree at `root` as quickly as it was made: every name relative to its open
// folder (a removal by whole paths pays for the depth at every entry, and takes minutes),
// one descriptor at a time, climbing back through "..". False when something stayed.
inline bool remove(const QString &root)
{
    struct Level
    {
        QByteArray name;
        std::vector<QByteArray> subfolders;   // still to remove
    };
    bool removed = true;
    // Removes the folder's files and notes its subfolders.
    const auto empty = [&removed](int folder, Level &level) {
        DIR *dir = ::fdopendir(::dup(folder));
        while (dirent *e = dir ? ::readdir(dir) : nullptr) {
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            struct stat st;
            if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                level.subfolders.push_back(name);
            else
                removed = ::unlinkat(folder, name.constData(), 0) == 0 && removed;
        }
        if (dir)
            ::closedir(dir);
    };
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<Level> levels(1);
    empty(fd, levels.back());
    for (;;) {
        Level &level = levels.back();
        if (!level.subfolders.empty()) {
            const QByteArray sub = level.subfolders.back();
            level.subfolders.pop_back();
            const int down = ::openat(fd, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (down < 0) {
                removed = false;
                continue;
            }
            ::close(fd);
            fd = down;
            levels.push_back(Level{sub, {}});
            empty(fd, levels.back());
            continue;
        }
        if (levels.size() == 1)
            break;
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        if (fd < 0)
            return false;
        removed = ::unlinkat(fd, level.name.constData(), AT_REMOVEDIR) == 0 && removed;
        levels.pop_back();
    }
    ::close(fd);
    return ::rmdir(QFile::encodeName(root).constData()) == 0 && removed;
}

// Whether process `pid` holds a descriptor of something inside `root` (a look at `root`
// itself, such as a drop's, does not count).
inline bool walking(qint64 pid, const QString &root)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    const QByteArray tree = QFile::encodeName(root);
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[8192];
        const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target);
        const QByteArray held = n > 0 ? QByteArray(target, int(n)) : QByteArray();
        if (held.startsWith(tree + '/'))
            return true;
    }
    return false;
}

}   // namespace BigFolder
