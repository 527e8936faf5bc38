#pragma once
// The frame the image tool windows share: an optional toolbar above a content area
// whose coordinates are the window coordinates of the layouts, and a drop target that
// hands the dragged local files to the window's drop event once the window system's
// delivery of the drop has returned.

#include "FolderItem.h"
#include "HandlerGuard.h"

#include <QByteArray>
#include <QList>
#include <QWidget>
#include <functional>

class Command;
class HandlerGuard;
class QVBoxLayout;
class Shell;
class StdToolbar;
class vqStripeListBox;

class ToolWindowBase : public QWidget
{
    Q_OBJECT
public:
    // The drop event: the dragged items, in the drag's order. Tests call it directly.
    virtual void Event_DropObject(const QList<FolderItem> &dropped) = 0;

    QWidget *contentArea() const { return m_content; }

    // Whether the window has been closed. The event loop runs during a query and a yield,
    // so a close can come in the middle of a handler: the handler then stops touching
    // the window, which goes once its last handler has returned.
    bool isClosing() const { return m_closing; }

protected:
    // Held by a handler for as long as it runs: the window is not deleted meanwhile.
    class Busy : public HandlerGuard::Hold
    {
    public:
        explicit Busy(ToolWindowBase *window) : HandlerGuard::Hold(window->m_guard) {}
    };

    // Runs one query on a new shell in synchronous mode and returns its whole output when
    // the exit status is 0, else nothing. While the tool works the window keeps painting
    // and Quit and window closes still work (other input waits); closing this window or
    // quitting ends the tool, and the query gives nothing.
    // The output comes as the shell delivers it (line ends turned into carriage returns),
    // or with `raw` as the tool printed it.
    QByteArray runQuery(const Command &command, bool raw = false);

    bool event(QEvent *event) override;

    // `toolbar` makes a StdToolbar above the content area, named `toolbarName`.
    ToolWindowBase(QSize contentSize, const QString &toolbarName);

    // Sizes the window for its content size and limits (the toolbar, once its buttons
    // are in, is added to them) and centres it on the main screen.
    void fitWindow(QSize minimum, QSize maximum);

    // Runs a drop in its turn (WaitTurns): its handler waits for alerts and queries. Refused
    // names are listed in an alert first.
    void takeDrop(const QList<FolderItem> &dropped, const QStringList &refused = {});

    // What a row's query answered, written to the row where it stands once the answer is in.
    using RowFill = std::function<void(int row)>;

    // The drop loop of the windows that ask the tool about each image: with the collecting
    // window shown, each dropped image file (letter case counts; folders, sparse bundles
    // and invisible files are passed over) gets a row from `addRow`, then `ask` runs its
    // query and gives what to write. The list may change while a query waits: the answer
    // goes to its row where it is now, and nowhere once the row has gone. A window closed
    // meanwhile takes nothing more. False when the loop ended on an exception: the rows
    // made so far stay, the items not reached are dropped.
    bool listDroppedImages(const QList<FolderItem> &dropped, vqStripeListBox *list,
                           const std::function<int(const FolderItem &file)> &addRow,
                           const std::function<RowFill(const QString &path)> &ask);

    StdToolbar *m_toolbar = nullptr;

private:
    int chromeHeight() const;

    QSize m_contentSize;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    HandlerGuard *m_guard = nullptr;
    bool m_closing = false;
    QList<Shell *> m_queries;
};
