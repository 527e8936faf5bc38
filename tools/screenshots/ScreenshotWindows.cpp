/*
 * Maps each screenshot name to a maker that builds one window filled with fixed sample content.
 * Before building a window, the helpers write the shared settings records (kxMake, kxConv, kxApp)
 * it is given, and they create sample files and folders in a single temporary folder. prepare()
 * binds the bundle and loads those records, and it has to run before any maker does. release()
 * drops the records afterwards. The table is built once and then only read, while ErrorLists is
 * one global list: one maker appends to it and another clears it.
 */
#include "ScreenshotWindows.h"

#include "Bundle.h"
#include "DMGModule.h"
#include "GlobalModule.h"
#include "Localization.h"
#include "MainWindowControls.h"
#include "PluginBinding.h"
#include "ProgSheetView.h"
#include "ToolWindowKit.h"
#include "vqStripeListBox.h"
#include "wind_About.h"
#include "wind_ChecksumInfo.h"
#include "wind_FileProgress.h"
#include "wind_ImageFormat.h"
#include "wind_ImageInfo.h"
#include "wind_Main.h"
#include "wind_Prefs.h"
#include "wind_ProgSheet.h"
#include "wind_Resize.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace Screenshots {

namespace {

// Sample files and folders live here, never in the user's home.
QString sampleDir()
{
    // Made on the first call and kept for the life of the program. Every caller gets the same
    // path, so every sample file and folder lands in one folder.
    static QTemporaryDir dir;
    return dir.path();
}

wind_ProgSheet *progressSheet()
{
    auto *s = new wind_ProgSheet;
    // Page 0 holds the bars; the error makers below turn the sheet they get to page 1.
    s->setPage(0);
    s->sttx_ProcNum->setText(QStringLiteral("3"));
    s->sttx_ProcName->setText(QStringLiteral("Holiday Photos 2008"));
    // The target line joins two "Global" strings, and the second has its "%1" replaced by "214".
    s->sttx_ProcTarget->setText(GetStr(QStringLiteral("String.CreatingImage"), QStringLiteral("Global"))
                                + GetStr(QStringLiteral("String.MBCompletion"), QStringLiteral("Global"))
                                      .replace(QStringLiteral("%1"), QStringLiteral("214")));
    wind_ProgSheet::setBar(s->prog_ItemCnt, 4, 1);
    wind_ProgSheet::setBar(s->prog_Proc, 100, 42);
    return s;
}

// The main window on `tab` with the formats given; `encryption` opens that tab's triangle.
QWidget *mainWindow(int tab, int makeFormat, int convFormat, bool encryption, int fileSystem = 0)
{
    // The records are written before wind_Main is built. The tab is also stored as ShowStartup.
    kxMake->Format = makeFormat;
    kxMake->FileSystem = fileSystem;
    kxConv->Format = convFormat;
    kxApp->ShowStartup = tab;
    kxApp->Encrypt = encryption;
    auto *w = new wind_Main;
    // Only the encryption variants open that tab's triangle and select the tab again. For example,
    // "main-new-encryption" passes tab 0, formats 4 and 4, and file system 2.
    if (encryption) {
        w->disc_Encrypt[tab]->setOpen(true);
        w->selectTab(tab);
    }
    return w;
}

// The preferences window on `page`, laid out for the formats given, with `folder` (a
// path below the sample folder, made here) as the destination folder.
QWidget *prefsWindow(int page, int makeFormat, int convFormat, const QString &folder = QStringLiteral("Images"))
{
    // As the application has them: the popup font of "Global" and real folder paths.
    static const bool ready = [] {
        gPopupMenuFont = GetStr(QStringLiteral("PopupMenuFont"), QStringLiteral("Global"));
        gPopupMenuSize = GetStr(QStringLiteral("PopupMenuSize"), QStringLiteral("Global")).toInt();
        QString missing;
        return InitPluginEntrypoints(&missing);
    }();
    Q_UNUSED(ready);
    kxMake->Format = makeFormat;
    kxConv->Format = convFormat;
    kxApp->Encrypt = true;
    kxApp->ExtDirMode = 3;
    // mkpath also makes any missing middle folders, such as the nested ones of
    // "prefs-destination-long-path". Calling it again for the same folder does no harm.
    const QString path = sampleDir() + QLatin1Char('/') + folder;
    QDir().mkpath(path);
    kxApp->ExtDir = FolderItem(path);
    wind_Prefs *w = PrefsWindow();
    w->tab_Prefs->setCurrentIndex(page);
    w->tab_Prefs_Change();
    return w;
}

// Sample image files for the tool windows' rows (their icons come from real files).
FolderItem sampleImage(const QString &name)
{
    // Opening with WriteOnly truncates the file, so a name used by several makers is rewritten as
    // the same six bytes. If the open fails, the FolderItem still names the path.
    const QString path = sampleDir() + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("sample");
    return FolderItem(path);
}

// The tool windows with rows filled as a drop and a verify would leave them.
QWidget *resizeWindow(const QString &image)
{
    wind_Resize *w = ResizeImageWindow();
    // The row is filled through the window's own GetFile, and the size field is then set by hand.
    w->GetFile(sampleImage(image));
    w->edit_Size->setText(QStringLiteral("650"));
    return w;
}

QWidget *imageInfoWindow(bool filled)
{
    wind_ImageInfo *w = ImageInfoWindow();
    // The "-empty" variants take the window as it is made, with its info text still shown.
    if (!filled)
        return w;
    for (const char *name : {"Holiday Photos 2008.dmg", "Old Backup.sparseimage", "Install Disc.iso"}) {
        const FolderItem f = sampleImage(QLatin1String(name));
        // This window has 2 columns. Column 0 holds the icon row and the last column the full
        // path, as in the checksum window (4 columns) and the format window (3).
        const int row = ToolWindowKit::addImageRow(w->list_ImageList, f, 2);
        w->list_ImageList->SetCell(row, 1, f.path());
    }
    w->sttx_Info->setVisible(false);
    // List signals stay blocked until the function returns. Selecting the first row therefore
    // emits nothing, and the info text is written by hand below.
    const QSignalBlocker block(w->list_ImageList);
    w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
    w->edit_ImageInfo->setPlainText(QStringLiteral(
        "Format: UDZO\nFormat Description: UDIF read-only compressed (zlib)\nVolume Name: Holiday Photos 2008\n"
        "File System: HFS+\nEncrypted: false\nInternet Enabled: false\nCompressed: true\n"
        "Checksum Type: CRC32\nChecksum Value: $5E1C27A0\nData Bytes: 224133120\nCapacity: 262144000\n"
        "Image Bytes: 180244480\nSegments: 1"));
    return w;
}

// One row: the sample file's name, then the text of the checksum cell and of the result cell. Both
// cell texts go through the lookup in checksumWindow.
struct ChecksumRow
{
    const char *name, *checksum, *result;
};

QWidget *checksumWindow(const QList<ChecksumRow> &rows)
{
    wind_ChecksumInfo *w = ChecksumInfoWindow();
    // An empty list returns the window untouched, with sttx_Info still visible.
    if (rows.isEmpty())
        return w;
    for (const ChecksumRow &r : rows) {
        const FolderItem f = sampleImage(QLatin1String(r.name));
        const int row = ToolWindowKit::addImageRow(w->list_ImageList, f, 4);
        // A cell "ChecksumInfoWindow:<key>" shows that key's text, its "%0" the image's name.
        const auto text = [&f](const char *cell) {
            const QString t = QLatin1String(cell);
            if (!t.startsWith(QLatin1String("ChecksumInfoWindow:")))
                return t;
            // 19 is the length of "ChecksumInfoWindow:". So
            // "ChecksumInfoWindow:String.ValidChecksum" looks up "String.ValidChecksum" in the
            // "ChecksumInfoWindow" section, with "%0" replaced by the file's name. Any other text,
            // such as "-" or "", is shown as given.
            return GetStr(t.mid(19), QStringLiteral("ChecksumInfoWindow")).replace(QStringLiteral("%0"), f.name());
        };
        w->list_ImageList->SetCell(row, 1, text(r.checksum));
        w->list_ImageList->SetCell(row, 2, text(r.result));
        w->list_ImageList->SetCell(row, 3, f.path());
    }
    w->sttx_Info->setVisible(false);
    return w;
}

// Names so long that a verdict naming them does not fit its column.
QList<ChecksumRow> longChecksumRows()
{
    // The first two names are long enough that a verdict naming them overflows column 2.
    // "tool-checksum-narrow" also shrinks the window to its minimum.
    return {
        {"Holiday_Photos_2008_Scanned_Originals_Full_Resolution_Backup.dmg", "5E1C27A0",
         "ChecksumInfoWindow:String.ValidChecksum"},
        {"Customer Deliveries and Release Candidates - Final Masters.sparseimage", "0B9D44F2",
         "ChecksumInfoWindow:String.InvalidChecksum"},
        {"Install Disc.iso", "-", "-"},
    };
}

QWidget *imageFormatWindow(bool filled)
{
    wind_ImageFormat *w = ImageFormatWindow();
    if (!filled)
        return w;
    struct Row
    {
        const char *name;
        const char *code;      // nullptr: the row still waits for its query
        const char *failure;   // the tool's message of a failed query, or nullptr
    };
    // "Notes.img" passes an empty code to GetDMGFormatName. "Just Dropped.dmg" has no code and
    // shows the localized waiting text.
    const Row rows[] = {{"Holiday Photos 2008.dmg", "UDZO", nullptr},
                        {"Old Backup.sparseimage", "UDSP", nullptr},
                        {"Install Disc.cdr", "UDTO", nullptr},
                        {"Notes.img", "", nullptr},
                        {"Photos (renamed zip).dmg", "", "image not recognized"},
                        {"Just Dropped.dmg", nullptr, nullptr}};
    for (const Row &r : rows) {
        const FolderItem f = sampleImage(QLatin1String(r.name));
        const int row = ToolWindowKit::addImageRow(w->list_ImageList, f, 3);
        // A failure message wins over a code, and a code wins over the waiting text.
        w->list_ImageList->SetCell(row, 1,
                                   r.failure ? QString::fromUtf8(r.failure)
                                   : r.code
                                       ? DMGModule::GetDMGFormatName(QLatin1String(r.code))
                                       : GetStr(QStringLiteral("String.Waiting"), QStringLiteral("ImageFormatWindow")));
        w->list_ImageList->SetCell(row, 2, f.path());
    }
    w->sttx_Info->setVisible(false);
    return w;
}

}   // namespace

// The bundle root is the build's QUILLOW_BUNDLE, and kxBndl points at that bundle before the
// records load. main calls this before any maker runs. --list only reads names, so it skips this.
void prepare()
{
    Bundle::main().setRoot(QStringLiteral(QUILLOW_BUNDLE));
    kxBndl = &Bundle::main();
    LoadSettingsRecords();
}

void release() { ReleaseSettingsRecords(); }

// Built on the first call and returned by reference afterwards. std::map keeps the names sorted,
// so --list and a run with no names both go in that order.
const std::map<QString, Maker> &windows()
{
    static const std::map<QString, Maker> table{
        {QStringLiteral("progsheet-progress"), [] { return progressSheet(); }},
        {QStringLiteral("progsheet-progress-line-break"),
         [] {
             auto *s = progressSheet();
             // The name carries both a U+2028 line separator and a plain newline.
             s->sttx_ProcName->setText(QStringLiteral("Holiday Photos\u20282008\nScanned Originals"));
             return s;
         }},
        {QStringLiteral("progsheet-errors"),
         [] {
             // These rows are added to the global list each time this maker runs, after anything
             // already in it.
             ErrorLists::append(QStringLiteral("Holiday Photos 2008"), QStringLiteral("The operation was cancelled."));
             ErrorLists::append(QStringLiteral("Old Backup.dmg"), QStringLiteral("35  image not recognized"));
             ErrorLists::append(QStringLiteral("Fotos d’été"),
                                QStringLiteral(
                                    "84  the name of \"/home/émile/Фото/2008 — лето/notes;v2 🎉.txt\" holds a "
                                    "character beyond Unicode's basic plane (such as an emoji), which UDF "
                                    "as written here cannot hold: choose a format without UDF"));
             auto *s = progressSheet();
             s->setPage(1);
             return s;
         }},
        {QStringLiteral("progsheet-noerror"),
         [] {
             // The list is cleared first, so this sheet shows no errors whatever makers ran before
             // it.
             ErrorLists::clear();
             auto *s = progressSheet();
             s->setPage(1);
             return s;
         }},
        {QStringLiteral("fileprogress"), [] { return wind_FileProgress(); }},
        {QStringLiteral("main-new"), [] { return mainWindow(0, 0, 4, false); }},
        {QStringLiteral("main-new-encryption"), [] { return mainWindow(0, 4, 4, true, 2); }},
        {QStringLiteral("main-convert"), [] { return mainWindow(1, 0, 9, false); }},
        {QStringLiteral("main-convert-hybrid"), [] { return mainWindow(1, 0, 18, false); }},
        {QStringLiteral("main-segment"), [] { return mainWindow(2, 0, 0, true); }},
        {QStringLiteral("prefs-new"), [] { return prefsWindow(0, 0, 0); }},
        {QStringLiteral("prefs-new-iso"), [] { return prefsWindow(0, 15, 0); }},
        {QStringLiteral("prefs-new-joliet"), [] { return prefsWindow(0, 16, 0); }},
        {QStringLiteral("prefs-convert"), [] { return prefsWindow(1, 0, 5); }},
        {QStringLiteral("prefs-convert-writable"), [] { return prefsWindow(1, 0, 9); }},
        {QStringLiteral("prefs-convert-iso"), [] { return prefsWindow(1, 0, 18); }},
        {QStringLiteral("prefs-segment"), [] { return prefsWindow(2, 0, 0); }},
        {QStringLiteral("prefs-encryption"), [] { return prefsWindow(3, 0, 0); }},
        {QStringLiteral("prefs-destination"), [] { return prefsWindow(4, 0, 0); }},
        {QStringLiteral("prefs-destination-long-path"),
         [] {
             return prefsWindow(4, 0, 0,
                                QStringLiteral(
                                    "Disk Images/Archived Projects 2008-2012/Customer Deliveries and Release "
                                    "Candidates/Final Masters for the Spring Catalogue"));
         }},
        {QStringLiteral("prefs-startup"), [] { return prefsWindow(5, 0, 0); }},
        {QStringLiteral("about"), [] { return AboutWindow(); }},
        {QStringLiteral("tool-resize"), [] { return resizeWindow(QStringLiteral("Holiday Photos 2008.dmg")); }},
        {QStringLiteral("tool-resize-long-name"),
         [] {
             return resizeWindow(
                 QStringLiteral("Holiday_Photos_2008_Scanned_Originals_Full_Resolution_Backup.sparseimage"));
         }},
        {QStringLiteral("tool-imageinfo-empty"), [] { return imageInfoWindow(false); }},
        {QStringLiteral("tool-imageinfo"), [] { return imageInfoWindow(true); }},
        {QStringLiteral("tool-checksum-empty"), [] { return checksumWindow({}); }},
        {QStringLiteral("tool-checksum"),
         [] {
             return checksumWindow({
                 {"Holiday Photos 2008.dmg", "5E1C27A0", "ChecksumInfoWindow:String.ValidChecksum"},
                 {"Old Backup.dmg", "0B9D44F2", "ChecksumInfoWindow:String.InvalidChecksum"},
                 {"Work.sparseimage", "-", "Checksum Type: none"},
                 {"Install Disc.iso", "-", "-"},
                 {"Photos (renamed zip).dmg", "-", "image not recognized"},
                 {"Just Dropped.dmg", "ChecksumInfoWindow:String.Waiting", ""},
             });
         }},
        {QStringLiteral("tool-checksum-long-name"), [] { return checksumWindow(longChecksumRows()); }},
        {QStringLiteral("tool-checksum-narrow"),
         [] {
             QWidget *w = checksumWindow(longChecksumRows());
             // minimumSize gives the narrowest the layout allows, so the long verdicts are shown
             // at their tightest.
             w->resize(w->minimumSize());
             return w;
         }},
        {QStringLiteral("tool-imageformat"), [] { return imageFormatWindow(true); }},
    };
    return table;
}

}   // namespace Screenshots
