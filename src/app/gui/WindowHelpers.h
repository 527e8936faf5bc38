#pragma once
// Window and picture helpers shared by the windows (GUI thread only).

#include "FolderItem.h"

#include <QPixmap>
#include <QRect>

#include <optional>

class QWidget;

// Resizes the window's content to width x height with a short animation, keeping its
// top-left corner, then redraws it. Returns when the animation has ended. A hidden
// window is resized at once. A window of fixed size stays fixed at each size it passes
// through, so the window manager never offers the user a resize (nor leaves a handle for
// one). Throws NilObjectException for a nil window.
void ResizeWindow(QWidget *window, int width, int height);

// Shows the window and brings it to the front, restoring it first when it is minimised.
// Throws NilObjectException for nil.
void ShowInFront(QWidget *window);

// Makes the top-level `window` belong to `owner`'s window: the window manager keeps it over
// that window (WM_TRANSIENT_FOR, given to a window of dialog or tool kind), and it moves by
// as much as that window moves; lying below that window's middle, it also follows that
// window's foot as the window grows or shrinks. It stays wholly on the screen and off that
// window's title bar, menus and tabs: where following would take it off the screen or over
// the window, it goes beside the window, on the side it lay on or the other, or, with no room
// beside it, over the window's lower part at the screen's foot, until a move gives it room
// beside again. Attached to that window (its parent), it lies over it and follows it on the
// screen, or, marked with KeepBelowMenuBar, hangs below that window's menu bar. It never moves
// that window but to make room for a window that hangs so, and it blocks nothing.
// Call it before `window` first shows: the window manager reads the owner when the window
// maps. Nil `owner` does nothing.
void KeepOverOwner(QWidget *window, QWidget *owner);

// Marks the window that KeepOverOwner keeps over its owner as a sheet: while attached to the
// owner (its parent), it hangs below the owner's menu bar as PlaceBelowMenuBar says and follows
// the owner; where a move takes the owner too near the screen's foot for that, the owner goes up
// as little as it must once it has come to rest (moved while the person still drags it, it
// would fight the drag). Throws NilObjectException for nil.
void KeepBelowMenuBar(QWidget *window);

// The frame the window manager has put round the top-level `window` (none before it shows).
QMargins FrameMargins(const QWidget *window);

// Where a window whose content is `size` lies beside `owner`'s window without hiding what that
// window shows: just below its frame, else just above it, centred on it as far as the screen
// lets it, its frame on the screen. The place is the content's. Nothing when the screen has no
// room there. The window's frame, unknown before it shows, is taken to be `owner`'s.
std::optional<QRect> PlaceBesideOwner(const QWidget *owner, QSize size);

// Where a sheet whose content is `size` and whose frame is `frame` hangs from `owner`'s window, as
// a sheet hangs below a window's title bar on the Mac: its frame's top just below the window's
// menu bar (its title bar where it has none), centred on the window, its whole frame on the
// screen, so that the window's title bar and menus stay in reach. Where the screen's foot leaves
// no room for it there, the window must go up as little as it must (its title bar never above the
// screen's top): `ownerAt` is where the window's frame lies then, else where it lies now, and
// `content` the sheet's content with the window at `ownerAt`.
struct SheetPlace
{
    QRect content;
    QPoint ownerAt;
};
SheetPlace PlaceBelowMenuBar(const QWidget *owner, QSize size, QMargins frame);

// The window's opacity, 0 transparent to 1 opaque. Throws NilObjectException for nil.
void WindowAlpha(QWidget *window, double alpha);

// A 24 x 16 picture with the item's icon drawn 16 x 16 at x 8 (the left 8 pixels
// stay transparent), for a list row; a null pixmap when the item does not exist.
// Throws NilObjectException for a nil item.
QPixmap GetIconFromFile(const FolderItem &item);

// A w x w copy of the picture (w its width, the whole picture scaled into it) whose
// transparency comes from the w x w square below the first one: white is
// transparent, black opaque. Rows the picture lacks stay opaque.
QPixmap GetPictureWithMask(const QPixmap &picture);
