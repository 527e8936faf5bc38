#include "RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A FIFO would block the open, a device could yield bytes without end: anything but a
// regular file is refused before it is opened, and again on the open descriptor, which is
// opened without blocking in case the name changed in between.
bool readRegularFile(const QString &path, qint64 cap, QByteArray *bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cap)
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QFile f;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The file may have grown since the fstat: read one byte past the cap to see it.
    const QByteArray read = f.read(cap + 1);
    if (f.error() != QFileDevice::NoError || read.size() > cap)
        return false;
    *bytes = read;
    return true;
}
