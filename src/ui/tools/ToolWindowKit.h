#pragma once
// What the four image tool windows share: their fonts, the input gate of the synchronous queries, the image list with its hint text and
// its keys, the toolbar buttons, and control placement that follows the window's edges.

#include "Command.h"
#include "DropIntake.h"
#include "FolderItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

class QAction;
class QWidget;
class StdToolbar;
class uxStaticText;
class vqStripeListBox;

namespace ToolWindowKit {

// The desktop's fixed-width font at a layout size (sizes as for layoutFont, TextFit.h).
QFont fixedFont(int pixels);

// While it lives, user input reaches only what a user may do while a query waits: Quit
// (its shortcut and its menu item), the menus that lead to it, modal dialogs, and the
// Cancel of a running batch's sheet. Window closes and drops are not held back. The pointer shows that the application is busy.
class WaitInputGate : public QObject
{
public:
    WaitInputGate();
    ~WaitInputGate() override;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;
};

// Lets the other threads and the window's painting go on between dropped items.
void yieldToOthers();

// Appends a tool button named `name` (its QAction's and its own object name) with that
// caption, a stop of the window's Tab round after the buttons before it.
QAction *addToolButton(StdToolbar *bar, const QString &name, const QString &caption);
// The item without name or caption that the toolbars put between their buttons: a
// flexible space that sends the following buttons to the right end.
void addToolSpace(StdToolbar *bar);

// The hint text that lies over an empty list: bold, grey, centred, several lines, and
// not enabled (it lets clicks and drops through).
uxStaticText *makeHint(QWidget *parent, const QString &table, const QRect &geometry);

// A row of an information list: the file's name in column 0 with its icon and a
// 5-pixel text offset. Returns the new row's index.
int addImageRow(vqStripeListBox *list, const FolderItem &file, int columns);

// Column widths as percentages of the width the list draws its rows in, kept when the list
// is resized or its scroll bar shows; percentages that add up to more than 100 are taken
// as parts of the whole. Columns past the given ones are hidden.
void setColumnPercentages(vqStripeListBox *list, const QList<int> &percent);

// Places controls in a content area by their design rectangles and keeps the edges
// they are anchored to as the content area is resized.
class Anchors : public QObject
{
public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8, All = 15 };
    Anchors(QWidget *content, QSize designSize);
    void place(QWidget *control, const QRect &design, int edges);
    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QWidget *control;
        QRect design;
        int edges;
    };
    QWidget *m_content;
    QSize m_design;
    QList<Entry> m_entries;
};

// Watches a list for Backspace and Delete: the selected row is removed (through
// `remove`, which gets the row index), and after every key `afterKey` runs. The list
// still handles the key itself.
void onListKeys(vqStripeListBox *list, std::function<void(int row)> remove, std::function<void()> afterKey);

}   // namespace ToolWindowKit
