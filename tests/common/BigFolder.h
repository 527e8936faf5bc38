#pragma once
// A big folder tree that takes seconds to walk but little time to make: a deep chain of
// nested folders, and at its bottom many folders of a few empty files each. A walk opens
// every folder by its whole path, so the depth is paid for at each of them. And watches
// that tell when a walk has reached the bottom, where it spends nearly all its time, and
// when a folder's listing is under way. And a flat folder of many files, made once for
// every test of the build.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QString>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace BigFolder {

// How deep the chain goes below `root`: one-letter names, two bytes a level with the
// slash, as deep as a path allows with room left for the names below.
inline int depthBelow(const QString &root) { return (PATH_MAX - 100 - int(QFile::encodeName(root).size())) / 2; }

// The deepest folder of the chain, which holds the many folders.
inline QString bottom(const QString &root) { return root + QStringLiteral("/a").repeated(depthBelow(root)); }

// Makes the tree at `root` (which must not exist yet): nested folders as deep as a path
// allows, then `folders` folders in the deepest one, each holding `filesEach` empty files.
// Every name is made relative to its open parent, which keeps the making quick. False on
// a failure.
inline bool make(const QString &root, int folders, int filesEach)
{
    if (!QDir().mkpath(root))
        return false;
    int parent = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QByteArray level("a");
    const int depth = depthBelow(root);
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

// A folder of `files` empty files, none of them an image, shared by every test of this
// build: made once in the build's tests/fixtures, beside the test programs (under a lock,
// so that tests running side by side wait for the first one's making), and kept there for
// the next runs. Tests only read it. A test that watches who lists or walks a folder makes its own instead (make()
// above): another test's listing of a shared one would count as its own. "" on a failure.
inline QString sharedFlat(int files)
{
    const QString fixtures = QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures");
    // The name says what it holds: another shape is another folder.
    const QString folder = fixtures + QStringLiteral("/%1 empty files").arg(files);
    if (!QDir().mkpath(fixtures))
        return {};
    QLockFile lock(fixtures + QStringLiteral("/.lock"));
    lock.setStaleLockTime(0);   // only a holder that has died leaves it stale
    if (!lock.tryLock(10 * 60 * 1000))
        return {};
    if (QFileInfo(folder).isDir())
        return folder;
    // Made under another name and renamed when whole: a run stopped half-way leaves no
    // folder that looks made.
    const QString part = folder + QStringLiteral(".part");
    if (QFileInfo::exists(part) && !remove(part))
        return {};
    if (!QDir().mkdir(part))
        return {};
    const int fd = ::open(QFile::encodeName(part).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool made = fd >= 0;
    for (int i = 0; made && i < files; ++i)
        made = ::mknodat(fd, ("f" + QByteArray::number(i) + ".txt").constData(), S_IFREG | 0644, 0) == 0;
    if (fd >= 0)
        ::close(fd);
    return made && QDir().rename(part, folder) ? folder : QString();
}

// An inotify watch on one folder, for the watches below.
class FolderWatch
{
public:
    FolderWatch(const QString &folder, uint32_t events) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), events | IN_ONLYDIR);
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

protected:
    // Hands each event that has come since the last call to `take`.
    template <class Take>
    void drain(Take take)
    {
        alignas(inotify_event) char events[4096];
        ssize_t n;
        while (m_fd >= 0 && (n = ::read(m_fd, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(events + at);
                take(*e);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

    int m_fd;
};

// Tells once a walk has reached the bottom of the tree at `root`: it opened the bottom
// folder or one inside it; and how many of the folders there it has opened, so that a test
// sees a walk stop by the folders it leaves unread rather than by the clock. Made before the
// walk starts; asked from one thread at a time.
class WalkWatch : FolderWatch
{
public:
    explicit WalkWatch(const QString &root) : FolderWatch(bottom(root), IN_OPEN) {}

    bool reached()
    {
        drain();
        return m_events > 0;
    }

    // The folders inside the bottom one opened so far; INT_MAX once more were opened than
    // the watch could count (its queue ran over), as a walk that never stops does.
    int foldersOpened()
    {
        drain();
        return m_overflow ? INT_MAX : m_folders;
    }

private:
    void drain()
    {
        FolderWatch::drain([this](const inotify_event &e) {
            ++m_events;
            m_overflow = m_overflow || (e.mask & IN_Q_OVERFLOW);
            if (e.len > 0 && (e.mask & IN_ISDIR))
                ++m_folders;
        });
    }

    int m_events = 0;
    int m_folders = 0;
    bool m_overflow = false;
};

// Tells whether a listing of `folder` is under way: the folder has been opened for reading
// and not closed since. Made before the listing starts; asked from one thread.
class ListingWatch : FolderWatch
{
public:
    explicit ListingWatch(const QString &folder) : FolderWatch(folder, IN_OPEN | IN_CLOSE_NOWRITE) {}

    bool underWay()
    {
        drainOwn();
        return m_open > 0;
    }

    // How many listings have begun.
    int begun()
    {
        drainOwn();
        return m_begun;
    }

private:
    void drainOwn()
    {
        drain([this](const inotify_event &e) {
            // The folder's own events carry no name; its entries' do.
            if (e.len > 0)
                return;
            m_open += (e.mask & IN_OPEN) ? 1 : (e.mask & IN_CLOSE_NOWRITE) ? -1 : 0;
            m_begun += (e.mask & IN_OPEN) ? 1 : 0;
        });
    }

    int m_open = 0;
    int m_begun = 0;
};

}   // namespace BigFolder
