/*
 * Tests the main window end to end: each control's class, parent and place, how the layout follows
 * the tab, the format and the encryption triangle, how popups and edits read and write the
 * settings records (here and in the preferences window), and how drops become batches. A
 * StartRecorder installed as the BatchStarter captures each batch (tab, items, view factory,
 * settings snapshot) into `started` instead of running it, so most tests only inspect that list.
 * init reloads the records before every test, so each test sets just the fields it depends on. The
 * drop tree built once in initTestCase is shared by every drop test and never changed by them.
 */
#include "AppClass.h"
#include "AppPrefs.h"
#include "AppResources.h"
#include "DMGModule.h"
#include "GlobalModule.h"
#include "InstalledFake.h"
#include "IsoRows.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "MainWindowControls.h"
#include "Menu.h"
#include "PluginBinding.h"
#include "PrefsFile.h"
#include "RecordingAlerts.h"
#include "StandInTool.h"
#include "TabRound.h"
#include "TestEnv.h"
#include "wind_FileProgress.h"
#include "wind_Main.h"
#include "wind_Prefs.h"
#include "wind_ProgSheet.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// The main window: its controls, its per-tab layout, the settings binding, the drop
// target and the batch it starts.
class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    // The private home for the whole case; the drop tree and the folders of the later drop tests
    // are made under it.
    std::unique_ptr<TestEnv> env;
    // Lives for the whole case and is reset after the recorder in cleanupTestCase.
    std::unique_ptr<AppClass> app;
    QString tree;   // dropped items live here

    // One batch as the recorder received it, kept whole so a test can check the items, the tab and
    // the settings, and call the factory later.
    struct Started
    {
        int tab = -1;
        QList<FolderItem> items;
        // Called by a test only when it wants the progress sheet the window makes for a batch;
        // calling it opens that sheet, which a test must close before the next batch can start.
        JobEngine::ViewFactory makeView;
        // The options as they stood when the drop was taken, compared against the records
        // afterwards to show the two can differ.
        SettingsSnapshot settings;
    };
    // In the order the window started the batches, so index 0 is the first drop's batch; init
    // empties it.
    QList<Started> started;

    // Records the batches the window starts instead of running them.
    struct StartRecorder : InstalledFake<BatchStarter>
    {
        // Set to `started` in initTestCase; startBatch dereferences it, so it must be set before
        // any drop is delivered.
        QList<Started> *into = nullptr;
        std::function<void()> onStart;   // what the batch does at once as it starts
        // Appends the batch before running onStart, so the items are recorded as they were handed
        // over even when onStart then renames the files they name.
        void startBatch(int tab, const QList<FolderItem> &items, JobEngine::ViewFactory f,
                        const SettingsSnapshot &settings) override
        {
            *into << Started{tab, items, std::move(f), settings};
            // Empty except in laterDropIsCollectedBeforeAnEarlierBatch, whose guard clears it
            // again so later tests record without side effects.
            if (onStart)
                onStart();
        }
    };
    // Made in initTestCase; droppedFolderBecomesAnImage takes it out with
    // install<BatchStarter>(nullptr) to run the real engine and puts it back with reinstall().
    std::unique_ptr<StartRecorder> recorder;

    // Looks up a key in the MainWindow strings, so expected texts follow the localization table
    // and are never spelled out here.
    static QString str(const char *key) { return GetStr(QLatin1String(key), QStringLiteral("MainWindow")); }

    // Releasing and loading again gives every test records as the store loads them, so values set
    // by one test never reach the next; everyBoundFieldRoundTrips also calls it mid-test to clear
    // the records before saving.
    void resetRecords()
    {
        ReleaseSettingsRecords();
        LoadSettingsRecords();
        // The method popup then follows the encryption box; the two tests that set it false rely
        // on this reset to restore it.
        gIsSys1050 = true;
    }

    // A shown window, laid out for its start tab.
    std::unique_ptr<wind_Main> openWindow()
    {
        // Each test gets its own window rather than the one the MainWindow() accessor keeps.
        auto w = std::make_unique<wind_Main>();
        // The unique_ptr owns the window, so a close must not delete it as well.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        // A null result tells the caller the window never showed; every caller checks it with
        // QVERIFY before use.
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    // Finds a control by object name; arrayed controls (icons, triangles, labels, radio buttons)
    // share a name and are told apart by their "index" property, while an index of -1 takes the
    // first found.
    QWidget *control(wind_Main *w, const QString &name, int index = -1)
    {
        const auto found = w->findChildren<QWidget *>(name);
        for (QWidget *c : found) {
            if (index < 0 || c->property("index").toInt() == index)
                return c;
        }
        return nullptr;
    }

    // Every fixture path is relative to the drop tree, and the drop tests compare results through
    // this same join.
    QString path(const QString &rel) const { return tree + QLatin1Char('/') + rel; }
    // A QVERIFY here returns only from this helper: a failed write marks the test failed but
    // initTestCase goes on making the other fixtures.
    void makeFile(const QString &rel) const { QVERIFY(TestEnv::writeFile(path(rel), "x")); }

private Q_SLOTS:
    // Builds the shared state once: the environment, the application object, fresh records, the
    // recorder, and the drop tree.
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        app = std::make_unique<AppClass>();
        resetRecords();
        recorder = std::make_unique<StartRecorder>();
        recorder->into = &started;

        // The drop fixtures.
        tree = env->makeDir(QStringLiteral("drops"));
        // Directories that look like images by name (x.sparsebundle, fake.dmg, dmgfolder.dmg, a
        // mixed-case bundle) and an empty folder, to show how each tab tells folders from images.
        QDir d(tree);
        for (const char *dir : {"folderA", "folderA/sub", "folderA/x.sparsebundle", "folderA/fake.dmg",
                                "Upper.SparseBundle", "dmgfolder.dmg", "other", "empty"})
            QVERIFY(d.mkpath(QLatin1String(dir)));
        // Files that test the suffix rules: a hidden image, an upper-case suffix, the near suffix
        // ".dm", a .DS_Store, a nested image, a file inside a bundle, and files with no image
        // suffix or none at all.
        for (const char *f : {"folderA/.hidden.dmg", "folderA/a.dmg", "folderA/b.DMG", "folderA/c.txt", "folderA/d.dm",
                              "folderA/.DS_Store", "folderA/sub/inner.dmg", "folderA/x.sparsebundle/token",
                              "Upper.SparseBundle/bands.dmg", "dmgfolder.dmg/inner2.iso", "other/target.dmg", "top.dmg",
                              "top.txt", "noext"})
            makeFile(QLatin1String(f));
        // A link to an image in another folder: the convert drop of folderA takes it as
        // other/target.dmg, the file it points at.
        QVERIFY(QFile::link(path(QStringLiteral("other/target.dmg")), path(QStringLiteral("folderA/e-link.dmg"))));
        // A link whose target was never made; it appears in no list of taken items.
        QVERIFY(QFile::link(path(QStringLiteral("other/gone.dmg")), path(QStringLiteral("folderA/f-dangling.dmg"))));
    }

    // Runs before each test: fresh records and no recorded batches.
    void init()
    {
        resetRecords();
        started.clear();
    }

    // The recorder goes before the application object it was installed into.
    void cleanupTestCase()
    {
        recorder.reset();
        app.reset();
    }

    // ---------------------------------------------------------------------------------
    // Layout

    void controlsAreAtTheirPlaces_data()
    {
        // Each row names one control, its expected class name, its parent's object name and its
        // rectangle in content-area coordinates.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        // The three tab pages' object names, used as the parents of the controls each page holds.
        const QString p0 = QStringLiteral("tab_SelectConverter.page0");
        const QString p1 = QStringLiteral("tab_SelectConverter.page1");
        const QString p2 = QStringLiteral("tab_SelectConverter.page2");
        // The parent name of controls placed on the window's content itself rather than on a page
        // or group.
        const QString win = QStringLiteral("content");
        // Arrayed controls get "(index)" after their name in the row tag, so tags stay unique,
        // e.g. "picc_Icon(1)".
        auto row = [](const char *name, int index, const char *kind, const QString &parent, QRect r) {
            QTest::newRow(index < 0 ? name : qPrintable(QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index)))
                << QString::fromLatin1(name) << index << QString::fromLatin1(kind) << parent << r;
        };
        // The title band spans the full 450-pixel width; the version label and preferences button
        // sit inside it.
        row("picc_TitleLogo", -1, "Canvas", win, {0, 0, 450, 90});
        row("bbtn_ShowPrefs", -1, "uxBevelButton", QStringLiteral("picc_TitleLogo"), {342, 28, 100, 30});
        row("sttx_AppVers", -1, "QLabel", QStringLiteral("picc_TitleLogo"), {201, 2, 242, 14});
        // The tab panel starts 10 pixels left of the content and is 470 wide, 20 more than the
        // window.
        row("tab_SelectConverter", -1, "TabPanel", win, {-10, 61, 470, 409});
        row("sttx_Information_Make", -1, "uxStaticText", p0, {60, 101, 367, 61});
        row("picc_Icon", 0, "Canvas", p0, {20, 101, 32, 32});
        row("sttx_Information_Conv", -1, "uxStaticText", p1, {60, 101, 367, 61});
        row("picc_Icon", 1, "Canvas", p1, {20, 101, 32, 32});
        row("sttx_Information_segm", -1, "uxStaticText", p2, {60, 101, 367, 61});
        row("picc_Icon", 2, "Canvas", p2, {20, 101, 32, 32});
        // Both formats are fixed (zlib) here, so the groups keep their layout heights.
        row("gbox_PrefsGroup_Conv", -1, "uxGroupBox", p1, {20, 173, 410, 77});
        row("sttx_Format_Conv", -1, "uxStaticText", QStringLiteral("gbox_PrefsGroup_Conv"), {26, 195, 126, 20});
        row("sttx_CompLevel_Conv", -1, "uxStaticText", QStringLiteral("gbox_PrefsGroup_Conv"), {26, 221, 126, 20});
        row("popm_Format_Conv", -1, "QComboBox", QStringLiteral("gbox_PrefsGroup_Conv"), {154, 196, 258, 18});
        row("popm_CompLevel_Conv", -1, "QComboBox", QStringLiteral("gbox_PrefsGroup_Conv"), {154, 222, 258, 18});
        // On the new-image tab the option group is 103 high with three popups (format, level, file
        // system); the other two groups are 77 with two rows.
        row("gbox_PrefsGroup_Make", -1, "uxGroupBox", p0, {20, 173, 410, 103});
        row("sttx_FileSystem_Make", -1, "uxStaticText", QStringLiteral("gbox_PrefsGroup_Make"), {26, 247, 126, 20});
        row("sttx_CompLevel_Make", -1, "uxStaticText", QStringLiteral("gbox_PrefsGroup_Make"), {26, 221, 126, 20});
        row("sttx_Format_Make", -1, "uxStaticText", QStringLiteral("gbox_PrefsGroup_Make"), {26, 195, 126, 20});
        row("popm_Format_Make", -1, "QComboBox", QStringLiteral("gbox_PrefsGroup_Make"), {154, 196, 258, 18});
        row("popm_CompLevel_Make", -1, "QComboBox", QStringLiteral("gbox_PrefsGroup_Make"), {154, 222, 258, 18});
        row("popm_FileSystem_Make", -1, "QComboBox", QStringLiteral("gbox_PrefsGroup_Make"), {154, 248, 258, 18});
        row("gbox_PrefsGroup_segm", -1, "uxGroupBox", p2, {20, 173, 410, 77});
        row("edit_SegmentSize_Segm", -1, "QLineEdit", QStringLiteral("gbox_PrefsGroup_segm"), {255, 195, 80, 20});
        row("edit_SegmentCnt_Segm", -1, "QLineEdit", QStringLiteral("gbox_PrefsGroup_segm"), {255, 221, 80, 20});
        row("sttx_SegMode_segm", -1, "uxStaticText", QStringLiteral("gbox_PrefsGroup_segm"), {345, 221, 63, 20});
        row("radi_SegMode_segm", 1, "uxRadioButton", QStringLiteral("gbox_PrefsGroup_segm"), {40, 221, 205, 20});
        row("radi_SegMode_segm", 0, "uxRadioButton", QStringLiteral("gbox_PrefsGroup_segm"), {40, 196, 205, 20});
        row("popm_SegmentSizeMode_Segm", -1, "QComboBox", QStringLiteral("gbox_PrefsGroup_segm"), {345, 196, 70, 20});
        // The new-image tab's triangle and label sit 25 lower than on the other tabs (283 against
        // 258), below its taller group.
        row("sttx_Encrypt", 1, "uxStaticText", p1, {41, 256, 153, 14});
        row("sttx_Encrypt", 2, "uxStaticText", p2, {41, 256, 153, 14});
        row("sttx_Encrypt", 0, "uxStaticText", p0, {41, 281, 153, 14});
        row("disc_Encrypt", 2, "DisclosureTriangle", p2, {27, 258, 10, 10});
        row("disc_Encrypt", 1, "DisclosureTriangle", p1, {27, 258, 10, 10});
        row("disc_Encrypt", 0, "DisclosureTriangle", p0, {27, 283, 10, 10});
        // The focus sink sits at x -80, wholly off the content's left edge;
        // windowOpensWithItsTextsAndTheFocusOffScreen checks that its right edge stays below 0.
        row("edit_dummy", -1, "QLineEdit", win, {-80, 173, 50, 20});
        // The image-size rows have joined their groups and are parked (fixed formats).
        row("chck_SetImageSize_Conv", -1, "uxCheckBox", QStringLiteral("gbox_PrefsGroup_Conv"), {64, 1000, 173, 20});
        row("edit_SetImageSize_Conv", -1, "QLineEdit", QStringLiteral("gbox_PrefsGroup_Conv"), {244, 1000, 80, 20});
        row("popm_ImageSizeMode_Conv", -1, "QComboBox", QStringLiteral("gbox_PrefsGroup_Conv"), {332, 1000, 80, 20});
        row("popm_ImageSizeMode_Make", -1, "QComboBox", QStringLiteral("gbox_PrefsGroup_Make"), {332, 1000, 80, 20});
        row("edit_SetImageSize_Make", -1, "QLineEdit", QStringLiteral("gbox_PrefsGroup_Make"), {244, 1000, 80, 20});
        row("chck_SetImageSize_Make", -1, "uxCheckBox", QStringLiteral("gbox_PrefsGroup_Make"), {64, 1000, 173, 20});
        // The encryption group is parked while the triangle is closed; the method row rides along.
        row("gbox_PrefsGroup_Encrypt", -1, "QGroupBox", win, {20, 2000, 410, 89});
        // The method row sits 59 below the group's top (2000 + 59), the same offset
        // layoutFollowsTabFormatAndTriangle checks on screen.
        row("sttx_CryptoMethod", -1, "uxStaticText", QStringLiteral("gbox_PrefsGroup_Encrypt"), {34, 2059, 118, 20});
        row("sttx_Pass", -1, "uxStaticText", QStringLiteral("gbox_PrefsGroup_Encrypt"), {35, 2000, 117, 20});
        row("chck_Encrypt", -1, "uxCheckBox", QStringLiteral("gbox_PrefsGroup_Encrypt"), {34, 2000, 226, 20});
        row("edit_Pass", -1, "QLineEdit", QStringLiteral("gbox_PrefsGroup_Encrypt"), {154, 2000, 258, 20});
        row("popm_CryptoMethod", -1, "QComboBox", QStringLiteral("gbox_PrefsGroup_Encrypt"), {154, 2059, 258, 20});
    }

    // Both formats are set to zlib first so the image-size rows are parked, as the expected
    // rectangles need.
    void controlsAreAtTheirPlaces()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        // Set before the window opens, since the window reads the records as it is built.
        kxMake->Format = kxConv->Format = FormatRow::Zlib;
        auto w = openWindow();
        QVERIFY(w);
        QWidget *c = control(w.get(), name, index);
        QVERIFY2(c, qPrintable(name));
        // Compares the runtime class name, so a control built as another widget type fails here
        // even when it sits in the right place.
        QCOMPARE(QString::fromLatin1(c->metaObject()->className()), kind);
        QCOMPARE(c->parentWidget()->objectName(), parent);
        // Measured through the real widget tree, now that the tab panel has laid out its pages.
        const QRect measured(c->mapTo(w->contentArea(), QPoint(0, 0)), c->size());
        QCOMPARE(measured, geometry);
        // The window's own geometry helper must report the same rectangle as the widget tree.
        QCOMPARE(w->windowGeometry(c), geometry);
    }

    // Checks the texts, the initial states and where the focus lands on a fresh window.
    void windowOpensWithItsTextsAndTheFocusOffScreen()
    {
        auto w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->contentHeight(), 326);   // format row 0 is writable
        QCOMPARE(w->width(), 450);
        QCOMPARE(w->windowTitle(), str("WindowTitle"));
        QCOMPARE(w->tab_SelectConverter->count(), 3);
        QCOMPARE(w->tab_SelectConverter->tabText(0), str("tab_SelectConverter.NewImage"));
        QCOMPARE(w->tab_SelectConverter->tabText(1), str("tab_SelectConverter.Convert"));
        QCOMPARE(w->tab_SelectConverter->tabText(2), str("tab_SelectConverter.Segment"));
        // The version label is its localized prefix followed by the version text written out here.
        QCOMPARE(w->sttx_AppVers->text(), str("sttx_AppVers") + QStringLiteral("5.2.0.6\uFF08Carbon Mach-O\uFF09"));
        QCOMPARE(w->gbox_PrefsGroup_Make->title(), str("gbox_PrefsGroup_Make"));
        QCOMPARE(w->chck_SetImageSize_Make->text(), str("chck_SetImageSize"));
        QCOMPARE(w->radi_SegMode_segm[1]->text(), str("radi_SegMode_segm_01"));
        QVERIFY(!AppLogo().isNull());
        // Equal cache keys show the band draws the very pixmap AppLogo() returns.
        QCOMPARE(w->picc_TitleLogo->backdrop().cacheKey(), AppLogo().cacheKey());
        QVERIFY(w->edit_SegmentSize_Segm->validator());
        QCOMPARE(w->edit_Pass->echoMode(), QLineEdit::Password);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!w->disc_Encrypt[i]->isOpen());
        QVERIFY(w->radi_SegMode_segm[0]->isChecked());

        // The window must be active for the focus widget to be read.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The first focus goes to the off-screen sink, so no visible control starts focused.
        QCOMPARE(QApplication::focusWidget(), w->edit_dummy);
        QVERIFY(w->windowGeometry(w->edit_dummy).right() < 0);
    }

    // The icon stands on the band's own blue: its rounded corners show no box behind it.
    void titleBandShowsTheIconWithoutABox()
    {
        // Each corner point of the icon is compared with the band's colour at (8, 40); the sum of
        // the three channel differences must stay under 24, e.g. 10 + 8 + 5 = 23 passes.
        auto w = openWindow();
        QVERIFY(w);
        const QImage band = w->picc_TitleLogo->grab().toImage();
        const QColor beside = band.pixelColor(8, 40);
        for (const QPoint &corner : {QPoint(12, 12), QPoint(67, 12), QPoint(12, 67), QPoint(67, 67)}) {
            const QColor c = band.pixelColor(corner);
            QVERIFY2(qAbs(c.red() - beside.red()) + qAbs(c.green() - beside.green()) + qAbs(c.blue() - beside.blue())
                         < 24,
                     qPrintable(c.name()));
        }
    }

    // Expects no accessor window at its start, so no earlier test may leave one behind. The
    // accessor creates the window on first use, returns that same one afterwards, and forgets it
    // once it is deleted.
    void accessorKeepsOneWindow()
    {
        QVERIFY(!MainWindowExists());
        wind_Main *w = MainWindow();
        QVERIFY(MainWindowExists());
        QCOMPARE(MainWindow(), w);
        delete w;
        QVERIFY(!MainWindowExists());
    }

    // Builds the expected rows of every popup from the format tables and the localized strings,
    // then compares them with what each popup holds.
    void popupsHoldTheirRows()
    {
        auto w = openWindow();
        QVERIFY(w);
        // A separator is read from its accessible description and written as "-", so expected and
        // actual lists compare row for row.
        auto rowsOf = [](QComboBox *p) {
            QStringList rows;
            for (int i = 0; i < p->count(); ++i) {
                const bool separator = p->itemData(i, Qt::AccessibleDescriptionRole).toString()
                                       == QLatin1String("separator");
                rows << (separator ? QStringLiteral("-") : p->itemText(i));
            }
            return rows;
        };
        // The disk-image rows by name; the separators are DMGModule's rule and the ISO rows
        // those of IsoRows.h.
        // clang-format off
        const QHash<int, const char *> imageKeys = {
            {FormatRow::ReadWrite, "popm_Format.ReadWrite"},     {FormatRow::ReadOnly, "popm_Format.ReadOnly"},
            {FormatRow::ADC, "popm_Format.ADC"},                 {FormatRow::Zlib, "popm_Format.zlib"},
            {FormatRow::Bzip2, "popm_Format.bzip2"},             {FormatRow::DVDCDMaster, "popm_Format.DVDCDMaster"},
            {FormatRow::Sparse, "popm_Format.Sparse"},           {FormatRow::SparseBundle, "popm_Format.SparseBundle"},
            {FormatRow::ReadOnlyOld, "popm_Format.ReadOnlyOld"}, {FormatRow::ADCOld, "popm_Format.ADCOld"},
            {FormatRow::NDIFOld, "popm_Format.NDIFOld"}};
        // clang-format on
        QStringList formats;
        // Walks every format row: ISO rows take their key from the ISO row table, separators
        // become "-", and the rest come from imageKeys; a row known to none of them fails with a
        // message that says where to add it.
        for (int row = 0; row < DMGModule::kFormatRowCount; ++row) {
            const IsoRow *iso = isoRow(row);
            QVERIFY2(!DMGModule::IsISORow(row) || iso,
                     qPrintable(QStringLiteral("ISO format row %1 has no line in kIsoRows (tests/common/IsoRows.h): "
                                               "add what the row makes there")
                                    .arg(row)));
            QVERIFY2(DMGModule::IsSeparatorRow(row) || DMGModule::IsISORow(row) || imageKeys.contains(row),
                     qPrintable(QStringLiteral("disk-image format row %1 has no key in imageKeys here").arg(row)));
            // The separator test comes first, so a separator row never reaches the ISO or image
            // lookups.
            formats << (DMGModule::IsSeparatorRow(row) ? QStringLiteral("-")
                        : iso ? str(qPrintable(QStringLiteral("popm_Format.") + QLatin1String(iso->name)))
                              : str(imageKeys.value(row)));
        }
        // Both format popups must hold the same rows in the same order.
        QCOMPARE(rowsOf(w->popm_Format_Make), formats);
        QCOMPARE(rowsOf(w->popm_Format_Conv), formats);
        const QStringList levels{str("popm_CompLevel.Faster"), str("popm_CompLevel.Normal"),
                                 str("popm_CompLevel.Better")};
        QCOMPARE(rowsOf(w->popm_CompLevel_Make), levels);
        QCOMPARE(rowsOf(w->popm_CompLevel_Conv), levels);
        QStringList fileSystems;
        for (const char *k : {"CaseSensitiveHFS+", "HFS+", "CaseSensitiveJournaledHFS+", "JournaledHFS+", "UFS",
                              "FAT32", "FAT16", "UDF", "HFS"})
            fileSystems << str(QByteArray("popm_FileSystem_Make.").append(k).constData());
        QCOMPARE(rowsOf(w->popm_FileSystem_Make), fileSystems);
        const QStringList units{str("popm_SizeMode.KB"), str("popm_SizeMode.MB"), str("popm_SizeMode.GB")};
        QCOMPARE(rowsOf(w->popm_SegmentSizeMode_Segm), units);
        QCOMPARE(rowsOf(w->popm_ImageSizeMode_Make), units);
        QCOMPARE(rowsOf(w->popm_ImageSizeMode_Conv), units);
        QCOMPARE(rowsOf(w->popm_CryptoMethod),
                 (QStringList{str("popm_CryptoMethod.128"), str("popm_CryptoMethod.256")}));

        // A separator cannot be chosen.
        const auto *model = qobject_cast<const QStandardItemModel *>(w->popm_Format_Make->model());
        // The separator check below needs a QStandardItemModel to read item flags; a popup with
        // another model fails here.
        QVERIFY(model);
        // Each row is enabled exactly when it is not a separator.
        for (int row = 0; row < DMGModule::kFormatRowCount; ++row)
            QVERIFY2(bool(model->item(row)->flags() & Qt::ItemIsEnabled) != DMGModule::IsSeparatorRow(row),
                     qPrintable(QStringLiteral("format row %1").arg(row)));
        // Every row key has a text of its own in the table.
        for (const QString &t : formats + levels + fileSystems + units + rowsOf(w->popm_CryptoMethod))
            QVERIFY2(!t.startsWith(QLatin1String("popm_")), qPrintable(t));
    }

    // ---------------------------------------------------------------------------------
    // Tab layout and enabling

    void layoutFollowsTabFormatAndTriangle_data()
    {
        // Each row picks a tab, the format chosen on it and whether its triangle is opened, then
        // gives the expected height, tops, group height and which popups are enabled.
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("format");   // of that tab's popup (ignored on tab 2)
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("groupTop");   // encryption group; check, password, method rows follow
        QTest::addColumn<int>("checkTop");
        QTest::addColumn<int>("passTop");
        QTest::addColumn<int>("triangleTop");     // -1: not moved on that tab
        QTest::addColumn<int>("rowTop");          // image-size row; 1000 parked and hidden, -1 none
        QTest::addColumn<int>("optionsHeight");   // the tab's option group, -1: not changed
        QTest::addColumn<bool>("levelOn");
        QTest::addColumn<bool>("fileSystemOn");

        // clang-format off
        QTest::newRow("new, zlib, closed") << 0 << 4 << false << 303 << 2000 << 2000 << 2000 << 283 << 1000 << 103 << true << true;
        // Opening the triangle adds 100 to the height on every tab (303 to 403, 326 to 426, 302 to
        // 402, 279 to 379). On the new-image tab a writable format (rows 0, 8, 9) shows the
        // image-size row at 276, grows the group from 103 to 132, adds 23 to the height and moves
        // the triangle from 283 to 310; the level is on only for zlib (row 4), and the file system
        // is off for the ISO rows.
        QTest::newRow("new, zlib, open") << 0 << 4 << true << 403 << 295 << 306 << 329 << 283 << 1000 << 103 << true << true;
        QTest::newRow("new, read/write, open") << 0 << 0 << true << 426 << 322 << 333 << 355 << 310 << 276 << 132 << false << true;
        QTest::newRow("new, sparse, closed") << 0 << 8 << false << 326 << 2000 << 2000 << 2000 << 310 << 276 << 132 << false << true;
        QTest::newRow("new, sparse bundle, open") << 0 << 9 << true << 426 << 322 << 333 << 355 << 310 << 276 << 132 << false << true;
        QTest::newRow("new, read-only, closed") << 0 << 1 << false << 303 << 2000 << 2000 << 2000 << 283 << 1000 << 103 << false << true;
        QTest::newRow("new, bzip2, closed") << 0 << 5 << false << 303 << 2000 << 2000 << 2000 << 283 << 1000 << 103 << false << true;
        QTest::newRow("new, ISO 9660, closed") << 0 << int(FormatRow::ISO9660) << false << 303 << 2000 << 2000 << 2000 << 283 << 1000 << 103 << false << false;
        QTest::newRow("new, Joliet+UDF, open") << 0 << int(FormatRow::JolietUDF) << true << 403 << 295 << 306 << 329 << 283 << 1000 << 103 << false << false;
        // On the convert tab a writable format shows the row at 248, grows the group from 77 to
        // 106 and moves the triangle from 258 to 285; the file-system popup is never checked
        // there.
        QTest::newRow("convert, sparse bundle, open") << 1 << 9 << true << 402 << 297 << 308 << 331 << 285 << 248 << 106 << false << false;
        QTest::newRow("convert, read/write, closed") << 1 << 0 << false << 302 << 2000 << 2000 << 2000 << 285 << 248 << 106 << false << false;
        QTest::newRow("convert, zlib, closed") << 1 << 4 << false << 279 << 2000 << 2000 << 2000 << 258 << 1000 << 77 << true << false;
        QTest::newRow("convert, bzip2, open") << 1 << 5 << true << 379 << 270 << 281 << 304 << 258 << 1000 << 77 << false << false;
        QTest::newRow("convert, hybrid, open") << 1 << int(FormatRow::Hybrid) << true << 379 << 270 << 281 << 304 << 258 << 1000 << 77 << false << false;
        // The segment tab has no format or image-size row, so -1 skips those checks and its
        // triangle stays at 258.
        QTest::newRow("segment, closed") << 2 << 0 << false << 279 << 2000 << 2000 << 2000 << -1 << -1 << -1 << false << false;
        QTest::newRow("segment, open") << 2 << 0 << true << 379 << 270 << 281 << 304 << -1 << -1 << -1 << false << false;
        // clang-format on
    }

    // Opens the window on SparseBundle for both records, selects the tab, chooses the format as a
    // user would, then checks every top and which popups are enabled.
    void layoutFollowsTabFormatAndTriangle()
    {
        QFETCH(int, tab);
        QFETCH(int, format);
        QFETCH(bool, open);
        QFETCH(int, height);
        QFETCH(int, groupTop);
        QFETCH(int, checkTop);
        QFETCH(int, passTop);
        QFETCH(int, triangleTop);
        QFETCH(int, rowTop);
        QFETCH(int, optionsHeight);
        QFETCH(bool, levelOn);
        QFETCH(bool, fileSystemOn);

        // The other tabs' formats are writable: they must not change this tab's layout.
        kxMake->Format = kxConv->Format = FormatRow::SparseBundle;
        auto w = openWindow();
        QVERIFY(w);
        // The tab is selected before the format is set, so the format handler lays out the tab
        // that shows.
        w->selectTab(tab);
        if (tab == 0)
            w->popm_Format_Make->setCurrentIndex(format);   // as the user's choice
        else if (tab == 1)
            w->popm_Format_Conv->setCurrentIndex(format);
        // A mouse click runs the triangle's handler; setOpen in code runs none (see
        // eachTabKeepsItsTriangle).
        if (open)
            QTest::mouseClick(w->disc_Encrypt[tab], Qt::LeftButton);
        QCOMPARE(w->disc_Encrypt[tab]->isOpen(), open);

        QCOMPARE(w->contentHeight(), height);
        auto top = [&](QWidget *c) { return w->windowGeometry(c).top(); };
        QCOMPARE(top(w->gbox_PrefsGroup_Encrypt), groupTop);
        // With the group open at 295, the check box sits 11 below it (306) and the password row 34
        // below it (329).
        QCOMPARE(top(w->chck_Encrypt), checkTop);
        QCOMPARE(top(w->sttx_Pass), passTop);
        QCOMPARE(top(w->edit_Pass), passTop);
        QCOMPARE(top(w->popm_CryptoMethod), groupTop + 59);
        QCOMPARE(top(w->sttx_CryptoMethod), groupTop + 59);
        if (triangleTop >= 0) {
            QCOMPARE(top(w->disc_Encrypt[tab]), triangleTop);
            // Each triangle's label sits 2 above it, e.g. 256 for a triangle at 258.
            QCOMPARE(top(w->sttx_Encrypt[tab]), triangleTop - 2);
        } else {
            // On the segment tab the third triangle keeps its place.
            QCOMPARE(top(w->disc_Encrypt[2]), 258);
            QCOMPARE(top(w->sttx_Encrypt[2]), 256);
        }
        if (rowTop >= 0) {
            // Only tabs 0 and 1 have an image-size row, and rowTop is -1 on tab 2, so the
            // conversion tab is the only other case here.
            QWidget *group = tab == 0 ? static_cast<QWidget *>(w->gbox_PrefsGroup_Make) : w->gbox_PrefsGroup_Conv;
            const QList<QWidget *> row = tab == 0
                                             ? QList<QWidget *>{w->chck_SetImageSize_Make, w->edit_SetImageSize_Make,
                                                                w->popm_ImageSizeMode_Make}
                                             : QList<QWidget *>{w->chck_SetImageSize_Conv, w->edit_SetImageSize_Conv,
                                                                w->popm_ImageSizeMode_Conv};
            for (QWidget *c : row) {
                QCOMPARE(top(c), rowTop);
                // The parked row at 1000 is hidden; a row that shows is visible.
                QCOMPARE(c->isVisible(), rowTop != 1000);
            }
            QCOMPARE(group->height(), optionsHeight);
        }
        // A tab never shows another tab's image-size row.
        if (tab != 0)
            QVERIFY(!w->chck_SetImageSize_Make->isVisible());
        if (tab != 1)
            QVERIFY(!w->chck_SetImageSize_Conv->isVisible());
        if (tab == 0) {
            QCOMPARE(w->popm_CompLevel_Make->isEnabled(), levelOn);
            QCOMPARE(w->sttx_CompLevel_Make->isEnabled(), levelOn);
            QCOMPARE(w->popm_FileSystem_Make->isEnabled(), fileSystemOn);
            QCOMPARE(w->sttx_FileSystem_Make->isEnabled(), fileSystemOn);
        } else if (tab == 1) {
            QCOMPARE(w->popm_CompLevel_Conv->isEnabled(), levelOn);
            QCOMPARE(w->sttx_CompLevel_Conv->isEnabled(), levelOn);
        }
        // The encryption group shows on screen exactly while it is open.
        QCOMPARE(w->gbox_PrefsGroup_Encrypt->geometry().bottom() < w->contentHeight(), open);
    }

    // Shows that each tab keeps its own triangle state: opening tab 0's triangle gives 403, tab 1
    // still shows closed at 302 with the group parked at 2000, and back on tab 0 it is 403 again
    // with the group at 295.
    void eachTabKeepsItsTriangle()
    {
        // A fixed format on the new-image tab and a writable one on the convert tab, so the two
        // tabs lay out differently.
        kxMake->Format = FormatRow::Zlib;
        kxConv->Format = FormatRow::ReadWrite;
        auto w = openWindow();
        QVERIFY(w);
        QTest::mouseClick(w->disc_Encrypt[0], Qt::LeftButton);
        QCOMPARE(w->contentHeight(), 403);
        w->selectTab(1);
        QCOMPARE(w->contentHeight(), 302);
        QCOMPARE(w->windowGeometry(w->gbox_PrefsGroup_Encrypt).top(), 2000);
        w->selectTab(0);
        QCOMPARE(w->contentHeight(), 403);
        QCOMPARE(w->windowGeometry(w->gbox_PrefsGroup_Encrypt).top(), 295);

        // A fixed format on the convert tab shrinks it by 23 and moves its triangle up.
        w->selectTab(1);
        QTest::mouseClick(w->disc_Encrypt[1], Qt::LeftButton);
        QCOMPARE(w->contentHeight(), 402);
        QCOMPARE(w->windowGeometry(w->disc_Encrypt[1]).top(), 285);
        w->popm_Format_Conv->setCurrentIndex(FormatRow::Bzip2);
        // Bzip2 is fixed: 402 - 23 = 379, the triangle moves from 285 to 258, and the image-size
        // row is parked.
        QCOMPARE(w->contentHeight(), 379);
        QCOMPARE(w->windowGeometry(w->disc_Encrypt[1]).top(), 258);
        QCOMPARE(w->windowGeometry(w->chck_SetImageSize_Conv).top(), 1000);
        QVERIFY(!w->chck_SetImageSize_Conv->isVisible());
        QCOMPARE(w->gbox_PrefsGroup_Conv->height(), 77);

        // The Tool menu lays the window out again, also for the tab that shows.
        w->disc_Encrypt[1]->setOpen(false);   // no handler runs for a change made in code
        // Still the open height, because closing the triangle in code ran no handler.
        QCOMPARE(w->contentHeight(), 379);
        MenuBarInstance()->item(QStringLiteral("ToolConvert"))->trigger();
        QCOMPARE(w->currentTab(), 1);
        // The menu item lays the shown tab out again, so the closed triangle now gives 279.
        QCOMPARE(w->contentHeight(), 279);
        MenuBarInstance()->item(QStringLiteral("ToolSegment"))->trigger();
        QCOMPARE(w->currentTab(), 2);
        MenuBarInstance()->item(QStringLiteral("ToolNewImagefromfolder"))->trigger();
        QCOMPARE(w->currentTab(), 0);
        // Tab 0's triangle is still open from the click at the start, hence 403.
        QCOMPARE(w->contentHeight(), 403);
    }

    // Tab walks the controls on screen from top to bottom and never leaves the window: a
    // parked control (the closed encryption group, the focus sink) takes no focus.
    void tabWalksTheVisibleControlsTopDown_data()
    {
        // Each row gives a tab, whether its triangle is opened, and the object names Tab must
        // reach, in order.
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("expected");
        const QStringList crypto{"chck_Encrypt", "edit_Pass", "popm_CryptoMethod"};
        // "qt_tabwidget_tabbar" is the tab bar's own object name; the new-image list has no level
        // popup because read/write turns the level off.
        const QStringList make{"qt_tabwidget_tabbar",    "popm_Format_Make",       "popm_FileSystem_Make",
                               "chck_SetImageSize_Make", "edit_SetImageSize_Make", "popm_ImageSizeMode_Make"};
        // The convert list has no image-size row because zlib parks it.
        const QStringList conv{"qt_tabwidget_tabbar", "popm_Format_Conv", "popm_CompLevel_Conv"};
        const QStringList segm{"qt_tabwidget_tabbar", "radi_SegMode_segm", "edit_SegmentSize_Segm",
                               "popm_SegmentSizeMode_Segm", "edit_SegmentCnt_Segm"};
        QTest::newRow("new image, closed") << 0 << false << make;
        QTest::newRow("new image, open") << 0 << true << make + crypto;
        QTest::newRow("convert, closed") << 1 << false << conv;
        QTest::newRow("convert, open") << 1 << true << conv + crypto;
        QTest::newRow("segment, closed") << 2 << false << segm;
        QTest::newRow("segment, open") << 2 << true << segm + crypto;
    }

    // Starts from the focus sink and collects, in order, the names of the controls tabRound
    // reaches, so the controls parked off screen must not appear.
    void tabWalksTheVisibleControlsTopDown()
    {
        QFETCH(int, tab);
        QFETCH(bool, open);
        QFETCH(QStringList, expected);
        kxMake->Format = FormatRow::ReadWrite;   // the image-size row shows, the level is off
        kxConv->Format = FormatRow::Zlib;        // the level is on, no image-size row
        // With Encrypt set, the password and method rows are enabled and can take focus once the
        // triangle is open.
        kxApp->Encrypt = true;                   // the password and method rows are on
        auto w = openWindow();
        QVERIFY(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->selectTab(tab);
        if (open)
            QTest::mouseClick(w->disc_Encrypt[tab], Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), w->edit_dummy);
        QStringList names;
        tabRound(w.get(), true, &names);
        QCOMPARE(names, expected);
    }

    // The password and method rows start disabled because Encrypt is false after the reset, and a
    // click on the box enables all four.
    void encryptionBoxEnablesItsRows()
    {
        auto w = openWindow();
        QVERIFY(w);
        const QList<QWidget *> rows{w->sttx_Pass, w->edit_Pass, w->sttx_CryptoMethod, w->popm_CryptoMethod};
        for (QWidget *c : rows)
            QVERIFY(!c->isEnabled());
        w->chck_Encrypt->click();
        for (QWidget *c : rows)
            QVERIFY(c->isEnabled());
        gIsSys1050 = false;   // the method popup follows the box on every system
        w->chck_Encrypt->click();
        w->chck_Encrypt->click();
        // Two clicks leave the box checked again; with gIsSys1050 false the method popup must
        // still follow it.
        QVERIFY(w->popm_CryptoMethod->isEnabled());
    }

    // ---------------------------------------------------------------------------------
    // Settings binding

    void levelsAndSegmentTextsRoundTrip_data()
    {
        // Each row gives the stored values, what the window shows for them and what saving stores
        // back.
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("levelRow");
        QTest::addColumn<int>("levelSaved");
        QTest::addColumn<QString>("segSize");
        QTest::addColumn<QString>("sizeShown");
        QTest::addColumn<QString>("segCount");
        QTest::addColumn<QString>("countShown");
        QTest::addColumn<int>("segMode");
        QTest::addColumn<int>("modeSaved");
        QTest::addColumn<int>("imageSize");

        // clang-format off
        QTest::newRow("fast") << 2 << 0 << 2 << QStringLiteral("650") << QStringLiteral("650") << QStringLiteral("4") << QStringLiteral("4") << 0 << 0 << 250;
        // Levels 2, 5 and 8 show as rows 0, 1 and 2; a stored 0 shows row 2 and saves as 8. An
        // empty or "0" size and an empty, "0" or "00" count show as "1", a segment mode other than
        // 1 shows the first radio button and saves as 0, and any image size (negative or the int
        // maximum) shows and saves unchanged.
        QTest::newRow("normal") << 5 << 1 << 5 << QStringLiteral("0.5") << QStringLiteral("0.5") << QStringLiteral("") << QStringLiteral("1") << 1 << 1 << -5;
        QTest::newRow("better") << 8 << 2 << 8 << QStringLiteral("") << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("1") << 7 << 0 << 0;
        QTest::newRow("first start") << 0 << 2 << 8 << QStringLiteral("0") << QStringLiteral("1") << QStringLiteral("00") << QStringLiteral("1") << -1 << 0 << 2147483647;
        // clang-format on
    }

    // Sets the records, opens the window, checks what it shows, then saves and checks that what
    // was shown is what is stored.
    void levelsAndSegmentTextsRoundTrip()
    {
        QFETCH(int, level);
        QFETCH(int, levelRow);
        QFETCH(int, levelSaved);
        QFETCH(QString, segSize);
        QFETCH(QString, sizeShown);
        QFETCH(QString, segCount);
        QFETCH(QString, countShown);
        QFETCH(int, segMode);
        QFETCH(int, modeSaved);
        QFETCH(int, imageSize);

        kxMake->CompLevel = level;
        kxConv->CompLevel = level;
        kxSegm->SegmentSize = segSize;
        kxSegm->SegmentCnt = segCount;
        kxSegm->SegmentMode = segMode;
        kxMake->ImageSize = imageSize;
        kxConv->ImageSize = imageSize;
        auto w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->popm_CompLevel_Make->currentIndex(), levelRow);
        QCOMPARE(w->popm_CompLevel_Conv->currentIndex(), levelRow);
        QCOMPARE(w->edit_SegmentSize_Segm->text(), sizeShown);
        QCOMPARE(w->edit_SegmentCnt_Segm->text(), countShown);
        QCOMPARE(w->radi_SegMode_segm[1]->isChecked(), segMode == 1);
        QCOMPARE(w->radi_SegMode_segm[0]->isChecked(), segMode != 1);
        QCOMPARE(w->edit_SetImageSize_Make->text(), QString::number(imageSize));

        w->SavePrefs();
        QCOMPARE(kxMake->CompLevel, levelSaved);
        QCOMPARE(kxConv->CompLevel, levelSaved);
        QCOMPARE(kxSegm->SegmentSize, sizeShown);
        QCOMPARE(kxSegm->SegmentCnt, countShown);
        QCOMPARE(kxSegm->SegmentMode, modeSaved);
        QCOMPARE(kxMake->ImageSize, imageSize);
        QCOMPARE(kxConv->ImageSize, imageSize);
    }

    // Gives every control the window binds a value other than its default, and also sets fields
    // the window never shows, to check both paths.
    void everyBoundFieldRoundTrips()
    {
        kxMake->Format = FormatRow::Hybrid;
        kxMake->FileSystem = 5;
        kxMake->SetImageSize = true;
        kxMake->SizeMode = 2;
        kxConv->Format = FormatRow::SparseBundle;
        kxConv->SetImageSize = true;
        kxConv->SizeMode = 1;
        kxSegm->SegmentSizeMode = 2;
        kxApp->Encrypt = true;
        kxApp->Pass = QStringLiteral(" pass word ");
        kxApp->CryptoMethod = 1;
        // Fields the window neither shows nor changes.
        kxMake->Partitions = 6;
        kxConv->CheckSize = true;
        kxSegm->MakeFolder = true;
        kxApp->ShowStartup = 2;
        kxApp->ExtDirMode = 3;
        // Copies taken before the window opens, to compare with what saving brings back.
        const MakeDMGData make = *kxMake;
        const ConvertDMGData conv = *kxConv;
        const SegmentImgData segm = *kxSegm;
        const ApplicationData before = *kxApp;

        auto w = openWindow();
        QVERIFY(w);
        // Hybrid is format row 18 of the popup, and the sparse bundle on the convert tab is row 9.
        QCOMPARE(w->popm_Format_Make->currentIndex(), 18);
        QCOMPARE(w->popm_FileSystem_Make->currentIndex(), 5);
        QVERIFY(w->chck_SetImageSize_Make->isChecked());
        QCOMPARE(w->popm_ImageSizeMode_Make->currentIndex(), 2);
        QCOMPARE(w->popm_Format_Conv->currentIndex(), 9);
        QVERIFY(w->chck_SetImageSize_Conv->isChecked());
        QCOMPARE(w->popm_ImageSizeMode_Conv->currentIndex(), 1);
        QCOMPARE(w->popm_SegmentSizeMode_Segm->currentIndex(), 2);
        QVERIFY(w->chck_Encrypt->isChecked());
        QCOMPARE(w->edit_Pass->text(), QStringLiteral(" pass word "));
        QCOMPARE(w->popm_CryptoMethod->currentIndex(), 1);
        // The handlers ran for the values read: hybrid disables level and file system,
        // the box enables the password row, and the segment tab (start tab 2) is laid out.
        QVERIFY(!w->popm_FileSystem_Make->isEnabled());
        QVERIFY(w->edit_Pass->isEnabled());
        // ShowStartup 2 opens the window on the segment tab, whose closed height is 279.
        QCOMPARE(w->currentTab(), 2);
        QCOMPARE(w->contentHeight(), 279);

        // Records cleared, then saved from the controls: the same values come back.
        resetRecords();
        // The records were reset just before, so each value stored here comes from a control.
        w->SavePrefs();
        QCOMPARE(kxMake->Format, make.Format);
        QCOMPARE(kxMake->FileSystem, make.FileSystem);
        QCOMPARE(kxMake->SetImageSize, true);
        QCOMPARE(kxMake->SizeMode, 2);
        QCOMPARE(kxConv->Format, conv.Format);
        QCOMPARE(kxConv->SetImageSize, true);
        QCOMPARE(kxConv->SizeMode, 1);
        QCOMPARE(kxSegm->SegmentSizeMode, segm.SegmentSizeMode);
        QCOMPARE(kxApp->Encrypt, true);
        QCOMPARE(kxApp->Pass, before.Pass);
        QCOMPARE(kxApp->CryptoMethod, 1);
        // ... and the fields it does not own stay as the store left them.
        QCOMPARE(kxMake->Partitions, 0);
        QCOMPARE(kxConv->CheckSize, false);
        QCOMPARE(kxSegm->MakeFolder, false);
        QCOMPARE(kxApp->ShowStartup, 0);
        QCOMPARE(kxApp->ExtDirMode, 0);

        // The records are written to the preferences file.
        QVERIFY(PrefsFile::currentFile().exists());
    }

    // Both windows show a stored value outside a popup's rows as one row, the same one
    // (the key's read default where that is a row, else the first), and save that row.
    void valuesOutsideTheRowsReadAsARow_data()
    {
        // Each row stores a value outside one popup's rows and gives the row both windows must
        // show and save.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("row");
        // Unit popups fall back to MB (row 1), the file-system and method popups to row 0, and the
        // format popups to row 2.
        QTest::newRow("segment unit 9 reads as MB") << "popm_SegmentSizeMode_Segm" << 9 << 1;
        QTest::newRow("new-image unit -1 reads as MB") << "popm_ImageSizeMode_Make" << -1 << 1;
        QTest::newRow("convert unit 3 reads as MB") << "popm_ImageSizeMode_Conv" << 3 << 1;
        QTest::newRow("file system 20 reads as the first") << "popm_FileSystem_Make" << 20 << 0;
        QTest::newRow("method 5 reads as the first") << "popm_CryptoMethod" << 5 << 0;
        QTest::newRow("format 30 reads as the read default") << "popm_Format_Conv" << 30 << 2;
        QTest::newRow("format -3 reads as the read default") << "popm_Format_Make" << -3 << 2;
        QTest::newRow("a row stays") << "popm_SegmentSizeMode_Segm" << 2 << 2;
    }

    // Maps the control to its record field, so one test body covers every popup.
    void valuesOutsideTheRowsReadAsARow()
    {
        QFETCH(QString, control);
        QFETCH(int, stored);
        QFETCH(int, row);
        const QHash<QString, int *> fields = {
            {"popm_SegmentSizeMode_Segm", &kxSegm->SegmentSizeMode},
            {"popm_ImageSizeMode_Make", &kxMake->SizeMode},
            {"popm_ImageSizeMode_Conv", &kxConv->SizeMode},
            {"popm_FileSystem_Make", &kxMake->FileSystem},
            {"popm_CryptoMethod", &kxApp->CryptoMethod},
            {"popm_Format_Conv", &kxConv->Format},
            {"popm_Format_Make", &kxMake->Format},
        };
        // A control name missing from the map gives null, and the QVERIFY stops the test there.
        int *field = fields.value(control);
        QVERIFY(field);
        *field = stored;
        auto w = openWindow();
        QVERIFY(w);
        auto *mainPopup = w->findChild<QComboBox *>(control);
        QVERIFY(mainPopup);
        QCOMPARE(mainPopup->currentIndex(), row);
        w->SavePrefs();
        // Saving writes the shown row, so the out-of-range value is replaced in the record.
        QCOMPARE(*field, row);

        *field = stored;
        // The preferences window reads the field, set out of range again, on its own and must
        // choose the same row.
        wind_Prefs *prefs = PrefsWindow();
        auto *prefsPopup = prefs->findChild<QComboBox *>(control);
        QVERIFY(prefsPopup);
        QCOMPARE(prefsPopup->currentIndex(), row);
        // Closing the preferences window stores its rows into the records.
        prefs->close();
        QCOMPARE(*field, row);
        // The main window's popup is not changed by what the preferences window stored.
        QCOMPARE(mainPopup->currentIndex(), row);
    }

    // One conversion of the image-size text in both windows.
    void bothWindowsStoreAnImageSizeAlike_data()
    {
        // Both windows read the leading integer of the text and saturate at the int range: "12.7
        // GB" gives 12, "1e3" gives 1, text with no number gives 0, and 400 nines give 2147483647
        // (negated, -2147483648).
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        const QString many(400, QLatin1Char('9'));
        QTest::newRow("plain") << "250" << 250;
        QTest::newRow("leading blank") << " 12" << 12;
        QTest::newRow("fraction and unit") << "12.7 GB" << 12;
        QTest::newRow("negative") << "-40" << -40;
        QTest::newRow("no number") << "big" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("exponent is not read") << "1e3" << 1;
        QTest::newRow("beyond 32 bits") << "99999999999" << 2147483647;
        QTest::newRow("400 digits") << many << 2147483647;
        QTest::newRow("400 digits, negative") << QStringLiteral("-") + many << int(-2147483647 - 1);
    }

    // The same text is typed in both windows and must store the same number.
    void bothWindowsStoreAnImageSizeAlike()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        auto w = openWindow();
        QVERIFY(w);
        w->edit_SetImageSize_Make->setText(typed);
        w->SavePrefs();
        QCOMPARE(kxMake->ImageSize, stored);

        // 77 stands apart from every expected value, so the check after the close shows the
        // preferences window wrote the field itself.
        kxMake->ImageSize = 77;
        wind_Prefs *prefs = PrefsWindow();
        prefs->edit_SetImageSize_Make->setText(typed);
        prefs->close();
        QCOMPARE(kxMake->ImageSize, stored);
    }

    // Each row types text into one edit, saves, and gives what the record then holds.
    void userEditsReachTheRecords_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");

        // clang-format off
        QTest::newRow("count emptied") << QStringLiteral("count") << QStringLiteral("") << QStringLiteral("10");
        // An emptied count or a count of "0" is stored as "10"; an emptied segment size is stored
        // as "1".
        QTest::newRow("count zero") << QStringLiteral("count") << QStringLiteral("0") << QStringLiteral("10");
        QTest::newRow("count") << QStringLiteral("count") << QStringLiteral("12") << QStringLiteral("12");
        QTest::newRow("size emptied") << QStringLiteral("size") << QStringLiteral("") << QStringLiteral("1");
        QTest::newRow("size") << QStringLiteral("size") << QStringLiteral("700") << QStringLiteral("700");
        QTest::newRow("image size") << QStringLiteral("image") << QStringLiteral("250") << QStringLiteral("250");
        QTest::newRow("image size, no number") << QStringLiteral("image") << QStringLiteral("abc") << QStringLiteral("0");
        QTest::newRow("image size, empty") << QStringLiteral("image") << QStringLiteral("") << QStringLiteral("0");
        QTest::newRow("image size, fraction") << QStringLiteral("image") << QStringLiteral("12.9") << QStringLiteral("12");
        QTest::newRow("image size, negative") << QStringLiteral("image") << QStringLiteral("-40") << QStringLiteral("-40");
        QTest::newRow("image size, too large") << QStringLiteral("image") << QStringLiteral("99999999999") << QStringLiteral("2147483647");
        // clang-format on
    }

    void userEditsReachTheRecords()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        auto w = openWindow();
        QVERIFY(w);
        // "count" and "size" choose the segment edits; anything else chooses the convert tab's
        // image-size edit.
        QLineEdit *edit = field == QLatin1String("count")  ? w->edit_SegmentCnt_Segm
                          : field == QLatin1String("size") ? w->edit_SegmentSize_Segm
                                                           : w->edit_SetImageSize_Conv;
        edit->setText(typed);
        w->SavePrefs();
        // Segment fields are stored as text, the image size as an int turned back into text to
        // compare.
        if (field == QLatin1String("count"))
            QCOMPARE(kxSegm->SegmentCnt, stored);
        else if (field == QLatin1String("size"))
            QCOMPARE(kxSegm->SegmentSize, stored);
        else
            QCOMPARE(QString::number(kxConv->ImageSize), stored);
        QCOMPARE(edit->text(), typed);   // saving changes no control
    }

    // The count edit keeps digits only, up to ten: from "4a-2.5 12345678901" it keeps 4, 2, 5 and
    // then 1234567 until ten digits are reached, giving "4251234567".
    void segmentFieldsTakeDigitsOnly()
    {
        auto w = openWindow();
        QVERIFY(w);
        w->edit_SegmentCnt_Segm->clear();
        w->edit_SegmentCnt_Segm->setFocus();
        QTest::keyClicks(w->edit_SegmentCnt_Segm, QStringLiteral("4a-2.5 12345678901"));
        QCOMPARE(w->edit_SegmentCnt_Segm->text(), QStringLiteral("4251234567"));
    }

    // With gIsSys1050 false the window sets the record's method to 0 as it opens, and a later
    // choice of row 1 is still saved as 0.
    void methodBeforeLeopardIsAlwaysTheFirst()
    {
        gIsSys1050 = false;
        kxApp->CryptoMethod = 1;
        auto w = openWindow();
        QVERIFY(w);
        // Opening the window alone writes the record, before any save.
        QCOMPARE(kxApp->CryptoMethod, 0);   // the record itself is changed
        QCOMPARE(w->popm_CryptoMethod->currentIndex(), 0);
        w->popm_CryptoMethod->setCurrentIndex(1);
        w->SavePrefs();
        QCOMPARE(kxApp->CryptoMethod, 0);
    }

    // A damaged or hand-edited file: the method reads as the first row, never as none.
    void methodOutsideTheRowsReadsAsTheFirst()
    {
        // Encrypt is set so the method row is enabled; it must stay set after the out-of-range
        // method is saved as 0.
        kxApp->Encrypt = true;
        kxApp->CryptoMethod = 5;
        auto w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->popm_CryptoMethod->currentIndex(), 0);
        QCOMPARE(w->popm_CryptoMethod->currentText(), str("popm_CryptoMethod.128"));
        w->SavePrefs();
        QCOMPARE(kxApp->CryptoMethod, 0);
        QVERIFY(kxApp->Encrypt);
    }

    // Out-of-range format, file-system and method values together must still give a laid-out
    // window and a save that stores a level.
    void rowsOutsideAPopupDoNotFail()
    {
        kxMake->Format = 40;
        kxConv->Format = -3;
        kxMake->FileSystem = 9;
        kxApp->CryptoMethod = 5;
        auto w = openWindow();
        QVERIFY(w);
        // With the default start tab 0, the formats out of range read as a fixed row, hence the
        // fixed-format height 303.
        QCOMPARE(w->contentHeight(), 303);
        w->SavePrefs();
        // Level 8 is also what a stored level of 0 saves as in levelsAndSegmentTextsRoundTrip.
        QCOMPARE(kxMake->CompLevel, 8);
    }

    // ---------------------------------------------------------------------------------
    // Open, menus, close

    void startTabAndUpdateTimerComeFromTheSettings_data()
    {
        // Each row gives the stored start tab and update check, then the tab and height the window
        // opens with.
        QTest::addColumn<int>("startTab");
        QTest::addColumn<bool>("versCheck");
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("height");
        QTest::newRow("new image") << 0 << false << 0 << 326;
        QTest::newRow("convert, with check") << 1 << true << 1 << 302;
        QTest::newRow("segment") << 2 << false << 2 << 279;
        // A start tab outside 0 to 2 opens on tab 0; heights 326, 302 and 279 follow from the
        // default writable format row 0.
        QTest::newRow("out of range") << 7 << true << 0 << 326;
    }

    void startTabAndUpdateTimerComeFromTheSettings()
    {
        QFETCH(int, startTab);
        QFETCH(bool, versCheck);
        QFETCH(int, tab);
        QFETCH(int, height);
        kxApp->ShowStartup = startTab;
        kxApp->UseVersCheck = versCheck;
        auto w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->currentTab(), tab);
        QCOMPARE(w->contentHeight(), height);
        // The update timer runs only when the check is on, and in every case fires once after 5000
        // ms.
        QCOMPARE(w->time_CheckUpdater->isActive(), versCheck);
        QVERIFY(w->time_CheckUpdater->isSingleShot());
        QCOMPARE(w->time_CheckUpdater->interval(), 5000);
    }

    // A changed popup reaches the records only when something saves: both the preferences menu
    // item and the title band's button save before the preferences window opens.
    void preferencesItemSavesTheWindowsOptions()
    {
        auto w = openWindow();
        QVERIFY(w);
        w->popm_Format_Conv->setCurrentIndex(FormatRow::Zlib);
        // Choosing a row in the popup has not written the record yet.
        QCOMPARE(kxConv->Format, 0);
        MenuBarInstance()->item(QStringLiteral("MenuShowPrefs"))->trigger();
        QCOMPARE(kxConv->Format, int(FormatRow::Zlib));
        w->edit_SegmentSize_Segm->setText(QStringLiteral("77"));
        w->bbtn_ShowPrefs->click();
        QCOMPARE(kxSegm->SegmentSize, QStringLiteral("77"));
        // The preferences window opens; closing it makes the main window reload.
        QVERIFY(PrefsWindowExists());
        // Closing the preferences window makes the main window reload its controls from the
        // records.
        PrefsWindow()->close();
        QCOMPARE(w->_MenuShowPrefs_Action(), false);
        QCOMPARE(w->_ToolConvert_Action(), false);
    }

    // The preferences file is removed first, so its existence afterwards shows the close wrote it.
    void closingSavesTheOptions()
    {
        QFile::remove(PrefsFile::currentFile().path());
        // Made with plain new, not through openWindow, so the window keeps its own close behaviour
        // and the QPointer can watch it being destroyed.
        auto *w = new wind_Main;
        QPointer<wind_Main> alive(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->popm_Format_Make->setCurrentIndex(FormatRow::UDF);
        QVERIFY(w->close());
        // The choice made before closing is stored.
        QCOMPARE(kxMake->Format, int(FormatRow::UDF));
        QVERIFY(PrefsFile::currentFile().exists());
        QTRY_VERIFY(alive.isNull());   // a closed main window is destroyed
    }

    // ---------------------------------------------------------------------------------
    // Drops

    void dropsTakeWhatSuitsTheTab_data()
    {
        // Each row drops paths from the drop tree onto one tab and gives, relative to the tree,
        // what the batch must receive.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("taken");

        // clang-format off
        QTest::newRow("new: folders only") << 0
            << QStringList{"folderA", "top.dmg", "Upper.SparseBundle", "missing", "dmgfolder.dmg"}
            << QStringList{"folderA", "Upper.SparseBundle", "dmgfolder.dmg"};
        QTest::newRow("new: files only") << 0 << QStringList{"top.dmg", "top.txt"} << QStringList{};
        // Convert takes one level of a folder: the hidden image, the upper-case suffix, ".dm", the
        // link as its target, and the sparse bundle; c.txt, .DS_Store, the dangling link, fake.dmg
        // and sub are all left out.
        QTest::newRow("convert: one level of a folder") << 1 << QStringList{"folderA"}
            << QStringList{"folderA/.hidden.dmg", "folderA/a.dmg", "folderA/b.DMG", "folderA/d.dm",
                           "other/target.dmg", "folderA/x.sparsebundle"};
        // An image dropped beside its own folder appears twice, in drop order, and the empty
        // folder adds nothing.
        QTest::newRow("convert: image and its folder") << 1 << QStringList{"folderA/a.dmg", "empty", "folderA"}
            << QStringList{"folderA/a.dmg", "folderA/.hidden.dmg", "folderA/a.dmg", "folderA/b.DMG", "folderA/d.dm",
                           "other/target.dmg", "folderA/x.sparsebundle"};
        QTest::newRow("convert: a folder named .dmg is a folder") << 1 << QStringList{"dmgfolder.dmg"}
            << QStringList{"dmgfolder.dmg/inner2.iso"};
        QTest::newRow("convert: files by suffix") << 1 << QStringList{"top.txt", "top.dmg", "noext", "missing.dmg"}
            << QStringList{"top.dmg"};
        QTest::newRow("segment: a sparse bundle is taken whole") << 2 << QStringList{"Upper.SparseBundle"}
            << QStringList{"Upper.SparseBundle"};
        // The segment tab looks inside a plain folder for its images and skips the file and the
        // empty folder.
        QTest::newRow("segment: a plain folder gives its images") << 2 << QStringList{"top.txt", "empty", "folderA/sub"}
            << QStringList{"folderA/sub/inner.dmg"};
        QTest::newRow("segment: nothing at all") << 2 << QStringList{"top.txt", "empty"} << QStringList{};
        // clang-format on
    }

    // Drops on one tab, then changes the format and the tab while the items are collected, to show
    // the batch takes the options shown at the drop.
    void dropsTakeWhatSuitsTheTab()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, taken);
        // Removing the file lets the test see whether the drop saved at all.
        QFile::remove(PrefsFile::currentFile().path());
        auto w = openWindow();
        QVERIFY(w);
        w->selectTab(tab);
        // Bzip2 is what the batch must carry; UDF, chosen during collection, is what the records
        // must end up holding.
        w->popm_Format_Make->setCurrentIndex(FormatRow::Bzip2);
        QList<FolderItem> items;
        for (const QString &d : dropped)
            items << FolderItem(path(d));
        w->Event_DropObject(items);
        // Collected on a thread of its own while the collecting window shows; the tab and
        // the options shown meanwhile do not matter to the drop.
        QVERIFY(wind_FileProgress::current());
        w->popm_Format_Make->setCurrentIndex(FormatRow::UDF);
        w->selectTab((tab + 1) % 3);
        QTRY_VERIFY_WITH_TIMEOUT(!wind_FileProgress::current(),
                                 TestEnv::kWaitMsec);   // the collecting window is gone again
        // A drop with nothing to take starts no batch, stores nothing, writes no preferences file
        // and makes no progress sheet.
        if (taken.isEmpty()) {
            QVERIFY(started.isEmpty());
            QCOMPARE(kxMake->Format, 0);   // no save either
            QVERIFY(!PrefsFile::currentFile().exists());
            QVERIFY(!w->ProgWind);
            return;
        }
        QCOMPARE(started.size(), 1);
        // The batch runs on the tab of the drop, even though another tab shows by now.
        QCOMPARE(started[0].tab, tab);
        QStringList got;
        for (const FolderItem &i : started[0].items)
            got << QDir(tree).relativeFilePath(i.path());
        QCOMPARE(got, taken);
        // The batch carries the options shown at the drop; what the window shows once the
        // items are collected is stored, so a later choice is never undone.
        QCOMPARE(started[0].settings.make.Format, int(FormatRow::Bzip2));
        QCOMPARE(kxMake->Format, int(FormatRow::UDF));
        QVERIFY(PrefsFile::currentFile().exists());

        // The batch's view is a new progress sheet on its progress page, owned by the window.
        std::shared_ptr<BatchView> view = started[0].makeView();
        // Calling the factory makes the progress sheet, which the window then holds as ProgWind on
        // its first page.
        QVERIFY(view);
        QVERIFY(w->ProgWind);
        QVERIFY(w->ProgWind->isVisible());
        QCOMPARE(w->ProgWind->page(), 0);
        // Closed so no sheet is left for the next test.
        w->ProgWind->close();
    }

    // A drop made while the preferences window is open takes what both windows show: a
    // field changed in the preferences window as it shows there, every other one as the main
    // window shows it. Nothing of the preferences window is stored before it closes.
    void dropTakesWhatAnOpenPreferencesWindowShows()
    {
        // A window that reads these records: one left open by an earlier test read others.
        if (PrefsWindowExists())
            PrefsWindow()->close();
        // DelItem starts true in the records; the click in the preferences window turns it false
        // there.
        kxApp->DelItem = true;
        kxApp->ExtDirMode = 0;
        auto w = openWindow();
        QVERIFY(w);
        w->selectTab(1);
        // Opens the preferences window while the main window is on the convert tab.
        ShowPreferencesWindow(4);
        wind_Prefs *prefs = PrefsWindow();
        // Closes the preferences window even when a check fails, so it does not carry these
        // records into the next test.
        auto closePrefs = qScopeGuard([] {
            if (PrefsWindowExists())
                PrefsWindow()->close();
        });
        prefs->chck_DelItem->click();
        prefs->radi_ExtDirMode[2]->click();
        prefs->popm_Format_Conv->setCurrentIndex(FormatRow::Zlib);
        // Shown by the main window alone after the preferences window read the records.
        w->popm_Format_Make->setCurrentIndex(FormatRow::Bzip2);
        // The drop comes while the preferences window is still open, with changes both there and
        // in the main window.
        w->Event_DropObject({FolderItem(path(QStringLiteral("top.dmg")))});
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, TestEnv::kWaitMsec);
        const SettingsSnapshot &s = started[0].settings;
        QCOMPARE(s.app.DelItem, false);
        QCOMPARE(s.app.ExtDirMode, 2);
        QCOMPARE(s.conv.Format, int(FormatRow::Zlib));
        QCOMPARE(s.make.Format, int(FormatRow::Bzip2));
        // The records still hold the value from before the preferences window changed it.
        QCOMPARE(kxApp->DelItem, true);

        // Closed, it stores its own fields over what the main window stored.
        prefs->close();
        // Closing the preferences window stores its fields; the main window's make format, stored
        // at the drop, stays.
        QCOMPARE(kxApp->DelItem, false);
        QCOMPARE(kxApp->ExtDirMode, 2);
        QCOMPARE(kxConv->Format, int(FormatRow::Zlib));
        QCOMPARE(kxMake->Format, int(FormatRow::Bzip2));
    }

    // Delivers real drag and drop events: only local file URLs reach the batch, and a plain-text
    // drag is refused.
    void dropEventsCarryLocalFiles()
    {
        auto w = openWindow();
        QVERIFY(w);
        QMimeData data;
        // The web URL is dropped beside the local folder and must not appear among the items.
        data.setUrls(
            {QUrl::fromLocalFile(path(QStringLiteral("folderA"))), QUrl(QStringLiteral("https://example.com/x.dmg"))});
        QDragEnterEvent enter(QPoint(100, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &drop);
        // The handler runs once the delivery has returned.
        QVERIFY(started.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, TestEnv::kWaitMsec);
        QCOMPARE(started[0].items, QList<FolderItem>{FolderItem(path(QStringLiteral("folderA")))});

        QMimeData text;
        text.setText(QStringLiteral("hello"));
        QDragEnterEvent refused(QPoint(100, 150), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // Made unaccepted first, so the check reads the window's own answer to the drag.
        refused.setAccepted(false);
        QCoreApplication::sendEvent(w.get(), &refused);
        QVERIFY(!refused.isAccepted());
    }

    // A drop made while an earlier one is collected takes what it held when it came: every
    // waiting drop is collected before the earlier drop's batch starts, which may rename
    // what the later drop holds (a conversion in place keeps its source under an ".old"
    // name until the tool has written the output).
    void laterDropIsCollectedBeforeAnEarlierBatch()
    {
        // A folder of 50000 files with non-ASCII names takes a while to list, so the second drop's
        // collection is still running when the first batch starts.
        const QString folder = env->makeDir(QStringLiteral("queued/Много фото"));
        for (int i = 0; i < 50000; ++i) {
            // The files are made with open and close directly and hold nothing.
            const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/été %1.txt").arg(i)).constData(),
                                  O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const QString image = env->makeDir(QStringLiteral("queued/images")) + QStringLiteral("/Disk.dmg");
        QVERIFY(TestEnv::writeFile(image, "image"));
        // As the first batch starts, the image is renamed to ".old", so a drop collected after
        // that could no longer find it.
        recorder->onStart = [image] { QFile::rename(image, image + QStringLiteral(".old")); };
        // Clears the hook even when a check fails, so later batches rename nothing.
        auto restore = qScopeGuard([this] { recorder->onStart = nullptr; });
        auto w = openWindow();
        QVERIFY(w);
        w->selectTab(1);
        // Both drops come before the first is collected; the later one's folder takes a
        // while to list, long after the first batch has started on a window that does not
        // wait for it.
        w->Event_DropObject({FolderItem(folder), FolderItem(image)});
        // The same items dropped again before the first drop is collected.
        w->Event_DropObject({FolderItem(folder), FolderItem(image)});
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty(), 60000);
        // On the convert tab the text files give nothing, so only the image is taken.
        QCOMPARE(started[0].items, QList<FolderItem>{FolderItem(image)});
        // The later batch follows once the first one's sheet has closed.
        QTRY_VERIFY_WITH_TIMEOUT(!wind_FileProgress::current(), 60000);
        // The first batch's sheet is made and closed; only then may the second batch start.
        const std::shared_ptr<BatchView> view = started[0].makeView();
        QVERIFY(w->ProgWind);
        w->ProgWind->close();
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 60000);
        // The second batch still holds the image by its old name, which shows it was collected
        // before the first batch renamed it.
        QCOMPARE(started[1].items, QList<FolderItem>{FolderItem(image)});
    }

    // The main window stores its options once a drop is collected, and the secret store may
    // take its time to answer (a keyring waiting to be unlocked): a drop delivered during
    // that wait runs after the drop whose options are being stored.
    void batchesRunInTheOrderOfTheirDrops()
    {
        // Two images with non-ASCII names in a folder whose name holds a typographic apostrophe.
        const QString dir = env->makeDir(QStringLiteral("order/Séance d’été"));
        const QString a = dir + QStringLiteral("/A première.dmg");
        const QString b = dir + QStringLiteral("/B 写真.dmg");
        QVERIFY(TestEnv::writeFile(a, "image A") && TestEnv::writeFile(b, "image B"));
        auto w = openWindow();
        QVERIFY(w);
        w->selectTab(1);
        // The store's wait: the next drop arrives in it, and it ends once a batch has started
        // or long after the later drop could have been collected and started.
        struct SlowStore : InstalledFake<AppPrefs>
        {
            std::function<void()> duringWait;
            // Counts saves so only the first one waits; later saves return at once.
            int saves = 0;
            void SavePrefs() override
            {
                // The first save posts a second drop and spins the event loop until a batch starts
                // or 3 seconds pass, so the second drop arrives during the first drop's save.
                if (++saves == 1 && duringWait)
                    duringWait();
            }
        } store;
        store.duringWait = [&] {
            // Posted with a zero timer so the drop is delivered from the event loop that qWaitFor
            // runs.
            QTimer::singleShot(0, w.get(), [&] { w->Event_DropObject({FolderItem(b)}); });
            (void)QTest::qWaitFor([&] { return !started.isEmpty(); }, 3000);
        };
        w->Event_DropObject({FolderItem(a)});
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty(), 60000);
        // The drop that was saving when the second arrived starts first.
        QCOMPARE(started[0].items, QList<FolderItem>{FolderItem(a)});
        QTRY_VERIFY_WITH_TIMEOUT(!wind_FileProgress::current(), 60000);
        const std::shared_ptr<BatchView> view = started[0].makeView();
        QVERIFY(w->ProgWind);
        w->ProgWind->close();
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 60000);
        // The second drop's batch follows only after the first sheet has closed.
        QCOMPARE(started[1].items, QList<FolderItem>{FolderItem(b)});
    }

    // A folder dropped on the new-image tab becomes an image through the real engine and
    // the stand-in tool; a second drop while the first batch runs follows it.
    void droppedFolderBecomesAnImage()
    {
        // Records any alert so the test can require that none was raised.
        RecordingAlerts alerts;
        QString missing;
        // The real batch path needs the plugin entry points; a missing one is reported by name.
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
        const QString src = env->makeDir(QStringLiteral("e2e/Holiday Photos"));
        const QString src2 = env->makeDir(QStringLiteral("e2e/Second"));
        const QString dest = env->makeDir(QStringLiteral("e2e/out"));
        // 300000 bytes in the first folder and one byte in the second.
        QVERIFY(TestEnv::writeFile(src + QStringLiteral("/a.txt"), QByteArray(300000, 'a')));
        QVERIFY(TestEnv::writeFile(src2 + QStringLiteral("/b.txt"), "b"));
        // ExtDirMode 3 with ExtDir set sends the images to `dest`, where the checks below look for
        // them.
        kxApp->ExtDirMode = 3;
        kxApp->ExtDir = FolderItem(dest);
        kxMake->Format = FormatRow::ReadWrite;
        // Sets a scenario for the tool's create runs; the guard clears it again.
        StandInTool::setScenario("create=slow:100");
        // Takes the recorder out so the window's batches run through the real engine.
        install<BatchStarter>(nullptr);
        auto restore = qScopeGuard([this] {
            StandInTool::setScenario({});
            recorder->reinstall();
        });

        auto w = openWindow();
        QVERIFY(w);
        w->Event_DropObject({FolderItem(src)});
        // The first batch's sheet appears on its first page.
        QTRY_VERIFY_WITH_TIMEOUT(w->ProgWind, 30000);
        QPointer<wind_ProgSheet> first = w->ProgWind;
        QCOMPARE(first->page(), 0);
        // The sheet follows the job: the item's name, its step and the tool's percentage.
        QTRY_COMPARE_WITH_TIMEOUT(first->sttx_ProcName->text(), QStringLiteral("Holiday Photos"), 30000);
        // The progress bar takes the tool's percentage, so its maximum is 100 and its value grows
        // above 0.
        QTRY_VERIFY_WITH_TIMEOUT(first->prog_Proc->maximum() == 100 && first->prog_Proc->value() > 0, 30000);
        QVERIFY(first->sttx_ProcTarget->text().startsWith(
            GetStr(QStringLiteral("String.CreatingImage"), QStringLiteral("Global"))));

        // The second drop waits for the running batch: no sheet of its own yet.
        w->Event_DropObject({FolderItem(src2)});
        // The second drop makes no sheet while the first batch runs.
        QCOMPARE(w->ProgWind, first);
        // Page 1 is the sheet's end page, reached once the first image is written.
        QTRY_COMPARE_WITH_TIMEOUT(first->page(), 1, 60000);
        QVERIFY(QFileInfo(dest + QStringLiteral("/Holiday Photos.dmg")).isFile());
        QCOMPARE(first->sttx_ProcNum->text(), GetStr(QStringLiteral("String.Done"), QStringLiteral("Global")));
        QVERIFY(first->sttx_NoError->isVisible());

        // One sheet at a time: the second batch starts once the first sheet has closed.
        QVERIFY(JobEngine::instance().waitForIdle(60000));
        // Even with the engine idle, the first sheet stays and the second image is not made until
        // it closes.
        QCOMPARE(w->ProgWind, first);
        QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/Second.dmg")));
        // OK closes the first sheet, and the second batch then opens a sheet of its own.
        first->pbtn_OK->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->ProgWind && w->ProgWind != first, 30000);
        QPointer<wind_ProgSheet> second = w->ProgWind;
        QVERIFY(JobEngine::instance().waitForIdle(60000));
        QVERIFY(QFileInfo(dest + QStringLiteral("/Second.dmg")).isFile());
        QVERIFY(second);
        QTRY_COMPARE_WITH_TIMEOUT(second->page(), 1, TestEnv::kWaitMsec);
        // Neither batch raised an alert.
        QCOMPARE(alerts.count(), 0);
        second->close();
    }
};

// Creates the QApplication and runs the private slots in the order they are declared; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
