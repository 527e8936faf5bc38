/*
 * Qt Test suite for the preferences window (wind_Prefs) and the About window, checked against the
 * shared settings records kxMake, kxConv, kxSegm and kxApp. Before each test, init reloads the
 * records. The test then opens the window at a page through ShowPreferencesWindow, works its
 * controls by object name, closes it and flushes deferred deletes, and finally checks the records,
 * the prefs file or the main window. The table-driven tests share bindings() and fieldRows(),
 * which tie record fields to controls, so everyControlChangesItsFieldInARow can require an edit
 * that changes the field for every field control. A FakeDesktop folder chooser answers from
 * chooserScript, and CountingHook counts PreferencesApplied calls before passing them on to the
 * main window's hook.
 */
#include "AppClass.h"
#include "Bundle.h"
#include "DMGModule.h"
#include "DesktopServices.h"
#include "FakeDesktop.h"
#include "FileDialogWatch.h"
#include "GlobalModule.h"
#include "InstalledFake.h"
#include "IsoRows.h"
#include "IsoTrees.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "PluginBinding.h"
#include "PreferencesAppliedHook.h"
#include "PrefsFile.h"
#include "RecordBinding.h"
#include "RecordingAlerts.h"
#include "RecordingQuits.h"
#include "SettingsFields.h"
#include "StandInTool.h"
#include "TabRound.h"
#include "TestEnv.h"
#include "wind_About.h"
#include "wind_Main.h"
#include "wind_Prefs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QtTest>

// The preferences and About windows.
class TestPrefsWindow : public QObject
{
    Q_OBJECT
private:
    // How a row of fieldsMapBetweenRecordsAndControls reaches its field and its control.
    struct Binding
    {
        // Writes a row's value into the record field, converting the QVariant to the field's type;
        // for packed fields such as "Make.After" it splits the value over two booleans.
        std::function<void(const QVariant &)> set;
        // Reads the field back as a QVariant in the same encoding that set takes, so it compares
        // directly with a row's stored or result value.
        std::function<QVariant()> get;
        // Object name of the control; for a radio array it is the base name without the "(n)"
        // index, which shownValue and the edit step append themselves.
        QString control;
    };
    // The fields one control shows on its own, by name (tests/common/SettingsFields.h): each
    // gets a row that sets it through its control.
    static QList<std::pair<QString, QString>> plainBindings()
    {
        // clang-format off
        return {
            {"kxMake.InternetEnabled", "chck_InternetEnabled_Make"}, {"kxConv.InternetEnabled", "chck_InternetEnabled_Conv"},
            {"kxMake.KeepMacSpecific", "chck_KeepMacSpecific_Make"}, {"kxConv.KeepMacSpecific", "chck_KeepMacSpecific_Conv"},
            {"kxMake.SetImageSize", "chck_SetImageSize_Make"},       {"kxConv.SetImageSize", "chck_SetImageSize_Conv"},
            {"kxConv.CheckSize", "chck_CheckSize_Conv"},             {"kxConv.SetDate", "chck_SetDate_Conv"},
            {"kxSegm.MakeFolder", "chck_MakeFolder_Segm"},           {"kxApp.MoveTrash", "chck_MoveTrash"},
            {"kxApp.DelItem", "chck_DelItem"},                       {"kxApp.MountImage", "chck_MountImage"},
            {"kxApp.Encrypt", "chck_Encrypt"},                       {"kxApp.UseVersCheck", "chck_UseVersCheck"},
            {"kxMake.FileSystem", "popm_FileSystem_Make"},           {"kxMake.SizeMode", "popm_ImageSizeMode_Make"},
            {"kxConv.SizeMode", "popm_ImageSizeMode_Conv"},          {"kxSegm.SegmentSizeMode", "popm_SegmentSizeMode_Segm"},
        };
        // clang-format on
    }
    // Builds the name-to-binding table. The hand-written entries cover fields whose row value
    // differs from the plain field. For example, "Make.After" packs GZAfterConvert into bit 1 and
    // BZ2AfterConvert into bit 2, so gzip plus bzip2 reads as 3, bzip2 alone as 2 and neither as
    // 0. Every plainBindings pair is then added under its full "kx..." record name and goes
    // through setSharedField and sharedField. The two key sets cannot collide because only the
    // plain keys start with "kx".
    static QHash<QString, Binding> bindings()
    {
        // clang-format off
        QHash<QString, Binding> out = {
            {"Make.CompLevel", {[](const QVariant &v) { kxMake->CompLevel = v.toInt(); }, [] { return QVariant(kxMake->CompLevel); }, "popm_CompLevel_Make"}},
            {"Conv.CompLevel", {[](const QVariant &v) { kxConv->CompLevel = v.toInt(); }, [] { return QVariant(kxConv->CompLevel); }, "popm_CompLevel_Conv"}},
            {"Make.After", {[](const QVariant &v) { kxMake->GZAfterConvert = v.toInt() & 1; kxMake->BZ2AfterConvert = v.toInt() & 2; },
                            [] { return QVariant(int(kxMake->GZAfterConvert) | int(kxMake->BZ2AfterConvert) << 1); }, "popm_CompAtterConvert_Make"}},
            {"Conv.After", {[](const QVariant &v) { kxConv->GZAfterConvert = v.toInt() & 1; kxConv->BZ2AfterConvert = v.toInt() & 2; },
                            [] { return QVariant(int(kxConv->GZAfterConvert) | int(kxConv->BZ2AfterConvert) << 1); }, "popm_CompAtterConvert_Conv"}},
            {"Segm.Size", {[](const QVariant &v) { kxSegm->SegmentSize = v.toString(); }, [] { return QVariant(kxSegm->SegmentSize); }, "edit_SegmentSize_Segm"}},
            {"Segm.Cnt", {[](const QVariant &v) { kxSegm->SegmentCnt = v.toString(); }, [] { return QVariant(kxSegm->SegmentCnt); }, "edit_SegmentCnt_Segm"}},
            {"Segm.Mode", {[](const QVariant &v) { kxSegm->SegmentMode = v.toInt(); }, [] { return QVariant(kxSegm->SegmentMode); }, "radi_Segmode_segm"}},
            {"App.ExtDirMode", {[](const QVariant &v) { kxApp->ExtDirMode = v.toInt(); }, [] { return QVariant(kxApp->ExtDirMode); }, "radi_ExtDirMode"}},
            {"Make.ImageSize", {[](const QVariant &v) { kxMake->ImageSize = v.toInt(); }, [] { return QVariant(kxMake->ImageSize); }, "edit_SetImageSize_Make"}},
            {"Conv.ImageSize", {[](const QVariant &v) { kxConv->ImageSize = v.toInt(); }, [] { return QVariant(kxConv->ImageSize); }, "edit_SetImageSize_Conv"}},
            {"Make.Format", {[](const QVariant &v) { kxMake->Format = v.toInt(); }, [] { return QVariant(kxMake->Format); }, "popm_Format_Make"}},
            {"Conv.Format", {[](const QVariant &v) { kxConv->Format = v.toInt(); }, [] { return QVariant(kxConv->Format); }, "popm_Format_Conv"}},
            {"App.CryptoMethod", {[](const QVariant &v) { kxApp->CryptoMethod = v.toInt(); }, [] { return QVariant(kxApp->CryptoMethod); }, "popm_CryptoMethod"}},
            {"App.Pass", {[](const QVariant &v) { kxApp->Pass = v.toString(); }, [] { return QVariant(kxApp->Pass); }, "edit_Pass"}},
            {"Make.Partitions", {[](const QVariant &v) { kxMake->Partitions = v.toInt(); }, [] { return QVariant(kxMake->Partitions); }, "popm_Partitions_Make"}},
            {"App.ShowStartup", {[](const QVariant &v) { kxApp->ShowStartup = v.toInt(); }, [] { return QVariant(kxApp->ShowStartup); }, "popm_ShowStartup"}},
            // clang-format on
        };
        // Each plain pair gets a binding whose value is passed straight through, as it is for
        // check boxes and popups whose row index is the field value.
        for (const auto &[field, control] : plainBindings()) {
            // The copy gives each lambda its own string captured by value; the list returned by
            // plainBindings() is a temporary that is gone once bindings() returns.
            const QString name = field;
            // Both lambdas capture the same name, so set and get always address the same record
            // field.
            out.insert(name, {[name](const QVariant &v) { setSharedField(name, v); },
                              [name] { return sharedField(name); }, control});
        }
        // The caller owns a fresh table on every call; fieldsMapBetweenRecordsAndControls and
        // everyControlChangesItsFieldInARow each build their own.
        return out;
    }
    // One data row of fieldsMapBetweenRecordsAndControls. name labels the row. field is a
    // bindings() key, and a trailing ".old" there asks for the gIsSys1050 = false case. stored is
    // written before the window opens, shown is what the control must display, edit is applied
    // only when valid, and result is the field expected after closing.
    struct FieldRow
    {
        // QByteArray, because QTest::newRow takes a const char * name and the row's field is
        // converted back with QString::fromUtf8.
        QByteArray name, field;
        // Values stay QVariant so one row type carries ints, bools and strings alike; an invalid
        // edit means the control is left untouched.
        QVariant stored, shown, edit, result;
    };
    // A field as stored, what its control shows, what the user sets there (invalid for
    // nothing) and the field after closing. Every binding has a row that changes its field
    // through its control, so a SavePrefs line left out fails.
    static QList<FieldRow> fieldRows()
    {
        // clang-format off
        QList<FieldRow> rows = {
            {"level 0 shows Better", "Make.CompLevel", QVariant(0), QVariant(2), QVariant(), QVariant(8)},
            {"level 2 Faster", "Make.CompLevel", QVariant(2), QVariant(0), QVariant(), QVariant(2)},
            {"level 5 Normal", "Conv.CompLevel", QVariant(5), QVariant(1), QVariant(), QVariant(5)},
            {"level 7 shows Better", "Conv.CompLevel", QVariant(7), QVariant(2), QVariant(), QVariant(8)},
            {"level picked Faster", "Make.CompLevel", QVariant(8), QVariant(2), QVariant(0), QVariant(2)},
            {"gzip and bzip2 show gzip", "Make.After", QVariant(3), QVariant(1), QVariant(), QVariant(1)},
            {"bzip2 only", "Conv.After", QVariant(2), QVariant(2), QVariant(), QVariant(2)},
            {"after picked none", "Conv.After", QVariant(1), QVariant(1), QVariant(0), QVariant(0)},
            {"empty size shows 1", "Segm.Size", QVariant(""), QVariant("1"), QVariant(), QVariant("1")},
            {"size 0 shows 1", "Segm.Size", QVariant("0"), QVariant("1"), QVariant(), QVariant("1")},
            {"size emptied stores 1", "Segm.Size", QVariant("650"), QVariant("650"), QVariant(""), QVariant("1")},
            {"empty count shows 1", "Segm.Cnt", QVariant(""), QVariant("1"), QVariant(), QVariant("1")},
            {"count emptied stores 10", "Segm.Cnt", QVariant("3"), QVariant("3"), QVariant(""), QVariant("10")},
            {"count 000 stores 10", "Segm.Cnt", QVariant("3"), QVariant("3"), QVariant("000"), QVariant("10")},
            {"segment mode 5 selects 0", "Segm.Mode", QVariant(5), QVariant(0), QVariant(), QVariant(0)},
            {"segment mode picked 1", "Segm.Mode", QVariant(0), QVariant(0), QVariant(1), QVariant(1)},
            {"destination 7 selects 2", "App.ExtDirMode", QVariant(7), QVariant(2), QVariant(), QVariant(2)},
            {"destination picked Documents", "App.ExtDirMode", QVariant(0), QVariant(0), QVariant(1), QVariant(1)},
            {"image size with unit", "Make.ImageSize", QVariant(5), QVariant("5"), QVariant("12.7 GB"), QVariant(12)},
            {"image size no number", "Conv.ImageSize", QVariant(5), QVariant("5"), QVariant("big"), QVariant(0)},
            {"image size too large", "Conv.ImageSize", QVariant(5), QVariant("5"), QVariant("99999999999"), QVariant(2147483647)},
            {"format separator kept", "Make.Format", QVariant(6), QVariant(6), QVariant(), QVariant(6)},
            {"format without a row reads as 2", "Conv.Format", QVariant(30), QVariant(2), QVariant(), QVariant(2)},
            {"partition 9 reads as the first", "Make.Partitions", QVariant(9), QVariant(0), QVariant(), QVariant(0)},
            {"start tab 4 reads as the first", "App.ShowStartup", QVariant(4), QVariant(0), QVariant(), QVariant(0)},
            {"method 256", "App.CryptoMethod", QVariant(1), QVariant(1), QVariant(), QVariant(1)},
            {"method 5 shows and stores AES-128", "App.CryptoMethod", QVariant(5), QVariant(0), QVariant(), QVariant(0)},
            {"method before 10.5", "App.CryptoMethod.old", QVariant(1), QVariant(0), QVariant(1), QVariant(0)},
            {"password as typed", "App.Pass", QVariant(" a b "), QVariant(" a b "), QVariant("x\"y"), QVariant("x\"y")},
            {"convert keep-Mac passes through", "kxConv.KeepMacSpecific", QVariant(true), QVariant(true), QVariant(), QVariant(true)},
            {"level picked Normal, convert", "Conv.CompLevel", QVariant(8), QVariant(2), QVariant(1), QVariant(5)},
            {"after picked bzip2, new image", "Make.After", QVariant(0), QVariant(0), QVariant(2), QVariant(2)},
            {"format picked, new image", "Make.Format", QVariant(0), QVariant(0), QVariant(int(FormatRow::ISO9660)), QVariant(int(FormatRow::ISO9660))},
            {"format picked, convert", "Conv.Format", QVariant(0), QVariant(0), QVariant(int(FormatRow::Zlib)), QVariant(int(FormatRow::Zlib))},
            {"partition picked", "Make.Partitions", QVariant(0), QVariant(0), QVariant(3), QVariant(3)},
            {"start tab picked", "App.ShowStartup", QVariant(0), QVariant(0), QVariant(2), QVariant(2)},
            {"method picked 256", "App.CryptoMethod", QVariant(0), QVariant(0), QVariant(1), QVariant(1)},
            {"file system picked", "kxMake.FileSystem", QVariant(0), QVariant(0), QVariant(3), QVariant(3)},
            {"image unit picked, new image", "kxMake.SizeMode", QVariant(0), QVariant(0), QVariant(2), QVariant(2)},
            {"image unit picked, convert", "kxConv.SizeMode", QVariant(2), QVariant(2), QVariant(0), QVariant(0)},
            {"segment unit picked", "kxSegm.SegmentSizeMode", QVariant(0), QVariant(0), QVariant(2), QVariant(2)},
        };
        // clang-format on
        // Each check box both ways.
        for (const auto &[field, control] : plainBindings()) {
            // Only check boxes get generated rows, since for them shown, edit and result are all
            // the plain boolean. Popups and edits need hand-picked values in the table above.
            if (control.startsWith(QLatin1String("chck_"))) {
                // For example, "chck_Encrypt checked" stores false, expects the box cleared, ticks
                // it and expects kxApp.Encrypt true after closing.
                rows.append(
                    {(control + QStringLiteral(" checked")).toUtf8(), field.toUtf8(), false, false, true, true});
                // The reverse row, so that a SavePrefs line that only ever writes true or only
                // ever writes false still fails one of the two.
                rows.append(
                    {(control + QStringLiteral(" cleared")).toUtf8(), field.toUtf8(), true, true, false, false});
            }
        }
        // Per the table, a CompLevel outside the popup's three values shows row 2 and closes as 8,
        // while an emptied or "000" segment count closes as "10". An image size of "12.7 GB"
        // closes as 12, "big" as 0, and an overlong number as 2147483647.
        return rows;
    }

    // Created once in initTestCase; home() and makeDir() supply the folders the destination and
    // ISO tests write into.
    std::unique_ptr<TestEnv> env;
    // Collects the alerts the code under test raises; cleanup fails any test that showed one other
    // than the password-not-stored notice.
    std::unique_ptr<RecordingAlerts> alerts;
    RecordingQuits quits;
    // Its folderChooser is scripted in initTestCase; folderDialogOpensAtTheChosenFolder installs
    // real desktop services for one test and then reinstalls this fake.
    FakeDesktop desktop;
    // Steps are consumed front first, one per chooser call; once the list is empty every further
    // call answers "" and so counts as a cancel.
    QStringList chooserScript;   // per call: a path, "" for cancel, "vanish:<path>" for a folder that goes away
    // Incremented by the fake chooser and reset in init, so each test sees only its own chooser
    // openings.
    int chooserCalls = 0;
    // Incremented through CountingHook::calls on every PreferencesApplied and reset in init; the
    // closing tests compare it with the number of closes that reloaded.
    int hookCalls = 0;

    // Counts the reloads the closing window asks for and passes them on to `next` (the
    // main window, once there is one).
    struct CountingHook : InstalledFake<PreferencesAppliedHook>
    {
        // Set to &hookCalls in initTestCase before any window closes; PreferencesApplied
        // dereferences it without a check.
        int *calls = nullptr;
        // Null until a closing test chains the main window's own hook behind this one, after which
        // calls are forwarded to it.
        PreferencesAppliedHook *next = nullptr;
        // Forwards to next so the code under test sees the main window's state through the chain;
        // with no next it reports no window.
        QWidget *shownWindow() override { return next ? next->shownWindow() : nullptr; }
        // Forwarded without counting, so hookCalls counts completed reloads only.
        void PreferencesApplying() override
        {
            if (next)
                next->PreferencesApplying();
        }
        // Counts first and then forwards, so the count rises even when no main window is chained.
        void PreferencesApplied() override
        {
            // Increments the counter owned by the test object, reaching it through the pointer.
            ++*calls;
            if (next)
                next->PreferencesApplied();
        }
    };
    // Reset first in cleanupTestCase, before the main window and the application are deleted, so
    // the hook never forwards into a destroyed window.
    std::unique_ptr<CountingHook> hook;

    // Looks up the name among all descendants of the window, whichever page or group box holds the
    // control.
    static QWidget *control(wind_Prefs *w, const QString &name)
    {
        auto *c = w->findChild<QWidget *>(name);
        // qFatal ends the whole run on a name that is not found, so a renamed control stops the
        // suite at once instead of causing a null dereference later.
        if (!c)
            qFatal("no control %s", qPrintable(name));
        return c;
    }

    // Reuses an open window and turns it to the page (pageChangesAndFormatPicksLayOutAgain checks
    // this), otherwise shows a new one; PrefsWindow returns whichever is current.
    wind_Prefs *openAt(int page)
    {
        ShowPreferencesWindow(page);
        return PrefsWindow();
    }

    // Closing alone is not enough for the checks that follow: flushing posted DeferredDelete
    // events destroys the window now. After this call PrefsWindowExists is false and the records
    // and file reflect the close, as the closing tests check.
    static void closeWindow(wind_Prefs *w)
    {
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Release comes before load, so each test starts from freshly loaded records rather than
    // values a previous test wrote into them.
    static void resetRecords()
    {
        ReleaseSettingsRecords();
        LoadSettingsRecords();
    }

    // The controls that the page and format show or hide.
    static QStringList optionControls()
    {
        // This order is the order in which shownOptions lists entries, so every expected list in
        // pageAndFormatDecideSizeAndOptions_data must follow it, whatever their on-screen order.
        return {QStringLiteral("gbox_PrefsGroup_Make(0)"),   QStringLiteral("chck_InternetEnabled_Make"),
                QStringLiteral("chck_SetImageSize_Make"),    QStringLiteral("edit_SetImageSize_Make"),
                QStringLiteral("popm_ImageSizeMode_Make"),   QStringLiteral("gbox_PrefsGroup_Make(1)"),
                QStringLiteral("chck_KeepMacSpecific_Make"), QStringLiteral("gbox_PrefsGroup_Conv(0)"),
                QStringLiteral("chck_KeepMacSpecific_Conv"), QStringLiteral("gbox_PrefsGroup_Conv(1)"),
                QStringLiteral("chck_InternetEnabled_Conv"), QStringLiteral("chck_CheckSize_Conv"),
                QStringLiteral("chck_SetImageSize_Conv"),    QStringLiteral("edit_SetImageSize_Conv"),
                QStringLiteral("popm_ImageSizeMode_Conv")};
    }

    // The window's body below the menus, whose coordinates the layout's places are in.
    static QWidget *body(wind_Prefs *w) { return w->findChild<QWidget *>(QStringLiteral("content")); }

    // "name@top" or "name@top/height" for every option control in view.
    static QStringList shownOptions(wind_Prefs *w)
    {
        // Each entry is the name and its top in window coordinates; group boxes also carry their
        // height.
        QStringList out;
        for (const QString &name : optionControls()) {
            // control() aborts on a missing name, so every name in optionControls must exist in
            // the window, visible or not.
            QWidget *c = control(w, name);
            // isVisibleTo(w) asks whether the control would show with the window, so hidden or
            // parked controls drop out even inside visible parents.
            if (!c->isVisibleTo(w))
                continue;
            // windowRect gives coordinates in the window, independent of whether the parent is a
            // page, a group or the window, so the same numbers hold when a control is moved
            // between parents.
            const QRect r = w->windowRect(c);
            QString s = QStringLiteral("%1@%2").arg(name).arg(r.top());
            // Only groups add a height, because a group grows with the rows it shows:
            // "gbox_PrefsGroup_Make(0)@200/86" holds the image-size row, "@200/56" does not.
            if (name.startsWith(QLatin1String("gbox_")))
                s += QStringLiteral("/%1").arg(r.height());
            out << s;
            // QRect::bottom is top + height − 1, so any control that reaches past the body's last
            // pixel row adds an extra entry and makes the expected list mismatch.
            if (r.bottom() >= body(w)->height())
                out << QStringLiteral("%1 below the window").arg(name);
        }
        return out;
    }

private Q_SLOTS:
    // Runs once before all tests: environment, alert recorder, plugin entry points, the
    // application object, then the scripted chooser and the counting hook.
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        alerts = std::make_unique<RecordingAlerts>();
        QString missing;
        // The missing names collected by InitPluginEntrypoints become the failure message, so a
        // failed load lists what was absent.
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
        // Deliberately not stored; it is reached through App() and deleted in cleanupTestCase.
        new AppClass();
        // Assumes the 10.5-or-later behaviour by default; only the ".old" field rows turn it off,
        // and init turns it back on.
        gIsSys1050 = true;
        // Stands in for the system folder chooser; the window must open it with its
        // "String.SelectDirectory" prompt.
        desktop.folderChooser = [this](QWidget *, const QString &prompt) {
            ++chooserCalls;
            // An unexpected prompt only warns, so it shows in the log without failing the test.
            if (prompt != GetStr(QStringLiteral("String.SelectDirectory"), QStringLiteral("PreferencesWindow")))
                qWarning("unexpected prompt %s", qPrintable(prompt));
            // An exhausted script answers with an empty path, which the window treats as a cancel.
            const QString step = chooserScript.isEmpty() ? QString() : chooserScript.takeFirst();
            // A "vanish:" step removes the folder before answering, so the window receives a path
            // that no longer exists; for "vanish:" plus the vanishing folder, mid(7) yields that
            // folder's path.
            if (step.startsWith(QLatin1String("vanish:"))) {
                const QString path = step.mid(7);
                QDir(path).removeRecursively();
                return path;
            }
            return step;
        };
        // Created after the application exists; it forwards to nothing until a closing test sets
        // next.
        hook = std::make_unique<CountingHook>();
        // Wires the hook's counter to this object's field, which init zeroes before every test.
        hook->calls = &hookCalls;
    }

    // Per-test reset of records and scripted state, so a test's result does not depend on the ones
    // before it.
    void init()
    {
        resetRecords();
        // Restored here because fieldsMapBetweenRecordsAndControls clears it for ".old" rows.
        gIsSys1050 = true;
        chooserScript.clear();
        chooserCalls = 0;
        hookCalls = 0;
    }

    // Runs after every test, even one that failed. Tests such as tabWalksThePageTopDown and
    // pageAndFormatDecideSizeAndOptions leave their window open for this to close, which also
    // saves it.
    void cleanup()
    {
        if (PrefsWindowExists())
            closeWindow(PrefsWindow());
        // With no secret store here a stored password lasts for the run, as the person is told.
        const QString noStore = GetStr(QStringLiteral("String.PasswordNotStored.Title"), QStringLiteral("Global"));
        // Everything the recorder took is collected except the password notice, which is expected
        // in this environment.
        QStringList shown;
        for (const AlertRequest &a : alerts->taken()) {
            if (a.message != noStore)
                shown << a.message;
        }
        // Comparing with an empty list makes any other alert a failure of the test that just ran,
        // with the alert texts shown in the mismatch.
        QCOMPARE(shown, QStringList());
    }

    // Teardown order matters: the hook first, then the main window if one was made, then the
    // application created in initTestCase.
    void cleanupTestCase()
    {
        hook.reset();
        if (MainWindowExists())
            delete MainWindow();
        delete App();
    }

    // Pins the layout to fixed window-coordinate rectangles and checks focus, echo mode, fixed
    // size and what the edit fields accept.
    void controlsStandWhereTheLayoutPutsThem()
    {
        wind_Prefs *w = openAt(0);
        // The window width is fixed at 550 on every page; only the body height changes, as the
        // page tests check.
        QCOMPARE(w->width(), 550);
        // Window coordinates hold whatever the parent: page, group or window.
        const QList<QPair<QString, QRect>> spots = {
            {QStringLiteral("popm_Format_Make"), QRect(192, 48, 320, 20)},
            {QStringLiteral("sttx_CompAtterConvert_Make"), QRect(38, 168, 150, 20)},
            {QStringLiteral("chck_SetDate_Conv"), QRect(56, 166, 438, 20)},
            {QStringLiteral("edit_SegmentCnt_Segm"), QRect(290, 76, 82, 22)},
            {QStringLiteral("chck_MakeFolder_Segm"), QRect(56, 135, 438, 20)},
            {QStringLiteral("edit_Pass"), QRect(173, 74, 312, 22)},
            {QStringLiteral("radi_ExtDirMode(2)"), QRect(278, 48, 232, 20)},
            {QStringLiteral("radi_ExtDirMode(1)"), QRect(38, 74, 228, 20)},
            {QStringLiteral("bbtn_SelectDir"), QRect(414, 117, 86, 22)},
            {QStringLiteral("chck_MountImage"), QRect(62, 240, 426, 20)},
            {QStringLiteral("popm_ShowStartup"), QRect(173, 48, 273, 20)},
            {QStringLiteral("edit_dummy"), QRect(38, -55, 50, 20)},
        };
        // Each spot is compared as a whole QRect, so a shift in position or size both fail.
        for (const auto &s : spots)
            QCOMPARE(w->windowRect(control(w, s.first)), s.second);

        // The image-size rows belong to their groups, at their columns.
        for (const char *suffix : {"Make", "Conv"}) {
            // Group index 0 belongs to Make and 1 to Conv, chosen by the suffix's first letter:
            // "Make" gives "gbox_PrefsGroup_Make(0)", "Conv" gives "gbox_PrefsGroup_Conv(1)".
            const QString group
                = QStringLiteral("gbox_PrefsGroup_%1(%2)").arg(QLatin1String(suffix)).arg(*suffix == 'M' ? 0 : 1);
            const QStringList row = {QStringLiteral("chck_SetImageSize_%1").arg(QLatin1String(suffix)),
                                     QStringLiteral("edit_SetImageSize_%1").arg(QLatin1String(suffix)),
                                     QStringLiteral("popm_ImageSizeMode_%1").arg(QLatin1String(suffix))};
            // The check box, the edit and the unit popup start at the same three columns in both
            // groups.
            const int lefts[3] = {56, 249, 337};
            for (int i = 0; i < 3; ++i) {
                // The row must be a direct child of its group, so hiding the group hides the row
                // with it.
                QCOMPARE(control(w, row[i])->parentWidget(), control(w, group));
                // Left edges in window coordinates, which include the group's own offset.
                QCOMPARE(w->windowRect(control(w, row[i])).left(), lefts[i]);
            }
        }

        // The off-window field holds the focus; the password shows no characters.
        QCOMPARE(w->focusWidget(), control(w, QStringLiteral("edit_dummy")));
        // The password field shows its text masked.
        QCOMPARE(static_cast<QLineEdit *>(control(w, QStringLiteral("edit_Pass")))->echoMode(), QLineEdit::Password);
        // Equal minimum and maximum sizes mean the user cannot resize the window; the body height
        // is set by the page and format instead.
        QVERIFY(w->minimumSize() == w->maximumSize());

        // The segment fields take digits only; the volume size takes any text.
        auto *count = static_cast<QLineEdit *>(control(w, QStringLiteral("edit_SegmentCnt_Segm")));
        count->clear();
        // keyClicks types each character separately, so the filter sees "a", "-" and the space one
        // at a time and drops them, leaving "1234".
        QTest::keyClicks(count, QStringLiteral("1a2-3 4"));
        QCOMPARE(count->text(), QStringLiteral("1234"));
        auto *size = static_cast<QLineEdit *>(control(w, QStringLiteral("edit_SetImageSize_Make")));
        size->clear();
        // The image-size field keeps units and spaces as typed; the number is read out of it only
        // on close, as the "image size with unit" row shows.
        QTest::keyClicks(size, QStringLiteral("12 MB"));
        QCOMPARE(size->text(), QStringLiteral("12 MB"));
    }

    // Opens and closes the window twice, so a popup that gets its rows appended on each fill shows
    // double counts on the second pass.
    void popupsHoldTheirRowsOnce()
    {
        for (int pass = 0; pass < 2; ++pass) {
            wind_Prefs *w = openAt(0);
            const QList<QPair<QString, int>> counts = {{QStringLiteral("popm_Format_Make"), DMGModule::kFormatRowCount},
                                                       {QStringLiteral("popm_Format_Conv"), DMGModule::kFormatRowCount},
                                                       {QStringLiteral("popm_CompLevel_Make"), 3},
                                                       {QStringLiteral("popm_CompLevel_Conv"), 3},
                                                       {QStringLiteral("popm_FileSystem_Make"), 9},
                                                       {QStringLiteral("popm_Partitions_Make"), 8},
                                                       {QStringLiteral("popm_CompAtterConvert_Make"), 3},
                                                       {QStringLiteral("popm_CompAtterConvert_Conv"), 3},
                                                       {QStringLiteral("popm_SegmentSizeMode_Segm"), 3},
                                                       {QStringLiteral("popm_CryptoMethod"), 2},
                                                       {QStringLiteral("popm_ShowStartup"), 3},
                                                       {QStringLiteral("popm_ImageSizeMode_Make"), 3},
                                                       {QStringLiteral("popm_ImageSizeMode_Conv"), 3}};
            for (const auto &c : counts)
                QCOMPARE(static_cast<QComboBox *>(control(w, c.first))->count(), c.second);
            auto *format = static_cast<QComboBox *>(control(w, QStringLiteral("popm_Format_Conv")));
            // Separator rows are told apart by the item's enabled flag, which needs the standard
            // item model; QVERIFY fails if the popup uses another model.
            auto *model = qobject_cast<QStandardItemModel *>(format->model());
            QVERIFY(model);
            // Disabled rows and separator rows must match exactly in both directions: no separator
            // is selectable and no real row is greyed out.
            for (int row = 0; row < DMGModule::kFormatRowCount; ++row)
                QCOMPARE(!model->item(row)->isEnabled(), DMGModule::IsSeparatorRow(row));
            closeWindow(w);
        }
    }

    // Every row of every popup shows its own text from the window's table, and a popup
    // the main window has too reads the same, row by row: one option, one name.
    void popupRowsReadAlikeInBothWindows_data()
    {
        // Each row pairs a popup's object name with the table keys of its rows in order; an empty
        // key marks a row that must show no text.
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("format, new image") << "popm_Format_Make" << DMGModule::FormatDisplayKeys();
        QTest::newRow("format, convert") << "popm_Format_Conv" << DMGModule::FormatDisplayKeys();
        QTest::newRow("level, new image") << "popm_CompLevel_Make" << RecordBinding::compLevelKeys();
        QTest::newRow("level, convert") << "popm_CompLevel_Conv" << RecordBinding::compLevelKeys();
        QTest::newRow("file system") << "popm_FileSystem_Make" << DMGModule::FilesystemDisplayKeys();
        QTest::newRow("partitions") << "popm_Partitions_Make" << DMGModule::LayoutDisplayKeys();
        QTest::newRow("compress after, new image")
            << "popm_CompAtterConvert_Make" << RecordBinding::compressAfterConvertKeys();
        QTest::newRow("compress after, convert")
            << "popm_CompAtterConvert_Conv" << RecordBinding::compressAfterConvertKeys();
        QTest::newRow("segment unit") << "popm_SegmentSizeMode_Segm" << RecordBinding::sizeUnitKeys();
        QTest::newRow("size unit, new image") << "popm_ImageSizeMode_Make" << RecordBinding::sizeUnitKeys();
        QTest::newRow("size unit, convert") << "popm_ImageSizeMode_Conv" << RecordBinding::sizeUnitKeys();
        QTest::newRow("encryption") << "popm_CryptoMethod" << RecordBinding::cryptoMethodKeys();
        QTest::newRow("start tab") << "popm_ShowStartup" << RecordBinding::startupTabKeys();
    }

    // Checks the preferences popup against the keys, and the main window's popup of the same name
    // against the preferences one, wherever the main window has it.
    void popupRowsReadAlikeInBothWindows()
    {
        QFETCH(QString, popup);
        QFETCH(QStringList, keys);
        wind_Main *main = MainWindow();
        wind_Prefs *w = openAt(0);
        auto *prefsPopup = static_cast<QComboBox *>(control(w, popup));
        // findChild returns null when the main window has no popup of this name; that popup is
        // then skipped and only the preferences window is checked.
        auto *mainPopup = main->findChild<QComboBox *>(popup);
        // The row counts must equal the key count in both windows before the texts are compared
        // row by row.
        QCOMPARE(prefsPopup->count(), keys.size());
        if (mainPopup)
            QCOMPARE(mainPopup->count(), keys.size());
        const QString table = QStringLiteral("PreferencesWindow");
        for (int row = 0; row < keys.size(); ++row) {
            const QString text = prefsPopup->itemText(row);
            // Rows with an empty key must show empty text and are not looked up in the table.
            if (keys[row].isEmpty()) {
                QVERIFY(text.isEmpty());
                continue;
            }
            const QString where = QStringLiteral("row %1 (%2): \"%3\"").arg(row).arg(keys[row], text);
            // A key missing from the table would show as itself.
            QVERIFY2(!text.isEmpty() && text != keys[row], qPrintable(where));
            // The text must equal the lookup in the "PreferencesWindow" table, regardless of any
            // table the control itself names.
            QVERIFY2(text == GetStr(keys[row], table), qPrintable(where));
            // The failure message quotes both windows' text for the row, so a mismatch shows which
            // window strays.
            if (mainPopup)
                QVERIFY2(mainPopup->itemText(row) == text,
                         qPrintable(
                             where + QStringLiteral(" reads \"%1\" in the main window").arg(mainPopup->itemText(row))));
        }
        closeWindow(w);
    }

    // Every check box, label, button and box title shows its own text from its table, as the
    // popup rows do above: a key missing from the table would show as itself.
    void captionsReadTheirTexts()
    {
        // Walks every widget carrying a caption key and compares its shown text with the bundle
        // lookup for that key in the control's own table.
        wind_Prefs *w = openAt(0);
        QStringList faults;
        int checked = 0;
        for (QWidget *child : w->findChildren<QWidget *>()) {
            // The LocalizedTexts interface marks localized controls; widgets without it, or with
            // an empty key, are outside this check.
            const auto *keys = dynamic_cast<const LocalizedTexts *>(child);
            if (!keys || keys->CaptionKey.isEmpty())
                continue;
            QString text;
            // Only buttons, labels and group boxes have their text read; other localized widgets
            // are skipped without being counted.
            if (const auto *button = qobject_cast<const QAbstractButton *>(child))
                text = button->text();
            else if (const auto *label = qobject_cast<const QLabel *>(child))
                text = label->text();
            else if (const auto *box = qobject_cast<const QGroupBox *>(child))
                text = box->title();
            else
                continue;
            ++checked;
            bool found = false;
            // The found flag separates a real hit from a fallback, so a missing key fails even
            // when the fallback text looks plausible.
            const QString wanted = Bundle::main().localizedString(keys->CaptionKey, keys->TableName, &found);
            if (!found || text.isEmpty() || text != wanted)
                faults << QStringLiteral("%1: \"%2\" for %3 in %4.strings")
                              .arg(child->objectName(), text, keys->CaptionKey, keys->TableName);
        }
        // Closed before the verdicts, so a failing check does not leave the window for cleanup
        // alone.
        closeWindow(w);
        // More than twenty checked captions guards against the loop matching nothing, which would
        // otherwise pass with no faults.
        QVERIFY(checked > 20);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // An ISO row's text names the file systems its image holds, as readers find them: HFS+
    // where the image carries HFS+, HFS where it carries plain HFS, Joliet and UDF where it
    // has them (the rows read alike in both windows, above).
    void isoRowsNameWhatTheyMake()
    {
        // One folder holding one small file is the source for every ISO image built below.
        const QString source = env->makeDir(QStringLiteral("iso source/Photos"));
        QVERIFY(TestEnv::writeFile(source + QStringLiteral("/Beach.txt"), "sand"));
        const QString out = env->makeDir(QStringLiteral("iso rows"));
        wind_Prefs *w = openAt(0);
        auto *popup = static_cast<QComboBox *>(control(w, QStringLiteral("popm_Format_Make")));
        // Matches "HFS" as a whole word not followed by "+", so a row naming only "HFS+" does not
        // count as naming plain HFS.
        const QRegularExpression plainHfs(QStringLiteral("\\bHFS\\b(?!\\+)"));
        QStringList faults;
        int rows = 0;
        for (int row = 0; row < popup->count(); ++row) {
            // Only rows DMGModule reports as ISO are built; all others are skipped and not
            // counted.
            if (!DMGModule::IsISORow(row))
                continue;
            ++rows;
            const QString image = out + QStringLiteral("/row%1.iso").arg(row);
            // The tool's arguments are makehybrid, -o with the image path, the row's hybrid
            // command split on spaces with empty pieces dropped, then the source folder.
            const QStringList args = QStringList{QStringLiteral("makehybrid"), QStringLiteral("-o"), image}
                                     + DMGModule::GetHybridFormatCmd(row).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                     + QStringList{source};
            // StandInTool::run returns the tool's exit status; a non-zero status fails before the
            // image is inspected.
            QCOMPARE(StandInTool::run(args), 0);
            const QString text = popup->itemText(row);
            // Adds a fault whenever the image holding a tree disagrees with the row text naming
            // it, in either direction.
            const auto says = [&](IsoTrees::Tree tree, bool named) {
                if (IsoTrees::holds(image, tree) != named)
                    faults << QStringLiteral("row %1 \"%2\" %3 %4")
                                  .arg(row)
                                  .arg(text, named ? QStringLiteral("names") : QStringLiteral("does not name"),
                                       QLatin1String(IsoTrees::treeName(tree)));
            };
            says(IsoTrees::HfsPlus, text.contains(QLatin1String("HFS+")));
            says(IsoTrees::Hfs, text.contains(plainHfs));
            says(IsoTrees::Joliet, text.contains(QLatin1String("Joliet")));
            says(IsoTrees::Udf, text.contains(QLatin1String("UDF")));
        }
        closeWindow(w);
        // At least one ISO row must have been built, or the loop proved nothing.
        QVERIFY(rows > 0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Each row gives a page and a format, the expected body height, the shownOptions list and, for
    // the New and Convert pages, which of their popups are enabled.
    void pageAndFormatDecideSizeAndOptions_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("enabled");   // level, file system, partitions: "+" or "-"

        // Expected shownOptions entries as "name@top" or "group@top/height", in optionControls
        // order.
        const QStringList makeInet = {"gbox_PrefsGroup_Make(0)@200/56", "chck_InternetEnabled_Make@225"};
        const QStringList makeWritable = {"gbox_PrefsGroup_Make(0)@200/86", "chck_InternetEnabled_Make@225",
                                          "chck_SetImageSize_Make@252", "edit_SetImageSize_Make@253",
                                          "popm_ImageSizeMode_Make@252"};
        const QStringList makeKeep = {"gbox_PrefsGroup_Make(1)@200/56", "chck_KeepMacSpecific_Make@225"};
        // For example, "new ReadWrite" on page 0 with format 0 needs a 320-pixel body showing the
        // image-size row, with the level popup disabled and file system and partitions enabled.
        QTest::newRow("new ReadWrite") << 0 << 0 << 320 << makeWritable << "-++";
        QTest::newRow("new Sparse") << 0 << 8 << 320 << makeWritable << "-++";
        QTest::newRow("new SparseBundle") << 0 << 9 << 320 << makeWritable << "-++";
        // zlib is the only New format in these rows whose level popup is enabled.
        QTest::newRow("new zlib") << 0 << 4 << 285 << makeInet << "+++";
        QTest::newRow("new bzip2") << 0 << 5 << 285 << makeInet << "-++";
        QTest::newRow("new ADC") << 0 << 3 << 285 << makeInet << "-++";
        QTest::newRow("new separator row") << 0 << int(FormatRow::Sep1) << 285 << makeInet << "-++";
        // Format 40 has no popup row and lays out like the compressed formats, with
        // internet-enable only.
        QTest::newRow("new no row") << 0 << 40 << 285 << makeInet << "-++";
        // An ISO row whose hybrid command never keeps Mac files offers no option.
        for (const IsoRow &r : kIsoRows) {
            // An ISO row that takes the keep option shows that group at 285 pixels; one that does
            // not shows no option at 220 pixels. Either way all three popups are disabled.
            QTest::addRow("new %s", r.name)
                << 0 << r.row << (r.takesKeep ? 285 : 220) << (r.takesKeep ? makeKeep : QStringList()) << "---";
        }

        // Convert entries sit at top 140; their group height varies with the rows shown inside it.
        const QStringList convIso = {"gbox_PrefsGroup_Conv(0)@140/56"};
        const QStringList convCompressed = {"gbox_PrefsGroup_Conv(1)@140/122", "chck_InternetEnabled_Conv@190",
                                            "chck_CheckSize_Conv@214"};
        const QStringList convWritable = {"gbox_PrefsGroup_Conv(1)@140/110", "chck_InternetEnabled_Conv@190",
                                          "chck_SetImageSize_Conv@215", "edit_SetImageSize_Conv@216",
                                          "popm_ImageSizeMode_Conv@215"};
        const QStringList convOther = {"gbox_PrefsGroup_Conv(1)@140/82", "chck_InternetEnabled_Conv@190"};
        // On the Convert page only the level popup is checked, so enabled holds one character.
        QTest::newRow("convert bzip2") << 1 << 5 << 290 << convCompressed << "-";
        QTest::newRow("convert zlib") << 1 << 4 << 290 << convCompressed << "+";
        for (const IsoRow &r : kIsoRows)
            QTest::addRow("convert %s", r.name) << 1 << r.row << 224 << convIso << "-";
        QTest::newRow("convert SparseBundle") << 1 << 9 << 285 << convWritable << "-";
        QTest::newRow("convert ReadWrite") << 1 << 0 << 285 << convWritable << "-";
        QTest::newRow("convert ReadOnly") << 1 << 1 << 250 << convOther << "-";
        QTest::newRow("convert separator row") << 1 << int(FormatRow::Sep4) << 250 << convOther << "-";

        // Pages 2 to 5 show none of the option controls, and their enabled string is empty because
        // no popup is checked there.
        QTest::newRow("segment") << 2 << 0 << 190 << QStringList() << "";
        QTest::newRow("encryption") << 3 << 4 << 165 << QStringList() << "";
        QTest::newRow("destination") << 4 << 0 << 300 << QStringList() << "";
        // An ISO format on the start-up page leaves its height at 130; the format affects only the
        // first two pages.
        QTest::newRow("startup") << 5 << int(FormatRow::ISO9660) << 130 << QStringList() << "";
    }

    // Sets both formats, opens at the page, and checks the page index, the heights, the shown
    // options and the enabled states.
    void pageAndFormatDecideSizeAndOptions()
    {
        QFETCH(int, page);
        QFETCH(int, format);
        QFETCH(int, height);
        QFETCH(QStringList, shown);
        QFETCH(QString, enabled);

        // Both records are set before opening, because the window reads them only as it fills.
        kxMake->Format = format;
        kxConv->Format = format;
        wind_Prefs *w = openAt(page);
        QCOMPARE(w->tab_Prefs->currentIndex(), page);
        QCOMPARE(body(w)->height(), height);
        // The tab widget is always 16 pixels shorter than the body, e.g. 304 for a 320 body.
        QCOMPARE(w->tab_Prefs->height(), height - 16);
        QCOMPARE(shownOptions(w), shown);

        // Maps a control's enabled state to '+' or '-', so three calls build a string comparable
        // with the enabled column.
        auto on = [&](const char *name) { return control(w, QLatin1String(name))->isEnabled() ? '+' : '-'; };
        if (page == 0) {
            // Order is level, file system, partitions, matching the three characters of the
            // enabled column, e.g. "-++".
            const QString state = QString(QLatin1Char(on("popm_CompLevel_Make")))
                                  + QLatin1Char(on("popm_FileSystem_Make")) + QLatin1Char(on("popm_Partitions_Make"));
            QCOMPARE(state, enabled);
            // Labels follow their popups.
            QCOMPARE(on("sttx_CompLevel_Make"), on("popm_CompLevel_Make"));
            QCOMPARE(on("sttx_FileSystem_Make"), on("popm_FileSystem_Make"));
            QCOMPARE(on("sttx_Partitions_Make"), on("popm_Partitions_Make"));
        } else if (page == 1) {
            QCOMPARE(QString(QLatin1Char(on("popm_CompLevel_Conv"))), enabled);
            QCOMPARE(on("sttx_CompLevel_Conv"), on("popm_CompLevel_Conv"));
            // The set-date box inside the Convert group still takes clicks.
            auto *setDate = static_cast<QCheckBox *>(control(w, QStringLiteral("chck_SetDate_Conv")));
            // A point 8 and 10 pixels inside the box's top-left, in body coordinates; childAt
            // returns whatever widget is topmost there.
            const QPoint inWindow = w->windowRect(setDate).topLeft() + QPoint(8, 10);
            // Clicking the found widget rather than the box directly means an overlapping group or
            // label would take the click and leave the box unchanged, failing the check.
            QWidget *target = body(w)->childAt(inWindow);
            QVERIFY(target);
            const bool before = setDate->isChecked();
            // mapFrom converts the body point into the target's own coordinates, as
            // QTest::mouseClick expects.
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(body(w), inWindow));
            QCOMPARE(setDate->isChecked(), !before);
        }
    }

    // Checks that turning pages and picking a format each lay out again, and that reopening from
    // the main window keeps unsaved edits.
    void pageChangesAndFormatPicksLayOutAgain()
    {
        // ReadWrite shows the image-size row, giving the 320-pixel body on page 0.
        kxMake->Format = FormatRow::ReadWrite;
        wind_Prefs *w = openAt(0);
        QCOMPARE(body(w)->height(), 320);
        QVERIFY(control(w, QStringLiteral("chck_SetImageSize_Make"))->isVisibleTo(w));

        // Page 4 has its own height, 300, and shows none of the option controls.
        w->tab_Prefs->setCurrentIndex(4);
        QCOMPARE(body(w)->height(), 300);
        QCOMPARE(shownOptions(w), QStringList());
        QVERIFY(!control(w, QStringLiteral("chck_SetImageSize_Make"))->isVisibleTo(w));

        w->tab_Prefs->setCurrentIndex(0);
        QCOMPARE(body(w)->height(), 320);
        // Picking a row lays the page out for it.
        static_cast<QComboBox *>(control(w, QStringLiteral("popm_Format_Make")))->setCurrentIndex(FormatRow::ISO9660);
        QCOMPARE(body(w)->height(), 285);
        QCOMPARE(shownOptions(w), (QStringList{"gbox_PrefsGroup_Make(1)@200/56", "chck_KeepMacSpecific_Make@225"}));
        QVERIFY(!control(w, QStringLiteral("popm_FileSystem_Make"))->isEnabled());

        // Showing it again from the main window keeps the unsaved row and turns the page.
        ShowPreferencesWindow(1);
        QCOMPARE(PrefsWindow(), w);
        QCOMPARE(w->tab_Prefs->currentIndex(), 1);
        QCOMPARE(static_cast<QComboBox *>(control(w, QStringLiteral("popm_Format_Make")))->currentIndex(),
                 int(FormatRow::ISO9660));
        QCOMPARE(body(w)->height(), 285);   // Convert with ReadWrite
        // The page shown already: laid out for it all the same.
        w->tab_Prefs->setCurrentIndex(0);
        ShowPreferencesWindow(0);
        QCOMPARE(body(w)->height(), 285);
    }

    // Every field by name (a field inserted mid-record shifts nothing), each but a few with
    // a value other than its default: through the window unchanged, then a restart.
    void everyFieldSurvivesTheWindowAndARestart()
    {
        // ExtDir needs a real folder, because the window shows its path and keeps it only when it
        // exists.
        const QString folder = env->makeDir(QStringLiteral("out"));
        // clang-format off
        const QVariantMap values{
            {"kxMake.Format", 9}, {"kxMake.CompLevel", 5}, {"kxMake.CompAtterConvert", 0},
            {"kxMake.InternetEnabled", true}, {"kxMake.FileSystem", 6}, {"kxMake.GZAfterConvert", false},
            {"kxMake.BZ2AfterConvert", true}, {"kxMake.KeepMacSpecific", true}, {"kxMake.Partitions", 4},
            {"kxMake.SetImageSize", true}, {"kxMake.ImageSize", 700}, {"kxMake.SizeMode", 1},
            {"kxConv.Format", 4}, {"kxConv.CompLevel", 2}, {"kxConv.CompAtterConvert", 0},
            {"kxConv.InternetEnabled", true}, {"kxConv.CheckSize", true}, {"kxConv.SetDate", true},
            {"kxConv.GZAfterConvert", true}, {"kxConv.BZ2AfterConvert", false}, {"kxConv.KeepMacSpecific", false},
            {"kxConv.SizeMode", 2}, {"kxConv.SetImageSize", true}, {"kxConv.ImageSize", 33},
            {"kxSegm.SegmentSize", "650"}, {"kxSegm.SegmentMode", 1}, {"kxSegm.SegmentSizeMode", 1},
            {"kxSegm.SegmentCnt", "4"}, {"kxSegm.MakeFolder", true},
            {"kxApp.ExtDir", folder}, {"kxApp.ExtDirMode", 3}, {"kxApp.MoveTrash", true}, {"kxApp.DelItem", false},
            {"kxApp.MountImage", true}, {"kxApp.Encrypt", true}, {"kxApp.Pass", "s3cret word"},
            {"kxApp.CryptoMethod", 1}, {"kxApp.ShowStartup", 2}, {"kxApp.UseVersCheck", true}};
        // clang-format on
        // Left at zero on purpose: never stored, without a key, or one of a pair the window
        // keeps apart (gzip or bzip2, trash or delete).
        const QStringList zeroOnPurpose{"kxMake.CompAtterConvert", "kxConv.CompAtterConvert", "kxConv.KeepMacSpecific",
                                        "kxMake.GZAfterConvert",   "kxConv.BZ2AfterConvert",  "kxApp.DelItem"};
        QStringList faults;
        // forEachNamedField walks every named field of a default SettingsSnapshot together with
        // its zero value. A field missing from values, or set to its zero without being listed in
        // zeroOnPurpose, is reported, so a field added to the record must be covered here.
        forEachNamedField(SettingsSnapshot(), [&](const char *n, const auto &zero) {
            const QString name = QLatin1String(n);
            if (!values.contains(name))
                faults << name + QStringLiteral(" has no value in everyFieldSurvivesTheWindowAndARestart: give it one");
            else if (values.value(name) == fieldVariant(zero) && !zeroOnPurpose.contains(name))
                faults << name
                              + QStringLiteral(" keeps its zero value in everyFieldSurvivesTheWindowAndARestart: "
                                               "give it another");
        });
        // The coverage check runs before anything is written, so a gap is reported on its own.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // Every value is written into the shared records by name before the window opens.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            setSharedField(it.key(), it.value());

        // Opened at page 2, while later checks read controls on other pages, since every page is
        // filled when the window opens.
        wind_Prefs *w = openAt(2);
        QCOMPARE(static_cast<QLabel *>(control(w, QStringLiteral("sttx_ExtDir")))->text(), folder);
        QVERIFY(static_cast<QRadioButton *>(control(w, QStringLiteral("radi_ExtDirMode(3)")))->isChecked());
        QVERIFY(static_cast<QRadioButton *>(control(w, QStringLiteral("radi_Segmode_segm(1)")))->isChecked());
        // Make has GZAfterConvert false and BZ2AfterConvert true, so the packed row is 0 | 1 << 1
        // = 2.
        QCOMPARE(static_cast<QComboBox *>(control(w, QStringLiteral("popm_CompAtterConvert_Make")))->currentIndex(), 2);
        QCOMPARE(static_cast<QLineEdit *>(control(w, QStringLiteral("edit_SetImageSize_Make")))->text(),
                 QStringLiteral("700"));
        // This close saves to the file, which the restart below reads back.
        closeWindow(w);

        // Lists each field whose current value differs from the wanted one; the hint points at
        // ReadPrefs before a restart and at reading keys back after it.
        auto changed = [&](bool afterRestart) {
            QStringList out;
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                QVariant want = it.value();
                // Without a secret store (as in tests) the password does not outlive the run.
                if (afterRestart && it.key() == QLatin1String("kxApp.Pass"))
                    want = QString();
                const QVariant now = sharedField(it.key());
                if (now != want)
                    out << QStringLiteral("%1 is %2, not %3: %4")
                               .arg(it.key(), now.toString(), want.toString(),
                                    afterRestart ? QStringLiteral("its key is not read back (forEachKey)")
                                                 : QStringLiteral("the window does not show it as it is (ReadPrefs)"));
            }
            return out;
        };
        // A window closed without edits must leave every field exactly as written.
        faults = changed(false);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // Written on close: a fresh run reads the same settings back.
        QVERIFY(QFileInfo::exists(PrefsFile::currentFile().path()));
        // Fresh records followed by ReadPrefs stand in for a new run reading the same file.
        resetRecords();
        ::ReadPrefs();
        faults = changed(true);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Turns each FieldRow into a data row named by its name, with field converted back to a
    // QString.
    void fieldsMapBetweenRecordsAndControls_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("shown");    // row, text or check state the control shows
        QTest::addColumn<QVariant>("edit");     // what the user sets, or invalid for nothing
        QTest::addColumn<QVariant>("result");   // the field after closing
        for (const FieldRow &r : fieldRows())
            QTest::newRow(r.name.constData())
                << QString::fromUtf8(r.field) << r.stored << r.shown << r.edit << r.result;
    }

    // Writes stored into the field, opens the window, checks what the control shows, applies edit
    // if valid, closes, and compares the field with result.
    void fieldsMapBetweenRecordsAndControls()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, shown);
        QFETCH(QVariant, edit);
        QFETCH(QVariant, result);

        // The ".old" suffix runs the row with gIsSys1050 false; chopping four characters turns
        // "App.CryptoMethod.old" into "App.CryptoMethod". init restores the flag for the next row.
        if (field.endsWith(QLatin1String(".old"))) {
            gIsSys1050 = false;
            field.chop(4);
        }
        const QHash<QString, Binding> all = bindings();
        // A row naming a field without a binding fails here instead of crashing on a default
        // Binding.
        QVERIFY2(all.contains(field), qPrintable(field + QStringLiteral(" has no binding here")));
        const Binding &b = all[field];
        // The field is written before the window exists, so what the control shows comes from the
        // window reading the record.
        b.set(stored);
        wind_Prefs *w = openAt(0);
        // With gIsSys1050 false the record's method is already 0 once the window is open, before
        // any close.
        if (field == QLatin1String("App.CryptoMethod") && !gIsSys1050)
            QCOMPARE(kxApp->CryptoMethod, 0);   // set in the record as the window opens

        // A radio array shows the index of its checked member.
        auto shownValue = [&]() -> QVariant {
            if (b.control.startsWith(QLatin1String("radi_"))) {
                for (int i = 0; i < 4; ++i) {
                    auto *r = w->findChild<QRadioButton *>(QStringLiteral("%1(%2)").arg(b.control).arg(i));
                    if (r && r->isChecked())
                        return i;
                }
                return -1;
            }
            QWidget *c = control(w, b.control);
            if (auto *combo = qobject_cast<QComboBox *>(c))
                return combo->currentIndex();
            if (auto *edit = qobject_cast<QLineEdit *>(c))
                return edit->text();
            return static_cast<QCheckBox *>(c)->isChecked();
        };
        // shownValue is called again for the message so it reports the value actually shown.
        QVERIFY2(shownValue() == shown,
                 qPrintable(QStringLiteral("%1 shows %2, not %3: ReadPrefs does not show the field")
                                .arg(b.control, shownValue().toString(), shown.toString())));

        // Radio buttons are clicked by index and combos set by row. A check box is clicked only
        // when its state differs from edit, since a click toggles it. Line edits get the text set
        // directly.
        if (edit.isValid()) {
            if (b.control.startsWith(QLatin1String("radi_")))
                w->findChild<QRadioButton *>(QStringLiteral("%1(%2)").arg(b.control).arg(edit.toInt()))->click();
            else if (auto *combo = w->findChild<QComboBox *>(b.control))
                combo->setCurrentIndex(edit.toInt());
            else if (auto *check = w->findChild<QCheckBox *>(b.control); check && check->isChecked() != edit.toBool())
                check->click();
            else
                w->findChild<QLineEdit *>(b.control)->setText(edit.toString());
        }
        // The field is read only after the close, because saving happens then.
        closeWindow(w);
        // When an edit was made but the field still equals stored, the message adds that SavePrefs
        // did not write the user's value back.
        QVERIFY2(b.get() == result, qPrintable(QStringLiteral("%1 is %2 after closing, not %3%4")
                                                   .arg(field, b.get().toString(), result.toString(),
                                                        edit.isValid() && b.get() == stored ? QStringLiteral(
                                                            ": SavePrefs does not write back what the user set")
                                                                                            : QString())));
    }

    // Every control of the window that shows a field has a binding, and a row that changes
    // the field through it: without one, a SavePrefs line left out would go unseen.
    void everyControlChangesItsFieldInARow()
    {
        // Gathers the controls that some row edits to a result different from its stored value,
        // then demands such a row for every field control in the window.
        const QHash<QString, Binding> all = bindings();
        QSet<QString> changed;
        for (const FieldRow &r : fieldRows()) {
            // Rows that edit but end at the stored value, such as "method before 10.5" (1 in, 0
            // out), do not count as changing their field.
            if (r.edit.isValid() && r.result != r.stored)
                changed << all.value(QString::fromUtf8(r.field)).control;
        }
        wind_Prefs *w = openAt(0);
        QStringList faults;
        QSet<QString> controls;
        for (QWidget *c : w->findChildren<QWidget *>()) {
            QString name = c->objectName();
            // Strips a trailing "(n)", so "radi_ExtDirMode(2)" counts as the array
            // "radi_ExtDirMode", the name its binding uses.
            name.remove(QRegularExpression(QStringLiteral("\\(\\d+\\)$")));   // a radio button's index
            // Only check boxes, popups, edits and radios count as field controls; the off-window
            // focus sink edit_dummy is left out.
            if (QRegularExpression(QStringLiteral("^(chck|popm|edit|radi)_")).match(name).hasMatch()
                && name != QLatin1String("edit_dummy"))
                controls << name;
        }
        closeWindow(w);
        for (const QString &name : controls) {
            if (!changed.contains(name))
                faults << name
                              + QStringLiteral(" changes no field in fieldsMapBetweenRecordsAndControls: add a binding "
                                               "and a row that sets it");
        }
        // Sorted so the failure lists names in a stable order, independent of QSet iteration.
        faults.sort();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Each row gives the stored mode and folder, what the user does, how the chooser answers, and
    // the expected calls, label, selected button and stored result.
    void destinationChoices_data()
    {
        QTest::addColumn<int>("mode");         // stored destination mode
        QTest::addColumn<QString>("folder");   // stored folder: "", "existing", "deleted", "link", "dangling"
        QTest::addColumn<QString>("action");   // "choose" (the button), "click3", "none"
        QTest::addColumn<QString>("script");   // chooser answer: "new", "cancel", "vanish"
        QTest::addColumn<int>("calls");        // how often the chooser opened
        QTest::addColumn<QString>("text");     // path text: "new", "existing", "link", "none"
        QTest::addColumn<int>("button");       // selected button afterwards
        QTest::addColumn<int>("storedMode");
        QTest::addColumn<QString>("storedFolder");   // "", "existing", "new", "link"

        // clang-format off
        QTest::newRow("choose from Desktop") << 0 << "" << "choose" << "new" << 1 << "new" << 3 << 3 << "new";
        QTest::newRow("cancel keeps Desktop") << 0 << "" << "choose" << "cancel" << 1 << "none" << 0 << 0 << "";
        // For example, mode 3 with an existing folder and a cancelled chooser keeps the folder's
        // path shown, selects button 2, and stores mode 2 with the folder kept.
        QTest::newRow("cancel in mode 3 falls back") << 3 << "existing" << "choose" << "cancel" << 1 << "existing" << 2 << 2 << "existing";
        QTest::newRow("vanished folder counts as cancel") << 3 << "existing" << "choose" << "vanish" << 1 << "existing" << 2 << 2 << "existing";
        QTest::newRow("vanished folder from Desktop") << 0 << "" << "choose" << "vanish" << 1 << "none" << 0 << 0 << "";
        QTest::newRow("click 3 without folder asks") << 1 << "" << "click3" << "new" << 1 << "new" << 3 << 3 << "new";
        QTest::newRow("click 3 without folder, cancel") << 1 << "" << "click3" << "cancel" << 1 << "none" << 2 << 2 << "";
        QTest::newRow("click 3 with folder asks nothing") << 0 << "existing" << "click3" << "" << 0 << "existing" << 3 << 3 << "existing";
        // A stored folder that no longer exists shows the not-selected text but leaves button 3
        // selected; only the close stores mode 2 and clears the folder.
        QTest::newRow("deleted folder shows none") << 3 << "deleted" << "none" << "" << 0 << "none" << 3 << 2 << "";
        QTest::newRow("link to a folder is kept") << 3 << "link" << "none" << "" << 0 << "link" << 3 << 3 << "link";
        QTest::newRow("dangling link shows none") << 3 << "dangling" << "none" << "" << 0 << "none" << 3 << 2 << "";
        QTest::newRow("deleted folder, click 3 asks") << 2 << "deleted" << "click3" << "cancel" << 1 << "none" << 2 << 2 << "";
        // clang-format on
    }

    // Builds real folders and symbolic links, sets the destination, opens page 4, performs the
    // action and checks the label, the radio, extDirMode and the stored result.
    void destinationChoices()
    {
        QFETCH(int, mode);
        QFETCH(QString, folder);
        QFETCH(QString, action);
        QFETCH(QString, script);
        QFETCH(int, calls);
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(int, storedMode);
        QFETCH(QString, storedFolder);

        // Each makeDir call gives a folder under the test home; "gone" is made and then removed,
        // so its path exists as a string only.
        const QString existing = env->makeDir(QStringLiteral("dest/existing"));
        const QString chosen = env->makeDir(QStringLiteral("dest/chosen folder"));
        const QString gone = env->makeDir(QStringLiteral("dest/gone"));
        const QString vanishing = env->makeDir(QStringLiteral("dest/vanishing"));
        QDir(gone).removeRecursively();
        const QString link = env->home() + QStringLiteral("/dest/link");
        const QString dangling = env->home() + QStringLiteral("/dest/dangling");
        // The links are removed first because an earlier data row left them behind, and
        // QFile::link does not replace an existing file.
        QFile::remove(link);
        QFile::remove(dangling);
        // "link" points to the existing folder and "dangling" to the removed one.
        QVERIFY(QFile::link(existing, link) && QFile::link(gone, dangling));
        kxApp->ExtDirMode = mode;
        kxApp->ExtDir = folder == QLatin1String("existing")   ? FolderItem(existing)
                        : folder == QLatin1String("deleted")  ? FolderItem(gone)
                        : folder == QLatin1String("link")     ? FolderItem(link)
                        : folder == QLatin1String("dangling") ? FolderItem(dangling)
                                                              : FolderItem();
        // A single step: the chosen folder, a vanish step, or an empty path meaning cancel.
        chooserScript = {script == QLatin1String("new")      ? chosen
                         : script == QLatin1String("vanish") ? QStringLiteral("vanish:") + vanishing
                                                             : QString()};

        wind_Prefs *w = openAt(4);
        // Filling the page must never open the chooser, even for a mode-3 destination without a
        // folder.
        QCOMPARE(chooserCalls, 0);   // filling the page never asks
        if (action == QLatin1String("choose"))
            static_cast<QAbstractButton *>(control(w, QStringLiteral("bbtn_SelectDir")))->click();
        else if (action == QLatin1String("click3"))
            static_cast<QAbstractButton *>(control(w, QStringLiteral("radi_ExtDirMode(3)")))->click();
        // The chooser must open exactly as often as the row expects, i.e. 0 or 1 times.
        QCOMPARE(chooserCalls, calls);

        // Rows whose label is not a path expect the not-selected text from the window's table.
        const QString notSelected = GetStr(QStringLiteral("String.NotSelected"), QStringLiteral("PreferencesWindow"));
        QCOMPARE(static_cast<QLabel *>(control(w, QStringLiteral("sttx_ExtDir")))->text(),
                 text == QLatin1String("new")        ? chosen
                 : text == QLatin1String("existing") ? existing
                 : text == QLatin1String("link")     ? link
                                                     : notSelected);
        QVERIFY(
            static_cast<QRadioButton *>(control(w, QStringLiteral("radi_ExtDirMode(%1)").arg(button)))->isChecked());
        // The window's own mode must agree with the radio button shown as selected.
        QCOMPARE(w->extDirMode(), button);

        closeWindow(w);
        // Compared after closing, when the window has written mode and folder back to kxApp.
        QCOMPARE(kxApp->ExtDirMode, storedMode);
        QCOMPARE(kxApp->ExtDir.path(), storedFolder == QLatin1String("new")        ? chosen
                                       : storedFolder == QLatin1String("existing") ? existing
                                       : storedFolder == QLatin1String("link")     ? link
                                                                                   : QString());
    }

    void dropTakesTheDestinationShown_data()
    {
        // The stored mode is always 3; "gone" is a folder removed after it was stored, like an
        // unplugged disk.
        QTest::addColumn<QString>("folder");   // stored with mode 3: "existing", "gone" since
        QTest::addColumn<int>("click");        // the destination button clicked, -1 none
        QTest::addColumn<int>("mode");         // what the drop takes
        QTest::addColumn<QString>("taken");    // its folder: "existing", "gone", "" none
        // clang-format off
        QTest::newRow("untouched, folder gone") << "gone" << -1 << 3 << "gone";
        QTest::newRow("untouched, folder there") << "existing" << -1 << 3 << "existing";
        QTest::newRow("beside the source chosen, folder gone") << "gone" << 2 << 2 << "";
        QTest::newRow("Desktop chosen, folder gone") << "gone" << 0 << 0 << "";
        // clang-format on
    }

    // A drop while the window is open takes what the person changed in it and nothing else:
    // a destination left as it was is no change, also when its folder has gone since (an
    // unplugged disk), so the drop goes where it goes with the window closed.
    void dropTakesTheDestinationShown()
    {
        QFETCH(QString, folder);
        QFETCH(int, click);
        QFETCH(int, mode);
        QFETCH(QString, taken);
        // Non-ASCII folder names ensure the path passes through unchanged.
        const QString existing = env->makeDir(QStringLiteral("dest/Clé USB"));
        const QString gone = env->makeDir(QStringLiteral("dest/Disque débranché"));
        QVERIFY(QDir(gone).removeRecursively());
        kxApp->ExtDirMode = 3;
        kxApp->ExtDir = FolderItem(folder == QLatin1String("gone") ? gone : existing);
        wind_Prefs *w = openAt(4);
        if (click >= 0)
            static_cast<QAbstractButton *>(control(w, QStringLiteral("radi_ExtDirMode(%1)").arg(click)))->click();
        // shownOver lays what the window shows over the shared settings without closing, giving
        // the snapshot a drop would use.
        const SettingsSnapshot dropped = w->shownOver(sharedSettings());
        QCOMPARE(dropped.app.ExtDirMode, mode);
        QCOMPARE(dropped.app.ExtDir.path(), taken == QLatin1String("gone")       ? gone
                                            : taken == QLatin1String("existing") ? existing
                                                                                 : QString());
        // Closed only after the check, so the snapshot reflects the still-open window.
        closeWindow(w);
    }

    // Checks that a folder whose path cannot be obtained shows a marker label, while the folder
    // itself stays stored.
    void pathThatCannotBeObtainedShowsTheMarker()
    {
        const QString folder = env->makeDir(QStringLiteral("marker"));
        // Replaces the folder path source with one that always returns the same error string; it
        // is installed only while the window opens.
        struct FailingPaths : InstalledFake<FolderPathSource>
        {
            QString GetXPath(const FolderItem &) override { return QStringLiteral("!!ERROR:03"); }
        };
        auto failing = std::make_unique<FailingPaths>();
        kxApp->ExtDir = FolderItem(folder);
        kxApp->ExtDirMode = 3;
        wind_Prefs *w = openAt(4);
        // Removing the fake after opening shows that the label was set when the page was filled,
        // not read later.
        failing.reset();
        // The label shows the marker text, not the error string the source returned.
        QCOMPARE(static_cast<QLabel *>(control(w, QStringLiteral("sttx_ExtDir")))->text(), QStringLiteral("<!!error>"));
        closeWindow(w);
        // The folder is still held and stored.
        QCOMPARE(kxApp->ExtDir.path(), folder);
        QCOMPARE(kxApp->ExtDirMode, 3);
    }

    // The folder dialog the window opens starts at the folder chosen before, else at home,
    // never in the working folder of the process.
    void folderDialogOpensAtTheChosenFolder_data()
    {
        // The first row's folder name has non-ASCII characters and a line break; "gone" is created
        // and deleted before the window opens.
        QTest::addColumn<QString>("folder");   // "" none, "gone" deleted since
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("atFolder");
        QTest::newRow("chosen folder") << "Фото\nлето 2008"
                                       << "choose" << true;
        QTest::newRow("none") << ""
                              << "choose" << false;
        QTest::newRow("none, radio button") << ""
                                            << "click3" << false;
        QTest::newRow("deleted since") << "gone"
                                       << "click3" << false;
    }

    // Installs the real desktop services, clicks the choose button or radio 3, and checks which
    // folder the opened dialog starts in.
    void folderDialogOpensAtTheChosenFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, action);
        QFETCH(bool, atFolder);
        // The working folder must differ from home, or a dialog opening at the working folder
        // would pass as opening at home.
        QVERIFY(QDir::currentPath() != env->home());
        const QString path = folder.isEmpty() ? QString() : env->makeDir(QStringLiteral("chooser/") + folder);
        if (folder == QLatin1String("gone"))
            QVERIFY(QDir(path).removeRecursively());
        kxApp->ExtDir = path.isEmpty() ? FolderItem() : FolderItem(path);
        // Mode 2, so clicking radio 3 is a change that opens the chooser.
        kxApp->ExtDirMode = 2;

        // Real services for this test only, so an actual file dialog opens and
        // folderOfOpenedDialog can read where it starts.
        StandardDesktopServices standard;
        install<DesktopServices>(&standard);
        // The scope guard reinstalls the fake desktop on every exit, including a failed QCOMPARE
        // that returns early.
        const auto restore = qScopeGuard([this] { desktop.reinstall(); });
        wind_Prefs *w = openAt(4);
        // Runs the click and returns the folder the dialog opened at.
        const QString openedAt = folderOfOpenedDialog([&] {
            static_cast<QAbstractButton *>(control(w, action == QLatin1String("choose")
                                                          ? QStringLiteral("bbtn_SelectDir")
                                                          : QStringLiteral("radi_ExtDirMode(3)")))
                ->click();
        });
        // Both sides are canonical, so symbolic links or a trailing slash in the home path do not
        // cause a mismatch.
        QCOMPARE(QFileInfo(openedAt).canonicalFilePath(), QFileInfo(atFolder ? path : env->home()).canonicalFilePath());
        closeWindow(w);
    }

    // Tab walks the controls of the page shown, top to bottom in their Tab order, and
    // never leaves the window: parked option groups and the focus sink take no focus.
    void tabWalksThePageTopDown_data()
    {
        // Each row lists the names tabRound visits from the page's focus start, beginning with the
        // tab bar.
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("expected");
        // QTabWidget's internal tab bar object name, which takes focus first.
        const QString bar = QStringLiteral("qt_tabwidget_tabbar");
        // clang-format off
        QTest::newRow("new image") << 0 << QStringList{bar, "popm_Format_Make", "popm_FileSystem_Make", "popm_Partitions_Make",
                                                       "popm_CompAtterConvert_Make", "chck_InternetEnabled_Make",
                                                       "chck_SetImageSize_Make", "edit_SetImageSize_Make", "popm_ImageSizeMode_Make"};
        QTest::newRow("convert") << 1 << QStringList{bar, "popm_Format_Conv", "popm_CompLevel_Conv", "popm_CompAtterConvert_Conv",
                                                     "chck_SetDate_Conv", "chck_InternetEnabled_Conv", "chck_CheckSize_Conv"};
        QTest::newRow("segment") << 2 << QStringList{bar, "radi_Segmode_segm(0)", "edit_SegmentSize_Segm", "popm_SegmentSizeMode_Segm",
                                                     "edit_SegmentCnt_Segm", "chck_MakeFolder_Segm"};
        QTest::newRow("encryption") << 3 << QStringList{bar, "chck_Encrypt", "edit_Pass", "popm_CryptoMethod"};
        QTest::newRow("destination") << 4 << QStringList{bar, "radi_ExtDirMode(0)", "chck_DelItem", "chck_MoveTrash", "chck_MountImage"};
        QTest::newRow("start-up") << 5 << QStringList{bar, "popm_ShowStartup", "chck_UseVersCheck"};
        // clang-format on
    }

    // Sets formats and the encryption flag so that the rows in the expected lists are visible and
    // enabled, then walks the tab order forward once.
    void tabWalksThePageTopDown()
    {
        QFETCH(int, page);
        QFETCH(QStringList, expected);
        // ReadWrite shows the internet-enable check box and the image-size row on the New page.
        kxMake->Format = FormatRow::ReadWrite;   // internet-enable and the image-size row show
        kxConv->Format = FormatRow::Zlib;        // internet-enable and the size check show
        // With encryption on, the password field and method popup are enabled and so are reached
        // by Tab.
        kxApp->Encrypt = true;
        wind_Prefs *w = openAt(page);
        // The window must be active to hold keyboard focus; qWaitForWindowActive fails the test if
        // it never gets there.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Focus starts at the off-window sink, so the first Tab lands on the tab bar.
        QCOMPARE(QApplication::focusWidget(), w->edit_dummy);
        QStringList names;
        // The window is left open for cleanup to close.
        tabRound(w, true, &names);
        QCOMPARE(names, expected);
    }

    // Encryption controls follow the encrypt box, and the trash and delete boxes exclude each
    // other; the close then stores the final states.
    void linkedBoxes()
    {
        kxApp->Encrypt = false;
        kxApp->MoveTrash = true;
        wind_Prefs *w = openAt(3);
        const QStringList encryption = {"sttx_Pass", "edit_Pass", "sttx_CryptoMethod", "popm_CryptoMethod"};
        // With Encrypt false the password and method controls, labels included, start disabled.
        for (const QString &n : encryption)
            QVERIFY(!control(w, n)->isEnabled());
        auto *encrypt = static_cast<QCheckBox *>(control(w, QStringLiteral("chck_Encrypt")));
        encrypt->click();
        for (const QString &n : encryption)
            QVERIFY(control(w, n)->isEnabled());

        w->tab_Prefs->setCurrentIndex(4);
        auto *del = static_cast<QCheckBox *>(control(w, QStringLiteral("chck_DelItem")));
        auto *trash = static_cast<QCheckBox *>(control(w, QStringLiteral("chck_MoveTrash")));
        QVERIFY(trash->isChecked() && !del->isChecked());
        // Ticking delete clears trash, and ticking trash clears delete; clicking the ticked trash
        // box clears it, leaving both cleared.
        del->click();
        QVERIFY(del->isChecked() && !trash->isChecked());
        trash->click();
        QVERIFY(trash->isChecked() && !del->isChecked());
        trash->click();
        QVERIFY(!trash->isChecked() && !del->isChecked());
        closeWindow(w);
        QVERIFY(kxApp->Encrypt);
        // The close stores Encrypt on and both MoveTrash and DelItem off.
        QVERIFY(!kxApp->MoveTrash && !kxApp->DelItem);
    }

    // Checks that a close saves the file, updates the records and reloads a visible main window,
    // and skips the reload when the main window is hidden.
    void closingSavesAndRefreshesTheMainWindow()
    {
        const QString file = PrefsFile::currentFile().path();
        // The file is removed first, so its existence afterwards proves this close wrote it.
        QFile::remove(file);
        wind_Main *main = MainWindow();
        main->show();
        // The main window installs its reload; count the calls around it.
        PreferencesAppliedHook *reload = installed<PreferencesAppliedHook>();
        QVERIFY(reload && reload != hook.get());
        hook->next = reload;
        hook->reinstall();

        wind_Prefs *w = openAt(1);
        static_cast<QComboBox *>(control(w, QStringLiteral("popm_Format_Conv")))->setCurrentIndex(8);
        closeWindow(w);
        QVERIFY(!PrefsWindowExists());
        QCOMPARE(kxConv->Format, 8);
        QVERIFY(QFileInfo::exists(file));
        // One close gives exactly one PreferencesApplied.
        QCOMPARE(hookCalls, 1);
        // The main window's popup now shows the row chosen in the preferences window.
        QCOMPARE(main->popm_Format_Conv->currentIndex(), 8);   // the main window reloaded

        // Every close saves and reloads, changed or not; a new window reads the records afresh.
        QFile::remove(file);
        // Set directly in the record; a newly opened window must show it, proving it reads the
        // records afresh.
        kxConv->Format = FormatRow::ReadOnly;
        w = openAt(1);
        QCOMPARE(static_cast<QComboBox *>(control(w, QStringLiteral("popm_Format_Conv")))->currentIndex(),
                 int(FormatRow::ReadOnly));
        closeWindow(w);
        QVERIFY(QFileInfo::exists(file));
        // A close without edits still writes the file and reloads, raising the count to 2.
        QCOMPARE(hookCalls, 2);

        // A main window that is already closed is not brought back.
        main->hide();
        w = openAt(0);
        closeWindow(w);
        // With the main window hidden, the close calls PreferencesApplied not at all, and the main
        // window stays hidden.
        QCOMPARE(hookCalls, 2);
        QVERIFY(!main->isVisible());
    }

    // Closing stores what was changed here and nothing else: a field the main window has
    // shown otherwise meanwhile keeps what it shows there, in the records and the file, and
    // the main window is not turned back.
    void closingKeepsWhatTheMainWindowShowsMeanwhile()
    {
        // Convert ReadWrite with level 5 as the starting records, which the main window reads
        // before the preferences window opens.
        kxConv->Format = FormatRow::ReadWrite;
        kxConv->CompLevel = 5;
        wind_Main *main = MainWindow();
        main->show();
        // The chain is set up only if it is not in place yet, so a hook chained by an earlier test
        // is not wrapped twice.
        if (PreferencesAppliedHook *reload = installed<PreferencesAppliedHook>(); reload != hook.get()) {
            hook->next = reload;
            hook->reinstall();
        }
        main->ReadPrefs();
        wind_Prefs *w = openAt(1);
        // The main window changes the format while the preferences window is open, and the
        // preferences window changes only the level.
        main->popm_Format_Conv->setCurrentIndex(FormatRow::ReadOnly);
        static_cast<QComboBox *>(control(w, QStringLiteral("popm_CompLevel_Conv")))->setCurrentIndex(0);
        closeWindow(w);
        QCOMPARE(main->popm_Format_Conv->currentIndex(), int(FormatRow::ReadOnly));
        QCOMPARE(main->popm_CompLevel_Conv->currentIndex(), 0);
        QCOMPARE(kxConv->Format, int(FormatRow::ReadOnly));
        // Level row 0 stores 2 (the "level 2 Faster" row shows the same mapping), while the format
        // keeps the main window's ReadOnly.
        QCOMPARE(kxConv->CompLevel, 2);
        resetRecords();
        // After a reload from the file, both values hold there too, so the file matches the
        // records.
        QCOMPARE(::ReadPrefs().status, PrefsLoadResult::Loaded);
        QCOMPARE(kxConv->Format, int(FormatRow::ReadOnly));
        QCOMPARE(kxConv->CompLevel, 2);
        main->hide();
    }

    // Checks the About window's texts, fixed size, drawn icon, and that only one such window
    // exists at a time.
    void aboutWindowShowsTheVersion()
    {
        ShowAboutWindow();
        wind_About *a = AboutWindow();
        QVERIFY(a->isVisible());
        QCOMPARE(a->windowTitle(), QStringLiteral("About Quillow"));
        QCOMPARE(a->sttx_VersInfo->text(), QStringLiteral("Version 5.2.0.6\uFF08Carbon Mach-O\uFF09"));
        QCOMPARE(a->sttx_AppName->text(), QStringLiteral("Quillow"));
        QCOMPARE(a->sttx_Text[1]->text(), QStringLiteral("zlib"));
        QVERIFY(a->sttx_AppInfo->text() != QLatin1String("sttx_AppInfo"));
        // The body has a fixed size, and equal minimum and maximum sizes keep the window from
        // being resized.
        QCOMPARE(a->findChild<QWidget *>(QStringLiteral("content"))->size(), QSize(286, 365));
        QVERIFY(a->minimumSize() == a->maximumSize());

        // The icon is drawn.
        const QImage icon = a->iconPict->grab().toImage();
        bool drawn = false;
        for (int y = 0; y < icon.height() && !drawn; ++y)
            for (int x = 0; x < icon.width() && !drawn; ++x)
                drawn = icon.pixelColor(x, y) != a->palette().color(QPalette::Window);
        QVERIFY(drawn);

        // One window at a time; a closed one gives way to a fresh one.
        ShowAboutWindow();
        // A second show returns the window already open.
        QCOMPARE(AboutWindow(), a);
        // The QPointer becomes null once the window is destroyed, which is how the test sees that
        // a close plus a deferred-delete flush frees it.
        QPointer<wind_About> old(a);
        a->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!old);
        QVERIFY(!AboutWindowExists());
        // After the old window is gone, a show creates a fresh one with the version text filled
        // in.
        ShowAboutWindow();
        QVERIFY(AboutWindow()->sttx_VersInfo->text().startsWith(QLatin1String("Version ")));
        AboutWindow()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Last: the application is quitting from here on.
    void quittingAppliesWithoutTheMainWindow()
    {
        // The main window is visible, so the absence of a reload below is due to quitting, not to
        // a hidden window.
        MainWindow()->show();
        wind_Prefs *w = openAt(5);
        static_cast<QComboBox *>(control(w, QStringLiteral("popm_ShowStartup")))->setCurrentIndex(2);
        // Emits the application's aboutToQuit signal directly through the meta-object, as a quit
        // would, so its handlers run before the call returns.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The quit closes the preferences window and stores its ShowStartup edit.
        QVERIFY(!PrefsWindowExists());
        QCOMPARE(kxApp->ShowStartup, 2);
        // No PreferencesApplied while quitting, even with the main window shown.
        QCOMPARE(hookCalls, 0);
    }
};

// Creates the QApplication the widget tests need and runs the private slots in their declared
// order, so the quitting test runs last.
QTEST_MAIN(TestPrefsWindow)
#include "tst_prefswindow.moc"
