#include "FileLock.h"

#include <QFile>
#include <QFileInfo>

namespace FileLock {

bool isLocked(const FolderItem &file)
{
    if (file.isNull())
        return false;
    const QFileInfo info(file.path());
    if (!info.exists())
        return false;
    return !(info.permissions() & QFileDevice::WriteOwner);
}

bool setLocked(const FolderItem &file, bool locked)
{
    if (file.isNull())
        return false;
    QFileDevice::Permissions p = QFile::permissions(file.path());
    if (locked)
        p &= ~(QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther);
    else
        p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    return QFile::setPermissions(file.path(), p);
}

} // namespace FileLock
