#include "SheetModality.h"

#include "Menu.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <algorithm>

bool IsPersonsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:   // with a button held it would select in lists
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
    }
}

namespace {

class SheetHold;

// The holds in force, for IsHeldBySheet.
QList<SheetHold *> &holdsInForce()
{
    static QList<SheetHold *> all;
    return all;
}

class SheetHold : public QObject
{
public:
    SheetHold(QWidget *sheet, QWidget *window) : QObject(sheet), m_sheet(sheet), m_window(window)
    {
        qApp->installEventFilter(this);
        holdsInForce() << this;
    }
    ~SheetHold() override
    {
        holdsInForce().removeOne(this);
        qApp->removeEventFilter(this);
    }

    bool holds(const QWidget *window) const
    {
        return m_window && m_window == window && m_sheet && m_sheet->isVisible();
    }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && receiver->isWidgetType() && m_sheet
            && static_cast<QWidget *>(receiver)->window() == m_sheet && holds(m_window)) {
            // The window's menus stay in reach from the keyboard too: the keys that open them
            // in the window open them from the sheet that has its keyboard.
            const QKeyCombination key = static_cast<QKeyEvent *>(event)->keyCombination();
            return OpenBarMenuByKey(m_window->findChild<QMenuBar *>(), key);
        }
        if (receiver == m_window && event->type() == QEvent::WindowActivate) {
            // The keyboard goes to the sheet whenever its window comes to the front, by a
            // click, the window manager's switching or a menu that shows the window, as with
            // a modal dialog: its keys answer the sheet.
            if (holds(m_window))
                bringSheet();
            return false;
        }
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Shortcut:
        case QEvent::Close: break;
        default:
            if (!IsPersonsInput(event->type()))
                return false;
        }
        auto *widget = qobject_cast<QWidget *>(receiver);
        if (!widget || !m_window || !m_sheet || !m_sheet->isVisible())
            return false;
        const bool dragged = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove
                             || event->type() == QEvent::Drop;
        // A drop on the sheet would be its window's (a progress sheet passes its drops on): the
        // sheet refuses it as the window does, wherever the pointer lands.
        if (widget->window() != m_window && !(dragged && widget->window() == m_sheet))
            return false;
        if (event->type() == QEvent::Close) {
            // Only the person's close waits for the sheet; a quit closes every window.
            if (!event->spontaneous())
                return false;
            event->ignore();
            bringSheet();
            return true;
        }
        // The menus stay in reach; the menus they open are windows of their own.
        for (const QWidget *w = widget; w && w != m_window; w = w->parentWidget()) {
            if (qobject_cast<const QMenuBar *>(w))
                return false;
        }
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Not taken: the drag is refused, nothing lands on the window.
            event->ignore();
            return true;
        case QEvent::MouseButtonPress: bringSheet(); break;
        default: break;
        }
        // Taken here, so that it goes on to no widget further up.
        event->accept();
        return true;
    }

private:
    void bringSheet() const
    {
        m_sheet->raise();
        m_sheet->activateWindow();
    }

    QPointer<QWidget> m_sheet;
    QPointer<QWidget> m_window;
};

}   // namespace

bool IsHeldBySheet(const QWidget *widget)
{
    const QWidget *window = widget ? widget->window() : nullptr;
    const QList<SheetHold *> &all = holdsInForce();
    return window && std::any_of(all.begin(), all.end(), [window](const SheetHold *h) { return h->holds(window); });
}

void HoldWindowForSheet(QWidget *sheet, QWidget *window)
{
    if (!sheet || !window)
        return;
    new SheetHold(sheet, window->window());
}
