// Batches through the engine's threads: counts, bars, the error lists, cancel, queueing.

#include "JobTestKit.h"
#include "Localization.h"

#include <QtTest>

// Each test hands the engine a list of items and a factory for the view a batch reports to, waits
// until the engine is idle, and then reads three things: the calls the RecordingView saw, the
// names and texts ErrorLists recorded, and the files left on disk. kit.init() and kit.cleanup()
// run around every function, so settings and scenarios set in one function are handled by the kit,
// not by the next test.
class TestBatch : public QObject
{
    Q_OBJECT
private:
    JobTestKit kit;
    // Counts the folders made, so each one gets a parent of its own ("b1/", "b2/" …). Two tests
    // can then use the same name, such as "A", without meeting on disk.
    int made = 0;

    FolderItem folder(const QString &name)
    {
        // The folder's last part is `name` itself, which is what the view and the error list show
        // for it.
        const QString dir = kit.env->makeDir(QStringLiteral("b%1/").arg(++made) + name);
        // Gives the folder one file, so it has content for an image. quitDuringABatchCleansUp
        // checks that this file is still there after a quit.
        TestEnv::writeFile(dir + QStringLiteral("/f.txt"), "data");
        return FolderItem(dir);
    }

    // A batch on a view of its own, run to its end.
    std::shared_ptr<RecordingView> run(int tab, const QList<FolderItem> &items)
    {
        // The factory hands back this same view every time it is called, so the caller sees every
        // call the batch makes.
        auto view = std::make_shared<RecordingView>();
        kit.engine->startBatch(tab, items, [view] { return view; });
        // Wrapped in a lambda because QVERIFY's bare return cannot compile in a function that
        // returns a value. On a timeout the failure is recorded and the view is still returned.
        [&] { QVERIFY(kit.engine->waitForIdle(60000)); }();
        return view;
    }

    // Expected texts are read through GetStr in the "Global" group, the same lookup the batch
    // uses, so the comparisons do not depend on one language.
    static QString text(const char *key) { return GetStr(QLatin1String(key), QStringLiteral("Global")); }

private Q_SLOTS:
    void initTestCase() { kit.setUpCase(); }
    void init() { kit.init(); }
    void cleanup() { kit.cleanup(); }

    void threeItemsSucceed()
    {
        auto view = run(JobEngine::NewImageTab, {folder("A"), folder("B"), folder("C")});
        // For three items, "remaining" counts down 3, 2, 1, 0 and then shows the Done text.
        // "items" runs from 0/2 to 3/2, so its second number is the count less one. The name is
        // cleared at the end.
        QCOMPARE(view->values(QStringLiteral("remaining")), (QStringList{"3", "2", "1", "0", text("String.Done")}));
        QCOMPARE(view->values(QStringLiteral("items")), (QStringList{"0/2", "1/2", "2/2", "3/2"}));
        QCOMPARE(view->values(QStringLiteral("name")), (QStringList{"A", "B", "C", ""}));
        const QStringList order = view->names();
        QVERIFY(order.indexOf(QStringLiteral("showWithin")) < order.indexOf(QStringLiteral("resultPage")));
        QVERIFY(order.indexOf(QStringLiteral("resultPage")) < order.indexOf(QStringLiteral("autoClose")));
        // Both the shared error list and the engine's own count must stay at zero. gUserCancel
        // must still be false after a batch that ends normally.
        QCOMPARE(ErrorLists::count(), 0);
        QCOMPARE(kit.engine->errorCount(), 0);
        QVERIFY(!gUserCancel);
        for (const char *n : {"A.dmg", "B.dmg", "C.dmg"})
            QVERIFY(QFileInfo::exists(kit.desktop() + QLatin1Char('/') + QLatin1String(n)));
    }

    void oneItemHasAnIndeterminateItemBar()
    {
        auto view = run(JobEngine::NewImageTab, {folder("Solo")});
        // One item gives a maximum of 1 − 1 = 0, so its bar reads "0/0" from the start.
        QCOMPARE(view->values(QStringLiteral("items")).first(), QStringLiteral("0/0"));
    }

    void failuresAreRecorded()
    {
        // Scenarios scoped with "@Name" touch only the item of that name. Busy fails with 22 and
        // "Resource busy", Empty ends without output, and every other item runs normally.
        StandInTool::setScenario("@Busy=fail:1:22:Resource busy;@Empty=nooutput");
        // A file on the new-image tab is shown but neither run nor recorded.
        const QString file = kit.env->home() + QStringLiteral("/plain.txt");
        TestEnv::writeFile(file, "x");
        // Five items, but only Busy and Empty are recorded. The plain file is only shown, the
        // missing "gone" path leaves no entry, and Fine succeeds.
        auto view = run(JobEngine::NewImageTab,
                        {folder("Busy"), FolderItem(file), folder("Empty"),
                         FolderItem(kit.env->home() + QStringLiteral("/gone")), folder("Fine")});
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, (QStringList{"Busy", "Empty"}));
        // The tool's failure reads as its code, two spaces, then its message. A run that left no
        // output gets the localized CantGenerateFile text instead.
        QCOMPARE(texts, (QStringList{QStringLiteral("22  Resource busy"), text("String.CantGenerateFile")}));
        QCOMPARE(kit.engine->errorCount(), 2);
        QVERIFY(view->values(QStringLiteral("name")).contains(QStringLiteral("plain.txt")));
        // A batch that had errors does not close itself.
        QVERIFY(!view->has(QStringLiteral("autoClose")));
        // "remaining" starts at 5 for five items, so index 5 holds the countdown's last number: 5,
        // 4, 3, 2, 1, 0.
        QCOMPARE(view->values(QStringLiteral("remaining")).value(5), QStringLiteral("0"));
    }

    // A convert failure is recorded under the name the source bears after the job: its
    // ".old" name after a failed post-step, its own name once a failed run gave it back.
    void convertFailureRecordedUnderTheSourcesNameAfterTheJob()
    {
        const QString dir = kit.freshDir();
        const QString image = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 3000, dir);
        QVERIFY(!image.isEmpty());

        // With this destination mode the output stays beside its source. The source is moved aside
        // as Disk.old.dmg, which the second run finds still in place.
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::ReadWrite;
        kxConv->SetImageSize = true;
        kxConv->ImageSize = 0;   // the resize step refuses a size of 0
        run(JobEngine::ConvertTab, {FolderItem(image)});
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, QStringList{QStringLiteral("Disk.old.dmg")});
        QCOMPARE(texts, QStringList{text("String.ResizeError")});

        // The output Disk.dmg is the source now; its run fails, so Disk.dmg gets its name back.
        ErrorLists::clear();
        // Every run fails this time, so the second run's error comes from the tool and not from
        // the resize step.
        StandInTool::setScenario("fail:1:22:Resource busy");
        run(JobEngine::ConvertTab, {FolderItem(image)});
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, QStringList{QStringLiteral("Disk.dmg")});
        QCOMPARE(texts, QStringList{QStringLiteral("22  Resource busy")});
        // The first run's .old file is left alone by the second run.
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/Disk.old.dmg")));
    }

    // Names whose trash entry would pass 255 bytes with ".trashinfo": the source still
    // goes to the trash and the batch ends.
    void trashTakesLongNames_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name");
        const QString cjk = QString::fromUtf8("\u76ee");   // three bytes in UTF-8
        // The image takes the folder's name and ".dmg", which must fit in 255 bytes too.
        // clang-format off
        QTest::newRow("folder, 246 bytes") << int(JobEngine::NewImageTab) << QString(246, QLatin1Char('n'));
        // 82 letters × 3 bytes = 246 bytes, the same total as the row above, but in multi-byte
        // characters.
        QTest::newRow("folder, 82 CJK letters") << int(JobEngine::NewImageTab) << cjk.repeated(82);
        // 251 bytes plus ".dmg" makes a source name of exactly 255 bytes, and its trash info name
        // would be 265.
        QTest::newRow("image, 255 bytes") << int(JobEngine::ConvertTab) << QString(251, QLatin1Char('i')) + QStringLiteral(".dmg");
        // 83 letters × 3 bytes = 249 bytes, plus "ab.dmg" (6 bytes), makes 255.
        QTest::newRow("image, 83 CJK letters, 255 bytes") << int(JobEngine::ConvertTab) << cjk.repeated(83) + QStringLiteral("ab.dmg");
        // clang-format on
    }

    void trashTakesLongNames()
    {
        QFETCH(int, tab);
        QFETCH(QString, name);
        // Mode 0 puts the output on the Desktop, where the check after the run looks for it.
        kxApp->MoveTrash = true;
        kxApp->ExtDirMode = 0;
        kxConv->Format = FormatRow::ReadOnly;
        // The trash root is the parent of kit.trashFiles(); its "files" and "info" folders are
        // read below.
        const QString trash = QFileInfo(kit.trashFiles()).path();
        FolderItem source;
        if (tab == JobEngine::NewImageTab) {
            source = folder(name);
        } else {
            // On the convert tab, the source is an image that already carries the long name.
            source = FolderItem(kit.makeImage(name, QStringLiteral("UDRW"), 3000));
            QVERIFY(!source.isNull() && source.exists());
        }
        auto view = run(tab, {source});
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(view->has(QStringLiteral("autoClose")));
        QVERIFY(!source.exists());
        QVERIFY(QFileInfo::exists(kit.desktop() + QLatin1Char('/')
                                  + (tab == JobEngine::NewImageTab ? name + QStringLiteral(".dmg") : name)));
        const QStringList entries = QDir(trash + QStringLiteral("/files"))
                                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Exactly one entry is trashed. Its info file is found by the entry's own name, which need
        // not be the source's name.
        QCOMPARE(entries.size(), 1);
        QVERIFY(QFileInfo::exists(trash + QStringLiteral("/info/") + entries.first() + QStringLiteral(".trashinfo")));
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
        StandInTool::setScenario("fail");
        // The tab number goes into the folder name, so the two data rows never share files.
        const QString dir = kit.env->makeDir(QStringLiteral("imgs%1").arg(tab));
        // All three files hold the same single byte, so only their names set Disk.dmg apart from
        // the others.
        for (const char *name : {"notes.TXT", "noext", "Disk.dmg"})
            TestEnv::writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x");
        auto view = run(tab,
                        {FolderItem(dir + QStringLiteral("/notes.TXT")), FolderItem(dir + QStringLiteral("/noext"))});
        // No failure is recorded, yet the scenario fails every run, so neither file was run. With
        // no errors, the batch closes itself.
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
        StandInTool::setScenario("@Two=hang");
        // Started by hand rather than through run(), so the test can act while the batch is still
        // going.
        auto view = std::make_shared<RecordingView>();
        kit.engine->startBatch(JobEngine::NewImageTab, {folder("One"), folder("Two"), folder("Three")},
                               [view] { return view; });
        // Waits until the second item has been shown before expecting its output.
        QTRY_VERIFY_WITH_TIMEOUT(view->values(QStringLiteral("name")).contains(QStringLiteral("Two")), 20000);
        // The tool runs (it writes half its output, then hangs).
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(kit.desktop() + QStringLiteral("/Two.dmg")), 30000);
        // Set while the tool hangs on Two. The engine must clear it again by the end, as the check
        // below shows.
        gUserCancel = true;
        QVERIFY(kit.engine->waitForIdle(20000));
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, QStringList{QStringLiteral("Two")});
        QCOMPARE(texts, QStringList{text("String.UserCancelled")});
        // Three is never started: no name is shown for it and no output is left.
        QVERIFY(!view->values(QStringLiteral("name")).contains(QStringLiteral("Three")));
        // "remaining" still ends with the Done text after a cancel, but the batch does not close
        // itself.
        QCOMPARE(view->values(QStringLiteral("remaining")).last(), text("String.Done"));
        QVERIFY(!view->has(QStringLiteral("autoClose")));
        QVERIFY(!gUserCancel);
        // The half-written Two.dmg is removed.
        QVERIFY(!QFileInfo::exists(kit.desktop() + QStringLiteral("/Two.dmg")));
        QVERIFY(!QFileInfo::exists(kit.desktop() + QStringLiteral("/Three.dmg")));
    }

    void aBatchStartedDuringAnotherRunsAfterIt()
    {
        // Every run is slowed, so the first batch is surely still running when the second is
        // started.
        StandInTool::setScenario("slow:20");
        auto first = std::make_shared<RecordingView>();
        auto second = std::make_shared<RecordingView>();
        kit.engine->startBatch(JobEngine::NewImageTab, {folder("First")}, [first] { return first; });
        kit.engine->startBatch(JobEngine::NewImageTab, {folder("Second")}, [second] { return second; });
        // The second batch waits in the queue rather than running at once. Each view later sees
        // only the items of its own batch.
        QCOMPARE(kit.engine->pendingBatches(), 1);
        QVERIFY(kit.engine->waitForIdle(60000));
        QCOMPARE(first->values(QStringLiteral("name")).first(), QStringLiteral("First"));
        QCOMPARE(second->values(QStringLiteral("name")).first(), QStringLiteral("Second"));
        QVERIFY(first->has(QStringLiteral("autoClose")) && second->has(QStringLiteral("autoClose")));
        QVERIFY(QFileInfo::exists(kit.desktop() + QStringLiteral("/Second.dmg")));
    }

    // A batch works with the settings it was started with, from its first item to its last:
    // what a window stores meanwhile (here as the first item is named, before it reads any)
    // applies to the next batch only, and the batch's falling back from a chosen folder
    // that has gone never undoes a destination chosen since.
    void settingsStoredDuringABatchWaitForTheNext()
    {
        // A view that calls `named` each time an item's name is shown. This lets the test change
        // settings at a chosen point in the batch.
        struct StoringView : RecordingView
        {
            std::function<void(const QString &)> named;
            void setItemName(const QString &t) override
            {
                RecordingView::setItemName(t);
                if (named)
                    named(t);
            }
        };
        // Accented and CJK characters and a space in the folder path go through every run.
        const QString dir = kit.freshDir() + QStringLiteral("/Été 写真");
        QVERIFY(QDir().mkpath(dir));
        QList<FolderItem> images;
        for (const char *name : {"One.dmg", "Two.dmg", "Three.dmg"})
            images << FolderItem(kit.makeImage(QLatin1String(name), QStringLiteral("UDRW"), 3000, dir));
        kxConv->Format = FormatRow::ReadWrite;
        kxConv->BZ2AfterConvert = false;
        kxApp->ExtDirMode = 3;
        // Mode 3 with a folder that is never made makes the batch fall back to the Desktop for
        // each item.
        kxApp->ExtDir = FolderItem(kit.freshDir() + QStringLiteral("/gone"));   // never made
        auto view = std::make_shared<StoringView>();
        // Runs only when One.dmg is named, before any item's run reads the settings. It takes the
        // settings lock, as a window storing its settings would.
        view->named = [](const QString &name) {
            if (name != QLatin1String("One.dmg"))
                return;
            SettingsLocker lock(&settingsMutex());
            kxConv->Format = FormatRow::ReadOnly;
            kxConv->BZ2AfterConvert = true;
            kxApp->ExtDirMode = 1;
        };
        kit.engine->startBatch(JobEngine::ConvertTab, images, [view] { return view; });
        QVERIFY(kit.engine->waitForIdle(60000));
        QCOMPARE(ErrorLists::count(), 0);
        QStringList formats;
        for (const QStringList &r : kit.runsOf(QStringLiteral("convert")))
            formats << r.value(r.indexOf(QStringLiteral("-format")) + 1);
        // ReadWrite gives UDRW for all three items, even though ReadOnly was stored during the
        // first.
        QCOMPARE(formats, (QStringList{"UDRW", "UDRW", "UDRW"}));
        // The chosen folder has gone: the Desktop for each item, none compressed.
        QCOMPARE(JobTestKit::entries(kit.desktop()), (QStringList{"One.dmg", "Three.dmg", "Two.dmg"}));
        // The mode 1 stored during the batch is still in place afterwards, so the batch's fallback
        // did not overwrite it.
        QCOMPARE(sharedSettingsValue([] { return kxApp->ExtDirMode; }), 1);

        // The next batch takes what was stored.
        view->named = nullptr;
        kit.engine->startBatch(JobEngine::ConvertTab, {images[0]}, [view] { return view; });
        QVERIFY(kit.engine->waitForIdle(60000));
        const QStringList last = kit.lastRun();
        // The ReadOnly stored during the first batch appears as UDRO in this batch's run.
        QCOMPARE(last.value(last.indexOf(QStringLiteral("-format")) + 1), QStringLiteral("UDRO"));
    }

private:
    // Every field a job reads keeps, from a batch's first item to its last, the value the
    // batch started with, whatever a window stores during its first item: the field as it
    // starts, as a window stores it then, and what each item's run or files show of it.
    struct KeptField
    {
        const char *name;
        int tab;
        // Sets the field before the batch starts.
        std::function<void()> atStart;
        // Runs under the settings lock when One.dmg is named.
        std::function<void()> meanwhile;
        // Reads what the runs or files show, given the folder that holds the sources.
        std::function<QStringList(const JobTestKit &, const QString &sources)> seen;
        // One entry per item, which is what `seen` must return when the starting value held.
        QStringList expected;
    };

    static QStringList argumentAfter(const JobTestKit &kit, const QString &verb, const QString &option)
    {
        QStringList values;
        for (const QStringList &r : kit.runsOf(verb))
            values << (r.contains(option) ? r.value(r.indexOf(option) + 1) : QStringLiteral("none"));
        return values;
    }

    // Built once in a function-local static. The _data function and the test both index this one
    // vector, and `f` may refer into it for the whole test.
    static const std::vector<KeptField> &keptFields()
    {
        using K = const JobTestKit &;
        using S = const QString &;
        // The names in the order entries() gives them: One, Three, Two.
        const QStringList images{"One.dmg", "Three.dmg", "Two.dmg"};
        auto thrice = [](const char *v) { return QStringList{QLatin1String(v), QLatin1String(v), QLatin1String(v)}; };
        auto onDesktop = [](K kit, S) { return JobTestKit::entries(kit.desktop()); };
        auto sourcesLeft = [](K, S sources) { return JobTestKit::entries(sources); };
        auto convertOption = [](const char *option) {
            return [option](K kit, S) { return argumentAfter(kit, QStringLiteral("convert"), QLatin1String(option)); };
        };
        // In each row, `expected` is what the starting value gives. For example, no "-encryption"
        // option while Encrypt is false gives "none" three times; CryptoMethod 0 gives AES-128; a
        // segment size of 100 in mode 0 gives "100k"; ImageSize 10 with SizeMode 1 gives "10m".
        static const std::vector<KeptField> fields{
            {"format", JobEngine::ConvertTab, [] { kxConv->Format = FormatRow::ReadWrite; },
             [] { kxConv->Format = FormatRow::ReadOnly; }, convertOption("-format"), thrice("UDRW")},
            {"bzip2 after", JobEngine::ConvertTab, [] { kxConv->BZ2AfterConvert = false; },
             [] { kxConv->BZ2AfterConvert = true; }, onDesktop, images},
            {"destination", JobEngine::ConvertTab, [] { kxApp->ExtDirMode = 0; }, [] { kxApp->ExtDirMode = 1; },
             onDesktop, images},
            {"delete the source", JobEngine::ConvertTab, [] { kxApp->DelItem = false; }, [] { kxApp->DelItem = true; },
             sourcesLeft, images},
            {"move the source to the trash", JobEngine::ConvertTab, [] { kxApp->MoveTrash = false; },
             [] { kxApp->MoveTrash = true; }, sourcesLeft, images},
            {"encryption", JobEngine::ConvertTab,
             [] {
                 kxApp->Encrypt = false;
                 kxApp->Pass = QStringLiteral("geheim");
             },
             [] { kxApp->Encrypt = true; }, convertOption("-encryption"), thrice("none")},
            {"encryption method", JobEngine::ConvertTab,
             [] {
                 kxApp->Encrypt = true;
                 kxApp->Pass = QStringLiteral("geheim");
                 kxApp->CryptoMethod = 0;
             },
             [] { kxApp->CryptoMethod = 1; }, convertOption("-encryption"), thrice("AES-128")},
            {"segment size", JobEngine::SegmentTab,
             [] {
                 kxSegm->SegmentMode = 0;
                 kxSegm->SegmentSize = QStringLiteral("100");
                 kxSegm->SegmentSizeMode = 0;
             },
             [] { kxSegm->SegmentSize = QStringLiteral("200"); },
             [](K kit, S) { return argumentAfter(kit, QStringLiteral("segment"), QStringLiteral("-segmentSize")); },
             thrice("100k")},
            {"image size", JobEngine::ConvertTab,
             [] {
                 kxConv->Format = FormatRow::ReadWrite;
                 kxConv->SetImageSize = true;
                 kxConv->ImageSize = 10;
                 kxConv->SizeMode = 1;
             },
             [] { kxConv->ImageSize = 20; },
             [](K kit, S) { return argumentAfter(kit, QStringLiteral("resize"), QStringLiteral("-size")); },
             thrice("10m")},
        };
        return fields;
    }

private Q_SLOTS:
    void fieldsStayFixedThroughABatch_data()
    {
        QTest::addColumn<int>("field");
        // Each row is named after its field and carries only its index into keptFields().
        for (int i = 0; i < int(keptFields().size()); ++i)
            QTest::newRow(keptFields()[size_t(i)].name) << i;
    }

    void fieldsStayFixedThroughABatch()
    {
        QFETCH(int, field);
        const KeptField &f = keptFields()[size_t(field)];
        struct StoringView : RecordingView
        {
            std::function<void()> onFirst;
            void setItemName(const QString &t) override
            {
                RecordingView::setItemName(t);
                // Only the first item's name triggers `meanwhile`, so the second and third items
                // test whether the batch kept its starting copy.
                if (t == QLatin1String("One.dmg") && onFirst)
                    onFirst();
            }
        };
        const QString dir = kit.freshDir() + QStringLiteral("/Été 写真");
        QVERIFY(QDir().mkpath(dir));
        QList<FolderItem> images;
        for (const char *name : {"One.dmg", "Two.dmg", "Three.dmg"})
            images << FolderItem(kit.makeImage(QLatin1String(name), QStringLiteral("UDRW"), 300 * 1024, dir));
        gIsSys1050 = true;
        f.atStart();
        auto view = std::make_shared<StoringView>();
        // Captures `f` by reference; that is sound here because it refers into the static vector.
        view->onFirst = [&f] {
            SettingsLocker lock(&settingsMutex());
            f.meanwhile();
        };
        kit.engine->startBatch(f.tab, images, [view] { return view; });
        QVERIFY(kit.engine->waitForIdle(120000));
        QCOMPARE(ErrorLists::count(), 0);
        // Nothing is recorded as failed, and every item shows the starting value.
        QCOMPARE(f.seen(kit, dir), f.expected);
    }

    void quitDuringABatchCleansUp()
    {
        // Every item hangs, so the first item is still running when the quit comes.
        StandInTool::setScenario("hang");
        auto view = std::make_shared<RecordingView>();
        const FolderItem src = folder("Quit");
        kit.engine->startBatch(JobEngine::NewImageTab, {src, folder("Never")}, [view] { return view; });
        // Waits until the tool has begun writing Quit.dmg before quitting.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(kit.desktop() + QStringLiteral("/Quit.dmg")), 20000);
        // Cancels the running batch and waits for it. After this the engine must report that it is
        // not running.
        kit.engine->cancelAndWait();
        QVERIFY(!kit.engine->isRunning());
        // The partial output is removed, the source folder's file survives, and the cancel flag is
        // clear again.
        QVERIFY(!QFileInfo::exists(kit.desktop() + QStringLiteral("/Quit.dmg")));
        QVERIFY(src.child(QStringLiteral("f.txt")).exists());
        QVERIFY(!gUserCancel);
    }
};

// A guiless main: the application has no Qt Gui.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
