/*
 * Checks the application's start in this process and in child processes: a test points
 * Bundle::main() at a bundle root, either the built one or one made by makeBundle with chosen
 * string tables, then calls _Startup and usually App()->Event_Open. It then inspects what start-up
 * left behind: the alerts in RecordingAlerts, the quit statuses in RecordingQuits, the records
 * kxMake, kxConv, kxSegm and kxApp, the main window and the menu bar. The root must be set before
 * _Startup, because the tables are read from it. cleanup runs resetApp after every test so the
 * next one starts with no window, no records, no pending quit and no recorded alerts or quits. Two
 * tests need a process of their own: one forks so a SIGKILL hits only the child, and one runs the
 * real executable to send it SIGTERM.
 */
#include "AppClass.h"
#include "AppResources.h"
#include "Attention.h"
#include "Bundle.h"
#include "DesktopServices.h"
#include "FakeVersCheckHost.h"
#include "GlobalModule.h"
#include "GuiServices.h"
#include "JobFrame.h"
#include "KilledDeletion.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "Menu.h"
#include "PrefsFile.h"
#include "RecordingAlerts.h"
#include "RecordingQuits.h"
#include "SpecialFolder.h"
#include "StandInTool.h"
#include "TestEnv.h"
#include "VersCheck.h"
#include "wind_Main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Start-up, the menu bar and the application's pictures.
class TestStartup : public QObject
{
    Q_OBJECT
private:
    // Created once in initTestCase and shared by every test; its bundle() is the built bundle that
    // makeBundle links into and that most tests set as the root.
    std::unique_ptr<TestEnv> env;
    // Holds every alert the code asked for; resetApp calls taken() and drops the result, so each
    // test sees only the alerts it raised itself.
    std::unique_ptr<RecordingAlerts> alerts;
    // statuses lists each exit status a quit asked for, in order; resetApp clears it between
    // tests.
    std::unique_ptr<RecordingQuits> quits;

    // A bundle of our own: the built one's plug-ins and tool, with chosen tables.
    QString makeBundle(const QString &name, const QHash<QString, QByteArray> &tables)
    {
        // Each call needs a name of its own, which is why the popup test builds its name from a
        // hash of its row's table.
        const QString root = env->makeDir(name);
        // The table folder is made even when no table is given, so the pictures test has a
        // Resources folder to copy its icon into.
        QDir().mkpath(root + QStringLiteral("/Resources/English.lproj"));
        // The plug-ins and the tool are symbolic links to the built bundle's folders, so only the
        // tables differ from a real bundle.
        QFile::link(env->bundle() + QStringLiteral("/plugins"), root + QStringLiteral("/plugins"));
        QFile::link(env->bundle() + QStringLiteral("/bin"), root + QStringLiteral("/bin"));
        // Each key becomes "<key>.strings" holding its bytes as given; an empty hash leaves a
        // bundle with no tables at all. The writes are not checked.
        for (auto it = tables.begin(); it != tables.end(); ++it)
            TestEnv::writeFile(root + QStringLiteral("/Resources/English.lproj/") + it.key()
                                   + QStringLiteral(".strings"),
                               it.value());
        return root;
    }

    // The window goes first, then _Finalize, then the quit request, so the next _Startup in this
    // process finds no window, no records and no quit still pending.
    void resetApp()
    {
        if (MainWindowExists())
            delete MainWindow();
        _Finalize();
        // A test that ends in a quit, such as the missing-menu one, leaves quitRequested() true;
        // without this reset every later test would begin already quitting.
        resetQuitRequest();
        quits->statuses.clear();
        alerts->taken();
    }

private Q_SLOTS:
    // The recorders are made before any test starts the application and are kept for the whole
    // run.
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        alerts = std::make_unique<RecordingAlerts>();
        quits = std::make_unique<RecordingQuits>();
    }

    // QtTest calls this after each test function and after each data row, including a row that
    // failed part way.
    void cleanup() { resetApp(); }

    void missingMenuTableEndsBeforeAnyRecordExists()
    {
        // The Menu table holds Menu.Edit but not Menu.Quit, and there is no Global table at all.
        const QString root = makeBundle(QStringLiteral("noquit"),
                                        {{QStringLiteral("Menu"), "\"Menu.Edit\" = \"Edit\";"}});
        Bundle::main().setRoot(root);
        kxBndl = nullptr;
        // _Startup still returns true with this bundle; the single alert is counted only after
        // Event_Open has run.
        QVERIFY(_Startup());
        App()->Event_Open();
        const QList<AlertRequest> shown = alerts->taken();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, 9);
        QCOMPARE(shown[0].icon, 2);
        // The bundle has no "Global" table: the built-in English texts stand in.
        QCOMPARE(shown[0].message, unknownErrorFallbackTitle());
        QCOMPARE(shown[0].explanation, unknownErrorFallbackMessage());
        QCOMPARE(shown[0].okCaption, QStringLiteral("OK"));
        QVERIFY(shown[0].cancelCaption.isEmpty());
        // Exactly one quit was asked for, with status 1, and the quit state agrees with the
        // recorded status.
        QCOMPARE(quits->statuses, QList<int>{1});
        QVERIFY(quitRequested());
        QCOMPARE(requestedExitStatus(), 1);
        // None of the four records was made, and no main window was built.
        QVERIFY(!kxMake && !kxConv && !kxSegm && !kxApp);
        QVERIFY(!MainWindowExists());
        // Nothing was read or written: no preferences file appeared.
        QVERIFY(QDir(SpecialFolder::Preferences().path()).entryList({QStringLiteral("*.plist")}).isEmpty());
        // The Close event that follows such a quit leaves the preferences alone.
        App()->Event_Close();
        // Checked a second time after Event_Close, so that closing after this quit does not write
        // a preferences file either.
        QVERIFY(QDir(SpecialFolder::Preferences().path()).entryList({QStringLiteral("*.plist")}).isEmpty());
    }

    void unknownErrorTextsThatEqualTheKeyCountAsMissing()
    {
        // The title's text differs from its key only in case, yet it must count as missing, while
        // "Fine" for String.OK is used as written.
        const QString root = makeBundle(QStringLiteral("casekey"),
                                        {{QStringLiteral("Global"),
                                          "\"String.UnknownError.Title\" = \"string.unknownerror.title\";\n"
                                          "\"String.OK\" = \"Fine\";"}});
        Bundle::main().setRoot(root);
        // Binds the bundle's tables without a full _Startup; ExceptionError then raises the
        // unknown-error alert on its own.
        BindMainBundle();
        ExceptionError();
        const QList<AlertRequest> shown = alerts->taken();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].message, unknownErrorFallbackTitle());
        // The OK caption taken from the table shows that the table was read and that only the
        // entry equal to its key was rejected.
        QCOMPARE(shown[0].okCaption, QStringLiteral("Fine"));
    }

    void popupFontAndSizeFromGlobal_data()
    {
        QTest::addColumn<QByteArray>("global");
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("size");
        // clang-format off
        QTest::newRow("both keys") << QByteArray("\"PopupMenuFont\" = \"Sans\"; \"PopupMenuSize\" = \"12\";") << "Sans" << 12;
        // With neither key, the font expected is the key name itself and the size expected is 0.
        QTest::newRow("no keys") << QByteArray("\"x\" = \"y\";") << "PopupMenuFont" << 0;
        // A size that is not a number gives 0, the same as a missing size.
        QTest::newRow("size not a number") << QByteArray("\"PopupMenuSize\" = \"big\";") << "PopupMenuFont" << 0;
        // clang-format on
    }

    void popupFontAndSizeFromGlobal()
    {
        QFETCH(QByteArray, global);
        QFETCH(QString, font);
        QFETCH(int, size);
        // Rows differ only in their Global bytes, so qHash(global) gives each row its own folder.
        // The Menu table with Menu.Quit alone is enough for the start to pass, unlike the bundle
        // of the missing-menu test.
        const QString root = makeBundle(QStringLiteral("font") + QString::number(qHash(global)),
                                        {{QStringLiteral("Global"), global},
                                         {QStringLiteral("Menu"), "\"Menu.Quit\" = \"Quit\";"}});
        Bundle::main().setRoot(root);
        QVERIFY(_Startup());
        App()->Event_Open();
        // No alert at all, even though Global holds nothing but the popup keys.
        QCOMPARE(alerts->count(), 0);
        QCOMPARE(gPopupMenuFont, font);
        QCOMPARE(gPopupMenuSize, size);

        // Records exist, zero-valued, and the main window shows with its title from the table.
        QVERIFY(kxMake && kxConv && kxSegm && kxApp);
        QVERIFY(MainWindowExists());
        QVERIFY(MainWindow()->isVisible());
        QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("WindowTitle"));

        // A popup of the preferences and resize windows takes that font, its size in pixels
        // as every layout size; size 0 keeps the size its window gave.
        uxPopupMenu popup;
        // The popup starts at layoutFont(13). In the "both keys" row it must end with
        // layoutFont(12)'s pixel size and the family "Sans"; in the two other rows it keeps the 13
        // set here, which holds only if layoutFont(13) has a pixel size of 13.
        popup.setFont(layoutFont(13));
        popup.open();
        QCOMPARE(popup.font().family(), font);
        QCOMPARE(popup.font().pixelSize(), size > 0 ? layoutFont(size).pixelSize() : 13);
    }

    void unreadablePreferencesAreSetAsideAndReported()
    {
        Bundle::main().setRoot(env->bundle());
        // The path comes from PrefsFile while the built bundle is the root, which is the same file
        // that start-up reads.
        const QString file = PrefsFile::currentFile().path();
        // The preferences folder may not exist yet in a fresh test home, so it is made before the
        // file is written.
        QDir().mkpath(QFileInfo(file).path());
        // The plist breaks off in the middle of an integer element, so it cannot be parsed.
        QVERIFY(TestEnv::writeFile(file, "<plist><dict><key>kxMake.Format</key><integer>4"));
        QVERIFY(_Startup());
        App()->Event_Open();
        QVERIFY(MainWindowExists());
        // The 4 in the broken file is not applied: the record keeps its zero value.
        QCOMPARE(kxMake->Format, 0);
        // The alert may come after Event_Open returns, so the count is polled until
        // TestEnv::kWaitMsec runs out.
        QTRY_COMPARE_WITH_TIMEOUT(alerts->count(), 1, TestEnv::kWaitMsec);
        const AlertRequest a = alerts->taken().first();
        QCOMPARE(a.kind, 1);
        QCOMPARE(a.message, GetStr(QStringLiteral("String.PrefsUnreadable.Title"), QStringLiteral("Global")));
        // The old file is kept under the name the alert gives.
        const QString kept = file + QStringLiteral(".unreadable");
        QVERIFY(a.explanation.contains(kept));
        QCOMPARE(TestEnv::readFile(kept), QByteArray("<plist><dict><key>kxMake.Format</key><integer>4"));
    }

    // A deletion of a segmented image killed once its first piece had moved into the hidden
    // folder beside it: the next start gives every piece its name back, the image whole.
    void startGivesBackWhatAKilledDeletionHid()
    {
        Bundle::main().setRoot(env->bundle());
        const QString dir = env->makeDir(QStringLiteral("Voyage"));
        const QString photos = env->makeDir(QStringLiteral("Photos"));
        QVERIFY(TestEnv::writeFile(photos + QStringLiteral("/IMG_2041.jpg"), TestEnv::randomBytes(300 * 1024)));
        // Three pieces, and the listing includes hidden entries, so it is the full state to be
        // restored after the start.
        const QString trip = StandInTool::segmentedImage(photos, dir + QStringLiteral("/Trip.dmg"), 3);
        QVERIFY(!trip.isEmpty());
        const QStringList pieces = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(pieces.size(), 3);
        // The deletion runs in a forked child, so that the SIGKILL it arranges ends the child and
        // not the test process.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Arranges for the child to be killed at deletion step 2, which the parent then checks
            // as WTERMSIG == SIGKILL.
            killAtDeletionStep(2);
            disposeOfSource(FolderItem(trip), 2, false);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Only two pieces are still visible as plain files; the third sits in the hidden folder.
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 2);
        QVERIFY(_Startup());
        App()->Event_Open();
        QVERIFY(MainWindowExists());
        // After the start the full listing equals the one taken before the deletion, so every name
        // has come back and the hidden folder is gone too.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), pieces);
        QVERIFY(StandInTool::verifies(trip));
    }

    // The real application with a string table that is a FIFO: the table counts as missing
    // (the Menu table's absence is the unexpected error that quits with status 1), nothing
    // waits on the FIFO, and a SIGTERM as soon as the application takes it ends it.
    void signalEndsAStartWithAFifoTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("status");
        // A FIFO in place of the Menu table ends the start with status 1; in place of MainWindow
        // the SIGTERM ends it with 0.
        QTest::newRow("Menu") << "Menu" << 1;
        QTest::newRow("MainWindow") << "MainWindow" << 0;
    }

    void signalEndsAStartWithAFifoTable()
    {
        QFETCH(QString, table);
        QFETCH(int, status);
        // The application finds its bundle beside its executable, which must be a hard link
        // or a copy: a symbolic link leads it back to the built bundle.
        const QString root = env->makeDir(QStringLiteral("fifo") + table);
        const QString tables = root + QStringLiteral("/Resources/English.lproj");
        QVERIFY(QDir().mkpath(tables));
        const QString built = env->bundle() + QStringLiteral("/Quillow");
        const QString executable = root + QStringLiteral("/Quillow");
        // A hard link is tried first; if linking fails, for instance across file systems, a copy
        // is made instead.
        QVERIFY(::link(QFile::encodeName(built).constData(), QFile::encodeName(executable).constData()) == 0
                || QFile::copy(built, executable));
        // The plug-ins, the tool and the two pictures can be symbolic links; only the executable
        // and the tables must really sit under the new root.
        for (const QString &entry : {QStringLiteral("plugins"), QStringLiteral("bin"),
                                     QStringLiteral("Resources/AppIcon.tif"), QStringLiteral("Resources/AppLogo.tif")})
            QVERIFY(QFile::link(env->bundle() + QLatin1Char('/') + entry, root + QLatin1Char('/') + entry));
        const QDir shipped(env->bundle() + QStringLiteral("/Resources/English.lproj"));
        // The shipped tables are copied into a real folder, so one of them can be swapped for a
        // FIFO without touching the built bundle.
        for (const QString &name : shipped.entryList(QDir::Files))
            QVERIFY(QFile::copy(shipped.filePath(name), tables + QLatin1Char('/') + name));
        const QString fifo = tables + QLatin1Char('/') + table + QStringLiteral(".strings");
        // mkfifo fails on a name that already exists, so the copied table is removed first.
        QVERIFY(QFile::remove(fifo));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        QProcess app;
        // The child writes to this test's own output, and the scope guard below kills it if any
        // check returns early.
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(executable, {});
        QVERIFY(app.waitForStarted());
        auto stopApp = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(5000);
            }
        });
        // Once SIGTERM is caught, the application's own handler is in: from then on the
        // signal must end it, whatever step of its start it is at.
        const auto catchesTerm = [&] {
            QFile status(QStringLiteral("/proc/%1/status").arg(app.processId()));
            // The file can be missing while the process is still starting, so false lets qWaitFor
            // try again.
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("SigCgt:"))
                    return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
            return false;
        };
        // The signal is sent only once the handler is in; a SIGTERM sent before that would end the
        // process without the quit path being tested.
        QVERIFY(QTest::qWaitFor(catchesTerm, 20000));
        QCOMPARE(::kill(pid_t(app.processId()), SIGTERM), 0);
        QVERIFY2(app.waitForFinished(20000), "the application is still running");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        // The exit code must be the row's status, so the FIFO may neither block the start nor hide
        // the error that the Menu table's absence raises.
        QCOMPARE(app.exitCode(), status);
    }

    void recordsAreZeroValuedAfterLoadClass()
    {
        Bundle::main().setRoot(env->bundle());
        QVERIFY(_Startup());
        // LoadClass alone, without Event_Open, is enough to make the four records with every
        // checked field at zero, empty, null or false.
        App()->LoadClass();
        QCOMPARE(kxMake->Format, 0);
        QCOMPARE(kxMake->CompLevel, 0);
        QCOMPARE(kxConv->SizeMode, 0);
        QVERIFY(kxSegm->SegmentSize.isEmpty() && kxSegm->SegmentCnt.isEmpty());
        QVERIFY(kxApp->ExtDir.isNull());
        QCOMPARE(kxApp->ExtDirMode, 0);
        QVERIFY(!kxApp->Encrypt && !kxApp->UseVersCheck && !kxMake->KeepMacSpecific);
    }

    void menuBarItems()
    {
        Bundle::main().setRoot(env->bundle());
        QVERIFY(_Startup());
        App()->Event_Open();
        QCOMPARE(alerts->count(), 0);
        Menu *bar = MenuBarInstance();
        struct Row
        {
            const char *name;
            const char *key;
            const char *shortcut;
            MenuItemKind kind;
        };
        // Each row gives the item's object name, its key in the Menu table, its shortcut (empty
        // means none) and its kind.
        const Row rows[] = {
            {"EditUndo", "Menu.Undo", "Ctrl+Z", MenuItemKind::MenuItem},
            {"EditCut", "Menu.Cut", "Ctrl+X", MenuItemKind::MenuItem},
            {"EditCopy", "Menu.Copy", "Ctrl+C", MenuItemKind::MenuItem},
            {"EditPaste", "Menu.Paste", "Ctrl+V", MenuItemKind::MenuItem},
            {"EditClear", "Menu.Clear", "", MenuItemKind::MenuItem},
            {"EditSelectAll", "Menu.SelectAll", "Ctrl+A", MenuItemKind::MenuItem},
            {"MenuShowPrefs", "Menu.Prefs", "Ctrl+;", MenuItemKind::PrefsMenuItem},
            {"MenuCharPalette", "Menu.SpecialChar", "", MenuItemKind::MenuItem},
            {"ToolNewImagefromfolder", "Menu.NewImage", "", MenuItemKind::MenuItem},
            {"ToolConvert", "Menu.Convert", "", MenuItemKind::MenuItem},
            {"ToolSegment", "Menu.Segment", "", MenuItemKind::MenuItem},
            {"ToolResizeImage", "Menu.Resize", "", MenuItemKind::MenuItem},
            {"ToolShowInfo", "Menu.ShowImageInfo", "", MenuItemKind::MenuItem},
            {"ToolShowChecksum", "Menu.ShowImageChecksumInfo", "", MenuItemKind::MenuItem},
            {"ToolShowFormat", "Menu.ShowImageFormatInfo", "", MenuItemKind::MenuItem},
            {"HelpReadme", "Menu.Readme", "", MenuItemKind::MenuItem},
            {"HelpOpenUrl", "Menu.OpenUrl", "", MenuItemKind::MenuItem},
            {"HelpVersCheck", "Menu.Update", "", MenuItemKind::MenuItem},
            {"MenuAbout", "Menu.About", "", MenuItemKind::AppleMenuItem},
            {"MenuQuit", "Menu.Quit", "Ctrl+Q", MenuItemKind::QuitMenuItem},
            {"EditMenu", "Menu.Edit", "", MenuItemKind::MenuItem},
            {"ToolMenu", "Menubar.Tool", "", MenuItemKind::MenuItem},
            {"Help", "Menubar.Help", "", MenuItemKind::MenuItem},
        };
        for (const Row &r : rows) {
            MenuItem *it = bar->item(QLatin1String(r.name));
            QVERIFY2(it, r.name);
            QCOMPARE(it->text(), GetStr(QLatin1String(r.key), QStringLiteral("Menu")));
            QVERIFY2(it->text() != QLatin1String(r.key), r.key);   // every key has a text
            // An empty shortcut string gives an empty QKeySequence, so the item must have no
            // shortcut at all.
            QCOMPARE(it->shortcut(), QKeySequence(QLatin1String(r.shortcut)));
            QVERIFY(it->kind() == r.kind);
        }
        // Only About, Preferences and Quit carry Qt menu roles; a tool such as Convert must keep
        // NoRole.
        QCOMPARE(bar->item(QStringLiteral("MenuAbout"))->menuRole(), QAction::AboutRole);
        QCOMPARE(bar->item(QStringLiteral("MenuShowPrefs"))->menuRole(), QAction::PreferencesRole);
        QCOMPARE(bar->item(QStringLiteral("MenuQuit"))->menuRole(), QAction::QuitRole);
        QCOMPARE(bar->item(QStringLiteral("ToolConvert"))->menuRole(), QAction::NoRole);

        // Separators are plain lines: a text on them is drawn beside the line.
        for (const auto &[title, count] : {std::pair{"EditMenu", 3}, {"ToolMenu", 2}, {"Help", 2}}) {
            int separators = 0;
            for (QAction *a : bar->menuNamed(QLatin1String(title))->actions()) {
                if (a->isSeparator()) {
                    ++separators;
                    QVERIFY2(a->text().isEmpty(), qPrintable(a->objectName()));
                }
            }
            QCOMPARE(separators, count);
        }

        // Nothing focused: the Edit items are off; Preferences, About, Quit, the tools are on.
        MainWindow()->setFocus();
        bar->updateEnabling();
        for (const char *n :
             {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll", "HelpReadme"})
            QVERIFY2(!bar->item(QLatin1String(n))->isEnabled(), n);
        for (const char *n :
             {"MenuShowPrefs", "MenuAbout", "MenuQuit", "MenuCharPalette", "ToolConvert", "HelpVersCheck"})
            QVERIFY2(bar->item(QLatin1String(n))->isEnabled(), n);
    }

    void editItemsActOnTheFocusedField()
    {
        Bundle::main().setRoot(env->bundle());
        QVERIFY(_Startup());
        App()->Event_Open();
        Menu *bar = MenuBarInstance();
        // The field is a child of the main window; the window is activated before the focus is
        // set, and the test waits until the field really holds the focus.
        auto *field = new QLineEdit(MainWindow());
        field->setText(QStringLiteral("hello"));
        field->show();
        MainWindow()->activateWindow();
        field->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == field, TestEnv::kWaitMsec);
        bar->updateEnabling();
        QVERIFY(bar->item(QStringLiteral("EditSelectAll"))->isEnabled());
        // With no selection Cut stays off; after Select All it is on.
        QVERIFY(!bar->item(QStringLiteral("EditCut"))->isEnabled());
        bar->item(QStringLiteral("EditSelectAll"))->trigger();
        QCOMPARE(field->selectedText(), QStringLiteral("hello"));
        QVERIFY(bar->item(QStringLiteral("EditCut"))->isEnabled());
        // Clear empties the field, and Undo brings "hello" back, so Clear goes through the field's
        // own undo history.
        bar->item(QStringLiteral("EditClear"))->trigger();
        QCOMPARE(field->text(), QString());
        bar->item(QStringLiteral("EditUndo"))->trigger();
        QCOMPARE(field->text(), QStringLiteral("hello"));
        QVERIFY(!bar->item(QStringLiteral("HelpReadme"))->isEnabled());
    }

    void menuHandlersReturnFalse()
    {
        Bundle::main().setRoot(env->bundle());
        QVERIFY(_Startup());
        // Both handlers return false to the menu that called them.
        QVERIFY(!App()->_MenuCharPalette_Action());
        // The check it starts goes to a closed local port, never to the maker's host.
        FakeVersCheckHost local;
        // Port 1 on the loopback address is closed, so the check fails at once without leaving the
        // machine.
        local.checkOptions.versionFileUrl = QStringLiteral("http://127.0.0.1:1/version.plist");
        QVERIFY(!App()->_HelpVersCheck_Action());
        // Ends the check started here before cleanup removes the application.
        StopVersChecks();
    }

    // The bar sits in the main window, yet its shortcuts act from any window.
    void menuShortcutsWorkFromEveryWindow()
    {
        Bundle::main().setRoot(env->bundle());
        QVERIFY(_Startup());
        App()->Event_Open();
        Menu *bar = MenuBarInstance();
        // The checksum window opens and is awaited as the active window, so the next shortcut is
        // typed into a window other than the main one.
        bar->item(QStringLiteral("ToolShowChecksum"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() && QApplication::activeWindow() != MainWindow(),
                                 TestEnv::kWaitMsec);
        QWidget *tool = QApplication::activeWindow();

        // Ctrl+; typed into the tool window must open the preferences window, found by its object
        // name wind_Prefs.
        QTest::keyClick(tool, Qt::Key_Semicolon, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow()
                                     && QApplication::activeWindow()->objectName() == QLatin1String("wind_Prefs"),
                                 TestEnv::kWaitMsec);
        QWidget *prefs = QApplication::activeWindow();

        // Enabling still holds: a disabled item's shortcut does nothing.
        MenuItem *quit = bar->item(QStringLiteral("MenuQuit"));
        // The spy counts the item's triggered signal, so the disabled and the enabled key presses
        // can be told apart.
        QSignalSpy quits(quit, &QAction::triggered);
        quit->setEnabled(false);
        QTest::keyClick(prefs, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits.count(), 0);
        quit->setEnabled(true);
        QTest::keyClick(prefs, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits.count(), 1);
        // The quit itself is queued; it is kept from running here.
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    }

    // Preferences, About and the tool windows come back from minimised, to the front,
    // when their command is chosen again.
    void windowCommandsRestoreMinimisedWindows_data()
    {
        QTest::addColumn<QString>("item");
        // One row per command that opens a window of its own.
        for (const char *name :
             {"MenuShowPrefs", "MenuAbout", "ToolResizeImage", "ToolShowInfo", "ToolShowChecksum", "ToolShowFormat"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void windowCommandsRestoreMinimisedWindows()
    {
        QFETCH(QString, item);
        Bundle::main().setRoot(env->bundle());
        QVERIFY(_Startup());
        App()->Event_Open();
        QAction *command = MenuBarInstance()->item(item);
        // The first trigger opens the window; it is then minimised and the main window is brought
        // back to the front.
        command->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() && QApplication::activeWindow() != MainWindow(),
                                 TestEnv::kWaitMsec);
        QWidget *w = QApplication::activeWindow();
        w->showMinimized();
        MainWindow()->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), MainWindow(), TestEnv::kWaitMsec);
        QVERIFY(w->isMinimized());

        // The same command again must un-minimise the window at once and then make it the active
        // window.
        command->trigger();
        QVERIFY(!w->isMinimized());
        QVERIFY(w->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), w, TestEnv::kWaitMsec);
        w->close();
    }

    // Start-up installs the GUI side of every interface the code below the windows calls:
    // one left out would make its alerts, dialogs or quits silently do nothing.
    void guiServicesAreInstalled()
    {
        // Installing nullptr returns the service that was there before; the five old ones are kept
        // so they can be put back.
        const auto previous = std::make_tuple(install<AlertPresenter>(nullptr), install<QuitHandler>(nullptr),
                                              install<AttentionPresenter>(nullptr), install<DesktopServices>(nullptr),
                                              install<VersCheckHost>(nullptr));
        // installGuiServices alone must fill all five slots emptied above.
        installGuiServices();
        QVERIFY(installed<AlertPresenter>() && installed<QuitHandler>() && installed<AttentionPresenter>()
                && installed<DesktopServices>() && installed<VersCheckHost>());
        // The recorders are put back in place, so the later tests still see their alerts and
        // quits.
        install<AlertPresenter>(std::get<0>(previous));
        install<QuitHandler>(std::get<1>(previous));
        install<AttentionPresenter>(std::get<2>(previous));
        install<DesktopServices>(std::get<3>(previous));
        install<VersCheckHost>(std::get<4>(previous));
    }

    void picturesAreCachedAndRetried()
    {
        // A bundle with no tables and no pictures, so both pictures start out missing.
        const QString root = makeBundle(QStringLiteral("pics"), {});
        Bundle::main().setRoot(root);
        // Clears what earlier tests loaded, so the first calls really look at this root.
        ClearPictureCaches();
        // A missing picture gives a null pixmap, and the miss is not kept: the next call looks for
        // the file again.
        QVERIFY(AppIcon().isNull());
        QVERIFY(AppLogo().isNull());
        // Once the file is there, the next call loads it; after that it is not read again.
        QVERIFY(QFile::copy(env->bundle() + QStringLiteral("/Resources/AppIcon.tif"),
                            root + QStringLiteral("/Resources/AppIcon.tif")));
        const QPixmap icon = AppIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(QFile::remove(root + QStringLiteral("/Resources/AppIcon.tif")));
        // The file is gone, yet the same pixmap comes back with the same cache key, so it is not
        // read a second time.
        QVERIFY(!AppIcon().isNull());
        QCOMPARE(AppIcon().cacheKey(), icon.cacheKey());
        // The logo is still null, since only the icon was copied in.
        QVERIFY(AppLogo().isNull());
        // The built root and empty caches are restored, so later tests load the built bundle's
        // pictures.
        Bundle::main().setRoot(env->bundle());
        ClearPictureCaches();
    }
};

// Runs every private slot in the order declared, calling cleanup after each test function.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
