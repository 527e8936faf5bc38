/*
 * Base for the tool windows: it stacks the application's menu bar, an optional toolbar and a
 * content area, and routes every drop to takeDrop. Without an image query set by
 * askAboutDroppedImages, a drop goes straight to Event_DropObject. With one, takeImages adds a row
 * marked as waiting for each image at once, and askAbout later asks the query per row and fills
 * it, mostly in a turn taken through WaitTurns. runQuery runs commands synchronously and records
 * each running Shell in m_queries. An accepted close sets m_closing, which every step checks again
 * after each wait and which abandons the running queries.
 */
#include "ToolWindowBase.h"

#include "Command.h"
#include "DropTarget.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "Menu.h"
#include "OutputScan.h"
#include "PluginBinding.h"
#include "Shell.h"
#include "ToolWindowKit.h"
#include "WaitTurns.h"
#include "vqStripeListBox.h"
#include "wind_FileProgress.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Marks a row (in column 0's data) whose query has not answered yet.
constexpr int kWaitingRole = Qt::UserRole + 8;

}   // namespace

ToolWindowBase::ToolWindowBase(QSize contentSize, const QString &toolbarName, const QString &table)
    : m_contentSize(contentSize), m_table(table)
{
    m_guard = new HandlerGuard(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The application's menus, which the window would otherwise hide where it covers the main
    // window.
    m_menuBar = MenuBarInstance()->barFor(this);
    m_layout->setMenuBar(m_menuBar);
    // The toolbar exists only when a name is given; without one, toolItem returns null and
    // chromeHeight counts the menu bar alone.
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

int ToolWindowBase::chromeHeight() const
{
    // Added to the content heights in fitWindow so the content area itself keeps the sizes asked
    // for.
    return m_menuBar->sizeHint().height() + (m_toolbar ? m_toolbar->sizeHint().height() : 0);
}

void ToolWindowBase::fitWindow(QSize minimum, QSize maximum)
{
    const int extra = chromeHeight();
    // Equal bounds fix the size. Otherwise the window opens at the design content size, and a
    // maximum of QWIDGETSIZE_MAX stays capped there after the chrome is added: with 30 of chrome,
    // 16777215 + 30 is cut back to 16777215.
    if (minimum == maximum) {
        setFixedSize(minimum.width(), minimum.height() + extra);
    } else {
        setMinimumSize(minimum.width(), minimum.height() + extra);
        setMaximumSize(qMin(QWIDGETSIZE_MAX, maximum.width()), qMin(QWIDGETSIZE_MAX, maximum.height() + extra));
        resize(m_contentSize.width(), m_contentSize.height() + extra);
    }
    // The layout is applied now so the content area gets its final place before the window is
    // centered on the primary screen's available area.
    m_layout->activate();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

namespace {

// Built on its first call, so the list exists whenever addKind first runs, also from another
// file's static initializer.
QList<ToolWindowBase::Kind> &kindList()
{
    static QList<ToolWindowBase::Kind> list;
    return list;
}

}   // namespace

const QList<ToolWindowBase::Kind> &ToolWindowBase::kinds() { return kindList(); }

bool ToolWindowBase::addKind(Kind kind)
{
    // Always succeeds, and kinds keep the order in which they were added.
    kindList().append(std::move(kind));
    return true;
}

QAction *ToolWindowBase::toolItem(const QString &name) const
{
    if (!m_toolbar)
        return nullptr;
    const auto actions = m_toolbar->actions();
    for (QAction *a : actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void ToolWindowBase::setImageList(vqStripeListBox *list, uxStaticText *hint)
{
    m_list = list;
    m_hint = hint;
}

void ToolWindowBase::list_ImageList_Open()
{
    QStringList heading = GetStr(QStringLiteral("list_ImageList.Header"), m_table).split(QLatin1Char('\t'));
    // Blank labels pad the heading to the column count; extra labels beyond the columns are passed
    // on unchanged.
    while (heading.size() < m_list->columnCount())
        heading << QString();
    m_list->setHeaderLabels(heading);
}

void ToolWindowBase::updateHint() { m_hint->setVisible(m_list->ListCount() == 0); }

void ToolWindowBase::askAboutDroppedImages(ImageQuery query) { m_query = std::move(query); }

bool ToolWindowBase::isWaiting(int row) const
{
    const QTreeWidgetItem *item = m_list->topLevelItem(row);
    // A row past the end has no item and counts as not waiting.
    return item && item->data(0, kWaitingRole).toBool();
}

void ToolWindowBase::takeDrop(const QList<FolderItem> &dropped, const QStringList &refused)
{
    if (m_closing)
        return;
    // Refused names are alerted in a later turn, never inside the drop's own handling.
    const auto alertInTurn = [this](const QStringList &names) {
        if (names.isEmpty())
            return;
        WaitTurns::run(this, [this, names] {
            if (m_closing)
                return;
            const Busy busy(this);
            DropTarget::alertRefused(names, this);
        });
    };
    if (!m_query.ask) {
        // Nothing here waits: the window takes the drop now. No wait starts inside it.
        if (!dropped.isEmpty()) {
            // Hold keeps any waited turn from starting inside Event_DropObject.
            const WaitTurns::Hold hold;
            const Busy busy(this);
            Event_DropObject(dropped);
        }
        alertInTurn(refused);
        return;
    }
    QList<TakenImage> taken;
    bool ok = true;
    {
        const WaitTurns::Hold hold;
        const Busy busy(this);
        // Rows are added at once under Hold; their questions wait for a turn below.
        taken = takeImages(dropped, &ok);
    }
    // Taking yields to other work, so the window may have closed meanwhile.
    if (m_closing)
        return;
    if (taken.isEmpty()) {
        alertInTurn(refused);
        return;
    }
    WaitTurns::run(this, [this, taken, refused, ok] {
        if (m_closing)
            return;
        const Busy busy(this);
        DropTarget::alertRefused(refused, this);
        // The hint is updated only when both taking and asking succeeded; m_closing is checked
        // again because askAbout yields.
        if (!m_closing && askAbout(taken) && ok && !m_closing)
            updateHint();
    });
}

bool ToolWindowBase::listDroppedImages(const QList<FolderItem> &dropped)
{
    // A closing window reports success: there is nothing left to show a failure in.
    if (m_closing)
        return true;
    const Busy busy(this);
    bool ok = true;
    const QList<TakenImage> taken = takeImages(dropped, &ok);
    const bool asked = askAbout(taken);
    return ok && asked;
}

QList<ToolWindowBase::TakenImage> ToolWindowBase::takeImages(const QList<FolderItem> &dropped, bool *ok)
{
    QList<TakenImage> taken;
    try {
        const QString waiting = GetStr(QStringLiteral("String.Waiting"), m_table);
        for (const FolderItem &file : dropped) {
            if (m_closing)
                break;
            // Null, missing, folder and hidden items are skipped without counting as failures, and
            // so are files that are not images.
            if (file.isNull() || !file.exists() || file.isDirectory() || QFileInfo(file.path()).isHidden())
                continue;
            if (!DropIntake::isImageFile(file, Qt::CaseSensitive))
                continue;
            const int row = m_query.addRow(file);
            m_list->SetCell(row, m_query.waitingColumn, waiting);
            m_list->topLevelItem(row)->setData(0, kWaitingRole, true);
            // A persistent index keeps pointing at the row if rows before it are removed, and
            // turns invalid if the row itself is.
            taken.append({QPersistentModelIndex(m_list->model()->index(row, 0)), file});
            ToolWindowKit::yieldToOthers();
        }
    } catch (...) {
        // The rows made so far are still asked about.
        *ok = false;
    }
    // The rows show at once, also while their queries wait for their turn.
    if (*ok && !taken.isEmpty() && !m_closing)
        updateHint();
    return taken;
}

bool ToolWindowBase::askAbout(const QList<TakenImage> &taken)
{
    if (m_closing)
        return true;
    const Busy busy(this);
    // The progress window stays up for the whole loop and closes with the last Use that is still
    // open.
    const wind_FileProgress::Use collecting(this);
    ToolWindowKit::yieldToOthers();
    try {
        for (const TakenImage &image : taken) {
            if (m_closing)
                break;
            // A row removed while it waited is not asked about.
            if (!image.row.isValid())
                continue;
            const RowFill fill = m_query.ask(GetXPath(image.file));
            if (m_closing)
                break;
            // Checked again: the query may yield, and the row may have been removed during it.
            if (image.row.isValid()) {
                m_list->topLevelItem(image.row.row())->setData(0, kWaitingRole, false);
                fill(image.row.row());
            }
            ToolWindowKit::yieldToOthers();
        }
    } catch (...) {
        // Rows not reached keep their waiting mark.
        return false;
    }
    return true;
}

QByteArray ToolWindowBase::runQuery(const Command &command, bool raw, QString *failure)
{
    if (failure)
        failure->clear();
    if (m_closing)
        return {};
    const Busy busy(this);
    Shell shell;
    shell.setMode(Shell::Synchronous);
    shell.setInputDuringWait(true);
    m_queries.append(&shell);
    // The shell is dropped from m_queries on every return, so close never abandons one that has
    // ended.
    const auto forget = qScopeGuard([&] { m_queries.removeOne(&shell); });
    {
        const ToolWindowKit::WaitInputGate gate;
        command.run(shell);
    }
    // A failed command gives an empty result; its message is produced only when the window is
    // still open to show it.
    if (shell.errorCode() != 0) {
        if (failure && !m_closing)
            *failure = toolFailureMessage(shell.result());
        return {};
    }
    return raw ? shell.rawResult() : shell.result();
}

bool ToolWindowBase::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Only a close that the base class accepted marks the window as closing.
    if (event->type() == QEvent::Close && event->isAccepted()) {
        m_closing = true;
        // Nobody is left to read the answer.
        for (Shell *query : std::as_const(m_queries))
            query->abandon();
    }
    return handled;
}
