#pragma once
// The lock flag of a file. On Linux a locked file is one whose write permission is
// removed; the owner's write bit decides, so the answer does not depend on who asks
// (root may write anywhere, yet a locked file stays locked for us). Only a regular file
// (or a link to one) has the flag: a FIFO or a device is never locked or unlocked.

#include "FolderItem.h"

namespace FileLock {
// False for a missing file and for anything but a regular file.
bool isLocked(const FolderItem &file);
// Locking removes every write bit, unlocking gives the owner's back. False on failure
// and for anything but a regular file.
bool setLocked(const FolderItem &file, bool locked);
}   // namespace FileLock
