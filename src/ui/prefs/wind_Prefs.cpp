/*
 * Builds and runs the preferences window: six tab pages of controls for making, converting,
 * segmenting and encrypting images, the destination and startup. Every control is placed by a
 * rectangle in the body's frame, kept as its "windowRect" property. applyPlacement turns that
 * rectangle into geometry inside the control's current parent, so controls can change parent or be
 * parked without recomputing places. ReadPrefs copies the shared records under the settings lock
 * into m_read and shows them. On close, shownSettings gathers the controls into a snapshot and
 * SavePrefs writes back only the fields that differ from m_read. One window at a time lives in
 * gPrefs, and PrefsWindow and ShowPreferencesWindow create or reuse it.
 */
#include "wind_Prefs.h"

#include "Alerts.h"
#include "AppPrefs.h"
#include "DMGModule.h"
#include "DesktopServices.h"
#include "GlobalModule.h"
#include "Installed.h"
#include "Localization.h"
#include "Menu.h"
#include "PluginBinding.h"
#include "PreferencesAppliedHook.h"
#include "RecordBinding.h"
#include "SettingsRecords.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <iterator>
#include <type_traits>

using RecordBinding::rowOr;
using RecordBinding::showPassword;
using RecordBinding::showRow;

namespace {

// The string table that every caption and row key of this window is looked up in, through str,
// setKeys and fillRows.
const QString kTable = QStringLiteral("PreferencesWindow");
// The window's fixed width in pixels; only the height changes, in SetWindSize.
const int kWidth = 550;
// The window top that park gives a control: well past the tallest page height SetWindSize sets
// (320 below the menus), so a parked control lies outside the window.
const int kParkedTop = 1000;

// The one live window, or null; the window is deleted on close, and QPointer then turns null by
// itself.
QPointer<wind_Prefs> gPrefs;
// Set by the aboutToQuit handler before it closes the window; Event_Close reads it to leave the
// main-window hook alone.
bool gAppQuitting = false;

// Looks a key up in kTable, e.g. str("WindowTitle").
QString str(const char *key) { return GetStr(QLatin1String(key), kTable); }

// Creates a control of type T owned by parent, with the given object name and the layout font at
// the given pixel size (13 unless told otherwise).
template <typename T>
T *makeControl(QWidget *parent, const QString &name, int fontPixels = 13)
{
    auto *c = new T(parent);
    c->setObjectName(name);
    c->setFont(layoutFont(fontPixels));
    return c;
}

// Builds an indexed object name, e.g. arrayName("gbox_Option", 0) gives "gbox_Option(0)".
QString arrayName(const char *name, int index) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index); }

// Binds a localized control to a caption key in kTable; the text itself is set by the Open step.
void setKeys(LocalizedTexts *c, const QString &key) { c->setKeys(key, kTable); }

uxStaticText *makeLabel(QWidget *parent, const QString &name, const QString &key)
{
    auto *l = makeControl<uxStaticText>(parent, name);
    setKeys(l, key);
    // Right-aligned, so each caption ends next to the control it names.
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

uxGroupBox *makeGroup(QWidget *parent, const QString &name, const QString &key)
{
    auto *g = makeControl<uxGroupBox>(parent, name);
    setKeys(g, key);
    // Group captions get the bold variant of the 13-pixel layout font, replacing the plain one
    // makeControl set.
    g->setFont(layoutFont(13, true));
    return g;
}

uxCheckBox *makeCheck(QWidget *parent, const QString &name, const QString &key)
{
    auto *c = makeControl<uxCheckBox>(parent, name);
    setKeys(c, key);
    return c;
}

// Fills a popup's rows from display keys looked up in kTable.
void fillRows(QComboBox *popup, const QStringList &keys) { RecordBinding::fillPopup(popup, keys, kTable); }

// A link to a folder counts as that folder; a dangling one as missing.
bool folderExists(const FolderItem &f) { return !f.resolvedFolder().isNull(); }

}   // namespace

// The order matters: the controls must exist before the Open step gives them captions and rows,
// and Event_Open reads the records only once every popup has its rows.
wind_Prefs::wind_Prefs()
{
    Layout();
    CreateControls();
    // The framework's control Open step: captions, popup fonts and rows, image-size rows.
    openLocalizedControls(this);
    // The two image-size fields have no Open signal bound, so their move into their groups is
    // called here; the check boxes and popups of those rows make theirs through their Open
    // connections.
    edit_SetImageSize_Make_Open();
    edit_SetImageSize_Conv_Open();
    // Captions, the records and the focus, last of all.
    Event_Open();

    // Hooked once per process, by whichever window is built first; the handler finds the current
    // window through gPrefs, not through this one.
    static bool quitHooked = false;
    if (!quitHooked && qApp) {
        quitHooked = true;
        // An open window still applies its values when the application quits.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
            // Set before close, so Event_Close sees that the application is quitting.
            gAppQuitting = true;
            // A window already closed has applied its values; closeEvent's m_closed check would
            // apply nothing a second time anyway.
            if (gPrefs && !gPrefs->isClosed())
                gPrefs->close();
        });
    }
}

wind_Prefs::~wind_Prefs() = default;

void wind_Prefs::Layout()
{
    setObjectName(QStringLiteral("wind_Prefs"));
    // Qt deletes the window once it closes; gPrefs then turns null and PrefsWindow builds a new
    // one.
    setAttribute(Qt::WA_DeleteOnClose);
    // Title, close and minimize only: no maximize, since the size is fixed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint);
    // The application's menus above the window's body, which holds the controls at the
    // layout's places; the menus keep the desktop's font.
    m_body = BodyBelowMenus(this, &m_menuHeight);
    // Every control below inherits this font unless makeControl gives it another size.
    m_body->setFont(layoutFont(13));
    // 376 is only the starting body height; SetWindSize replaces it with the height of each page.
    setFixedSize(kWidth, m_menuHeight + 376);
}

void wind_Prefs::CreateControls()
{
    edit_dummy = makeControl<QLineEdit>(m_body, QStringLiteral("edit_dummy"), 12);
    // Top -55 with height 20 puts the field above the body, out of sight, so it can hold the focus
    // without showing.
    place(edit_dummy, 38, -55, 50, 20);
    // It holds the focus when the window opens, but Tab never leads off the window to it.
    edit_dummy->setFocusPolicy(Qt::ClickFocus);

    tab_Prefs = makeControl<QTabWidget>(m_body, QStringLiteral("tab_Prefs"), 12);
    // Six pages, matching the six tab keys whose count SetLocalizedMenu checks against m_pages.
    for (int i = 0; i < 6; ++i) {
        m_pages[i] = new QWidget;
        m_pages[i]->setObjectName(QStringLiteral("page_Prefs(%1)").arg(i));
        // The tab captions stay empty until SetLocalizedMenu sets them.
        tab_Prefs->addTab(m_pages[i], QString());
    }
    place(tab_Prefs, 13, 3, 524, 353);
    QWidget *const p0 = m_pages[0], *const p1 = m_pages[1], *const p2 = m_pages[2], *const p3 = m_pages[3],
                   *const p4 = m_pages[4], *const p5 = m_pages[5];

    // Both Make and Convert pages share caption keys such as sttx_CompLevel, while their object
    // names stay distinct.
    sttx_CompLevel_Make = makeLabel(p0, QStringLiteral("sttx_CompLevel_Make"), QStringLiteral("sttx_CompLevel"));
    place(sttx_CompLevel_Make, 38, 78, 150, 20);
    sttx_Format_Make = makeLabel(p0, QStringLiteral("sttx_Format_Make"), QStringLiteral("sttx_Format"));
    place(sttx_Format_Make, 38, 48, 150, 20);
    sttx_FileSystem_Make = makeLabel(p0, QStringLiteral("sttx_FileSystem_Make"),
                                     QStringLiteral("sttx_FileSystem_Make"));
    place(sttx_FileSystem_Make, 38, 108, 150, 20);
    sttx_CompAtterConvert_Make = makeLabel(p0, QStringLiteral("sttx_CompAtterConvert_Make"),
                                           QStringLiteral("sttx_CompAtterConvert"));
    place(sttx_CompAtterConvert_Make, 38, 168, 150, 20);
    sttx_CompLevel_Conv = makeLabel(p1, QStringLiteral("sttx_CompLevel_Conv"), QStringLiteral("sttx_CompLevel"));
    place(sttx_CompLevel_Conv, 38, 78, 150, 20);
    sttx_Format_Conv = makeLabel(p1, QStringLiteral("sttx_Format_Conv"), QStringLiteral("sttx_Format"));
    place(sttx_Format_Conv, 38, 48, 150, 20);
    sttx_CompAtterConvert_Conv = makeLabel(p1, QStringLiteral("sttx_CompAtterConvert_Conv"),
                                           QStringLiteral("sttx_CompAtterConvert"));
    place(sttx_CompAtterConvert_Conv, 38, 108, 150, 20);

    gbox_PrefsGroup_Dest = makeGroup(p4, QStringLiteral("gbox_PrefsGroup_Dest"),
                                     QStringLiteral("gbox_PrefsGroup_Dest"));
    place(gbox_PrefsGroup_Dest, 38, 163, 474, 108);
    // On page 1 at window top 166, under where a Convert group is shown at top 140;
    // forwardToSetDate passes clicks from the group through to this box.
    chck_SetDate_Conv = makeCheck(p1, QStringLiteral("chck_SetDate_Conv"), QStringLiteral("chck_SetDate_Conv"));
    place(chck_SetDate_Conv, 56, 166, 438, 20);

    // Names a radio "name(index)" and keys it "name_NN" with the index padded to two digits, e.g.
    // index 3 gives the key radi_ExtDirMode_03.
    auto makeRadio = [](QWidget *parent, const char *name, int index) {
        auto *r = makeControl<uxRadioButton>(parent, arrayName(name, index));
        setKeys(r, QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index, 2, 10, QLatin1Char('0')));
        r->setProperty("controlIndex", index);
        return r;
    };
    // Indices 0 and 1 form the left column, 2 and 3 the right; the group ids below are these
    // indices.
    radi_ExtDirMode[0] = makeRadio(p4, "radi_ExtDirMode", 0);
    place(radi_ExtDirMode[0], 38, 48, 228, 20);
    radi_ExtDirMode[1] = makeRadio(p4, "radi_ExtDirMode", 1);
    place(radi_ExtDirMode[1], 38, 74, 228, 20);
    // An uncaptioned box under the radios that frames the destination path and the select button
    // placed inside it.
    gbox_Option[0] = makeControl<uxGroupBox>(p4, arrayName("gbox_Option", 0), 11);
    gbox_Option[0]->setFont(layoutFont(11, false, true));
    place(gbox_Option[0], 38, 106, 474, 45);
    radi_ExtDirMode[3] = makeRadio(p4, "radi_ExtDirMode", 3);
    place(radi_ExtDirMode[3], 278, 74, 232, 20);
    radi_ExtDirMode[2] = makeRadio(p4, "radi_ExtDirMode", 2);
    place(radi_ExtDirMode[2], 278, 48, 232, 20);
    radi_ExtDirMode[2]->setChecked(true);
    // The group's ids are the radio indices, so idClicked and idToggled give the destination mode
    // directly; an exclusive group keeps one radio checked.
    m_extDirGroup = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i)
        m_extDirGroup->addButton(radi_ExtDirMode[i], i);

    // Digits only, up to the ten places the field's mask allows.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), this);
    edit_SegmentCnt_Segm = makeControl<QLineEdit>(p2, QStringLiteral("edit_SegmentCnt_Segm"));
    // One validator serves both segment fields; an empty text matches too, so a field can be left
    // blank.
    edit_SegmentCnt_Segm->setValidator(digits);
    place(edit_SegmentCnt_Segm, 290, 76, 82, 22);
    sttx_SegmentDmg_Segm = makeLabel(p2, QStringLiteral("sttx_SegmentDmg_Segm"),
                                     QStringLiteral("sttx_SegmentDmg_Segm"));
    sttx_SegmentDmg_Segm->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(sttx_SegmentDmg_Segm, 382, 77, 150, 20);
    edit_SegmentSize_Segm = makeControl<QLineEdit>(p2, QStringLiteral("edit_SegmentSize_Segm"));
    edit_SegmentSize_Segm->setValidator(digits);
    place(edit_SegmentSize_Segm, 290, 48, 82, 22);
    // Radio 0 sits on the size field's line, radio 1 on the count field's line; radio 0 starts
    // checked.
    radi_Segmode_segm[0] = makeRadio(p2, "radi_Segmode_segm", 0);
    place(radi_Segmode_segm[0], 38, 49, 240, 20);
    radi_Segmode_segm[0]->setChecked(true);
    radi_Segmode_segm[1] = makeRadio(p2, "radi_Segmode_segm", 1);
    place(radi_Segmode_segm[1], 38, 77, 240, 20);
    // shownSettings reads only radio 0's state, which works because the exclusive group keeps
    // exactly one of the two checked.
    m_segModeGroup = new QButtonGroup(this);
    m_segModeGroup->addButton(radi_Segmode_segm[0], 0);
    m_segModeGroup->addButton(radi_Segmode_segm[1], 1);

    chck_Encrypt = makeCheck(p3, QStringLiteral("chck_Encrypt"), QStringLiteral("chck_Encrypt"));
    place(chck_Encrypt, 38, 48, 396, 20);
    edit_Pass = makeControl<QLineEdit>(p3, QStringLiteral("edit_Pass"));
    // The password shows as bullets; its text is still read plainly by shownSettings.
    edit_Pass->setEchoMode(QLineEdit::Password);
    place(edit_Pass, 173, 74, 312, 22);
    sttx_Pass = makeLabel(p3, QStringLiteral("sttx_Pass"), QStringLiteral("sttx_Pass"));
    place(sttx_Pass, 38, 75, 130, 20);
    sttx_CryptoMethod = makeLabel(p3, QStringLiteral("sttx_CryptoMethod"), QStringLiteral("sttx_CryptoMethod"));
    place(sttx_CryptoMethod, 38, 104, 130, 20);
    sttx_Partitions_Make = makeLabel(p0, QStringLiteral("sttx_Partitions_Make"),
                                     QStringLiteral("sttx_Partitions_Make"));
    place(sttx_Partitions_Make, 38, 138, 150, 20);
    sttx_ShowStartup = makeLabel(p5, QStringLiteral("sttx_ShowStartup"), QStringLiteral("sttx_ShowStartup"));
    place(sttx_ShowStartup, 38, 48, 130, 20);
    chck_UseVersCheck = makeCheck(p5, QStringLiteral("chck_UseVersCheck"), QStringLiteral("chck_UseVersCheck"));
    place(chck_UseVersCheck, 173, 80, 273, 20);
    sttx_UseVersCheck = makeLabel(p5, QStringLiteral("sttx_UseVersCheck"), QStringLiteral("sttx_UseVersCheck"));
    place(sttx_UseVersCheck, 38, 80, 130, 20);
    chck_DelItem = makeCheck(p4, QStringLiteral("chck_DelItem"), QStringLiteral("chck_DelItem"));
    place(chck_DelItem, 62, 189, 426, 20);
    chck_MoveTrash = makeCheck(p4, QStringLiteral("chck_MoveTrash"), QStringLiteral("chck_MoveTrash"));
    place(chck_MoveTrash, 62, 215, 426, 20);

    auto *extDir = makeControl<FitLabel>(p4, QStringLiteral("sttx_ExtDir"), 11);
    // A path too long for its two lines keeps its start and its folder's name.
    extDir->setElideMode(Qt::ElideMiddle);
    sttx_ExtDir = extDir;
    sttx_ExtDir->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Height 28 leaves room for two wrapped lines of the 11-pixel path.
    sttx_ExtDir->setWordWrap(true);
    place(sttx_ExtDir, 45, 114, 363, 28);
    bbtn_SelectDir = makeControl<uxBevelButton>(p4, QStringLiteral("bbtn_SelectDir"));
    setKeys(bbtn_SelectDir, QStringLiteral("bbtn_SelectDir"));
    bbtn_SelectDir->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Left out of the focus chain as well; it is reached by clicking only.
    bbtn_SelectDir->setFocusPolicy(Qt::NoFocus);
    place(bbtn_SelectDir, 414, 117, 86, 22);
    chck_MountImage = makeCheck(p4, QStringLiteral("chck_MountImage"), QStringLiteral("chck_MountImage"));
    place(chck_MountImage, 62, 240, 426, 20);

    auto makePopup = [](QWidget *parent, const QString &name) { return makeControl<uxPopupMenu>(parent, name); };
    popm_Format_Make = makePopup(p0, QStringLiteral("popm_Format_Make"));
    place(popm_Format_Make, 192, 48, 320, 20);
    popm_CompLevel_Make = makePopup(p0, QStringLiteral("popm_CompLevel_Make"));
    place(popm_CompLevel_Make, 192, 78, 320, 20);
    popm_Format_Conv = makePopup(p1, QStringLiteral("popm_Format_Conv"));
    place(popm_Format_Conv, 192, 48, 320, 20);
    popm_CompLevel_Conv = makePopup(p1, QStringLiteral("popm_CompLevel_Conv"));
    place(popm_CompLevel_Conv, 192, 78, 320, 20);
    popm_FileSystem_Make = makePopup(p0, QStringLiteral("popm_FileSystem_Make"));
    place(popm_FileSystem_Make, 192, 108, 320, 20);
    popm_Partitions_Make = makePopup(p0, QStringLiteral("popm_Partitions_Make"));
    place(popm_Partitions_Make, 192, 138, 320, 20);
    popm_CompAtterConvert_Make = makePopup(p0, QStringLiteral("popm_CompAtterConvert_Make"));
    place(popm_CompAtterConvert_Make, 192, 168, 320, 20);
    popm_CompAtterConvert_Conv = makePopup(p1, QStringLiteral("popm_CompAtterConvert_Conv"));
    place(popm_CompAtterConvert_Conv, 192, 108, 320, 20);
    popm_SegmentSizeMode_Segm = makePopup(p2, QStringLiteral("popm_SegmentSizeMode_Segm"));
    // The narrow unit popup beside the segment size field.
    place(popm_SegmentSizeMode_Segm, 382, 49, 70, 20);
    popm_CryptoMethod = makePopup(p3, QStringLiteral("popm_CryptoMethod"));
    place(popm_CryptoMethod, 173, 104, 312, 20);
    popm_ShowStartup = makePopup(p5, QStringLiteral("popm_ShowStartup"));
    place(popm_ShowStartup, 173, 48, 273, 20);

    gbox_PrefsGroup_Segm = makeGroup(p2, QStringLiteral("gbox_PrefsGroup_Segm"),
                                     QStringLiteral("gbox_PrefsGroup_Segm"));
    place(gbox_PrefsGroup_Segm, 38, 109, 474, 56);
    // Its rectangle, like every one here, is in the body's frame although the group is its parent;
    // applyPlacement subtracts the group's origin.
    chck_MakeFolder_Segm = makeCheck(gbox_PrefsGroup_Segm, QStringLiteral("chck_MakeFolder_Segm"),
                                     QStringLiteral("chck_MakeFolder_Segm"));
    place(chck_MakeFolder_Segm, 56, 135, 438, 20);

    // The option groups belong to the window, not to a page, and start hidden below it.
    gbox_PrefsGroup_Conv[1] = makeGroup(m_body, arrayName("gbox_PrefsGroup_Conv", 1),
                                        QStringLiteral("gbox_PrefsGroup_Conv"));
    // Window top 635 lies far below the starting body height of 376, so the group is out of sight
    // until SetWindSize moves it to top 140.
    place(gbox_PrefsGroup_Conv[1], 38, 635, 474, 122);
    gbox_PrefsGroup_Conv[1]->hide();
    chck_CheckSize_Conv = makeCheck(gbox_PrefsGroup_Conv[1], QStringLiteral("chck_CheckSize_Conv"),
                                    QStringLiteral("chck_CheckSize_Conv"));
    // Window top 713 is only a start: SetWindSize gives each row its own window top whenever its
    // group is shown.
    place(chck_CheckSize_Conv, 56, 713, 438, 32);
    chck_InternetEnabled_Conv = makeCheck(gbox_PrefsGroup_Conv[1], QStringLiteral("chck_InternetEnabled_Conv"),
                                          QStringLiteral("chck_InternetEnabled"));
    place(chck_InternetEnabled_Conv, 56, 689, 438, 20);
    gbox_PrefsGroup_Conv[0] = makeGroup(m_body, arrayName("gbox_PrefsGroup_Conv", 0),
                                        QStringLiteral("gbox_PrefsGroup_Conv"));
    place(gbox_PrefsGroup_Conv[0], 38, 543, 474, 82);
    gbox_PrefsGroup_Conv[0]->hide();
    chck_KeepMacSpecific_Conv = makeCheck(gbox_PrefsGroup_Conv[0], QStringLiteral("chck_KeepMacSpecific_Conv"),
                                          QStringLiteral("chck_KeepMacSpecific"));
    place(chck_KeepMacSpecific_Conv, 56, 593, 438, 20);
    // Hidden from the start; page 1 never shows it, since SetWindSize parks it there in every
    // case.
    chck_KeepMacSpecific_Conv->hide();
    gbox_PrefsGroup_Make[0] = makeGroup(m_body, arrayName("gbox_PrefsGroup_Make", 0),
                                        QStringLiteral("gbox_PrefsGroup_Make"));
    place(gbox_PrefsGroup_Make[0], 38, 405, 474, 56);
    // Hidden until SetWindSize shows it at window top 200 for a format that uses it.
    gbox_PrefsGroup_Make[0]->hide();
    chck_InternetEnabled_Make = makeCheck(gbox_PrefsGroup_Make[0], QStringLiteral("chck_InternetEnabled_Make"),
                                          QStringLiteral("chck_InternetEnabled"));
    place(chck_InternetEnabled_Make, 56, 431, 438, 20);
    gbox_PrefsGroup_Make[1] = makeGroup(m_body, arrayName("gbox_PrefsGroup_Make", 1),
                                        QStringLiteral("gbox_PrefsGroup_Make"));
    place(gbox_PrefsGroup_Make[1], 38, 475, 474, 56);
    gbox_PrefsGroup_Make[1]->hide();
    chck_KeepMacSpecific_Make = makeCheck(gbox_PrefsGroup_Make[1], QStringLiteral("chck_KeepMacSpecific_Make"),
                                          QStringLiteral("chck_KeepMacSpecific"));
    place(chck_KeepMacSpecific_Make, 56, 501, 438, 20);
    chck_KeepMacSpecific_Make->hide();

    // The image-size rows start on the window; their Open handlers move them into their groups.
    chck_SetImageSize_Conv = makeCheck(m_body, QStringLiteral("chck_SetImageSize_Conv"),
                                       QStringLiteral("chck_SetImageSize"));
    // These rectangles are in the body's frame too, so after the move into a group the row keeps
    // its place in the window.
    place(chck_SetImageSize_Conv, 56, 835, 186, 20);
    edit_SetImageSize_Conv = makeControl<QLineEdit>(m_body, QStringLiteral("edit_SetImageSize_Conv"));
    place(edit_SetImageSize_Conv, 249, 834, 80, 22);
    popm_ImageSizeMode_Conv = makePopup(m_body, QStringLiteral("popm_ImageSizeMode_Conv"));
    place(popm_ImageSizeMode_Conv, 337, 835, 80, 20);
    popm_ImageSizeMode_Make = makePopup(m_body, QStringLiteral("popm_ImageSizeMode_Make"));
    place(popm_ImageSizeMode_Make, 337, 788, 80, 20);
    // Of the two size rows only the Make one starts hidden; the Convert one starts below the
    // window instead.
    popm_ImageSizeMode_Make->hide();
    edit_SetImageSize_Make = makeControl<QLineEdit>(m_body, QStringLiteral("edit_SetImageSize_Make"));
    place(edit_SetImageSize_Make, 249, 787, 80, 22);
    edit_SetImageSize_Make->hide();
    chck_SetImageSize_Make = makeCheck(m_body, QStringLiteral("chck_SetImageSize_Make"),
                                       QStringLiteral("chck_SetImageSize"));
    place(chck_SetImageSize_Make, 56, 788, 186, 20);
    chck_SetImageSize_Make->hide();

    // Keyboard focus: the off-window field first, then the tab panel, then each page in
    // the order of its controls.
    // clang-format off
    const QList<QWidget *> chain = {
        edit_dummy, tab_Prefs,
        popm_Format_Make, popm_CompLevel_Make, popm_FileSystem_Make, popm_Partitions_Make, popm_CompAtterConvert_Make,
        chck_InternetEnabled_Make, chck_SetImageSize_Make, edit_SetImageSize_Make, popm_ImageSizeMode_Make,
        chck_KeepMacSpecific_Make,
        popm_Format_Conv, popm_CompLevel_Conv, popm_CompAtterConvert_Conv, chck_SetDate_Conv, chck_KeepMacSpecific_Conv,
        chck_InternetEnabled_Conv, chck_CheckSize_Conv, chck_SetImageSize_Conv, edit_SetImageSize_Conv,
        popm_ImageSizeMode_Conv,
        radi_Segmode_segm[0], edit_SegmentSize_Segm, popm_SegmentSizeMode_Segm, radi_Segmode_segm[1],
        edit_SegmentCnt_Segm, chck_MakeFolder_Segm,
        chck_Encrypt, edit_Pass, popm_CryptoMethod,
        radi_ExtDirMode[0], radi_ExtDirMode[2], radi_ExtDirMode[1], radi_ExtDirMode[3], chck_DelItem, chck_MoveTrash,
        chck_MountImage,
        popm_ShowStartup, chck_UseVersCheck};
    // clang-format on
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    // Event bindings.
    connect(tab_Prefs, &QTabWidget::currentChanged, this, [this] { tab_Prefs_Change(); });
    // idClicked comes from user clicks only, so choosing a radio from code never opens the folder
    // chooser.
    connect(m_extDirGroup, &QButtonGroup::idClicked, this, [this](int id) { radi_ExtDirMode_Action(id); });
    // Every selection, by a click or from code, keeps the window's mode in step.
    connect(m_extDirGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            ExtDirMode = id;
    });
    // toggled also fires for setChecked from code, so ReadPrefs' setChecked updates the password
    // controls when the value changes.
    connect(chck_Encrypt, &QCheckBox::toggled, this, [this] { chck_Encrypt_Action(); });
    // clicked fires on user clicks only, so ReadPrefs can set both boxes from the records without
    // one clearing the other.
    connect(chck_DelItem, &QCheckBox::clicked, this, [this] { chck_DelItem_Action(); });
    connect(chck_MoveTrash, &QCheckBox::clicked, this, [this] { chck_MoveTrash_Action(); });
    connect(bbtn_SelectDir, &QToolButton::clicked, this, [this] { bbtn_SelectDir_Action(); });
    // Fires on any index change, also from showRow in ReadPrefs; an unchanged index fires nothing,
    // which is why ReadPrefs calls the handler itself then.
    connect(popm_Format_Make, &QComboBox::currentIndexChanged, this, [this] { popm_Format_Make_Change(); });
    connect(popm_Format_Conv, &QComboBox::currentIndexChanged, this, [this] { popm_Format_Conv_Change(); });
    // Each popup's Open signal fills its rows from its key list.
    connect(popm_Format_Make, &uxPopupMenu::Open, this, [this] { popm_Format_Make_Open(); });
    connect(popm_CompLevel_Make, &uxPopupMenu::Open, this, [this] { popm_CompLevel_Make_Open(); });
    connect(popm_Format_Conv, &uxPopupMenu::Open, this, [this] { popm_Format_Conv_Open(); });
    connect(popm_CompLevel_Conv, &uxPopupMenu::Open, this, [this] { popm_CompLevel_Conv_Open(); });
    connect(popm_FileSystem_Make, &uxPopupMenu::Open, this, [this] { popm_FileSystem_Make_Open(); });
    connect(popm_Partitions_Make, &uxPopupMenu::Open, this, [this] { popm_Partitions_Make_Open(); });
    connect(popm_CompAtterConvert_Make, &uxPopupMenu::Open, this, [this] { popm_CompAtterConvert_Make_Open(); });
    connect(popm_CompAtterConvert_Conv, &uxPopupMenu::Open, this, [this] { popm_CompAtterConvert_Conv_Open(); });
    connect(popm_SegmentSizeMode_Segm, &uxPopupMenu::Open, this, [this] { popm_SegmentSizeMode_Segm_Open(); });
    connect(popm_CryptoMethod, &uxPopupMenu::Open, this, [this] { popm_CryptoMethod_Open(); });
    connect(popm_ShowStartup, &uxPopupMenu::Open, this, [this] { popm_ShowStartup_Open(); });
    connect(chck_SetImageSize_Conv, &uxCheckBox::Open, this, [this] { chck_SetImageSize_Conv_Open(); });
    connect(popm_ImageSizeMode_Conv, &uxPopupMenu::Open, this, [this] { popm_ImageSizeMode_Conv_Open(); });
    connect(popm_ImageSizeMode_Make, &uxPopupMenu::Open, this, [this] { popm_ImageSizeMode_Make_Open(); });
    connect(chck_SetImageSize_Make, &uxCheckBox::Open, this, [this] { chck_SetImageSize_Make_Open(); });

    // The pages get their place inside the tab panel only once it lays itself out; the
    // controls on them are placed again whenever that place changes.
    if (auto *stack = tab_Prefs->findChild<QStackedWidget *>())
        stack->installEventFilter(this);
    // The pages themselves are watched for Move, Resize and Show as the tab panel lays them out.
    for (QWidget *page : m_pages)
        page->installEventFilter(this);
    // The tab panel's own moves and resizes, e.g. from setHeight in SetWindSize, also re-place the
    // page controls.
    tab_Prefs->installEventFilter(this);
    // The Convert groups are watched for mouse events only; see forwardToSetDate.
    gbox_PrefsGroup_Conv[0]->installEventFilter(this);
    gbox_PrefsGroup_Conv[1]->installEventFilter(this);
}

// ---- Option lists ----

void wind_Prefs::popm_Format_Make_Open() { fillRows(popm_Format_Make, DMGModule::FormatDisplayKeys()); }

// Both Format popups use the same display keys, so a row index names the same format on either
// page.
void wind_Prefs::popm_Format_Conv_Open() { fillRows(popm_Format_Conv, DMGModule::FormatDisplayKeys()); }

void wind_Prefs::popm_CompLevel_Make_Open() { fillRows(popm_CompLevel_Make, RecordBinding::compLevelKeys()); }

void wind_Prefs::popm_CompLevel_Conv_Open() { fillRows(popm_CompLevel_Conv, RecordBinding::compLevelKeys()); }

void wind_Prefs::popm_FileSystem_Make_Open() { fillRows(popm_FileSystem_Make, DMGModule::FilesystemDisplayKeys()); }

void wind_Prefs::popm_Partitions_Make_Open() { fillRows(popm_Partitions_Make, DMGModule::LayoutDisplayKeys()); }

void wind_Prefs::popm_CompAtterConvert_Make_Open()
{
    // Make and Convert share one key list for the compress-after-convert choice.
    fillRows(popm_CompAtterConvert_Make, RecordBinding::compressAfterConvertKeys());
}

void wind_Prefs::popm_CompAtterConvert_Conv_Open()
{
    fillRows(popm_CompAtterConvert_Conv, RecordBinding::compressAfterConvertKeys());
}

void wind_Prefs::popm_SegmentSizeMode_Segm_Open()
{
    fillRows(popm_SegmentSizeMode_Segm, RecordBinding::sizeUnitKeys());
}

void wind_Prefs::popm_CryptoMethod_Open() { fillRows(popm_CryptoMethod, RecordBinding::cryptoMethodKeys()); }

void wind_Prefs::popm_ShowStartup_Open() { fillRows(popm_ShowStartup, RecordBinding::startupTabKeys()); }

namespace {
// Gives a control another parent without moving it in the window or changing whether it shows.
void reparentKeepingPlace(QWidget *control, QWidget *group, const std::function<void(QWidget *)> &replace)
{
    // setParent hides a widget, so the previous hidden state is saved first and restored after.
    const bool hidden = control->isHidden();
    control->setParent(group);
    // The caller's replace step re-applies the stored window rectangle in the new parent's frame.
    replace(control);
    control->setVisible(!hidden);
}
}   // namespace

void wind_Prefs::chck_SetImageSize_Make_Open()
{
    // The Make size row goes into Make group 0, the one SetWindSize grows to 86 for a writable
    // format.
    reparentKeepingPlace(chck_SetImageSize_Make, gbox_PrefsGroup_Make[0], [this](QWidget *w) { applyPlacement(w); });
}

void wind_Prefs::edit_SetImageSize_Make_Open()
{
    reparentKeepingPlace(edit_SetImageSize_Make, gbox_PrefsGroup_Make[0], [this](QWidget *w) { applyPlacement(w); });
}

void wind_Prefs::popm_ImageSizeMode_Make_Open()
{
    reparentKeepingPlace(popm_ImageSizeMode_Make, gbox_PrefsGroup_Make[0], [this](QWidget *w) { applyPlacement(w); });
    // The rows are filled after the move, in the popup's new parent.
    fillRows(popm_ImageSizeMode_Make, RecordBinding::sizeUnitKeys());
}

void wind_Prefs::chck_SetImageSize_Conv_Open()
{
    reparentKeepingPlace(chck_SetImageSize_Conv, gbox_PrefsGroup_Conv[1], [this](QWidget *w) { applyPlacement(w); });
}

void wind_Prefs::edit_SetImageSize_Conv_Open()
{
    reparentKeepingPlace(edit_SetImageSize_Conv, gbox_PrefsGroup_Conv[1], [this](QWidget *w) { applyPlacement(w); });
}

void wind_Prefs::popm_ImageSizeMode_Conv_Open()
{
    reparentKeepingPlace(popm_ImageSizeMode_Conv, gbox_PrefsGroup_Conv[1], [this](QWidget *w) { applyPlacement(w); });
    fillRows(popm_ImageSizeMode_Conv, RecordBinding::sizeUnitKeys());
}

// ---- Geometry ----

void wind_Prefs::place(QWidget *w, int left, int top, int width, int height)
{
    // The rectangle is kept in m_body's frame; the real geometry is derived from it by
    // applyPlacement.
    w->setProperty("windowRect", QRect(left, top, width, height));
    applyPlacement(w);
}

void wind_Prefs::setTop(QWidget *w, int top)
{
    // Only the stored top changes; left, width and height stay.
    QRect r = w->property("windowRect").toRect();
    r.moveTop(top);
    w->setProperty("windowRect", r);
    // The whole subtree is re-applied, so each child keeps its own window place, which moves it
    // within the parent whose top just changed.
    applyPlacementTree(w);
}

void wind_Prefs::setHeight(QWidget *w, int height)
{
    QRect r = w->property("windowRect").toRect();
    // Keeps the top and re-applies only w; its children are not re-placed.
    r.setHeight(height);
    w->setProperty("windowRect", r);
    applyPlacement(w);
}

void wind_Prefs::applyPlacement(QWidget *w)
{
    // Widgets never given a rectangle by place, such as the pages, are left where their layouts
    // put them.
    const QVariant v = w->property("windowRect");
    if (!v.isValid())
        return;
    QWidget *parent = w->parentWidget();
    // The origin is the parent's top-left in m_body, and the parent must lie inside m_body.
    // Example: a group at window (38,109) turns a child's stored (56,135) into geometry (18,26).
    const QPoint origin = (!parent || parent == m_body) ? QPoint() : parent->mapTo(m_body, QPoint(0, 0));
    w->setGeometry(v.toRect().translated(-origin));
}

void wind_Prefs::applyPlacementTree(QWidget *root)
{
    // The root first, so each child's origin is taken from a parent already in place.
    applyPlacement(root);
    // findChildren lists a parent before its own children.
    const auto children = root->findChildren<QWidget *>();
    for (QWidget *c : children)
        applyPlacement(c);
}

QRect wind_Prefs::windowRect(const QWidget *control) const
{
    // The inverse of applyPlacement: a control's actual rectangle in m_body's frame, whatever its
    // parent.
    return QRect(control->mapTo(m_body, QPoint(0, 0)), control->size());
}

void wind_Prefs::park(QWidget *w)
{
    // Keeps the control's size, so a later setTop and show brings it back as it was.
    setTop(w, kParkedTop);
    // Hidden as well as moved, so it also leaves the focus chain.
    w->setVisible(false);
}

bool wind_Prefs::eventFilter(QObject *watched, QEvent *event)
{
    // A Convert group's mouse events may be forwarded; its other events pass on without re-placing
    // anything.
    if (watched == gbox_PrefsGroup_Conv[0] || watched == gbox_PrefsGroup_Conv[1]) {
        if (forwardToSetDate(static_cast<QWidget *>(watched), event))
            return true;
        return QWidget::eventFilter(watched, event);
    }
    // m_placing stops a second pass from starting while this one is moving widgets.
    if (!m_placing
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        m_placing = true;
        // Every page's controls are re-placed, not only the shown page's, so a page is in order
        // the moment it is switched to.
        for (QWidget *page : m_pages) {
            const auto children = page->findChildren<QWidget *>();
            for (QWidget *c : children)
                applyPlacement(c);
        }
        m_placing = false;
    }
    // The event always goes on; the filter only reacts to it.
    return QWidget::eventFilter(watched, event);
}

// A Convert group lies over the page's own set-date box, which is not its child: the
// clicks that land on the box go on to it, from the press until the release.
bool wind_Prefs::forwardToSetDate(QWidget *group, QEvent *event)
{
    // Only the four mouse event kinds are considered; anything else goes on to the group.
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick
        && t != QEvent::MouseMove)
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    // The point is mapped from the group through the window into the box's own frame.
    const QPoint inBox = chck_SetDate_Conv->mapFrom(this, group->mapTo(this, me->position().toPoint()));
    // isVisibleTo(this) counts the box as hidden when any parent up to the window is hidden.
    const bool over = chck_SetDate_Conv->isVisibleTo(this) && chck_SetDate_Conv->rect().contains(inBox);
    // A press or double-click over the box starts forwarding; after that every move and the
    // release go to the box, even outside it, until the release ends it.
    if (!m_setDatePressed && !(over && (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)))
        return false;
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
        m_setDatePressed = true;
    else if (t == QEvent::MouseButtonRelease)
        m_setDatePressed = false;
    // A fresh event with the box-local position, carrying the original scene and global positions,
    // button, buttons, modifiers and device.
    QMouseEvent copy(t, QPointF(inBox), me->scenePosition(), me->globalPosition(), me->button(), me->buttons(),
                     me->modifiers(), me->pointingDevice());
    // Sent at once, so the box handles it before the group would.
    QCoreApplication::sendEvent(chck_SetDate_Conv, &copy);
    // Swallowed, so the group does not handle the same click too.
    return true;
}

void wind_Prefs::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Re-applies every place once the window, and so the tab panel and its pages, has laid itself
    // out.
    applyPlacementTree(this);
}

// ---- Page sizing and the format-dependent options ----

void wind_Prefs::SetWindSize(int page)
{
    // Both format rows are read, whichever page is asked for.
    const int rMake = popm_Format_Make->currentIndex();
    const int rConv = popm_Format_Conv->currentIndex();
    // An ISO row whose command leaves the keep-Mac-specific option out shows no group.
    const bool makeNoGroup = DMGModule::IsISORow(rMake) && !DMGModule::TakesKeepMacSpecific(rMake);
    // Compressed Convert formats get the extra size-check row.
    const bool convCompressed = DMGModule::IsCompressedRow(rConv);

    // The body height below the menus for the page.
    int h = 0;
    switch (page) {
    // Page 0: a writable format gives 320, an ISO format without the keep option 220, and any
    // other 285.
    case 0: h = DMGModule::IsWritableRow(rMake) ? 320 : makeNoGroup ? 220 : 285; break;
    case 1:
        // Page 1: ISO 224, compressed 290, writable 285, else 250; the test order decides a format
        // that is more than one of these.
        h = DMGModule::IsISORow(rConv) ? 224 : convCompressed ? 290 : DMGModule::IsWritableRow(rConv) ? 285 : 250;
        break;
    case 2: h = 190; break;
    case 3: h = 165; break;
    case 4: h = 300; break;
    case 5: h = 130; break;
    // Any page outside 0 to 5 changes nothing.
    default: return;
    }

    // The tab panel is 16 pixels shorter than the body height, e.g. 304 for 320.
    setHeight(tab_Prefs, h - 16);
    // Guards against the window being deleted while ResizeWindow runs.
    QPointer<wind_Prefs> self(this);
    // Not resizable by the user: the size is only ever set here, fixed at each step.
    ResizeWindow(this, width(), m_menuHeight + h);
    // Nothing below may touch a deleted window.
    if (!self)
        return;
    // Set as the fixed size again, so the new size is both the smallest and the largest allowed.
    setFixedSize(width(), m_menuHeight + h);
    update();

    // The option groups sit on m_body above every page, so those of the other page must be parked
    // or they would show over this one.
    if (page != 0) {
        park(gbox_PrefsGroup_Make[1]);
        park(chck_KeepMacSpecific_Make);
        park(gbox_PrefsGroup_Make[0]);
        park(chck_InternetEnabled_Make);
    }
    if (page != 1) {
        park(gbox_PrefsGroup_Conv[0]);
        park(chck_KeepMacSpecific_Conv);
        park(gbox_PrefsGroup_Conv[1]);
        park(chck_InternetEnabled_Conv);
        park(chck_CheckSize_Conv);
    }

    // Moves a control to its window top and shows it; left, width and height stay as stored.
    auto show = [this](QWidget *w, int top) {
        setTop(w, top);
        w->setVisible(true);
    };
    // The three controls of each image-size row always show or park together.
    const QList<QWidget *> makeSizeRow = {chck_SetImageSize_Make, edit_SetImageSize_Make, popm_ImageSizeMode_Make};
    const QList<QWidget *> convSizeRow = {chck_SetImageSize_Conv, edit_SetImageSize_Conv, popm_ImageSizeMode_Conv};

    if (page == 0) {
        // Neither Make group shows; group 0's height goes back to 56.
        if (makeNoGroup) {
            park(gbox_PrefsGroup_Make[1]);
            park(chck_KeepMacSpecific_Make);
            park(gbox_PrefsGroup_Make[0]);
            park(chck_InternetEnabled_Make);
            for (QWidget *w : makeSizeRow)
                park(w);
            setHeight(gbox_PrefsGroup_Make[0], 56);
        } else if (DMGModule::IsISORow(rMake)) {
            // ISO with the keep option: only group 1 with its check box, at tops 200 and 225.
            park(gbox_PrefsGroup_Make[0]);
            park(chck_InternetEnabled_Make);
            for (QWidget *w : makeSizeRow)
                park(w);
            setHeight(gbox_PrefsGroup_Make[0], 56);
            show(gbox_PrefsGroup_Make[1], 200);
            show(chck_KeepMacSpecific_Make, 225);
        } else {
            // Any other format shows group 0 with the internet box at 200 and 225.
            park(gbox_PrefsGroup_Make[1]);
            park(chck_KeepMacSpecific_Make);
            show(gbox_PrefsGroup_Make[0], 200);
            show(chck_InternetEnabled_Make, 225);
            // A writable format grows group 0 from 56 to 86 to hold the size row at top 252.
            if (DMGModule::IsWritableRow(rMake)) {
                setHeight(gbox_PrefsGroup_Make[0], 86);
                show(chck_SetImageSize_Make, 252);
                show(edit_SetImageSize_Make, 253);
                show(popm_ImageSizeMode_Make, 252);
            } else {
                setHeight(gbox_PrefsGroup_Make[0], 56);
                for (QWidget *w : makeSizeRow)
                    park(w);
            }
        }
    } else if (page == 1) {
        // The Convert keep-Mac-specific box is parked in every page-1 case.
        park(chck_KeepMacSpecific_Conv);
        if (DMGModule::IsISORow(rConv)) {
            setHeight(gbox_PrefsGroup_Conv[0], 56);
            show(gbox_PrefsGroup_Conv[0], 140);
            park(gbox_PrefsGroup_Conv[1]);
            park(chck_InternetEnabled_Conv);
            park(chck_CheckSize_Conv);
            for (QWidget *w : convSizeRow)
                park(w);
        } else {
            park(gbox_PrefsGroup_Conv[0]);
            // Group 1 is 122 high for a compressed format, to hold the size check at 214; 110 for
            // a writable one; else 82.
            setHeight(gbox_PrefsGroup_Conv[1], convCompressed ? 122 : DMGModule::IsWritableRow(rConv) ? 110 : 82);
            show(gbox_PrefsGroup_Conv[1], 140);
            show(chck_InternetEnabled_Conv, 190);
            if (convCompressed)
                show(chck_CheckSize_Conv, 214);
            else
                park(chck_CheckSize_Conv);
            // The size row at tops 215 and 216 only for a writable format.
            if (DMGModule::IsWritableRow(rConv)) {
                show(chck_SetImageSize_Conv, 215);
                show(edit_SetImageSize_Conv, 216);
                show(popm_ImageSizeMode_Conv, 215);
            } else {
                for (QWidget *w : convSizeRow)
                    park(w);
            }
        }
    }
}

void wind_Prefs::tab_Prefs_Change()
{
    // The page that currentChanged just made current, or the current one when called directly.
    const int page = tab_Prefs->currentIndex();
    SetWindSize(page);
    // The popups on the page just shown, which are repainted; page 4 has none.
    QList<QWidget *> popups;
    switch (page) {
    case 0:
        popups = {popm_Format_Make, popm_CompLevel_Make, popm_FileSystem_Make, popm_Partitions_Make,
                  popm_CompAtterConvert_Make};
        break;
    case 1: popups = {popm_Format_Conv, popm_CompLevel_Conv, popm_CompAtterConvert_Conv}; break;
    case 2: popups = {popm_SegmentSizeMode_Segm}; break;
    case 3: popups = {popm_CryptoMethod}; break;
    case 5: popups = {popm_ShowStartup}; break;
    default: break;
    }
    for (QWidget *p : popups)
        p->update();
}

void wind_Prefs::popm_Format_Make_Change()
{
    // Runs for user choices and for rows set from ReadPrefs alike.
    const int r = popm_Format_Make->currentIndex();
    // Only the zlib row takes a level; the hybrid command takes no file system or layout.
    const bool z = DMGModule::IsCompressionLevelRow(r);
    const bool iso = DMGModule::IsISORow(r);
    sttx_CompLevel_Make->setEnabled(z);
    popm_CompLevel_Make->setEnabled(z);
    popm_FileSystem_Make->setEnabled(!iso);
    sttx_FileSystem_Make->setEnabled(!iso);
    popm_Partitions_Make->setEnabled(!iso);
    sttx_Partitions_Make->setEnabled(!iso);
    // Lays page 0 out for the new format and sizes the window for it, whichever page is current.
    SetWindSize(0);
}

void wind_Prefs::popm_Format_Conv_Change()
{
    const int r = popm_Format_Conv->currentIndex();
    // Convert enables only the level controls; it has no file system or layout popups.
    const bool z = DMGModule::IsCompressionLevelRow(r);
    sttx_CompLevel_Conv->setEnabled(z);
    popm_CompLevel_Conv->setEnabled(z);
    // Lays page 1 out for the new format and sizes the window for it.
    SetWindSize(1);
}

// ---- Opening, reading the records ----

void wind_Prefs::Event_Open()
{
    // The captions first, then the values read into the controls.
    SetLocalizedMenu();
    ReadPrefs();
    // The hidden field takes the focus, so no visible control shows it when the window opens.
    edit_dummy->setFocus();
}

void wind_Prefs::SetLocalizedMenu()
{
    // A failure in any string lookup stops the rest of the captions and is reported by
    // ExceptionError.
    try {
        setWindowTitle(str("WindowTitle"));
        const char *const keys[] = {"tab_Prefs.NewImage", "tab_Prefs.Convert",     "tab_Prefs.Segment",
                                    "tab_Prefs.Encrypt",  "tab_Prefs.Destination", "tab_Prefs.Startup"};
        // Keeps the key list and the page count in step at compile time.
        static_assert(std::size(keys) == std::extent_v<decltype(m_pages)>, "tab_Prefs: one tab key a page");
        for (int i = 0; i < int(std::size(keys)); ++i)
            tab_Prefs->setTabText(i, str(keys[i]));
    } catch (...) {
        // The window opens with whatever captions it got so far.
        ExceptionError();
    }
}

void wind_Prefs::ReadPrefs()
{
    MakeDMGData make;
    ConvertDMGData conv;
    SegmentImgData segm;
    ApplicationData app;
    {
        SettingsLocker lock(&settingsMutex());
        // With any record missing, the controls keep what they show and m_read keeps its old
        // values.
        if (!kxMake || !kxConv || !kxSegm || !kxApp)
            return;
        // Before 10.5 only the method-less encryption exists; the record follows at once.
        if (!gIsSys1050)
            kxApp->CryptoMethod = 0;
        // The lock covers only this copying; the controls are filled after it is released.
        make = *kxMake;
        conv = *kxConv;
        segm = *kxSegm;
        app = *kxApp;
    }
    // The baseline: SavePrefs writes back only the fields whose shown value differs from it.
    m_read = SettingsSnapshot{make, conv, segm, app};

    // The format handlers must run even when the row set is the one already shown.
    const int makeBefore = popm_Format_Make->currentIndex();
    // showRow may leave the index unchanged, e.g. on a second read; the check below then runs the
    // handler itself.
    showRow(popm_Format_Make, DMGModule::FormatRowOf(make.Format));
    // An unchanged index fires no currentIndexChanged, so the enabled states and the page layout
    // are set here.
    if (popm_Format_Make->currentIndex() == makeBefore)
        popm_Format_Make_Change();
    showRow(popm_CompLevel_Make, compLevelToRow(make.CompLevel));
    showRow(popm_FileSystem_Make, DMGModule::FilesystemRowOf(make.FileSystem));
    showRow(popm_Partitions_Make, DMGModule::LayoutRowOf(make.Partitions));
    showRow(popm_CompAtterConvert_Make, compressAfterRow(make.GZAfterConvert, make.BZ2AfterConvert));
    chck_InternetEnabled_Make->setChecked(make.InternetEnabled);
    chck_SetImageSize_Make->setChecked(make.SetImageSize);
    edit_SetImageSize_Make->setText(QString::number(make.ImageSize));
    showRow(popm_ImageSizeMode_Make, sizeUnitRow(make.SizeMode));
    chck_KeepMacSpecific_Make->setChecked(make.KeepMacSpecific);

    const int convBefore = popm_Format_Conv->currentIndex();
    showRow(popm_Format_Conv, DMGModule::FormatRowOf(conv.Format));
    if (popm_Format_Conv->currentIndex() == convBefore)
        popm_Format_Conv_Change();
    showRow(popm_CompLevel_Conv, compLevelToRow(conv.CompLevel));
    showRow(popm_CompAtterConvert_Conv, compressAfterRow(conv.GZAfterConvert, conv.BZ2AfterConvert));
    chck_InternetEnabled_Conv->setChecked(conv.InternetEnabled);
    chck_SetImageSize_Conv->setChecked(conv.SetImageSize);
    edit_SetImageSize_Conv->setText(QString::number(conv.ImageSize));
    showRow(popm_ImageSizeMode_Conv, sizeUnitRow(conv.SizeMode));
    chck_SetDate_Conv->setChecked(conv.SetDate);
    chck_CheckSize_Conv->setChecked(conv.CheckSize);
    chck_KeepMacSpecific_Conv->setChecked(conv.KeepMacSpecific);

    edit_SegmentSize_Segm->setText(segmentTextForDisplay(segm.SegmentSize));
    showRow(popm_SegmentSizeMode_Segm, sizeUnitRow(segm.SegmentSizeMode));
    edit_SegmentCnt_Segm->setText(segmentTextForDisplay(segm.SegmentCnt));
    // The radio for the stored mode is checked; the group unchecks the other one.
    radi_Segmode_segm[segmentModeRow(segm.SegmentMode)]->setChecked(true);
    chck_MakeFolder_Segm->setChecked(segm.MakeFolder);

    chck_Encrypt->setChecked(app.Encrypt);
    // The stored password arriving is no change of this window's.
    QPointer<wind_Prefs> self(this);
    // The guarded pointer keeps the callback from touching a window that has been deleted.
    showPassword(edit_Pass, app.Pass, [self](const QString &stored) {
        if (self)
            self->m_read.app.Pass = stored;
    });
    showRow(popm_CryptoMethod, cryptoMethodRow(app.CryptoMethod));

    // Destination: a missing folder shows as not selected, but its mode stays chosen.
    ExtDir = app.ExtDir;
    // A missing folder shows the not-selected caption in place of a path; ExtDir still holds the
    // record's value.
    sttx_ExtDir->setText(folderExists(ExtDir) ? pathText(ExtDir) : str("String.NotSelected"));
    // Sets the radio and ExtDirMode together.
    selectExtDirButton(destinationRow(app.ExtDirMode));

    chck_MoveTrash->setChecked(app.MoveTrash);
    chck_DelItem->setChecked(app.DelItem);
    chck_MountImage->setChecked(app.MountImage);
    showRow(popm_ShowStartup, startTabRow(app.ShowStartup));
    chck_UseVersCheck->setChecked(app.UseVersCheck);

    // toggled fires only on a change, so the password controls get their enabled state here also
    // when the box kept its value.
    chck_Encrypt_Action();
}

QString wind_Prefs::pathText(const FolderItem &folder) const
{
    // An installed FolderPathSource gives the path; without one, GetXPath does.
    FolderPathSource *source = installed<FolderPathSource>();
    const QString path = source ? source->GetXPath(folder) : GetXPath(folder);
    // A path that reports an error shows as a fixed placeholder in place of the error text.
    if (path.toUtf8().startsWith("!!ERROR:"))
        return QStringLiteral("<!!error>");
    return path;
}

// ---- Destination ----

void wind_Prefs::selectExtDirButton(int index)
{
    // index must be 0 to 3; setChecked also fires idToggled, which sets ExtDirMode as well.
    radi_ExtDirMode[index]->setChecked(true);
    // Set directly too, so the mode is right even when the radio was already checked.
    ExtDirMode = index;
}

void wind_Prefs::radi_ExtDirMode_Action(int index)
{
    // Ids outside the four radios are ignored.
    if (index < 0 || index > 3)
        return;
    // Makes sure the clicked radio is the checked one before the mode follows it.
    if (!radi_ExtDirMode[index]->isChecked())
        radi_ExtDirMode[index]->setChecked(true);
    ExtDirMode = index;
    // Mode 3 with no existing folder opens the chooser straight away.
    if (index == 3 && !folderExists(ExtDir))
        SelectExtDir();
}

void wind_Prefs::bbtn_SelectDir_Action() { SelectExtDir(); }

void wind_Prefs::SelectExtDir()
{
    // The folder dialog runs while the window stays live, so the window may be gone when it
    // returns.
    QPointer<wind_Prefs> self(this);
    DesktopServices *desktop = installed<DesktopServices>();
    // The dialog opens at the folder chosen before, else at home.
    const QString startIn = folderExists(ExtDir) ? ExtDir.resolvedFolder().path() : QString();
    // Without DesktopServices the result is empty, the same as a cancelled dialog.
    const QString chosen = desktop ? desktop->chooseFolder(this, str("String.SelectDirectory"), startIn) : QString();
    // Nothing below may touch a deleted window.
    if (!self)
        return;
    // An empty choice gives an empty FolderItem, which folderExists reports as missing.
    const FolderItem folder = chosen.isEmpty() ? FolderItem() : FolderItem(chosen);
    // A folder that exists becomes the destination: its path shows and mode 3 is chosen.
    if (folderExists(folder)) {
        sttx_ExtDir->setText(pathText(folder));
        ExtDir = folder;
        selectExtDirButton(3);
    } else if (ExtDirMode == 3) {
        // Mode 3 with no folder chosen falls back to mode 2; in other modes nothing changes.
        selectExtDirButton(2);
    }
}

// ---- Encryption, delete and trash ----

void wind_Prefs::chck_Encrypt_Action()
{
    // The caption, password field and method popup follow the box together.
    const bool on = chck_Encrypt->isChecked();
    sttx_Pass->setEnabled(on);
    edit_Pass->setEnabled(on);
    sttx_CryptoMethod->setEnabled(on);
    popm_CryptoMethod->setEnabled(on);
}

void wind_Prefs::chck_DelItem_Action()
{
    // Checking one of delete and trash clears the other; unchecking leaves the other as it is.
    if (chck_DelItem->isChecked())
        chck_MoveTrash->setChecked(false);
}

void wind_Prefs::chck_MoveTrash_Action()
{
    // The mirror of chck_DelItem_Action.
    if (chck_MoveTrash->isChecked())
        chck_DelItem->setChecked(false);
}

// ---- Closing, applying ----

SettingsSnapshot wind_Prefs::shownSettings() const
{
    // Whether the folder still exists is asked before any lock is taken.
    const bool keepFolder = folderExists(ExtDir);

    // Starts from what was read, so every field without a control here keeps its read value.
    SettingsSnapshot shown = m_read;
    MakeDMGData *const make = &shown.make;
    ConvertDMGData *const conv = &shown.conv;
    SegmentImgData *const segm = &shown.segm;
    ApplicationData *const app = &shown.app;

    // Each popup field is read through rowOr, given the row of the read value.
    make->Format = rowOr(popm_Format_Make, DMGModule::FormatRowOf(make->Format));
    make->CompLevel = compRowToLevel(popm_CompLevel_Make->currentIndex(), make->CompLevel);
    make->FileSystem = rowOr(popm_FileSystem_Make, DMGModule::FilesystemRowOf(make->FileSystem));
    make->Partitions = rowOr(popm_Partitions_Make, DMGModule::LayoutRowOf(make->Partitions));
    // A popup with no row (index -1) leaves both read flags as they were.
    if (popm_CompAtterConvert_Make->currentIndex() >= 0)
        compressAfterFromRow(popm_CompAtterConvert_Make->currentIndex(), &make->GZAfterConvert, &make->BZ2AfterConvert);
    make->InternetEnabled = chck_InternetEnabled_Make->isChecked();
    make->SetImageSize = chck_SetImageSize_Make->isChecked();
    make->ImageSize = imageSizeFromText(edit_SetImageSize_Make->text());
    make->SizeMode = rowOr(popm_ImageSizeMode_Make, sizeUnitRow(make->SizeMode));
    make->KeepMacSpecific = chck_KeepMacSpecific_Make->isChecked();

    conv->Format = rowOr(popm_Format_Conv, DMGModule::FormatRowOf(conv->Format));
    conv->CompLevel = compRowToLevel(popm_CompLevel_Conv->currentIndex(), conv->CompLevel);
    if (popm_CompAtterConvert_Conv->currentIndex() >= 0)
        compressAfterFromRow(popm_CompAtterConvert_Conv->currentIndex(), &conv->GZAfterConvert, &conv->BZ2AfterConvert);
    conv->InternetEnabled = chck_InternetEnabled_Conv->isChecked();
    conv->SetImageSize = chck_SetImageSize_Conv->isChecked();
    conv->ImageSize = imageSizeFromText(edit_SetImageSize_Conv->text());
    conv->SizeMode = rowOr(popm_ImageSizeMode_Conv, sizeUnitRow(conv->SizeMode));
    conv->SetDate = chck_SetDate_Conv->isChecked();
    conv->CheckSize = chck_CheckSize_Conv->isChecked();
    conv->KeepMacSpecific = chck_KeepMacSpecific_Conv->isChecked();

    // The segment texts are converted for storing, with "1" for the size and "10" for the count
    // given as the second argument.
    segm->SegmentSize = segmentTextForStore(edit_SegmentSize_Segm->text(), QStringLiteral("1"));
    segm->SegmentSizeMode = rowOr(popm_SegmentSizeMode_Segm, sizeUnitRow(segm->SegmentSizeMode));
    segm->SegmentCnt = segmentTextForStore(edit_SegmentCnt_Segm->text(), QStringLiteral("10"));
    // Radio 0 checked gives mode 0; anything else gives 1.
    segm->SegmentMode = radi_Segmode_segm[0]->isChecked() ? 0 : 1;
    segm->MakeFolder = chck_MakeFolder_Segm->isChecked();

    app->Encrypt = chck_Encrypt->isChecked();
    app->Pass = edit_Pass->text();
    // Without gIsSys1050 the method is stored as 0, as ReadPrefs also forces it.
    app->CryptoMethod = gIsSys1050 ? cryptoMethodRow(rowOr(popm_CryptoMethod, app->CryptoMethod)) : 0;

    app->ExtDirMode = ExtDirMode;
    // A folder that has gone is stored as an empty FolderItem, and mode 3 then falls back to mode
    // 2.
    if (keepFolder) {
        app->ExtDir = ExtDir;
    } else {
        app->ExtDir = FolderItem();
        if (ExtDirMode == 3)
            app->ExtDirMode = 2;
    }

    app->MoveTrash = chck_MoveTrash->isChecked();
    app->DelItem = chck_DelItem->isChecked();
    app->MountImage = chck_MountImage->isChecked();
    app->ShowStartup = rowOr(popm_ShowStartup, startTabRow(app->ShowStartup));
    app->UseVersCheck = chck_UseVersCheck->isChecked();
    return shown;
}

template <typename Records>
void wind_Prefs::applyChanges(Records &&records, const SettingsSnapshot &shown) const
{
    // Walks the live records, m_read and the shown snapshot field by field: only where the
    // window's value differs from what it read is it written, so a field the user left alone keeps
    // any value set elsewhere while the window was open.
    forEachField(
        [](auto &now, const auto &read, const auto &mine) {
            // Only operator== is needed on the field types.
            if (!(mine == read))
                now = mine;
        },
        records, m_read, shown);
}

void wind_Prefs::SavePrefs()
{
    // Gathered before the lock is taken, so the controls are read without holding it.
    const SettingsSnapshot shown = shownSettings();
    // Held until SavePrefs returns, over the check and every write.
    SettingsLocker lock(&settingsMutex());
    // With any record missing nothing is written.
    if (!kxMake || !kxConv || !kxSegm || !kxApp)
        return;
    // The four live records, bound together so applyChanges can write into them.
    applyChanges(SettingsRefs{*kxMake, *kxConv, *kxSegm, *kxApp}, shown);
}

SettingsSnapshot wind_Prefs::shownOver(SettingsSnapshot records) const
{
    // The records are taken by value; the changed copy is returned and no live record is touched.
    SettingsSnapshot shown = shownSettings();
    // A destination left as the window read it is no change, also when its folder has gone
    // since (an unplugged disk): a drop then goes where it goes with the window closed. Only
    // the window's closing gives up the missing folder.
    if (ExtDirMode == destinationRow(m_read.app.ExtDirMode) && ExtDir == m_read.app.ExtDir) {
        // The read mode and folder replace the shown ones, so applyChanges sees no change for
        // them.
        shown.app.ExtDirMode = m_read.app.ExtDirMode;
        shown.app.ExtDir = m_read.app.ExtDir;
    }
    // The same field-by-field rule as SavePrefs.
    applyChanges(records, shown);
    return records;
}

void wind_Prefs::Event_Close()
{
    // While the application quits the main window may be gone or going: leave it be.
    PreferencesAppliedHook *hook = installed<PreferencesAppliedHook>();
    // The hook is told only when the application is not quitting and its main window is shown.
    const bool mainShown = !gAppQuitting && !QCoreApplication::closingDown() && hook && hook->shownWindow();
    // Told before any value is written.
    if (mainShown)
        hook->PreferencesApplying();
    // Then the records, then AppPrefs' own SavePrefs when one is installed.
    SavePrefs();
    if (AppPrefs *app = installed<AppPrefs>())
        app->SavePrefs();
    // Checked again: the main window may have gone during the save.
    if (mainShown && hook->shownWindow())
        hook->PreferencesApplied();
}

void wind_Prefs::closeEvent(QCloseEvent *event)
{
    // m_closed makes the values apply once, however many times close is called.
    if (!m_closed) {
        // Set before Event_Close, so isClosed is already true while it runs.
        m_closed = true;
        try {
            Event_Close();
        } catch (...) {
            ExceptionError();
        }
    }
    // Always accepted; the window is then deleted, as set in Layout.
    event->accept();
}

// ---- Accessors ----

wind_Prefs *PrefsWindow()
{
    // A window closed but not yet deleted counts as none, so a new one is built.
    if (!gPrefs || gPrefs->isClosed())
        gPrefs = new wind_Prefs();
    return gPrefs;
}

// A closed window still waiting for deletion counts as not existing.
bool PrefsWindowExists() { return gPrefs && !gPrefs->isClosed(); }

void ShowPreferencesWindow(int page)
{
    // Read before PrefsWindow, which would make a window exist.
    const bool fresh = !PrefsWindowExists();
    wind_Prefs *w = PrefsWindow();
    // A new window is placed, then laid out for its page: a valid page other than the current one
    // switches the tab, which runs tab_Prefs_Change through currentChanged; otherwise
    // tab_Prefs_Change is called directly.
    if (fresh) {
        // Over the main window when there is one, else in the middle of the screen.
        QRect over;
        // The main window comes from the hook; with no hook or no shown window, the primary screen
        // is used.
        PreferencesAppliedHook *hook = installed<PreferencesAppliedHook>();
        if (QWidget *main = hook ? hook->shownWindow() : nullptr)
            over = main->frameGeometry();
        else if (QScreen *s = QGuiApplication::primaryScreen())
            over = s->availableGeometry();
        // Example: over a 1000 by 800 area at (0,0) with a 550 by 400 window, the center (499,399)
        // gives left 224 and top 199; qMax keeps the top from rising above the area.
        if (over.isValid())
            w->move(over.center().x() - w->width() / 2, qMax(over.top(), over.center().y() - w->height() / 2));
        // Laid out for its page before it first shows.
        if (page >= 0 && page <= 5 && page != w->tab_Prefs->currentIndex())
            w->tab_Prefs->setCurrentIndex(page);
        else
            w->tab_Prefs_Change();
    }
    // Shown and raised in both cases.
    ShowInFront(w);
    // A new window already has its page and gives the focus to the hidden field.
    if (fresh) {
        w->edit_dummy->setFocus();
        return;
    }
    // An open window switches to a valid page other than the shown one; otherwise its current page
    // is laid out again.
    if (page >= 0 && page <= 5 && page != w->tab_Prefs->currentIndex())
        w->tab_Prefs->setCurrentIndex(page);
    else
        w->tab_Prefs_Change();
}
