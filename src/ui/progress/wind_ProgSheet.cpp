#include "wind_ProgSheet.h"

#include "Alerts.h"
#include "DropTarget.h"
#include "GlobalModule.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "SheetModality.h"
#include "WindowHelpers.h"
#include "vqStripeListBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

const QString kTable = QStringLiteral("ProgressSheetWindow");

// The list keeps its margins to the window's right and bottom edges as the sheet changes height.
constexpr int kListLeft = 21;
constexpr int kListTop = 66;
constexpr int kListRightMargin = wind_ProgSheet::Width - (21 + 409);
constexpr int kListBottomMargin = wind_ProgSheet::ResultHeight - (66 + 162);

// picc_InfoIcon: the desktop's information icon at the canvas's top-left corner.
class InfoIconCanvas : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter g(this);
        const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this);
        icon.paint(&g, QRect(0, 0, 32, 32), Qt::AlignLeft | Qt::AlignTop);
    }
};

template <typename Control>
Control *localized(QWidget *page, const char *name, const QRect &geometry, const QFont &font)
{
    auto *c = new Control(page);
    c->setObjectName(QLatin1String(name));
    c->setKeys(QLatin1String(name), kTable);
    c->setGeometry(geometry);
    c->setFont(font);
    return c;
}

FitLabel *valueText(QWidget *page, const char *name, const QRect &geometry, const QFont &font)
{
    auto *l = new FitLabel(page);
    l->setText(QStringLiteral("-"));
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QProgressBar *bar(QWidget *page, const char *name, const QRect &geometry)
{
    auto *b = new QProgressBar(page);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setTextVisible(false);
    wind_ProgSheet::setBar(b, 0, 0);
    return b;
}

// Runs `then` once, after `window` is first exposed, or after a few seconds when it never is.
void whenExposed(QWindow *window, QObject *owner, std::function<void()> then)
{
    class Watch : public QObject
    {
    public:
        Watch(QWindow *window, QObject *owner, std::function<void()> then) : QObject(owner), m_then(std::move(then))
        {
            window->installEventFilter(this);
            QTimer::singleShot(3000, this, [this] { fire(); });
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Fired after the expose has been handled, not inside it.
            if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
                QTimer::singleShot(0, this, [this] { fire(); });
            return false;
        }

    private:
        void fire()
        {
            if (!m_then)
                return;
            const std::function<void()> then = std::move(m_then);
            m_then = nullptr;
            deleteLater();
            then();
        }
        std::function<void()> m_then;
    };
    new Watch(window, owner, std::move(then));
}

}   // namespace

wind_ProgSheet::wind_ProgSheet(QWidget *owner)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("wind_ProgSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A sheet left on screen must not keep the application alive, nor end it when closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    page_Option = new QStackedWidget(this);
    page_Option->setObjectName(QStringLiteral("page_Option"));
    page_Option->setGeometry(0, 0, Width, ResultHeight);
    auto *progressPage = new QWidget;
    auto *resultPage = new QWidget;
    page_Option->addWidget(progressPage);
    page_Option->addWidget(resultPage);
    buildProgressPage(progressPage);
    buildResultPage(resultPage);
    page_Option->setCurrentIndex(0);

    time_AutoClose = new QTimer(this);
    time_AutoClose->setObjectName(QStringLiteral("time_AutoClose"));
    time_AutoClose->setInterval(AutoClosePeriod);
    time_AutoClose->setSingleShot(true);
    connect(time_AutoClose, &QTimer::timeout, this, &wind_ProgSheet::time_AutoClose_Action);

    Event_Open();
    // Made at the size of the page it opens on: the window manager places a window at the
    // size it first shows with.
    setFixedSize(Width, ProgressHeight);
    // Not a child of its window while the job runs: a window closed meanwhile leaves the
    // sheet to show how the job ended. Over it all the same, so a click on the window does
    // not bury the sheet and its Cancel, and a drop on it is a drop on the window: drops
    // during a batch wait their turn.
    KeepOverOwner(this, owner);
    // Once attached, it hangs below its window's menu bar as a sheet does.
    KeepBelowMenuBar(this);
    if (owner) {
        DropTarget::forward(this, owner->window());
        placeBeside(owner->window());
    }
    show();
}

void wind_ProgSheet::placeBeside(QWidget *owner)
{
    // Beside its window, not over its tabs, options and drop area, which stay in use while the
    // batch runs. Its own frame is not known before it shows: its window's is taken for it.
    const QRect o = owner->frameGeometry();
    const QMargins frame = FrameMargins(owner);
    const QRect screen = owner->screen() ? owner->screen()->availableGeometry() : o;
    const int whole = height() + frame.top() + frame.bottom();
    std::optional<QRect> spot = PlaceBesideOwner(owner, size());
    if (!spot && o.height() + whole <= screen.height()) {
        // The screen holds both, one above the other: the window makes room by moving down, as
        // little as it must, for the sheet to lie above it, where the window's growing (a tab
        // or the encryption options shown) never reaches.
        moveOwner(owner, QPoint(o.left(), screen.top() + whole));
        spot = PlaceBesideOwner(owner, size());
    }
    if (!spot) {
        // No room even so: below it, as far as the screen lets.
        QRect r(QPoint(o.center().x() - width() / 2, o.bottom() + 1 + frame.top()), size());
        r.moveTop(qMax(screen.top() + frame.top(), qMin(r.top(), screen.bottom() + 1 - whole + frame.top())));
        r.moveLeft(qMax(screen.left() + frame.left(), qMin(r.left(), screen.right() + 1 - width() - frame.right())));
        spot = r;
    }
    setGeometry(*spot);
}

void wind_ProgSheet::placeOver(QWidget *owner)
{
    // Below its window's menu bar, which stays in reach with the title bar, wholly on the screen,
    // at the size its page fixes (the window system may not have taken it yet). Placed by its
    // content, which the window system puts where it is asked whatever frame it adds; before the
    // sheet's frame is known, its window's is taken.
    const QMargins own = FrameMargins(this);
    const SheetPlace place = PlaceBelowMenuBar(owner, minimumSize(), own.isNull() ? FrameMargins(owner) : own);
    if (place.ownerAt != owner->pos())
        moveOwner(owner, place.ownerAt);
    setGeometry(place.content);
}

void wind_ProgSheet::moveOwner(QWidget *owner, QPoint to)
{
    // Where the person left it, also when it has made room once already.
    if (!m_owner || m_owner != owner || !m_ownerMovedTo || owner->pos() != *m_ownerMovedTo)
        m_ownerWas = owner->pos();
    m_owner = owner;
    m_ownerMovedTo = to;
    owner->move(to);
}

void wind_ProgSheet::buildProgressPage(QWidget *page)
{
    page->setObjectName(QStringLiteral("page_Option.0"));
    const QFont f11 = layoutFont(11);

    sttx_ProcNumTitle = localized<uxStaticText>(page, "sttx_ProcNumTitle", {15, 14, 83, 14}, f11);
    sttx_ProcNumTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sttx_ProcNum = valueText(page, "sttx_ProcNum", {104, 14, 325, 14}, layoutFont(12));
    prog_ItemCnt = bar(page, "prog_ItemCnt", {15, 29, 414, 16});
    sttx_ProcNameTitle = localized<uxStaticText>(page, "sttx_ProcNameTitle", {15, 47, 83, 14}, f11);
    sttx_ProcNameTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FitLabel *name = valueText(page, "sttx_ProcName", {104, 47, 325, 14}, f11);
    // An item's name keeps its start and its suffix.
    name->setElideMode(Qt::ElideMiddle);
    name->setMarksBreaks(true);
    sttx_ProcName = name;
    sttx_ProcTargetTitle = localized<uxStaticText>(page, "sttx_ProcTargetTitle", {15, 68, 83, 14}, f11);
    sttx_ProcTargetTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sttx_ProcTarget = valueText(page, "sttx_ProcTarget", {104, 68, 325, 14}, f11);
    sttx_ProcTarget->setWordWrap(true);
    prog_Proc = bar(page, "prog_Proc", {15, 83, 414, 16});

    bbtn_Cancel = localized<uxBevelButton>(page, "bbtn_Cancel", {349, 103, 80, 20}, f11);
    bbtn_Cancel->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(bbtn_Cancel, &QToolButton::clicked, this, &wind_ProgSheet::bbtn_Cancel_Action);
}

void wind_ProgSheet::buildResultPage(QWidget *page)
{
    page->setObjectName(QStringLiteral("page_Option.1"));
    const QFont f11 = layoutFont(11);

    picc_InfoIcon = new InfoIconCanvas(page);
    picc_InfoIcon->setObjectName(QStringLiteral("picc_InfoIcon"));
    picc_InfoIcon->setGeometry(21, 12, 32, 32);

    sttx_Completed = localized<uxStaticText>(page, "sttx_Completed", {65, 12, 273, 32}, f11);
    sttx_Completed->setWordWrap(true);
    sttx_Completed->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    pbtn_OK = localized<uxPushButton>(page, "pbtn_OK", {350, 17, 80, 20}, layoutFont(12));
    pbtn_OK->setDefault(true);
    connect(pbtn_OK, &QPushButton::clicked, this, &wind_ProgSheet::pbtn_OK_Action);

    sttx_ErrorInfoTitle = localized<uxStaticText>(page, "sttx_ErrorInfoTitle", {21, 49, 341, 14}, f11);

    list_ErrorList = new vqStripeListBox(page);
    list_ErrorList->setObjectName(QStringLiteral("list_ErrorList"));
    list_ErrorList->setGeometry(kListLeft, kListTop, 409, 162);
    list_ErrorList->setFont(f11);
    list_ErrorList->setColumns(2, {409 * 30 / 100});
    list_ErrorList->setRowHeight(18);
    list_ErrorList->setHeaderHidden(false);
    list_ErrorList->header()->setSectionResizeMode(QHeaderView::Interactive);
    list_ErrorList->setSelectionMode(QAbstractItemView::SingleSelection);
    list_ErrorList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_ErrorList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ErrorList->DrawEmptyRow = true;
    // A failure names its file by its path in quotes, the reason and advice around it: the
    // path's folders and the advice give way before the name and the reason. The whole text
    // shows as the cell's tooltip.
    list_ErrorList->setKeepsReason(1);
    // Downloads and backups differ at their ends ("… (Kopie).iso", "… 002.dmg").
    list_ErrorList->setKeepsNamesApart(0);

    // Created after the list, so it lies in front of it.
    sttx_NoError = localized<uxStaticText>(page, "sttx_NoError", {33, 55, 381, 184}, layoutFont(10, true));
    sttx_NoError->setWordWrap(true);
    sttx_NoError->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette pal = sttx_NoError->palette();
    pal.setColor(QPalette::WindowText, QColor(76, 76, 76));
    sttx_NoError->setPalette(pal);
    // The list under it stays usable for the mouse where the text is.
    sttx_NoError->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void wind_ProgSheet::Event_Open()
{
    openLocalizedControls(this);
    list_ErrorList_Open();
    SetLocalizedMenu();
    setWindowOpacity(0.9);
}

void wind_ProgSheet::SetLocalizedMenu()
{
    try {
        setWindowTitle(GetStr(QStringLiteral("WindowTitle"), kTable));
    } catch (const RuntimeError &) {
        ExceptionError();
    }
}

void wind_ProgSheet::list_ErrorList_Open()
{
    list_ErrorList->setHeaderLabels(GetStr(QStringLiteral("list_ErrorList.Header"), kTable).split(QLatin1Char('\t')));
}

void wind_ProgSheet::setPage(int value)
{
    if (value < 0 || value >= page_Option->count())
        return;
    page_Option->setCurrentIndex(value);
    page_Option_Change();
}

int wind_ProgSheet::page() const { return page_Option->currentIndex(); }

void wind_ProgSheet::page_Option_Change()
{
    switch (page_Option->currentIndex()) {
    case 0: setFixedSize(Width, ProgressHeight); break;
    case 1:
        setFixedSize(Width, ResultHeight);
        // Attached already, it grows within the screen, over its window.
        if (parentWidget())
            placeOver(parentWidget()->window());
        ShowErrorList();
        break;
    default: break;
    }
}

void wind_ProgSheet::ShowErrorList()
{
    list_ErrorList->DeleteAllRows();
    // Taken and emptied in one step: a failure that another job records meanwhile waits for
    // the next result page instead of being lost.
    QStringList names;
    QStringList texts;
    ErrorLists::take(&names, &texts);
    const QString prefix = GetStr(QStringLiteral("String.ErrorID"), kTable);
    for (int i = 0; i < names.size(); ++i) {
        const int row = list_ErrorList->AddRow({names[i]});
        list_ErrorList->SetCell(row, 1, prefix + texts.value(i));
        list_ErrorList->SetCellAlignmentOffset(row, 0, 5);
        list_ErrorList->SetCellAlignmentOffset(row, 1, 10);
    }
    sttx_NoError->setVisible(names.isEmpty());
}

void wind_ProgSheet::setBar(QProgressBar *bar, int maximum, int value)
{
    bar->setRange(0, maximum);
    bar->setValue(value);
}

void wind_ProgSheet::armAutoClose() { time_AutoClose->start(); }

void wind_ProgSheet::showWithin(QWidget *owner)
{
    if (m_closed)
        return;
    // Shown at its creation, the sheet is attached once it is on screen: hidden again (as
    // the attaching does) before the window manager has taken it, the window may stay
    // unmapped, and a batch that ends at once would show no sheet at all.
    QWindow *shown = windowHandle();
    if (owner && isVisible() && shown && !shown->isExposed() && !m_waitedForScreen) {
        m_waitedForScreen = true;
        QPointer<QWidget> later(owner);
        whenExposed(shown, this, [this, later] { showWithin(later.data()); });
        return;
    }
    if (owner) {
        owner = owner->window();
        const double opacity = windowOpacity();
#ifdef Q_OS_MACOS
        setParent(owner, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setWindowModality(Qt::WindowModal);
#else
        // Elsewhere a sheet is a dialog that belongs to its window and holds the window's
        // content; the window's menus stay in reach, as the Mac's menu bar does.
        setParent(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        HoldWindowForSheet(this, owner);
#endif
        setWindowOpacity(opacity);
        placeOver(owner);
    }
    show();
    raise();
    activateWindow();
}

void wind_ProgSheet::bbtn_Cancel_Action() { gUserCancel = true; }

void wind_ProgSheet::pbtn_OK_Action() { close(); }

void wind_ProgSheet::time_AutoClose_Action() { close(); }

void wind_ProgSheet::closeEvent(QCloseEvent *event)
{
    // While its job runs, the user's close of the sheet (the window's close button) is a
    // Cancel: the sheet stays to show how the job ended, so its failures are not left for
    // the next job's sheet. Closes of our own (OK, the timer, a quit's closing of every
    // window) are not spontaneous and go through.
    if (event->spontaneous() && page() == 0) {
        event->ignore();
        bbtn_Cancel_Action();
        return;
    }
    m_closed = true;
    time_AutoClose->stop();
    // The window made room for the sheet: it goes back to where it was, unless the person has
    // moved it meanwhile.
    if (m_owner && m_ownerMovedTo && m_owner->pos() == *m_ownerMovedTo)
        m_owner->move(m_ownerWas);
    QWidget::closeEvent(event);
}

void wind_ProgSheet::keyPressEvent(QKeyEvent *event)
{
    // OK is the default button of the result page (a plain window has no default button).
    if (page() == 1 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        pbtn_OK->click();
        return;
    }
    // Escape answers as a dialog's does: Cancel while the job runs, OK at its end.
    if (event->matches(QKeySequence::Cancel)) {
        if (page() == 0)
            bbtn_Cancel->click();
        else
            pbtn_OK->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void wind_ProgSheet::resizeEvent(QResizeEvent *event)
{
    page_Option->setGeometry(rect());
    list_ErrorList->setGeometry(kListLeft, kListTop, qMax(0, width() - kListLeft - kListRightMargin),
                                qMax(0, height() - kListTop - kListBottomMargin));
    QWidget::resizeEvent(event);
}
