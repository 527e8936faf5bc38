#pragma once
// The user's special folders. Desktop and Documents are created when missing, so a
// job never gets an empty path for them.

#include "FolderItem.h"

namespace SpecialFolder {
FolderItem Desktop();
FolderItem Documents();
FolderItem Preferences();   // the XDG configuration folder
FolderItem Temporary();     // a private folder of this process, removed at exit
}   // namespace SpecialFolder
