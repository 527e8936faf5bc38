#pragma once
// How the windows take a drag of local files. A drag is welcome when it holds a local
// file, also one whose name is refused, so that the drop can say why nothing starts.
// Names that are not UTF-8 (or hold a NUL) are refused and listed in an alert once the
// drop has ended, so the dragging application is not held up.

#include "FolderItem.h"

#include <QList>
#include <QStringList>
#include <functional>

class QDropEvent;
class QMimeData;
class QWidget;

namespace DropTarget {

bool welcomes(const QMimeData *data);

using Handler = std::function<void(const QList<FolderItem> &items, const QStringList &refused)>;

// Makes `window` a drop target: it welcomes a drag as welcomes() says, accepts a drop that
// held a local file and hands its files (in the drag's order) and its refused names to
// `handle` once the window system's delivery of the drop has returned, and only while
// `window` exists: a handler may wait, and a wait inside that delivery would leave it to go
// on with a window that is gone.
void install(QWidget *window, Handler handle);

// Makes `window` (one that lies over `to`) take drags as `to` does and hand its drops to the
// handler installed on `to`, as if they had landed there. Without one it refuses them.
//
// A window of either kind that is closed (not by the person) while a drag it took is over it
// hides and closes only once that drag has ended, so that the drop its source sends it still
// comes: a window hidden so is closed already for its own code.
void forward(QWidget *window, QWidget *to);

// The alert that lists the refused names, as a sheet of `window`.
void alertRefused(const QStringList &refused, QWidget *window);
// The same alert without a wait of its own: it shows and returns at once, and `answered`
// runs once the user has answered it.
void openRefusedAlert(const QStringList &refused, QWidget *window, std::function<void()> answered);

}   // namespace DropTarget
