#pragma once
// The frame the image tool windows share: the application's menus and an optional toolbar
// above a content area whose coordinates are the window coordinates of the layouts, a drop
// target that hands the dragged local files to the window's drop event once the window
// system's delivery of the drop has returned, the image list with its hint, and the single
// instance of each window.

#include "FolderItem.h"
#include "HandlerGuard.h"

#include <QByteArray>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <functional>

class Command;
class HandlerGuard;
class QAction;
class QMenuBar;
class QVBoxLayout;
class Shell;
class StdToolbar;
class uxStaticText;
class vqStripeListBox;

class ToolWindowBase : public QWidget
{
    Q_OBJECT
public:
    // The drop event, all of it now: the dragged items, in the drag's order. Tests call it
    // directly; a real drop goes through takeDrop, which waits for a turn where it must.
    virtual void Event_DropObject(const QList<FolderItem> &dropped) = 0;

    QWidget *contentArea() const { return m_content; }

    // Whether the window has been closed. The event loop runs during a query and a yield,
    // so a close can come in the middle of a handler: the handler then stops touching
    // the window, which goes once its last handler has returned.
    bool isClosing() const { return m_closing; }

    // The toolbar's item by its name, or null.
    QAction *toolItem(const QString &name) const;

    // The string table of the window's texts.
    const QString &table() const { return m_table; }

    // Whether its drop asks the tool about each image (askAboutDroppedImages).
    bool asksAboutDrops() const { return bool(m_query.ask); }

    // Every kind of tool window, listed by its SingleToolWindow: the class name, its single
    // instance (made when none is open) and whether one is open.
    struct Kind
    {
        QString className;
        std::function<ToolWindowBase *()> window;
        std::function<bool()> exists;
    };
    static const QList<Kind> &kinds();
    static bool addKind(Kind kind);

protected:
    // Held by a handler for as long as it runs: the window is not deleted meanwhile.
    class Busy : public HandlerGuard::Hold
    {
    public:
        explicit Busy(ToolWindowBase *window) : HandlerGuard::Hold(window->m_guard) {}
    };

    // Runs one query on a new shell in synchronous mode and returns its whole output when
    // the exit status is 0, else nothing; then `failure`, when given, takes the tool's
    // message of why (toolFailureMessage), "" when it gave none. While the tool works the
    // window keeps painting and Quit and window closes still work (other input waits);
    // closing this window or quitting ends the tool, and the query gives nothing.
    // The output comes as the shell delivers it (line ends turned into carriage returns),
    // or with `raw` as the tool printed it.
    QByteArray runQuery(const Command &command, bool raw = false, QString *failure = nullptr);

    bool event(QEvent *event) override;

    // A non-empty `toolbarName` makes a StdToolbar above the content area, named so. The
    // window's texts are in the string table `table`.
    ToolWindowBase(QSize contentSize, const QString &toolbarName, const QString &table);

    // Sizes the window for its content size and limits (the toolbar, once its buttons
    // are in, is added to them) and centres it on the main screen.
    void fitWindow(QSize minimum, QSize maximum);

    // A real drop. A window whose drop runs no query takes it at once, whatever other wait
    // is under way; one that asks the tool about each image (askAboutDroppedImages) lists
    // its images at once, marked as waiting, and asks in its turn (WaitTurns). Refused
    // names are listed in an alert, in its turn.
    void takeDrop(const QList<FolderItem> &dropped, const QStringList &refused = {});

    // The list of the windows that list images, and the hint that lies over it while it is
    // empty.
    void setImageList(vqStripeListBox *list, uxStaticText *hint);
    // The list's heading texts from "list_ImageList.Header" (separated by tabs), one a column.
    void list_ImageList_Open();
    // After every key in the list, a removal or not.
    void list_ImageList_KeyDown() { updateHint(); }
    // The hint shows exactly when the list is empty.
    void updateHint();

    // What a row's query answered, written to the row where it stands once the answer is in.
    using RowFill = std::function<void(int row)>;

    // How a window asks the tool about each dropped image: `addRow` makes an image's row,
    // whose `waitingColumn` shows the table's "String.Waiting" until `ask` has run the
    // image's query and given what to write.
    struct ImageQuery
    {
        int waitingColumn = 1;
        std::function<int(const FolderItem &file)> addRow;
        std::function<RowFill(const QString &path)> ask;
    };
    void askAboutDroppedImages(ImageQuery query);

    // The whole drop of such a window, now: each dropped image file (letter case counts;
    // folders, sparse bundles and invisible files are passed over) gets its row, then with
    // the collecting window shown each row still there is asked about. The list may change
    // while a query waits: the answer goes to its row where it is now, and nowhere once the
    // row has gone. A window closed meanwhile takes nothing more. False when it ended on an
    // exception: the rows made so far stay, the items not reached are dropped.
    bool listDroppedImages(const QList<FolderItem> &dropped);

    // Whether the row still waits for its query.
    bool isWaiting(int row) const;

    StdToolbar *m_toolbar = nullptr;

private:
    // An image taken by a drop, whose row waits for its query.
    struct TakenImage
    {
        QPersistentModelIndex row;
        FolderItem file;
    };

    int chromeHeight() const;
    QList<TakenImage> takeImages(const QList<FolderItem> &dropped, bool *ok);
    bool askAbout(const QList<TakenImage> &taken);

    QMenuBar *m_menuBar = nullptr;
    QSize m_contentSize;
    QString m_table;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    HandlerGuard *m_guard = nullptr;
    bool m_closing = false;
    QList<Shell *> m_queries;
    vqStripeListBox *m_list = nullptr;
    uxStaticText *m_hint = nullptr;
    ImageQuery m_query;
};

// The one window of a kind: `get()` gives the open one, or makes a new one (built, not yet
// shown). A window that was closed is not the open one, also while it waits to go. Each
// kind is listed in ToolWindowBase::kinds(), so that the tests find every tool window.
template <typename Window>
class SingleToolWindow
{
public:
    static Window *get()
    {
        (void)s_listed;
        if (!exists())
            s_open = new Window;
        return s_open;
    }
    static bool exists() { return s_open && !s_open->isClosing(); }

private:
    static inline QPointer<Window> s_open;
    static inline const bool s_listed = ToolWindowBase::addKind(
        {QString::fromLatin1(Window::staticMetaObject.className()), [] { return get(); }, [] { return exists(); }});
};
