#pragma once
// The desktop's trash (the freedesktop trash layout), written by hand: Qt 6.4's own move
// loops for ever when it cannot create the entry's info file, which happens for every
// name of 246 bytes or more, on a full disk or with an unwritable info folder.

#include <QString>
#include <QStringList>

namespace Trash {

// Moves a file, folder or link into the trash of its file system: the home trash
// ($XDG_DATA_HOME/Trash) for items on the home trash's file system, else
// $topdir/.Trash/$uid (when $topdir/.Trash is a sticky folder) or $topdir/.Trash-$uid.
// The entry takes the item's name, shortened and numbered where it must be to fit and
// be free. Returns whether the item moved; when it did not, it stays where it was.
bool moveToTrash(const QString &path);

// Moves every item into the trash, each an entry of its own (restorable on its own): all
// or none. When one cannot move, those moved before it come back to their places.
bool moveAllToTrash(const QStringList &paths);

}   // namespace Trash
