#pragma once
// Files by their raw names: names that are not UTF-8 never reach Qt's file classes, which
// would read them as other names.

#include <QByteArray>
#include <QMap>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every name below `dir` (raw bytes, as the file system holds them) with its content.
inline QMap<QByteArray, QByteArray> rawTree(const QByteArray &dir)
{
    QMap<QByteArray, QByteArray> out;
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return out;
    while (dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = dir + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out.insert(name + '/', QByteArray());
            const auto inner = rawTree(path);
            for (auto it = inner.begin(); it != inner.end(); ++it)
                out.insert(name + '/' + it.key(), it.value());
        } else {
            QByteArray content;
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            char buf[4096];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                content.append(buf, n);
            if (fd >= 0)
                ::close(fd);
            out.insert(name, content);
        }
    }
    ::closedir(d);
    return out;
}

// Removes a tree by its raw names: Qt's own removal never sees names that are not UTF-8.
inline void removeRawTree(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *d = ::opendir(path.constData())) {
            while (dirent *e = ::readdir(d)) {
                const QByteArray name(e->d_name);
                if (name != "." && name != "..")
                    removeRawTree(path + '/' + name);
            }
            ::closedir(d);
        }
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

inline bool writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}
