// A tree of many small files for the benchmarks that walk or write one: `folders` folders
// named by `folderName`, each of `perFolder` files named by `fileName`, of 0 to 4 KiB each
// (the same sizes every run). Adds the files' bytes to *bytes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

inline bool makeSmallFiles(const QString &root, int folders, int perFolder,
                           const std::function<QString(int)> &folderName, const std::function<QString(int)> &fileName,
                           quint64 *bytes)
{
    static const QByteArray fill(4096, 'x');
    for (int d = 0; d < folders; ++d) {
        const QByteArray folder = QFile::encodeName(root + QLatin1Char('/') + folderName(d));
        if (::mkdir(folder.constData(), 0755) != 0)
            return false;
        for (int f = 0; f < perFolder; ++f) {
            const QByteArray path = folder + '/' + QFile::encodeName(fileName(f));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const size_t size = size_t((d * 7919 + f * 104729) % 4097);
            const bool ok = ::write(fd, fill.constData(), size) == ssize_t(size);
            ::close(fd);
            if (!ok)
                return false;
            *bytes += size;
        }
    }
    return true;
}
