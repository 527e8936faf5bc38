#include "DropTarget.h"

#include "Alerts.h"
#include "DropIntake.h"
#include "Localization.h"
#include "SheetModality.h"

#include <QApplication>
#include <QDropEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace DropTarget {

bool welcomes(const QMimeData *data)
{
    QStringList refused;
    return !DropIntake::localItems(data, &refused).isEmpty() || !refused.isEmpty();
}

namespace {

// What install() does with a drop: accept it and hand it over from the event loop.
void takeLater(QDropEvent *event, QWidget *window, Handler handle)
{
    QStringList refused;
    const QList<FolderItem> items = DropIntake::localItems(event->mimeData(), &refused);
    if (items.isEmpty() && refused.isEmpty())
        return;
    event->acceptProposedAction();
    QMetaObject::invokeMethod(
        window, [handle = std::move(handle), items, refused] { handle(items, refused); }, Qt::QueuedConnection);
}

class Intake : public QObject
{
public:
    // Takes the drops of `window` for `handle`, or, without one, for the intake of `to`.
    Intake(QWidget *window, Handler handle, QWidget *to = nullptr)
        : QObject(window), m_window(window), m_handle(std::move(handle)), m_to(to)
    {
        window->setAcceptDrops(true);
        window->installEventFilter(this);
    }

    // A drop that the window system hands `window` while no drag that it took is over it. Qt's
    // delivery, busy while the pointer went on from one window into another and the source
    // dropped there (on the first window's word that it takes the drag), gives the later
    // window's queued position to the first (it skips to the latest position queued), or reads
    // the drag's files with that position's time, which the source, done with the drag, no
    // longer answers: either way no window took the drag, and Qt would refuse its drop without
    // a word. The drop itself is read with its own time: taken here as the window takes its
    // drops, where it holds files. True when taken.
    static bool takeUnannounced(QWidget *window, QDropEvent *drop)
    {
        Intake *intake = nullptr;
        for (QObject *child : window->children()) {
            if ((intake = dynamic_cast<Intake *>(child)))
                break;
        }
        if (!intake || intake->m_dragOver)
            return false;   // delivered to the window as ever
        // Only where the drop would have been the window's own, not a child's that takes drops.
        QWidget *under = window->childAt(drop->position().toPoint());
        while (under && under != window && !under->acceptDrops())
            under = under->parentWidget();
        if (under && under != window)
            return false;
        Intake *taker = intake->m_handle ? intake : intake->m_to ? of(intake->m_to) : nullptr;
        if (!taker || IsHeldBySheet(window) || IsHeldBySheet(taker->m_window))
            return false;
        takeLater(drop, taker->m_window, taker->m_handle);
        if (!drop->isAccepted())
            return false;
        // The drag is over: whatever widget Qt still holds it for lets it go.
        if (QWindow *handle = window->windowHandle()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(handle, &leave);
        }
        return true;
    }

    static Intake *of(QWidget *window)
    {
        for (QObject *child : window->children()) {
            if (auto *intake = dynamic_cast<Intake *>(child); intake && intake->m_handle)
                return intake;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        Intake *taker = m_handle ? this : m_to ? of(m_to) : nullptr;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            m_dragOver = taker && welcomes(drag->mimeData());
            if (m_dragOver)
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::DragLeave: dragEnded(); return false;
        case QEvent::Drop:
            // Handed over on the taker's window, which outlasts this one.
            if (taker)
                takeLater(static_cast<QDropEvent *>(event), taker->m_window, taker->m_handle);
            dragEnded();
            return true;
        case QEvent::Close:
            // Closed while a drag it took is over it (a collection or a batch ended meanwhile),
            // it hides and closes once that drag has ended: the source sends its drop to this
            // window, and one closed by then (its window-system window gone) would lose the
            // drop without a word to the source. A person's close goes through.
            if (!m_dragOver || event->spontaneous())
                return false;
            m_window->hide();
            m_closeAfterDrag = true;
            // A source that goes away in mid-drag never ends it.
            QTimer::singleShot(kLongestDrag, this, [this] { dragEnded(); });
            event->ignore();
            return true;
        default: return false;
        }
    }

private:
    static constexpr int kLongestDrag = 60000;

    void dragEnded()
    {
        m_dragOver = false;
        // From the event loop: the drop's delivery still uses the window.
        if (std::exchange(m_closeAfterDrag, false))
            QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
    }

    QWidget *m_window;
    Handler m_handle;
    QPointer<QWidget> m_to;
    bool m_dragOver = false;         // a drag it took is over it
    bool m_closeAfterDrag = false;   // its close waits for that drag's end
};

// Watches the drops the window system hands the application's windows (see takeUnannounced).
class UnannouncedDrops : public QObject
{
public:
    static void watch()
    {
        static QPointer<UnannouncedDrops> watcher;
        if (!watcher && qApp) {
            watcher = new UnannouncedDrops(qApp);
            qApp->installEventFilter(watcher);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Drop || !watched->isWindowType())
            return false;
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (window->windowHandle() == watched)
                return Intake::takeUnannounced(window, static_cast<QDropEvent *>(event));
        }
        return false;
    }

private:
    using QObject::QObject;
};

}   // namespace

void install(QWidget *window, Handler handle)
{
    UnannouncedDrops::watch();
    new Intake(window, std::move(handle));
}

void forward(QWidget *window, QWidget *to)
{
    UnannouncedDrops::watch();
    new Intake(window, nullptr, to);
}

namespace {

// The texts are the main window's; the image tool windows say the same.
QString refusedTitle() { return GetStr(QStringLiteral("String.NameNotUTF8"), QStringLiteral("MainWindow")); }

QString refusedExplanation(const QStringList &refused)
{
    return GetStr(QStringLiteral("String.NameNotUTF8.Explanation"), QStringLiteral("MainWindow"))
           + QStringLiteral("\n\n") + refused.join(QLatin1Char('\n'));
}

}   // namespace

void alertRefused(const QStringList &refused, QWidget *window)
{
    if (refused.isEmpty())
        return;
    StdAlert(1, 1, refusedTitle(), refusedExplanation(refused), window);
}

void openRefusedAlert(const QStringList &refused, QWidget *window, std::function<void()> answered)
{
    if (refused.isEmpty()) {
        if (answered)
            answered();
        return;
    }
    StdAlertOpen(1, 1, refusedTitle(), refusedExplanation(refused), window, [answered = std::move(answered)](int) {
        if (answered)
            answered();
    });
}

}   // namespace DropTarget
