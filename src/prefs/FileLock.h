#pragma once
// The lock flag of a file. On Linux a locked file is one whose write permission is
// removed; the owner's write bit decides, so the answer does not depend on who asks
// (root may write anywhere, yet a locked file stays locked for us).

#include "FolderItem.h"

namespace FileLock {
// False for a missing file.
bool isLocked(const FolderItem &file);
// Locking removes every write bit, unlocking gives the owner's back. False on failure.
bool setLocked(const FolderItem &file, bool locked);
}
