#include "GlobalModule.h"
#include "JobEngine.h"
#include "Localization.h"
#include "PluginBinding.h"
#include "ProgSheetView.h"
#include "RecordingView.h"
#include "Shell.h"
#include "SpecialFolder.h"
#include "TestEnv.h"
#include "wind_ProgSheet.h"
#include "LocalizedControls.h"
#include "vqStripeListBox.h"
#include <QLabel>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <thread>

// Batches through the engine's threads: counts, bars, the error lists, cancel, queueing.
class TestBatch : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<JobEngine> engine;
    int made = 0;

    FolderItem folder(const QString &name)
    {
        const QString dir = env->makeDir(QStringLiteral("b%1/").arg(++made) + name);
        TestEnv::writeFile(dir + QStringLiteral("/f.txt"), "data");
        return FolderItem(dir);
    }

    std::shared_ptr<RecordingView> run(int tab, const QList<FolderItem> &items)
    {
        auto view = std::make_shared<RecordingView>();
        engine->startBatch(tab, items, [view] { return view; });
        [&] { QVERIFY(engine->waitForIdle(60000)); }();
        return view;
    }

    static QString text(const char *key) { return GetStr(QLatin1String(key), QStringLiteral("Global")); }

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        QString missing;
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
    }

    void init()
    {
        LoadSettingsRecords();
        gUserCancel = false;
        ErrorLists::clear();
        qunsetenv("QUILLOW_HDIUTIL_SCENARIO");
        engine = std::make_unique<JobEngine>();
        QDir(SpecialFolder::Desktop().path()).removeRecursively();
    }

    void cleanup() { engine.reset(); }

    void threeItemsSucceed()
    {
        auto view = run(JobEngine::NewImageTab, {folder("A"), folder("B"), folder("C")});
        QCOMPARE(view->values(QStringLiteral("remaining")),
                 (QStringList{"3", "2", "1", "0", text("String.Done")}));
        QCOMPARE(view->values(QStringLiteral("items")), (QStringList{"0/2", "1/2", "2/2", "3/2"}));
        QCOMPARE(view->values(QStringLiteral("name")), (QStringList{"A", "B", "C", ""}));
        const QStringList order = view->names();
        QVERIFY(order.indexOf(QStringLiteral("showWithin")) < order.indexOf(QStringLiteral("resultPage")));
        QVERIFY(order.indexOf(QStringLiteral("resultPage")) < order.indexOf(QStringLiteral("autoClose")));
        QCOMPARE(ErrorLists::count(), 0);
        QCOMPARE(engine->errorCount(), 0);
        QVERIFY(!gUserCancel);
        for (const char *n : {"A.dmg", "B.dmg", "C.dmg"})
            QVERIFY(QFileInfo::exists(SpecialFolder::Desktop().path() + QLatin1Char('/') + QLatin1String(n)));
    }

    void oneItemHasAnIndeterminateItemBar()
    {
        auto view = run(JobEngine::NewImageTab, {folder("Solo")});
        QCOMPARE(view->values(QStringLiteral("items")).first(), QStringLiteral("0/0"));
    }

    void failuresAreRecorded()
    {
        qputenv("QUILLOW_HDIUTIL_SCENARIO", "@Busy=fail:1:22:Resource busy;@Empty=nooutput");
        // A file on the new-image tab is shown but neither run nor recorded.
        const QString file = env->home() + QStringLiteral("/plain.txt");
        TestEnv::writeFile(file, "x");
        auto view = run(JobEngine::NewImageTab,
                        {folder("Busy"), FolderItem(file), folder("Empty"), FolderItem(env->home() + QStringLiteral("/gone")), folder("Fine")});
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, (QStringList{"Busy", "Empty"}));
        QCOMPARE(texts, (QStringList{QStringLiteral("22  Resource busy"), text("String.CantGenerateFile")}));
        QCOMPARE(engine->errorCount(), 2);
        QVERIFY(view->values(QStringLiteral("name")).contains(QStringLiteral("plain.txt")));
        QVERIFY(!view->has(QStringLiteral("autoClose")));
        QCOMPARE(view->values(QStringLiteral("remaining")).value(5), QStringLiteral("0"));
    }

    // A convert failure is recorded under the name the source bears after the job: its
    // ".old" name after a failed post-step, its own name once a failed run gave it back.
    void convertFailureRecordedUnderTheSourcesNameAfterTheJob()
    {
        const QString dir = env->makeDir(QStringLiteral("oldname"));
        const QString content = env->makeDir(QStringLiteral("oldname-content"));
        TestEnv::writeFile(content + QStringLiteral("/f.txt"), "data");
        const QString image = dir + QStringLiteral("/Disk.dmg");
        QProcess tool;
        tool.start(Shell::findTool(QStringLiteral("hdiutil")),
                   {QStringLiteral("create"), QStringLiteral("-srcfolder"), content, QStringLiteral("-fs"),
                    QStringLiteral("HFS+"), QStringLiteral("-format"), QStringLiteral("UDRW"), QStringLiteral("-o"), image});
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);

        kxApp->ExtDirMode = 2;
        kxConv->Format = 0;
        kxConv->SetImageSize = true;
        kxConv->ImageSize = 0;   // the resize step refuses a size of 0
        run(JobEngine::ConvertTab, {FolderItem(image)});
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, QStringList{QStringLiteral("Disk.old.dmg")});
        QCOMPARE(texts, QStringList{text("String.ResizeError")});

        // The output Disk.dmg is the source now; its run fails, so Disk.dmg gets its name back.
        ErrorLists::clear();
        qputenv("QUILLOW_HDIUTIL_SCENARIO", "fail:1:22:Resource busy");
        run(JobEngine::ConvertTab, {FolderItem(image)});
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, QStringList{QStringLiteral("Disk.dmg")});
        QCOMPARE(texts, QStringList{QStringLiteral("22  Resource busy")});
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/Disk.old.dmg")));
    }

    void imageTabsTakeImagesOnly_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("convert") << int(JobEngine::ConvertTab);
        QTest::newRow("segment") << int(JobEngine::SegmentTab);
    }

    void imageTabsTakeImagesOnly()
    {
        QFETCH(int, tab);
        // Every run of the tool fails and is recorded (the stand-in would convert any file,
        // so a run that succeeded would go unseen): items that are no image are shown,
        // neither run nor recorded.
        qputenv("QUILLOW_HDIUTIL_SCENARIO", "fail");
        const QString dir = env->makeDir(QStringLiteral("imgs%1").arg(tab));
        for (const char *name : {"notes.TXT", "noext", "Disk.dmg"})
            TestEnv::writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x");
        auto view = run(tab, {FolderItem(dir + QStringLiteral("/notes.TXT")), FolderItem(dir + QStringLiteral("/noext"))});
        QCOMPARE(ErrorLists::count(), 0);
        QVERIFY(view->has(QStringLiteral("autoClose")));
        QCOMPARE(view->values(QStringLiteral("name")), (QStringList{"notes.TXT", "noext", ""}));

        // An image in the same place is run, and its failure recorded.
        run(tab, {FolderItem(dir + QStringLiteral("/Disk.dmg"))});
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, QStringList{QStringLiteral("Disk.dmg")});
    }

    void cancelDuringTheSecondItem()
    {
        qputenv("QUILLOW_HDIUTIL_SCENARIO", "@Two=hang");
        auto view = std::make_shared<RecordingView>();
        engine->startBatch(JobEngine::NewImageTab, {folder("One"), folder("Two"), folder("Three")}, [view] { return view; });
        QTRY_VERIFY_WITH_TIMEOUT(view->values(QStringLiteral("name")).contains(QStringLiteral("Two")), 20000);
        QTest::qWait(300);
        gUserCancel = true;
        QVERIFY(engine->waitForIdle(20000));
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, QStringList{QStringLiteral("Two")});
        QCOMPARE(texts, QStringList{text("String.UserCancelled")});
        QVERIFY(!view->values(QStringLiteral("name")).contains(QStringLiteral("Three")));
        QCOMPARE(view->values(QStringLiteral("remaining")).last(), text("String.Done"));
        QVERIFY(!view->has(QStringLiteral("autoClose")));
        QVERIFY(!gUserCancel);
        QVERIFY(!QFileInfo::exists(SpecialFolder::Desktop().path() + QStringLiteral("/Two.dmg")));
        QVERIFY(!QFileInfo::exists(SpecialFolder::Desktop().path() + QStringLiteral("/Three.dmg")));
    }

    void aBatchStartedDuringAnotherRunsAfterIt()
    {
        qputenv("QUILLOW_HDIUTIL_SCENARIO", "slow:20");
        auto first = std::make_shared<RecordingView>();
        auto second = std::make_shared<RecordingView>();
        engine->startBatch(JobEngine::NewImageTab, {folder("First")}, [first] { return first; });
        engine->startBatch(JobEngine::NewImageTab, {folder("Second")}, [second] { return second; });
        QCOMPARE(engine->pendingBatches(), 1);
        QVERIFY(engine->waitForIdle(60000));
        QCOMPARE(first->values(QStringLiteral("name")).first(), QStringLiteral("First"));
        QCOMPARE(second->values(QStringLiteral("name")).first(), QStringLiteral("Second"));
        QVERIFY(first->has(QStringLiteral("autoClose")) && second->has(QStringLiteral("autoClose")));
        QVERIFY(QFileInfo::exists(SpecialFolder::Desktop().path() + QStringLiteral("/Second.dmg")));
    }

    void theSheetShowsTheResult()
    {
        qputenv("QUILLOW_HDIUTIL_SCENARIO", "@Bad=fail:1:5:Input/output error");
        QWidget owner;
        owner.resize(450, 300);
        owner.show();
        QPointer<wind_ProgSheet> sheet;
        engine->startBatch(JobEngine::NewImageTab, {folder("Good"), folder("Bad")}, [&] {
            auto view = newProgSheetView(&owner);
            sheet = view->sheet();
            return view;
        });
        QVERIFY(engine->waitForIdle(60000));
        QTRY_VERIFY(sheet && sheet->page() == 1);
        QCOMPARE(sheet->sttx_ProcNum->text(), text("String.Done"));
        QCOMPARE(sheet->list_ErrorList->ListCount(), 1);
        QCOMPARE(sheet->list_ErrorList->Cell(0, 0), QStringLiteral("Bad"));
        QVERIFY(sheet->list_ErrorList->Cell(0, 1).endsWith(QStringLiteral("5  Input/output error")));
        QVERIFY(sheet->sttx_NoError->isHidden());
        QVERIFY(!sheet->time_AutoClose->isActive());
        QCOMPARE(ErrorLists::count(), 0);   // the result page took them
        sheet->pbtn_OK->click();
        QTRY_VERIFY(!sheet);
    }

    void quitDuringABatchCleansUp()
    {
        qputenv("QUILLOW_HDIUTIL_SCENARIO", "hang");
        auto view = std::make_shared<RecordingView>();
        const FolderItem src = folder("Quit");
        engine->startBatch(JobEngine::NewImageTab, {src, folder("Never")}, [view] { return view; });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(SpecialFolder::Desktop().path() + QStringLiteral("/Quit.dmg")), 20000);
        engine->cancelAndWait();
        QVERIFY(!engine->isRunning());
        QVERIFY(!QFileInfo::exists(SpecialFolder::Desktop().path() + QStringLiteral("/Quit.dmg")));
        QVERIFY(src.child(QStringLiteral("f.txt")).exists());
        QVERIFY(!gUserCancel);
    }
};

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
