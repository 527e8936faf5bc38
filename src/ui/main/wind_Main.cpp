/*
 * Builds the main window, keeps its controls in step with the shared settings records, and turns
 * dropped items into batches. Controls are placed in content-area coordinates through place and
 * setTop, whatever widget they end up in. Deferred open steps fill texts and popups once every
 * control exists. ReadPrefs and storeOptions copy between the controls and the records under the
 * settings mutex. SetWindSize re-lays out the current tab whenever the format, the tab or a
 * disclosure triangle changes. A drop is queued and collected on one worker thread at a time, then
 * the shown options are stored, and batches start one at a time when no other batch runs.
 */
#include "wind_Main.h"

#include "Alerts.h"
#include "AppPrefs.h"
#include "AppResources.h"
#include "DMGModule.h"
#include "DropIntake.h"
#include "DropTarget.h"
#include "GlobalModule.h"
#include "Helpers.h"
#include "Installed.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "MainWindowControls.h"
#include "Menu.h"
#include "PrefsFile.h"
#include "ProgSheetView.h"
#include "RecordBinding.h"
#include "ToolWindows.h"
#include "VersCheck.h"
#include "WaitTurns.h"
#include "WindowHelpers.h"
#include "wind_About.h"
#include "wind_FileProgress.h"
#include "wind_Prefs.h"
#include "wind_ProgSheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <type_traits>

using RecordBinding::fillPopup;
using RecordBinding::rowOr;
using RecordBinding::showPassword;
using RecordBinding::showRow;

namespace {

// The localization table that every control text of this window is looked up in.
const QString kTable = QStringLiteral("MainWindow");

// The single main window made by MainWindow(). It turns null once the window deletes itself on
// close (WA_DeleteOnClose).
QPointer<wind_Main> gMain;

// Layout rows of SetWindSize.
struct TabLayout
{
    // Tops are in content-area coordinates, and heights are content heights with the encryption
    // group open and closed, 100 apart in every layout. A rowTop of 0 is never used because a
    // fixed format parks the row. The zeros of kSegment are never read because tab 2 returns
    // before using them.
    int heightOpen, heightClosed, groupTop, checkTop, passTop, triangleTop, labelTop, rowTop, groupHeight;
};
constexpr TabLayout kMakeWritable{426, 326, 322, 333, 355, 310, 308, 276, 132};
constexpr TabLayout kMakeFixed{403, 303, 295, 306, 329, 283, 281, 0, 103};
constexpr TabLayout kConvWritable{402, 302, 297, 308, 331, 285, 283, 248, 106};
constexpr TabLayout kConvFixed{379, 279, 270, 281, 304, 258, 256, 0, 77};
constexpr TabLayout kSegment{379, 279, 270, 281, 304, 0, 0, 0, 0};
// Both tops lie far below the tallest content height of 426, so parked controls are out of sight.
constexpr int kParkedRowTop = 1000;
constexpr int kParkedGroupTop = 2000;

}   // namespace

// ---------------------------------------------------------------------------------------
// Construction

wind_Main::wind_Main()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint)
{
    // Layout must come first: it creates m_content, which originOf treats as the coordinate origin
    // for every place call. The open steps collected by CreateControls then run in one pass, and
    // Event_Open comes last, because ReadPrefs selects rows in popups that those steps fill.
    Layout();
    CreateControls();
    AddMenuHandlers();
    openControls();
    // Tab runs down the window as the controls stand; only one page shows at a time, and
    // hidden controls are passed over.
    QWidget *const chain[] = {tab_SelectConverter,
                              popm_Format_Make,
                              popm_CompLevel_Make,
                              popm_FileSystem_Make,
                              chck_SetImageSize_Make,
                              edit_SetImageSize_Make,
                              popm_ImageSizeMode_Make,
                              popm_Format_Conv,
                              popm_CompLevel_Conv,
                              chck_SetImageSize_Conv,
                              edit_SetImageSize_Conv,
                              popm_ImageSizeMode_Conv,
                              radi_SegMode_segm[0],
                              edit_SegmentSize_Segm,
                              popm_SegmentSizeMode_Segm,
                              radi_SegMode_segm[1],
                              edit_SegmentCnt_Segm,
                              chck_Encrypt,
                              edit_Pass,
                              popm_CryptoMethod};
    // Each control is chained to the one before it, so the Tab order follows the array.
    for (size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);
    install<PreferencesAppliedHook>(this);
    Event_Open();
}

wind_Main::~wind_Main()
{
    // The collector thread is stopped and joined before the window's members, including the stop
    // flag the thread reads, are destroyed.
    stopCollecting();
    uninstall<PreferencesAppliedHook>(this);
    // The menu bar outlives the window; it is released with the application.
    if (QLayout *l = layout(); l && l->menuBar() && l->menuBar()->parentWidget() == this)
        l->menuBar()->setParent(nullptr);
}

void wind_Main::Layout()
{
    setObjectName(QStringLiteral("wind_Main"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MenuBarInstance());
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    layout->addWidget(m_content, 1);
    // The menu bar keeps the desktop's font.
    m_content->setFont(layoutFont(11));
    // Only the program changes the size: the window is fixed at each size its layout gives
    // it, so the window manager offers the user neither resize nor maximise.
    setFixedWidth(Width);
    // Activating the layout puts the menu bar in place, so m_content->y() then gives its height.
    // For example, a 24-pixel bar makes the window 24 + 303 = 327 high.
    layout->activate();
    const int bar = m_content->y();
    setFixedHeight(bar + 303);
    // A second pass gives the content area its new height at once.
    layout->activate();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The window is centred on the primary screen's available area.
        move(area.center() - QPoint(Width / 2, (bar + 303) / 2));
    }
}

// Gives a parent's origin in content-area coordinates by adding up each ancestor's position. A tab
// page resolves through the panel's pageRect, which is known before the panel is shown. A null
// parent or m_content ends the walk at (0, 0).
QPoint wind_Main::originOf(const QWidget *parent) const
{
    if (!parent || parent == m_content)
        return {0, 0};
    for (QWidget *p : page) {
        if (parent == p)
            return tab_SelectConverter->pos() + tab_SelectConverter->pageRect().topLeft();
    }
    return originOf(parent->parentWidget()) + parent->pos();
}

// Takes content-area coordinates. For example, gbox_PrefsGroup_Conv lies at (20, 173), so the
// label placed at (26, 195) gets the geometry (6, 22) inside the group, wherever the page itself
// lies.
void wind_Main::place(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(QRect(QPoint(left, top) - originOf(control->parentWidget()), QSize(width, height)));
}

void wind_Main::setTop(QWidget *control, int top)
{
    // Only the vertical position changes, and x stays relative to the current parent.
    control->move(control->x(), top - originOf(control->parentWidget()).y());
}

QRect wind_Main::windowGeometry(const QWidget *control) const
{
    // The reverse of place: the control's rectangle in content-area coordinates, under its current
    // parent.
    return QRect(originOf(control->parentWidget()) + control->pos(), control->size());
}

int wind_Main::contentHeight() const { return m_content->height(); }

void wind_Main::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
}

void wind_Main::_CreateControls0()
{
    QWidget *w = m_content;
    auto named = [](QWidget *c, const char *name) {
        c->setObjectName(QLatin1String(name));
        return c;
    };
    // Each localized control queues its open() in m_openSteps, so nothing is looked up until
    // openControls runs the steps.
    auto label = [&](QWidget *parent, const char *name, const char *key, Qt::Alignment align) {
        auto *l = new uxStaticText(parent);
        named(l, name);
        l->setKeys(QLatin1String(key), kTable);
        l->setFont(layoutFont(11));
        l->setAlignment(align | Qt::AlignVCenter);
        m_openSteps << [l] { l->open(); };
        return l;
    };
    auto popup = [&](QWidget *parent, const char *name) {
        auto *p = new FitComboBox(parent);
        named(p, name);
        p->setFont(layoutFont(11));
        return p;
    };
    auto digitsField = [&](QWidget *parent, const char *name) {
        auto *e = new QLineEdit(parent);
        named(e, name);
        e->setFont(layoutFont(11));
        e->setAcceptDrops(false);
        // Up to ten digits, nothing else.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,10}")), e));
        return e;
    };
    auto info = [&](QWidget *parent, const char *name) {
        auto *l = label(parent, name, name, Qt::AlignLeft);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setWordWrap(true);
        return l;
    };
    // Each page gets its own icon canvas stored under its tab index, and all three share
    // picc_Icon_Paint.
    auto icon = [&](QWidget *parent, int tab) {
        auto *c = new Canvas(parent);
        named(c, "picc_Icon");
        c->setProperty("index", tab);
        c->onPaint = [this](QPainter &p) { picc_Icon_Paint(p); };
        picc_Icon[tab] = c;
        return c;
    };
    auto group = [&](QWidget *parent, const char *name) {
        auto *g = new uxGroupBox(parent);
        named(g, name);
        g->setKeys(QLatin1String(name), kTable);
        g->setFont(layoutFont(11, true));
        m_openSteps << [g] { g->open(); };
        return g;
    };

    picc_TitleLogo = new Canvas(w);
    named(picc_TitleLogo, "picc_TitleLogo");
    picc_TitleLogo->setFocusPolicy(Qt::NoFocus);
    picc_TitleLogo->setBackdrop(AppLogo());
    place(picc_TitleLogo, 0, 0, 450, 90);

    // The button is a child of the logo, whose origin is (0, 0), so it sits at (342, 28) on the
    // logo as well.
    bbtn_ShowPrefs = new uxBevelButton(picc_TitleLogo);
    named(bbtn_ShowPrefs, "bbtn_ShowPrefs");
    bbtn_ShowPrefs->setKeys(QStringLiteral("bbtn_ShowPrefs"), kTable);
    bbtn_ShowPrefs->setFocusPolicy(Qt::NoFocus);
    bbtn_ShowPrefs->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bbtn_ShowPrefs->setFont(layoutFont(11));
    place(bbtn_ShowPrefs, 342, 28, 100, 30);
    connect(bbtn_ShowPrefs, &QToolButton::clicked, this, [this] { bbtn_ShowPrefs_Action(); });
    m_openSteps << [this] { bbtn_ShowPrefs->open(); };

    sttx_AppVers = new FitLabel(picc_TitleLogo);
    named(sttx_AppVers, "sttx_AppVers");
    sttx_AppVers->setFont(layoutFont(10, true));
    sttx_AppVers->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    {
        QPalette pal = sttx_AppVers->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        sttx_AppVers->setPalette(pal);
    }
    place(sttx_AppVers, 201, 2, 242, 14);
    m_openSteps << [this] { sttx_AppVers_Open(); };

    tab_SelectConverter = new TabPanel(w);
    named(tab_SelectConverter, "tab_SelectConverter");
    tab_SelectConverter->setFont(layoutFont(11));
    place(tab_SelectConverter, -10, 61, 470, 409);
    const char *const pageNames[] = {"tab_SelectConverter.page0", "tab_SelectConverter.page1",
                                     "tab_SelectConverter.page2"};
    const char *const placeholders[] = {"tab_SelectConverter.NewImage", "tab_SelectConverter.Convert",
                                        "tab_SelectConverter.Segment"};
    // The static_assert keeps both name arrays the same length as the page array.
    constexpr size_t pages = std::tuple_size_v<decltype(page)>;
    static_assert(std::extent_v<decltype(pageNames)> == pages && std::extent_v<decltype(placeholders)> == pages,
                  "a name and a placeholder for every tab page");
    for (size_t i = 0; i < page.size(); ++i) {
        // Pages are made without a parent, and addTab reparents them into the panel.
        page[i] = new QWidget;
        page[i]->setObjectName(QLatin1String(pageNames[i]));
        tab_SelectConverter->addTab(page[i], QLatin1String(placeholders[i]));
    }
    tab_SelectConverter->setCurrentIndex(0);
    // The change handler is connected only after the pages exist and tab 0 is selected, so
    // building the panel runs no SetWindSize.
    connect(tab_SelectConverter, &QTabWidget::currentChanged, this, [this] { tab_SelectConverter_Change(); });

    // The information text and icon take the same content-area spots on each page, and only the
    // current page shows them.
    sttx_Information_Make = info(page[0], "sttx_Information_Make");
    place(sttx_Information_Make, 60, 101, 367, 61);
    place(icon(page[0], 0), 20, 101, 32, 32);
    sttx_Information_Conv = info(page[1], "sttx_Information_Conv");
    place(sttx_Information_Conv, 60, 101, 367, 61);
    place(icon(page[1], 1), 20, 101, 32, 32);
    sttx_Information_segm = info(page[2], "sttx_Information_segm");
    place(sttx_Information_segm, 60, 101, 367, 61);
    place(icon(page[2], 2), 20, 101, 32, 32);

    gbox_PrefsGroup_Conv = group(page[1], "gbox_PrefsGroup_Conv");
    place(gbox_PrefsGroup_Conv, 20, 173, 410, 77);
    // Labels with the same role share one text key across tabs, while their object names stay
    // distinct.
    sttx_Format_Conv = label(gbox_PrefsGroup_Conv, "sttx_Format_Conv", "sttx_Format", Qt::AlignRight);
    place(sttx_Format_Conv, 26, 195, 126, 20);
    sttx_CompLevel_Conv = label(gbox_PrefsGroup_Conv, "sttx_CompLevel_Conv", "sttx_CompLevel", Qt::AlignRight);
    place(sttx_CompLevel_Conv, 26, 221, 126, 20);
    popm_Format_Conv = popup(gbox_PrefsGroup_Conv, "popm_Format_Conv");
    place(popm_Format_Conv, 154, 196, 258, 18);
    m_openSteps << [this] { fillPopup(popm_Format_Conv, DMGModule::FormatDisplayKeys(), kTable); };
    popm_CompLevel_Conv = popup(gbox_PrefsGroup_Conv, "popm_CompLevel_Conv");
    place(popm_CompLevel_Conv, 154, 222, 258, 18);
    m_openSteps << [this] { fillPopup(popm_CompLevel_Conv, RecordBinding::compLevelKeys(), kTable); };

    gbox_PrefsGroup_Make = group(page[0], "gbox_PrefsGroup_Make");
    place(gbox_PrefsGroup_Make, 20, 173, 410, 103);
    sttx_FileSystem_Make = label(gbox_PrefsGroup_Make, "sttx_FileSystem_Make", "sttx_FileSystem_Make", Qt::AlignRight);
    place(sttx_FileSystem_Make, 26, 247, 126, 20);
    sttx_CompLevel_Make = label(gbox_PrefsGroup_Make, "sttx_CompLevel_Make", "sttx_CompLevel", Qt::AlignRight);
    place(sttx_CompLevel_Make, 26, 221, 126, 20);
    sttx_Format_Make = label(gbox_PrefsGroup_Make, "sttx_Format_Make", "sttx_Format", Qt::AlignRight);
    place(sttx_Format_Make, 26, 195, 126, 20);
    popm_Format_Make = popup(gbox_PrefsGroup_Make, "popm_Format_Make");
    place(popm_Format_Make, 154, 196, 258, 18);
    m_openSteps << [this] { fillPopup(popm_Format_Make, DMGModule::FormatDisplayKeys(), kTable); };
    popm_CompLevel_Make = popup(gbox_PrefsGroup_Make, "popm_CompLevel_Make");
    place(popm_CompLevel_Make, 154, 222, 258, 18);
    m_openSteps << [this] { fillPopup(popm_CompLevel_Make, RecordBinding::compLevelKeys(), kTable); };
    popm_FileSystem_Make = popup(gbox_PrefsGroup_Make, "popm_FileSystem_Make");
    place(popm_FileSystem_Make, 154, 248, 258, 18);
    m_openSteps << [this] { fillPopup(popm_FileSystem_Make, DMGModule::FilesystemDisplayKeys(), kTable); };

    gbox_PrefsGroup_segm = group(page[2], "gbox_PrefsGroup_segm");
    place(gbox_PrefsGroup_segm, 20, 173, 410, 77);
    edit_SegmentSize_Segm = digitsField(gbox_PrefsGroup_segm, "edit_SegmentSize_Segm");
    place(edit_SegmentSize_Segm, 255, 195, 80, 20);
    edit_SegmentCnt_Segm = digitsField(gbox_PrefsGroup_segm, "edit_SegmentCnt_Segm");
    place(edit_SegmentCnt_Segm, 255, 221, 80, 20);
    sttx_SegMode_segm = label(gbox_PrefsGroup_segm, "sttx_SegMode_segm", "sttx_SegMode_segm", Qt::AlignLeft);
    place(sttx_SegMode_segm, 345, 221, 63, 20);
    // Radio 0 is on the segment-size row (196) and is checked at start. Radio 1 is on the
    // segment-count row (221). shownOptions reads the mode back from radio 0 alone.
    for (int i : {1, 0}) {
        auto *r = new uxRadioButton(gbox_PrefsGroup_segm);
        named(r, "radi_SegMode_segm");
        r->setProperty("index", i);
        r->setKeys(i == 0 ? QStringLiteral("radi_SegMode_segm_00") : QStringLiteral("radi_SegMode_segm_01"), kTable);
        r->setFont(layoutFont(11));
        r->setChecked(i == 0);
        place(r, 40, i == 0 ? 196 : 221, 205, 20);
        radi_SegMode_segm[i] = r;
        m_openSteps << [r] { r->open(); };
    }
    popm_SegmentSizeMode_Segm = popup(gbox_PrefsGroup_segm, "popm_SegmentSizeMode_Segm");
    place(popm_SegmentSizeMode_Segm, 345, 196, 70, 20);
    m_openSteps << [this] { fillPopup(popm_SegmentSizeMode_Segm, RecordBinding::sizeUnitKeys(), kTable); };

    // Every page gets its own encryption label; page 0's starts at 281 and the others at 256, and
    // SetWindSize later moves them for tabs 0 and 1.
    for (int i : {1, 2, 0}) {
        sttx_Encrypt[i] = label(page[i], "sttx_Encrypt", "sttx_Encrypt", Qt::AlignLeft);
        sttx_Encrypt[i]->setProperty("index", i);
        sttx_Encrypt[i]->setFont(layoutFont(11, true));
        place(sttx_Encrypt[i], 41, i == 0 ? 281 : 256, 153, 14);
    }
    // Each page has its own triangle, so each tab keeps its own open state. All of them re-lay out
    // the current tab when clicked.
    for (int i : {2, 1, 0}) {
        auto *d = new DisclosureTriangle(page[i]);
        named(d, "disc_Encrypt");
        d->setProperty("index", i);
        place(d, 27, i == 0 ? 283 : 258, 10, 10);
        connect(d, &QAbstractButton::clicked, this, [this] { disc_Encrypt_Action(); });
        disc_Encrypt[i] = d;
    }

    // The focus sink: a field left of the visible area, so no visible field holds the focus.
    edit_dummy = new QLineEdit(w);
    named(edit_dummy, "edit_dummy");
    edit_dummy->setFont(layoutFont(12));
    edit_dummy->setAcceptDrops(false);
    // Placed at x -80 with a width of 50, its right edge is at -30, left of the content area.
    place(edit_dummy, -80, 173, 50, 20);
    // It holds the focus when the window opens, but Tab never leads off the window to it.
    edit_dummy->setFocusPolicy(Qt::ClickFocus);

    // The image-size rows lie below the window until a writable format places them.
    chck_SetImageSize_Conv = new uxCheckBox(w);
    named(chck_SetImageSize_Conv, "chck_SetImageSize_Conv");
    chck_SetImageSize_Conv->setKeys(QStringLiteral("chck_SetImageSize"), kTable);
    chck_SetImageSize_Conv->setFont(layoutFont(11));
    place(chck_SetImageSize_Conv, 64, 561, 173, 20);
    // The check box joins its group when it emits Open, so the connection must exist before the
    // queued open() runs.
    connect(chck_SetImageSize_Conv, &uxCheckBox::Open, this,
            [this] { joinGroup(chck_SetImageSize_Conv, gbox_PrefsGroup_Conv, true); });
    m_openSteps << [this] { chck_SetImageSize_Conv->open(); };

    edit_SetImageSize_Conv = new QLineEdit(w);
    named(edit_SetImageSize_Conv, "edit_SetImageSize_Conv");
    edit_SetImageSize_Conv->setFont(layoutFont(11));
    edit_SetImageSize_Conv->setAcceptDrops(false);
    place(edit_SetImageSize_Conv, 244, 561, 80, 20);
    m_openSteps << [this] { joinGroup(edit_SetImageSize_Conv, gbox_PrefsGroup_Conv, true); };

    popm_ImageSizeMode_Conv = popup(w, "popm_ImageSizeMode_Conv");
    place(popm_ImageSizeMode_Conv, 332, 561, 80, 20);
    m_openSteps << [this] {
        joinGroup(popm_ImageSizeMode_Conv, gbox_PrefsGroup_Conv, true);
        fillPopup(popm_ImageSizeMode_Conv, RecordBinding::sizeUnitKeys(), kTable);
    };

    popm_ImageSizeMode_Make = popup(w, "popm_ImageSizeMode_Make");
    place(popm_ImageSizeMode_Make, 332, 514, 80, 20);
    popm_ImageSizeMode_Make->setVisible(false);
    m_openSteps << [this] {
        // The image-size rows of tab 0 join their group hidden, and the rows of tab 1 join
        // visible. SetWindSize then shows or parks each row by the format's writability.
        joinGroup(popm_ImageSizeMode_Make, gbox_PrefsGroup_Make, false);
        fillPopup(popm_ImageSizeMode_Make, RecordBinding::sizeUnitKeys(), kTable);
    };

    edit_SetImageSize_Make = new QLineEdit(w);
    named(edit_SetImageSize_Make, "edit_SetImageSize_Make");
    edit_SetImageSize_Make->setFont(layoutFont(11));
    edit_SetImageSize_Make->setAcceptDrops(false);
    place(edit_SetImageSize_Make, 244, 514, 80, 20);
    edit_SetImageSize_Make->setVisible(false);
    m_openSteps << [this] { joinGroup(edit_SetImageSize_Make, gbox_PrefsGroup_Make, false); };

    chck_SetImageSize_Make = new uxCheckBox(w);
    named(chck_SetImageSize_Make, "chck_SetImageSize_Make");
    chck_SetImageSize_Make->setKeys(QStringLiteral("chck_SetImageSize"), kTable);
    chck_SetImageSize_Make->setFont(layoutFont(11));
    place(chck_SetImageSize_Make, 64, 514, 173, 20);
    chck_SetImageSize_Make->setVisible(false);
    connect(chck_SetImageSize_Make, &uxCheckBox::Open, this,
            [this] { joinGroup(chck_SetImageSize_Make, gbox_PrefsGroup_Make, false); });
    m_openSteps << [this] { chck_SetImageSize_Make->open(); };

    time_CheckUpdater = new QTimer(this);
    time_CheckUpdater->setObjectName(QStringLiteral("time_CheckUpdater"));
    // A single shot fires 5 s after opening, and only when the version check is on.
    time_CheckUpdater->setInterval(5000);
    time_CheckUpdater->setSingleShot(true);
    connect(time_CheckUpdater, &QTimer::timeout, this, [this] { time_CheckUpdater_Action(); });

    // The shared encryption group lies below the window until a triangle opens it.
    auto *crypto = new QGroupBox(w);
    gbox_PrefsGroup_Encrypt = named(crypto, "gbox_PrefsGroup_Encrypt");
    place(gbox_PrefsGroup_Encrypt, 20, 614, 410, 89);
    sttx_CryptoMethod = label(gbox_PrefsGroup_Encrypt, "sttx_CryptoMethod", "sttx_CryptoMethod", Qt::AlignRight);
    place(sttx_CryptoMethod, 34, 673, 118, 20);
    sttx_Pass = label(gbox_PrefsGroup_Encrypt, "sttx_Pass", "sttx_Pass", Qt::AlignRight);
    place(sttx_Pass, 35, 648, 117, 20);
    chck_Encrypt = new uxCheckBox(gbox_PrefsGroup_Encrypt);
    named(chck_Encrypt, "chck_Encrypt");
    chck_Encrypt->setKeys(QStringLiteral("chck_Encrypt"), kTable);
    chck_Encrypt->setFont(layoutFont(11));
    place(chck_Encrypt, 34, 625, 226, 20);
    // A toggle only enables or disables the password and method rows.
    connect(chck_Encrypt, &QCheckBox::toggled, this, [this] { chck_Encrypt_Action(); });
    m_openSteps << [this] { chck_Encrypt->open(); };
}

void wind_Main::_CreateControls1()
{
    edit_Pass = new QLineEdit(gbox_PrefsGroup_Encrypt);
    edit_Pass->setObjectName(QStringLiteral("edit_Pass"));
    edit_Pass->setEchoMode(QLineEdit::Password);
    edit_Pass->setFont(layoutFont(11));
    edit_Pass->setAcceptDrops(false);
    place(edit_Pass, 154, 648, 258, 20);

    popm_CryptoMethod = new FitComboBox(gbox_PrefsGroup_Encrypt);
    popm_CryptoMethod->setObjectName(QStringLiteral("popm_CryptoMethod"));
    popm_CryptoMethod->setFont(layoutFont(11));
    place(popm_CryptoMethod, 154, 673, 258, 20);
    m_openSteps << [this] { fillPopup(popm_CryptoMethod, RecordBinding::cryptoMethodKeys(), kTable); };

    time_refesh = new QTimer(this);
    time_refesh->setObjectName(QStringLiteral("time_refesh"));
    // Started 200 ms after preferences are applied, it resets the triangles' enabled state.
    time_refesh->setInterval(200);
    time_refesh->setSingleShot(true);
    connect(time_refesh, &QTimer::timeout, this, [this] { time_refesh_Action(); });

    time_refesh_edit_Pass = new QTimer(this);
    time_refesh_edit_Pass->setObjectName(QStringLiteral("time_refesh_edit_Pass"));
    // Started after every layout pass, it repaints the password field 100 ms later.
    time_refesh_edit_Pass->setInterval(100);
    time_refesh_edit_Pass->setSingleShot(true);
    connect(time_refesh_edit_Pass, &QTimer::timeout, this, [this] { time_refesh_edit_Pass_Action(); });

    // Format changes by the user; ReadPrefs runs the handlers itself.
    connect(popm_Format_Make, &QComboBox::currentIndexChanged, this, [this] { popm_Format_Make_Change(); });
    connect(popm_Format_Conv, &QComboBox::currentIndexChanged, this, [this] { popm_Format_Conv_Change(); });
}

void wind_Main::openControls()
{
    // The list is emptied before the steps run. A step that queues another is therefore not run in
    // this pass, and a second call repeats nothing.
    const auto steps = std::exchange(m_openSteps, {});
    for (const auto &step : steps)
        step();
}

// setParent hides a widget, so visibility is set again afterwards. The control keeps its
// content-area rectangle while changing parent.
void wind_Main::joinGroup(QWidget *control, QWidget *group, bool visible)
{
    const QRect r = windowGeometry(control);
    control->setParent(group);
    place(control, r.left(), r.top(), r.width(), r.height());
    control->setVisible(visible);
}

void wind_Main::sttx_AppVers_Open()
{
    sttx_AppVers->setText(GetStr(QStringLiteral("sttx_AppVers"), kTable) + AppVersion()
                          + QStringLiteral("\uFF08Carbon Mach-O\uFF09"));
}

void wind_Main::picc_Icon_Paint(QPainter &painter)
{
    // Drawn into the canvas's own 32 × 32 area.
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    icon.paint(&painter, QRect(0, 0, 32, 32));
}

void wind_Main::SetLocalizedText()
{
    // A failed lookup skips the remaining texts, and the ones set before it stay.
    try {
        setWindowTitle(GetStr(QStringLiteral("WindowTitle"), kTable));
        tab_SelectConverter->setTabText(0, GetStr(QStringLiteral("tab_SelectConverter.NewImage"), kTable));
        tab_SelectConverter->setTabText(1, GetStr(QStringLiteral("tab_SelectConverter.Convert"), kTable));
        tab_SelectConverter->setTabText(2, GetStr(QStringLiteral("tab_SelectConverter.Segment"), kTable));
    } catch (...) {
        ExceptionError();
    }
}

void wind_Main::AddMenuHandlers()
{
    Menu *bar = MenuBarInstance();
    QPointer<wind_Main> self(this);
    auto bind = [&](const char *name, bool (wind_Main::*handler)()) {
        // The handler holds a QPointer, so a menu command after the window is gone returns false
        // instead of calling a deleted window.
        bar->addMenuHandler(QLatin1String(name), [self, handler] { return self ? (self->*handler)() : false; });
    };
    bind("MenuShowPrefs", &wind_Main::_MenuShowPrefs_Action);
    bind("MenuAbout", &wind_Main::_MenuAbout_Action);
    bind("ToolShowInfo", &wind_Main::_ToolShowInfo_Action);
    bind("ToolShowChecksum", &wind_Main::_ToolShowChecksum_Action);
    bind("ToolShowFormat", &wind_Main::_ToolShowFormat_Action);
    bind("ToolResizeImage", &wind_Main::_ToolResizeImage_Action);
    bind("ToolNewImagefromfolder", &wind_Main::_ToolNewImagefromfolder_Action);
    bind("ToolConvert", &wind_Main::_ToolConvert_Action);
    bind("ToolSegment", &wind_Main::_ToolSegment_Action);
    // They switch this window's tab.
    for (const char *name : {"ToolNewImagefromfolder", "ToolConvert", "ToolSegment"})
        bar->actsOn(QLatin1String(name), this);
}

// ---------------------------------------------------------------------------------------
// Open, close, menus

void wind_Main::Event_Open()
{
    DropTarget::install(this, [this](const QList<FolderItem> &items, const QStringList &refused) {
        // During closing, drops are ignored.
        if (m_closing)
            return;
        // The drop is the one shown now, also when its alert is answered later.
        Drop drop{currentTab(), dropSettings(), items};
        // With nothing refused the drop goes straight in. Otherwise it waits for the alert, and it
        // is taken only if the window still exists and the drop kept any items.
        if (refused.isEmpty()) {
            takeDrop(std::move(drop));
            return;
        }
        // The alert waits in no loop of its own, so it neither waits for another window's
        // wait nor holds one up; the drop's other items follow once it is answered.
        QPointer<wind_Main> self(this);
        DropTarget::openRefusedAlert(refused, this, [self, drop] {
            if (self && !drop.items.isEmpty())
                self->takeDrop(drop);
        });
    });
    // Texts come first and then the settings into the controls. Focus goes to the off-screen field
    // so no visible field starts focused.
    SetLocalizedText();
    ReadPrefs();
    edit_dummy->setFocus();
    int startTab = 0;
    bool versCheck = false;
    {
        // Both values are copied under the settings lock and used after it is released.
        SettingsLocker lock(&settingsMutex());
        startTab = kxApp->ShowStartup;
        versCheck = kxApp->UseVersCheck;
    }
    // selectTab turns an out-of-range startup tab into tab 0.
    selectTab(startTab);
    if (versCheck)
        time_CheckUpdater->start();
}

void wind_Main::closeEvent(QCloseEvent *event)
{
    // m_closing is set first, so drop callbacks and queued results that arrive from now on do
    // nothing.
    m_closing = true;
    // What was being collected is dropped; the thread ends before the window or the
    // application goes.
    stopCollecting();
    SavePrefs();
    event->accept();
    // Closing the main window ends the application.
    QCoreApplication::quit();
}

void wind_Main::bbtn_ShowPrefs_Action() { _MenuShowPrefs_Action(); }

bool wind_Main::_MenuShowPrefs_Action()
{
    // The shown options go into the shared records first, so the preferences window opens on what
    // this window shows.
    SavePrefs();
    ShowPreferencesWindow(currentTab());
    return false;
}

bool wind_Main::_MenuAbout_Action()
{
    ShowAboutWindow();
    return false;
}

bool wind_Main::_ToolShowInfo_Action()
{
    ShowImageInfoWindow();
    return false;
}

bool wind_Main::_ToolShowChecksum_Action()
{
    ShowChecksumInfoWindow();
    return false;
}

bool wind_Main::_ToolShowFormat_Action()
{
    ShowImageFormatWindow();
    return false;
}

bool wind_Main::_ToolResizeImage_Action()
{
    ShowResizeImageWindow();
    return false;
}

bool wind_Main::_ToolNewImagefromfolder_Action()
{
    selectTab(0);
    return false;
}

bool wind_Main::_ToolConvert_Action()
{
    selectTab(1);
    return false;
}

bool wind_Main::_ToolSegment_Action()
{
    selectTab(2);
    return false;
}

void wind_Main::time_CheckUpdater_Action()
{
    // StartVersCheck is called with 0 once, 5 s after opening.
    StartVersCheck(0);
    time_CheckUpdater->stop();
}

// ---------------------------------------------------------------------------------------
// Settings binding

void wind_Main::ReadPrefs()
{
    MakeDMGData make;
    ConvertDMGData conv;
    SegmentImgData segm;
    bool encrypt = false;
    QString pass;
    int method = 0;
    {
        // The records are copied under the lock and the controls are filled outside it. Without
        // gIsSys1050 the shared crypto method is forced to 0 before it is read.
        SettingsLocker lock(&settingsMutex());
        make = *kxMake;
        conv = *kxConv;
        segm = *kxSegm;
        if (!gIsSys1050)
            kxApp->CryptoMethod = 0;
        encrypt = kxApp->Encrypt;
        pass = kxApp->Pass;
        method = cryptoMethodRow(kxApp->CryptoMethod);
    }

    // Qt reports no change for a value a control already shows; the handlers that a
    // value must run are called here once each, in the order of the binding.
    {
        const QSignalBlocker block(popm_Format_Make);
        showRow(popm_Format_Make, DMGModule::FormatRowOf(make.Format));
    }
    // The format handler enables the level and file-system popups and lays out tab 0. It runs
    // before the dependent rows are set.
    popm_Format_Make_Change();
    showRow(popm_CompLevel_Make, compLevelToRow(make.CompLevel));
    showRow(popm_FileSystem_Make, DMGModule::FilesystemRowOf(make.FileSystem));
    chck_SetImageSize_Make->setChecked(make.SetImageSize);
    edit_SetImageSize_Make->setText(QString::number(make.ImageSize));
    showRow(popm_ImageSizeMode_Make, sizeUnitRow(make.SizeMode));
    {
        const QSignalBlocker block(popm_Format_Conv);
        showRow(popm_Format_Conv, DMGModule::FormatRowOf(conv.Format));
    }
    popm_Format_Conv_Change();
    showRow(popm_CompLevel_Conv, compLevelToRow(conv.CompLevel));
    chck_SetImageSize_Conv->setChecked(conv.SetImageSize);
    edit_SetImageSize_Conv->setText(QString::number(conv.ImageSize));
    showRow(popm_ImageSizeMode_Conv, sizeUnitRow(conv.SizeMode));
    edit_SegmentSize_Segm->setText(segmentTextForDisplay(segm.SegmentSize));
    showRow(popm_SegmentSizeMode_Segm, sizeUnitRow(segm.SegmentSizeMode));
    edit_SegmentCnt_Segm->setText(segmentTextForDisplay(segm.SegmentCnt));
    radi_SegMode_segm[segmentModeRow(segm.SegmentMode)]->setChecked(true);
    {
        const QSignalBlocker block(chck_Encrypt);
        chck_Encrypt->setChecked(encrypt);
    }
    // The encryption handler runs directly after the blocked change, so the rows' enabled state
    // always matches the loaded value.
    chck_Encrypt_Action();
    showPassword(edit_Pass, pass);
    showRow(popm_CryptoMethod, method);
}

void wind_Main::SavePrefs() { storeOptions(shownOptions()); }

wind_Main::Options wind_Main::shownOptions() const
{
    Options o;
    // Popups give their current row and checks their state. Size fields are converted from their
    // text.
    o.makeFormat = popm_Format_Make->currentIndex();
    o.makeLevel = popm_CompLevel_Make->currentIndex();
    o.makeFileSystem = popm_FileSystem_Make->currentIndex();
    o.makeSetSize = chck_SetImageSize_Make->isChecked();
    o.makeSize = imageSizeFromText(edit_SetImageSize_Make->text());
    o.makeUnit = popm_ImageSizeMode_Make->currentIndex();
    o.convFormat = popm_Format_Conv->currentIndex();
    o.convLevel = popm_CompLevel_Conv->currentIndex();
    o.convSetSize = chck_SetImageSize_Conv->isChecked();
    o.convSize = imageSizeFromText(edit_SetImageSize_Conv->text());
    o.convUnit = popm_ImageSizeMode_Conv->currentIndex();
    // segmentTextForStore is given "1" for the size and "10" for the count as its second argument.
    o.segmentSize = segmentTextForStore(edit_SegmentSize_Segm->text(), QStringLiteral("1"));
    o.segmentCount = segmentTextForStore(edit_SegmentCnt_Segm->text(), QStringLiteral("10"));
    o.segmentUnit = popm_SegmentSizeMode_Segm->currentIndex();
    o.segmentMode = radi_SegMode_segm[0]->isChecked() ? 0 : 1;
    o.encrypt = chck_Encrypt->isChecked();
    o.pass = edit_Pass->text();
    o.cryptoMethod = popm_CryptoMethod->currentIndex();
    return o;
}

// A template, so one mapping writes both into the shared records and into a snapshot. Each popup
// row goes through rowOr with the record's current row as the other value. Without gIsSys1050 the
// crypto method becomes 0.
template <typename Records>
void wind_Main::applyOptions(const Options &o, Records &&r)
{
    r.make.Format = rowOr(o.makeFormat, DMGModule::FormatRowOf(r.make.Format));
    r.make.CompLevel = compRowToLevel(o.makeLevel, r.make.CompLevel);
    r.make.FileSystem = rowOr(o.makeFileSystem, DMGModule::FilesystemRowOf(r.make.FileSystem));
    r.make.SetImageSize = o.makeSetSize;
    r.make.ImageSize = o.makeSize;
    r.make.SizeMode = rowOr(o.makeUnit, sizeUnitRow(r.make.SizeMode));
    r.conv.Format = rowOr(o.convFormat, DMGModule::FormatRowOf(r.conv.Format));
    r.conv.CompLevel = compRowToLevel(o.convLevel, r.conv.CompLevel);
    r.conv.SetImageSize = o.convSetSize;
    r.conv.ImageSize = o.convSize;
    r.conv.SizeMode = rowOr(o.convUnit, sizeUnitRow(r.conv.SizeMode));
    r.segm.SegmentSize = o.segmentSize;
    r.segm.SegmentSizeMode = rowOr(o.segmentUnit, sizeUnitRow(r.segm.SegmentSizeMode));
    r.segm.SegmentCnt = o.segmentCount;
    r.segm.SegmentMode = o.segmentMode;
    r.app.Encrypt = o.encrypt;
    r.app.Pass = o.pass;
    r.app.CryptoMethod = gIsSys1050 ? cryptoMethodRow(rowOr(o.cryptoMethod, r.app.CryptoMethod)) : 0;
}

void wind_Main::storeOptions(const Options &o, bool save)
{
    {
        SettingsLocker lock(&settingsMutex());
        // The temporary SettingsRefs binds to the forwarding reference Records&&, which a plain
        // lvalue reference would refuse, and the writes go through it into the shared records.
        applyOptions(o, SettingsRefs{*kxMake, *kxConv, *kxSegm, *kxApp});
    }
    // The file save runs only when asked for and when an AppPrefs is installed, after the lock is
    // released.
    if (AppPrefs *app = save ? installed<AppPrefs>() : nullptr)
        app->SavePrefs();
}

SettingsSnapshot wind_Main::dropSettings() const
{
    // Starts from a copy of the shared settings, then lays this window's shown options over it.
    // Nothing shared changes.
    SettingsSnapshot settings = sharedSettings();
    applyOptions(shownOptions(), settings);
    // An open preferences window's fields count as they show, over this window's as when it
    // closes and stores them.
    if (PrefsWindowExists())
        settings = PrefsWindow()->shownOver(settings);
    return settings;
}

QWidget *wind_Main::shownWindow() { return isVisible() ? this : nullptr; }

// The shown options go into the shared records without a file save.
void wind_Main::PreferencesApplying() { storeOptions(shownOptions(), false); }

void wind_Main::PreferencesApplied()
{
    // Controls are reloaded from the records, the current tab is laid out again, and the triangle
    // reset follows 200 ms later.
    ReadPrefs();
    selectTab(currentTab());
    time_refesh->start();
}

// ---------------------------------------------------------------------------------------
// Tab layout and enabling

void wind_Main::selectTab(int tab)
{
    // Any tab outside 0–2 becomes tab 0.
    if (tab < 0 || tab > 2)
        tab = 0;
    // Selecting the tab already current emits no change, so the handler is called directly. Either
    // way SetWindSize runs once.
    if (tab_SelectConverter->currentIndex() == tab)
        tab_SelectConverter_Change();
    else
        tab_SelectConverter->setCurrentIndex(tab);   // runs the change handler
}

int wind_Main::currentTab() const { return tab_SelectConverter->currentIndex(); }

void wind_Main::tab_SelectConverter_Change() { SetWindSize(tab_SelectConverter->currentIndex()); }

void wind_Main::disc_Encrypt_Action() { SetWindSize(tab_SelectConverter->currentIndex()); }

void wind_Main::popm_Format_Make_Change()
{
    // A compression-level format enables the level row. An ISO format disables the file-system
    // row. Tab 0 is then laid out again, because writability decides the image-size row.
    const int row = popm_Format_Make->currentIndex();
    const bool zlib = DMGModule::IsCompressionLevelRow(row);
    sttx_CompLevel_Make->setEnabled(zlib);
    popm_CompLevel_Make->setEnabled(zlib);
    const bool iso = DMGModule::IsISORow(row);
    popm_FileSystem_Make->setEnabled(!iso);
    sttx_FileSystem_Make->setEnabled(!iso);
    SetWindSize(0);
}

void wind_Main::popm_Format_Conv_Change()
{
    const bool zlib = DMGModule::IsCompressionLevelRow(popm_Format_Conv->currentIndex());
    sttx_CompLevel_Conv->setEnabled(zlib);
    popm_CompLevel_Conv->setEnabled(zlib);
    SetWindSize(1);
}

void wind_Main::chck_Encrypt_Action()
{
    const bool on = chck_Encrypt->isChecked();
    sttx_Pass->setEnabled(on);
    edit_Pass->setEnabled(on);
    sttx_CryptoMethod->setEnabled(on);
    popm_CryptoMethod->setEnabled(on);
}

void wind_Main::SetWindSize(int tab)
{
    if (tab < 0 || tab > 2)
        return;
    // For example, tab 0 with a writable format and the triangle open puts the group at 322, the
    // check at 333 and the password row at 355, with content 426 high. Closed, those controls are
    // parked at 2000 and the content is 326 high.
    const bool open = disc_Encrypt[tab]->isOpen();
    bool writable = false;
    if (tab == 0)
        writable = DMGModule::IsWritableRow(popm_Format_Make->currentIndex());
    else if (tab == 1)
        writable = DMGModule::IsWritableRow(popm_Format_Conv->currentIndex());
    const TabLayout &l = tab == 0   ? (writable ? kMakeWritable : kMakeFixed)
                         : tab == 1 ? (writable ? kConvWritable : kConvFixed)
                                    : kSegment;

    int height = l.heightClosed;
    if (open) {
        setTop(gbox_PrefsGroup_Encrypt, l.groupTop);
        setTop(chck_Encrypt, l.checkTop);
        setTop(sttx_Pass, l.passTop);
        setTop(edit_Pass, l.passTop);
        height = l.heightOpen;
    } else {
        for (QWidget *c : {gbox_PrefsGroup_Encrypt, static_cast<QWidget *>(chck_Encrypt),
                           static_cast<QWidget *>(sttx_Pass), static_cast<QWidget *>(edit_Pass)})
            setTop(c, kParkedGroupTop);
    }
    // Parked below the window it is hidden too, so the keyboard cannot reach its rows.
    gbox_PrefsGroup_Encrypt->setVisible(open);
    ResizeContent(height);

    // Tab 2 has no image-size row and no group to resize, so its triangle and label keep their
    // places from creation.
    if (tab == 2) {
        time_refesh_edit_Pass->start();
        return;
    }
    // The triangle and label follow the group height that the format gives, for example 132 for a
    // writable format on tab 0 against 103 for a fixed one.
    setTop(disc_Encrypt[tab], l.triangleTop);
    setTop(sttx_Encrypt[tab], l.labelTop);
    QWidget *group = tab == 0 ? static_cast<QWidget *>(gbox_PrefsGroup_Make) : gbox_PrefsGroup_Conv;
    const std::array<QWidget *, 3> row = tab == 0
                                             ? std::array<QWidget *, 3>{chck_SetImageSize_Make, edit_SetImageSize_Make,
                                                                        popm_ImageSizeMode_Make}
                                             : std::array<QWidget *, 3>{chck_SetImageSize_Conv, edit_SetImageSize_Conv,
                                                                        popm_ImageSizeMode_Conv};
    // A fixed format parks and hides the whole image-size row, so neither the mouse nor the
    // keyboard reaches it.
    for (QWidget *c : row) {
        setTop(c, writable ? l.rowTop : kParkedRowTop);
        c->setVisible(writable);
    }
    group->resize(group->width(), l.groupHeight);
    time_refesh_edit_Pass->start();
}

void wind_Main::ResizeContent(int height)
{
    // The height is clamped between MinHeight and MaxHeight, and the menu bar's offset is added to
    // give the window height.
    height = qBound(MinHeight, height, MaxHeight);
    const int target = m_content->y() + height;
    // The window stays fixed at each size the animation passes through.
    QPointer<wind_Main> self(this);
    ResizeWindow(this, Width, target);
    // If the window is gone once ResizeWindow returns, nothing more is touched.
    if (!self)
        return;
    setFixedHeight(target);
    // The layout gives the content area the rest at once, also for a hidden window.
    if (QLayout *l = layout()) {
        // Invalidating first makes activate lay the content out again even when the layout saw no
        // change.
        l->invalidate();
        l->activate();
    }
}

void wind_Main::time_refesh_Action()
{
    // Each triangle is disabled and enabled again.
    for (DisclosureTriangle *d : disc_Encrypt) {
        d->setEnabled(false);
        d->setEnabled(true);
    }
    time_refesh->stop();
}

void wind_Main::time_refesh_edit_Pass_Action()
{
    edit_Pass->repaint();
    time_refesh_edit_Pass->stop();
}

// ---------------------------------------------------------------------------------------
// Drops

void wind_Main::Event_DropObject(const QList<FolderItem> &dropped)
{
    // The same path as a drop through DropTarget, with no refused items. The tab and settings are
    // taken as shown now.
    takeDrop(Drop{currentTab(), dropSettings(), dropped});
}

void wind_Main::takeDrop(Drop drop)
{
    // A window closed (the quit) takes nothing more.
    if (m_closing)
        return;
    // Its empty password is not the stored one while that is still on its way.
    drop.awaitsPassword = drop.settings.app.Encrypt && drop.settings.app.Pass.isEmpty() && PasswordPending();
    // Drops wait in arrival order, and collectNext starts one only when nothing else is under way.
    m_waitingDrops.append(std::move(drop));
    collectNext();
}

void wind_Main::collectNext()
{
    // Only one collector runs at a time, and none starts while a drop's options are being stored.
    // The next waiting drop is taken in collectedOrStored.
    if (m_collector || m_storingDrop || m_closing || m_waitingDrops.isEmpty())
        return;
    const Drop drop = m_waitingDrops.takeFirst();
    // One showing for the drops collected in a row.
    if (!m_collectingShown)
        m_collectingShown = std::make_unique<wind_FileProgress::Use>(this);
    m_stopCollecting = false;
    // The thread writes only into this shared list, and the main thread reads it after the thread
    // has finished.
    auto taken = std::make_shared<QList<FolderItem>>();
    // The flag is read through a pointer, and stopCollecting sets it and joins the thread before
    // the window goes.
    std::atomic<bool> *stop = &m_stopCollecting;   // the window outlives the thread
    m_collector.reset(QThread::create([tab = drop.tab, dropped = drop.items, taken, stop] {
        *taken = DropIntake::collectDroppedItems(tab, dropped, [stop] { return !stop->load(); });
    }));
    m_collector->setObjectName(QStringLiteral("DropCollect"));
    // Queued to the thread's object: a collecting stopped and gone never reports.
    connect(
        m_collector.get(), &QThread::finished, m_collector.get(),
        [this, drop, taken] {
            Drop done = drop;
            done.items = *taken;
            collected(std::move(done));
        },
        Qt::QueuedConnection);
    m_collector->start();
}

void wind_Main::collected(Drop drop)
{
    m_collector->wait();
    // The thread object is the sender of the signal being handled, so it is deleted later and not
    // inside its own handler.
    m_collector.release()->deleteLater();
    if (m_closing)
        return;
    // A drop left with no items skips the store and moves on at once.
    if (!drop.items.isEmpty()) {
        // What the window shows now is stored once a drop has items, before its batch waits
        // its turn: its batch itself stores nothing. The secret store may take its time (a
        // keyring waiting to be unlocked): the window is not held meanwhile, and a drop that
        // arrives is collected once the store has answered, so batches run in the order of
        // their drops.
        m_storingDrop = true;
        // m_storingDrop holds back both collecting and starting batches until dropStored clears
        // it.
        storeOptions(shownOptions(), false);
        // The answer is taken from the event loop, after any wait the save held.
        QPointer<wind_Main> self(this);
        auto stored = [self, drop = std::move(drop)] {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(), [self, drop] { self->dropStored(drop); }, Qt::QueuedConnection);
        };
        AppPrefs *app = installed<AppPrefs>();
        if (!app) {
            // Even without an AppPrefs the answer is queued, so dropStored always runs from the
            // event loop.
            stored();
            return;
        }
        // A store that waits after all (an application object of its own) waits in its turn.
        const WaitTurns::Hold turn;
        app->SavePrefsThen(std::move(stored));
        return;
    }
    collectedOrStored();
}

void wind_Main::dropStored(Drop drop)
{
    // The drop stays blocked while the password read is pending. dropStored is queued again once
    // the read is done, and m_storingDrop stays set all that time.
    if (drop.awaitsPassword && !m_closing) {
        // An encrypted drop made before the stored password arrived waits for it, and the
        // drops after it wait behind it (m_storingDrop).
        if (PasswordPending()) {
            QPointer<wind_Main> self(this);
            AfterPasswordRead(this, [self, drop] {
                QMetaObject::invokeMethod(
                    self.data(), [self, drop] { self->dropStored(drop); }, Qt::QueuedConnection);
            });
            return;
        }
        drop.awaitsPassword = false;
        // The stored password is copied into the drop's own settings snapshot.
        drop.settings.app.Pass = sharedSettingsValue([] { return kxApp->Pass; });
    }
    m_storingDrop = false;
    if (m_closing)
        return;
    m_waitingBatches.append(std::move(drop));
    collectedOrStored();
}

void wind_Main::collectedOrStored()
{
    // The progress showing ends once no drop waits; otherwise the next drop is collected under the
    // same showing.
    if (m_waitingDrops.isEmpty())
        m_collectingShown.reset();
    else
        collectNext();
    startNextBatch();
}

bool wind_Main::batchUnderWay() const
{
    // An open progress sheet always counts as busy. With a BatchStarter installed the job engine's
    // state is not consulted.
    if (ProgWind && !ProgWind->isClosed())
        return true;
    if (installed<BatchStarter>())
        return false;
    const JobEngine &engine = JobEngine::instance();
    return engine.isRunning() || engine.pendingBatches() > 0;
}

void wind_Main::startNextBatch()
{
    // Every drop made so far is collected first: a batch may rename what a later drop holds
    // (a conversion in place), and that drop would then find nothing.
    if (m_closing || m_waitingBatches.isEmpty() || m_collector || m_storingDrop || !m_waitingDrops.isEmpty()
        || batchUnderWay())
        return;
    const HandlerGuard::Hold hold(m_guard);
    startBatch(m_waitingBatches.takeFirst());
}

// A batch either goes to an installed BatchStarter or to the job engine. In both cases the view
// factory records the sheet and starts the next batch when it closes.
void wind_Main::startBatch(const Drop &drop)
{
    QPointer<wind_Main> owner(this);
    JobEngine::ViewFactory makeView = [owner]() -> std::shared_ptr<BatchView> {
        std::shared_ptr<ProgSheetView> view = newProgSheetView(owner.data());
        if (owner) {
            owner->ProgWind = view->sheet();
            // The next batch waits for this sheet to close.
            connect(view->sheet(), &QObject::destroyed, owner.data(), &wind_Main::startNextBatch, Qt::QueuedConnection);
        }
        return view;
    };
    if (BatchStarter *starter = installed<BatchStarter>()) {
        starter->startBatch(drop.tab, drop.items, std::move(makeView), drop.settings);
        return;
    }
    JobEngine &engine = JobEngine::instance();
    // UniqueConnection keeps repeated batches from adding the same connection again, so each
    // finish calls startNextBatch once.
    connect(&engine, &JobEngine::batchFinished, this, &wind_Main::startNextBatch, Qt::UniqueConnection);
    engine.startBatch(drop.tab, drop.items, std::move(makeView), drop.settings);
}

void wind_Main::stopCollecting()
{
    // Waiting drops and batches are forgotten. Setting the flag before the join lets the
    // collector's callback end the collection early.
    m_waitingDrops.clear();
    m_waitingBatches.clear();
    if (m_collector) {
        m_stopCollecting = true;
        m_collector->wait();
        m_collector.reset();
    }
    m_collectingShown.reset();
}

// ---------------------------------------------------------------------------------------

wind_Main *MainWindow()
{
    // Made on first use. After the window has deleted itself on close, the next call builds a new
    // one.
    if (!gMain)
        gMain = new wind_Main();
    return gMain;
}

bool MainWindowExists() { return !gMain.isNull(); }
