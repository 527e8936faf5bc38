#include "ToolWindowBase.h"

#include "Command.h"
#include "DropTarget.h"
#include "LocalizedControls.h"
#include "PluginBinding.h"
#include "Shell.h"
#include "ToolWindowKit.h"
#include "WaitTurns.h"
#include "vqStripeListBox.h"
#include "wind_FileProgress.h"

#include <QFileInfo>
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
    DropTarget::install(this, [this](const QList<FolderItem> &items, const QStringList &refused) {
        takeDrop(items, refused);
    });
}

int ToolWindowBase::chromeHeight() const { return m_toolbar ? m_toolbar->sizeHint().height() : 0; }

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
    WaitTurns::run(this, [this, dropped, refused] {
        if (m_closing)
            return;
        const Busy busy(this);
        DropTarget::alertRefused(refused, this);
        if (!dropped.isEmpty() && !m_closing)
            Event_DropObject(dropped);
    });
}

bool ToolWindowBase::listDroppedImages(const QList<FolderItem> &dropped, vqStripeListBox *list,
                                       const std::function<int(const FolderItem &file)> &addRow,
                                       const std::function<RowFill(const QString &path)> &ask)
{
    if (m_closing)
        return true;
    const Busy busy(this);
    const wind_FileProgress::Use collecting;
    ToolWindowKit::yieldToOthers();
    try {
        for (const FolderItem &file : dropped) {
            if (m_closing)
                break;
            if (file.isNull() || !file.exists() || file.isDirectory() || QFileInfo(file.path()).isHidden())
                continue;
            if (!DropIntake::isImageFile(file, Qt::CaseSensitive))
                continue;
            const QPersistentModelIndex at = list->model()->index(addRow(file), 0);
            const RowFill fill = ask(GetXPath(file));
            if (m_closing)
                break;
            if (at.isValid())
                fill(at.row());
            ToolWindowKit::yieldToOthers();
        }
    } catch (...) {
        return false;
    }
    return true;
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
