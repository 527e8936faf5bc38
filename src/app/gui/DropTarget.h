#pragma once
// How the windows take a drag of local files. A drag is welcome when it holds a local
// file, also one whose name is refused, so that the drop can say why nothing starts.
// Names that are not UTF-8 (or hold a NUL) are refused and listed in an alert once the
// drop has ended, so the dragging application is not held up.

#include "FolderItem.h"

#include <QList>

class QDropEvent;
class QMimeData;
class QWidget;

namespace DropTarget {

bool welcomes(const QMimeData *data);

// The files of the drop, in the drag's order; the drop is accepted when it held a local
// file. The alert about refused names is a sheet of `window`.
QList<FolderItem> take(QDropEvent *event, QWidget *window);

} // namespace DropTarget
