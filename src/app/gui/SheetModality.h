#pragma once
// A sheet holds its window as a sheet does on the Mac: the window's content takes no input
// while the sheet shows, but the window's menus and every shortcut of the application stay
// in reach. Qt's window modality would block the window's menu bar with its content.

#include <QEvent>

class QWidget;

// Whether an event of that type is a person's input by keys, pointer, wheel or touch (drags
// and shortcuts aside): what a hold of a window, or a wait, keeps from it.
bool IsPersonsInput(QEvent::Type type);

// Holds `window`'s content for as long as `sheet` (a window of its own) lives and shows: no
// pointer, key, wheel or drop reaches it, the sheet refuses drops alike, a click on it brings
// the sheet to the front, the window hands the keyboard to the sheet whenever it is activated,
// and the window manager's close of the window is refused. Its menu bar (a QMenuBar in it) and
// the menus it opens take input as ever, and the keys that open them (F10, Alt with a title's
// letter) open them from the sheet too. Closes made by the application itself (Quit) go
// through. Nil for either does nothing.
void HoldWindowForSheet(QWidget *sheet, QWidget *window);

// Whether the window of `widget` is held by a sheet that shows.
bool IsHeldBySheet(const QWidget *widget);
