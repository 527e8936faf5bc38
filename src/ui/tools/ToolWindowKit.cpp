#include "ToolWindowKit.h"

#include "Helpers.h"
#include "LocalizedControls.h"
#include "SheetModality.h"
#include "WindowHelpers.h"
#include "vqStripeListBox.h"
#include "wind_ProgSheet.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWidget>
#include <numeric>

namespace ToolWindowKit {

QFont fixedFont(int pixels)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixels);
    return f;
}

namespace {

bool isQuit(const QAction *action) { return action && action->menuRole() == QAction::QuitRole; }

// A menu item that may be chosen during a wait: one that leads on to Quit or is Quit.
bool mayChoose(const QAction *item) { return !item || item->menu() || item->isSeparator() || isQuit(item); }

bool menuTakes(QMenu *menu, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease)
        return mayChoose(menu->actionAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
    if (event->type() != QEvent::KeyPress)
        return true;
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Escape: return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: return mayChoose(menu->activeAction());
    default: return false;   // letters would choose items by their mnemonics
    }
}

}   // namespace

WaitInputGate::WaitInputGate()
{
    qApp->installEventFilter(this);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

WaitInputGate::~WaitInputGate()
{
    QGuiApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
}

bool WaitInputGate::eventFilter(QObject *receiver, QEvent *event)
{
    if (event->type() != QEvent::Shortcut && !IsPersonsInput(event->type()))
        return false;
    if (event->type() == QEvent::Shortcut && isQuit(qobject_cast<QAction *>(receiver)))
        return false;
    auto *widget = qobject_cast<QWidget *>(receiver);
    // Input reaches the window system's window first, which hands it on to a widget;
    // the shortcuts of actions end here.
    if (!widget)
        return event->type() == QEvent::Shortcut;
    if (widget->window()->isModal() || qobject_cast<QMenuBar *>(widget))
        return false;
    // A running batch can still be cancelled: its sheet's Cancel, by pointer or by key.
    if (auto *sheet = qobject_cast<wind_ProgSheet *>(widget->window()); sheet && sheet->page() == 0) {
        if (widget == sheet->bbtn_Cancel)
            return false;
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            return static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape;
    }
    if (auto *menu = qobject_cast<QMenu *>(widget))
        return !menuTakes(menu, event);
    return true;
}

void yieldToOthers() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

QAction *addToolButton(StdToolbar *bar, const QString &name, const QString &caption)
{
    QAction *a = bar->addAction(caption);
    a->setObjectName(name);
    // Tab reaches the toolbar's buttons as every other control, left to right, and Space
    // presses them; a click leaves the focus where it is.
    if (QWidget *button = bar->widgetForAction(a)) {
        button->setObjectName(name);
        button->setFocusPolicy(Qt::TabFocus);
    }
    return a;
}

void addToolSpace(StdToolbar *bar)
{
    auto *space = new QWidget(bar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(space);
}

uxStaticText *makeHint(QWidget *parent, const QString &table, const QRect &geometry)
{
    auto *hint = new uxStaticText(parent);
    hint->setObjectName(QStringLiteral("sttx_Info"));
    hint->setKeys(QStringLiteral("sttx_Info"), table);
    hint->setGeometry(geometry);
    hint->setFont(layoutFont(12, true));
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    hint->setWordWrap(true);
    QPalette pal = hint->palette();
    pal.setColor(QPalette::WindowText, QColor(0x4F, 0x4F, 0x4F));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x4F, 0x4F, 0x4F));
    hint->setPalette(pal);
    hint->setEnabled(false);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    return hint;
}

int addImageRow(vqStripeListBox *list, const FolderItem &file, int columns)
{
    QStringList cells{file.name()};
    while (cells.size() < columns)
        cells << QString();
    const int row = list->AddRow(cells);
    list->SetRowPicture(row, GetIconFromFile(file));
    list->SetCellAlignmentOffset(row, 0, 5);
    return row;
}

namespace {

class ColumnKeeper : public QObject
{
public:
    ColumnKeeper(vqStripeListBox *list, QList<int> percent) : QObject(list), m_list(list), m_percent(std::move(percent))
    {
        // The viewport narrows when the vertical scroll bar shows, the list itself does not.
        list->viewport()->installEventFilter(this);
        apply();
    }

    // The columns share the width the rows are drawn in (the list less its frame and scroll
    // bar), in their proportions also when these add up to more than the whole: wider, they
    // would let a click on the last column slide the list sideways, with no scroll bar to
    // bring it back.
    void apply()
    {
        const int room = m_list->viewport()->width();
        const int whole = qMax(100, std::accumulate(m_percent.cbegin(), m_percent.cend(), 0));
        for (int i = 0; i < m_percent.size(); ++i)
            m_list->setColumnWidth(i, room * m_percent[i] / whole);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            apply();
        return false;
    }

private:
    vqStripeListBox *m_list;
    QList<int> m_percent;
};

class KeyWatcher : public QObject
{
public:
    KeyWatcher(vqStripeListBox *list, std::function<void(int)> remove, std::function<void()> after)
        : QObject(list), m_list(list), m_remove(std::move(remove)), m_after(std::move(after))
    {
        list->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            const QTreeWidgetItem *selected = m_list->selectedItems().value(0);
            if (selected && m_remove)
                m_remove(m_list->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(selected)));
        }
        if (m_after)
            m_after();
        return false;   // the list handles the key too
    }

private:
    vqStripeListBox *m_list;
    std::function<void(int)> m_remove;
    std::function<void()> m_after;
};

}   // namespace

void setColumnPercentages(vqStripeListBox *list, const QList<int> &percent)
{
    list->setColumnCount(qMax(list->columnCount(), int(percent.size())));
    for (int i = 0; i < list->columnCount(); ++i)
        list->setColumnHidden(i, i >= percent.size());
    list->header()->setSectionResizeMode(QHeaderView::Fixed);
    list->header()->setSectionsMovable(false);
    new ColumnKeeper(list, percent);
}

void onListKeys(vqStripeListBox *list, std::function<void(int)> remove, std::function<void()> afterKey)
{
    new KeyWatcher(list, std::move(remove), std::move(afterKey));
}

Anchors::Anchors(QWidget *content, QSize designSize) : QObject(content), m_content(content), m_design(designSize)
{
    content->installEventFilter(this);
}

void Anchors::place(QWidget *control, const QRect &design, int edges)
{
    m_entries.append({control, design, edges});
    control->setGeometry(design);
}

void Anchors::apply()
{
    const int dw = m_content->width() - m_design.width();
    const int dh = m_content->height() - m_design.height();
    for (const Entry &e : m_entries) {
        QRect r = e.design;
        // Anchored to both edges it stretches; to the far edge only it moves.
        if (e.edges & Right) {
            if (e.edges & Left)
                r.setWidth(qMax(0, r.width() + dw));
            else
                r.moveLeft(r.left() + dw);
        }
        if (e.edges & Bottom) {
            if (e.edges & Top)
                r.setHeight(qMax(0, r.height() + dh));
            else
                r.moveTop(r.top() + dh);
        }
        e.control->setGeometry(r);
    }
}

bool Anchors::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        apply();
    return false;
}

}   // namespace ToolWindowKit
