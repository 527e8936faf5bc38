/*
 * Reports and sets a file's lock flag through its permission bits. isRegularFile stats the path,
 * which follows links, and hands the mode to both public functions only for a regular file.
 */
#include "FileLock.h"

#include <QFile>

#include <sys/stat.h>

namespace FileLock {

namespace {

bool isRegularFile(const FolderItem &file, mode_t *mode)
{
    struct stat st;
    if (file.isNull() || ::stat(QFile::encodeName(file.path()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *mode = st.st_mode;
    return true;
}

}   // namespace

bool isLocked(const FolderItem &file)
{
    mode_t mode = 0;
    return isRegularFile(file, &mode) && !(mode & S_IWUSR);
}

bool setLocked(const FolderItem &file, bool locked)
{
    mode_t mode = 0;
    if (!isRegularFile(file, &mode))
        return false;
    // Keeps the permission, setuid, setgid and sticky bits and drops the type bits. For example,
    // 0100644 becomes 0644, locking gives 0444, and unlocking 0444 gives back 0644.
    mode &= 07777;
    mode = locked ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    return ::chmod(QFile::encodeName(file.path()).constData(), mode) == 0;
}

}   // namespace FileLock
