#include "ToolWindowBase.h"

#include "Command.h"
#include "DropTarget.h"
#include "LocalizedControls.h"
#include "Shell.h"
#include "ToolWindowKit.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

ToolWindowBase::ToolWindowBase(QSize contentSize, const QString &toolbarName) : m_contentSize(contentSize)
{
    m_guard = new HandlerGuard(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (!toolbarName.isEmpty()) {
        m_toolbar = new StdToolbar(this);
        m_toolbar->setObjectName(toolbarName);
        m_toolbar->setMovable(false);
        m_toolbar->setFloatable(false);
        m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_layout->addWidget(m_toolbar);
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    m_content->setFont(layoutFont(12));
    m_layout->addWidget(m_content, 1);
    // The content area starts at its design size, so controls are placed in its coordinates.
    m_content->resize(contentSize);
    setAcceptDrops(true);
}

int ToolWindowBase::chromeHeight() const
{
    return m_toolbar ? m_toolbar->sizeHint().height() : 0;
}

void ToolWindowBase::fitWindow(QSize minimum, QSize maximum)
{
    const int extra = chromeHeight();
    if (minimum == maximum) {
        setFixedSize(minimum.width(), minimum.height() + extra);
    } else {
        setMinimumSize(minimum.width(), minimum.height() + extra);
        setMaximumSize(qMin(QWIDGETSIZE_MAX, maximum.width()), qMin(QWIDGETSIZE_MAX, maximum.height() + extra));
        resize(m_contentSize.width(), m_contentSize.height() + extra);
    }
    m_layout->activate();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void ToolWindowBase::takeDrop(const QList<FolderItem> &dropped, const QStringList &refused)
{
    if (m_closing)
        return;
    const Busy busy(this);
    DropTarget::alertRefused(refused, this);
    if (dropped.isEmpty() || m_closing)
        return;
    // A drop that arrives while the tool answers for an earlier one follows it.
    if (m_dropping) {
        m_waitingDrops.append(dropped);
        return;
    }
    m_dropping = true;
    Event_DropObject(dropped);
    while (!m_waitingDrops.isEmpty() && !m_closing)
        Event_DropObject(m_waitingDrops.takeFirst());
    m_waitingDrops.clear();
    m_dropping = false;
}

QByteArray ToolWindowBase::runQuery(const Command &command, bool raw)
{
    if (m_closing)
        return {};
    const Busy busy(this);
    Shell shell;
    shell.setMode(Shell::Synchronous);
    shell.setInputDuringWait(true);
    m_queries.append(&shell);
    const auto forget = qScopeGuard([&] { m_queries.removeOne(&shell); });
    {
        const ToolWindowKit::WaitInputGate gate;
        command.run(shell);
    }
    if (shell.errorCode() != 0)
        return {};
    return raw ? shell.rawResult() : shell.result();
}

bool ToolWindowBase::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Close && event->isAccepted()) {
        m_closing = true;
        // Nobody is left to read the answer.
        for (Shell *query : std::as_const(m_queries))
            query->abandon();
    }
    return handled;
}

void ToolWindowBase::dragEnterEvent(QDragEnterEvent *event)
{
    if (DropTarget::welcomes(event->mimeData()))
        event->acceptProposedAction();
}

void ToolWindowBase::dragMoveEvent(QDragMoveEvent *event)
{
    if (DropTarget::welcomes(event->mimeData()))
        event->acceptProposedAction();
}

void ToolWindowBase::dropEvent(QDropEvent *event)
{
    DropTarget::takeLater(event, this, [this](const QList<FolderItem> &items, const QStringList &refused) {
        takeDrop(items, refused);
    });
}
