// The new-image job through the stand-in tool: command lines, names, outcomes.

#include "JobTestKit.h"
#include "Localization.h"

#include <QtTest>

// Each test function fills the settings objects kxMake and kxApp, plus the gIsSys1050 flag, then
// runs JobEngine::CreateDMG through the kit. It then checks the returned code, the argument list
// the kit logged for the run, and which files exist afterwards.
class TestCreateJob : public QObject
{
    Q_OBJECT
private:
    // One fixture for the whole case. The tests read its engine, view, Desktop and Documents paths
    // and log path, and it records which format rows commandLine has covered.
    JobTestKit kit;

    // Returns CreateDMG's result for the folder dir. When message and code are given, they receive
    // the job's text and secondary code, which outcomes compares row by row.
    int create(const QString &dir, QString *message = nullptr, int *code = nullptr)
    {
        return callJob(*kit.engine, &JobEngine::CreateDMG, dir, message, code);
    }

private Q_SLOTS:
    // QtTest calls initTestCase once, then init and cleanup around every test function and around
    // each data row of a data-driven one.
    void initTestCase() { kit.setUpCase(); }
    void init() { kit.init(); }
    void cleanup() { kit.cleanup(); }

    // Each row gives the stored format row, level, file system row, encryption flag, system flag
    // and crypto method, and expects a format code, an output file name and the arguments that
    // follow the output path.
    void commandLine_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("fs");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("sys1050");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("tail");   // the arguments after the output path
        // clang-format off
        QTest::newRow("zlib level 5, journaled") << int(FormatRow::Zlib) << 5 << 3 << false << true << 0 << "UDZO" << "Photos.dmg"
                                                 << "-imagekey|zlib-level=5|-puppetstrings|-verbose";
        // File system row 1 is "HFS+" in fsNames below. The level appears as "zlib-level=8"
        // because only the zlib row takes -imagekey.
        QTest::newRow("zlib level 8") << int(FormatRow::Zlib) << 8 << 1 << false << true << 0 << "UDZO" << "Photos.dmg"
                                      << "-imagekey|zlib-level=8|-puppetstrings|-verbose";
        // Values outside the rows read as the window shows them.
        QTest::newRow("level 0 reads as 8, file system 12 as the first") << int(FormatRow::Zlib) << 0 << 12 << false << true << 0 << "UDZO" << "Photos.dmg"
                                                                      << "-imagekey|zlib-level=8|-puppetstrings|-verbose";
        // The read/write and bzip2 rows carry a level of 8 or 5 in their settings, yet their tails
        // have no -imagekey: the level only reaches the line for the zlib row.
        QTest::newRow("read/write, no level") << int(FormatRow::ReadWrite) << 8 << 0 << false << true << 0 << "UDRW" << "Photos.dmg"
                                              << "-puppetstrings|-verbose";
        QTest::newRow("bzip2, no level") << int(FormatRow::Bzip2) << 5 << 0 << false << true << 0 << "UDBZ" << "Photos.dmg"
                                         << "-puppetstrings|-verbose";
        // The master row changes the file name as well as the code, so the output becomes
        // Photos.cdr rather than Photos.dmg.
        QTest::newRow("master gives .cdr") << int(FormatRow::DVDCDMaster) << 0 << 0 << false << true << 0 << "UDTO" << "Photos.cdr"
                                           << "-puppetstrings|-verbose";
        // The sparse rows take their own suffixes, .sparseimage and .sparsebundle, which
        // commandLine also checks on disk.
        QTest::newRow("sparse") << int(FormatRow::Sparse) << 0 << 0 << false << true << 0 << "SPARSE" << "Photos.sparseimage"
                                << "-puppetstrings|-verbose";
        QTest::newRow("sparse bundle") << int(FormatRow::SparseBundle) << 0 << 0 << false << true << 0 << "UDSB" << "Photos.sparsebundle"
                                       << "-puppetstrings|-verbose";
        QTest::newRow("ADC") << int(FormatRow::ADC) << 0 << 0 << false << true << 0 << "UDCO" << "Photos.dmg" << "-puppetstrings|-verbose";
        QTest::newRow("old read-only") << int(FormatRow::ReadOnlyOld) << 0 << 0 << false << true << 0 << "UDRo" << "Photos.dmg" << "-puppetstrings|-verbose";
        QTest::newRow("old ADC") << int(FormatRow::ADCOld) << 0 << 0 << false << true << 0 << "UDCo" << "Photos.dmg" << "-puppetstrings|-verbose";
        QTest::newRow("NDIF row") << int(FormatRow::NDIFOld) << 0 << 0 << false << true << 0 << "IPOD" << "Photos.dmg" << "-puppetstrings|-verbose";
        // Encryption with method 0 on the newer system inserts "-encryption AES-128 -stdinpass"
        // just before -puppetstrings. The password itself never becomes an argument.
        QTest::newRow("AES-128") << int(FormatRow::ReadOnly) << 0 << 0 << true << true << 0 << "UDRO" << "Photos.dmg"
                                 << "-encryption|AES-128|-stdinpass|-puppetstrings|-verbose";
        // With both a level and encryption, the level comes first and method 1 names AES-256.
        QTest::newRow("AES-256 after level") << int(FormatRow::Zlib) << 2 << 0 << true << true << 1 << "UDZO" << "Photos.dmg"
                                             << "-imagekey|zlib-level=2|-encryption|AES-256|-stdinpass|-puppetstrings|-verbose";
        // With gIsSys1050 false, -encryption is written with no method name even though method 1
        // is stored.
        QTest::newRow("older system: no method") << int(FormatRow::ReadOnly) << 0 << 0 << true << false << 1 << "UDRO" << "Photos.dmg"
                                                 << "-encryption|-stdinpass|-puppetstrings|-verbose";
        // A damaged or hand-edited file: encryption is still applied, with the first method.
        QTest::newRow("method 5 reads as AES-128") << int(FormatRow::ReadOnly) << 0 << 0 << true << true << 5 << "UDRO" << "Photos.dmg"
                                                   << "-encryption|AES-128|-stdinpass|-puppetstrings|-verbose";
        // Like method 5, a negative method falls back to AES-128 rather than dropping encryption.
        QTest::newRow("method -1 reads as AES-128") << int(FormatRow::ReadOnly) << 0 << 0 << true << true << -1 << "UDRO" << "Photos.dmg"
                                                    << "-encryption|AES-128|-stdinpass|-puppetstrings|-verbose";
        // clang-format on
    }

    void commandLine()
    {
        QFETCH(int, row);
        // Inserted before any check, so the row counts as covered for everyFormatRowHadALine even
        // when one of its comparisons fails and returns early.
        kit.commandLineRows.insert(row);
        QFETCH(int, level);
        QFETCH(int, fs);
        QFETCH(bool, encrypt);
        QFETCH(bool, sys1050);
        QFETCH(int, method);
        QFETCH(QString, code);
        QFETCH(QString, output);
        QFETCH(QString, tail);
        const QString src = kit.makeFolder(QStringLiteral("Photos"));
        kxMake->Format = row;
        kxMake->CompLevel = level;
        kxMake->FileSystem = fs;
        kxMake->Partitions = 5;   // reaches no command line
        kxApp->Encrypt = encrypt;
        // The password holds a blank, a double quote and $(x), so splitting or shell expansion
        // anywhere between the job and the tool would change it. The expectpass scenario names the
        // exact text.
        kxApp->Pass = QStringLiteral("pa ss\"$(x)");
        kxApp->CryptoMethod = method;
        gIsSys1050 = sys1050;
        // Only encrypting rows set expectpass, matching the rows whose tails contain -stdinpass.
        if (encrypt)
            StandInTool::setScenario("expectpass:pa ss\"$(x)");
        QCOMPARE(create(src), 0);
        // Ordered by file system row. value(fs, first) maps any row outside 0-3 to row 0, so fs 12
        // expects "Case-sensitive HFS+", as the "file system 12 as the first" row requires.
        const QStringList fsNames{QStringLiteral("Case-sensitive HFS+"), QStringLiteral("HFS+"),
                                  QStringLiteral("Case-sensitive Journaled HFS+"), QStringLiteral("Journaled HFS+")};
        // The volume name is the folder's name, Photos. The output path is the Desktop joined with
        // the row's file name, e.g. Desktop + "/Photos.cdr" for the master row.
        QStringList expected{QStringLiteral("create"),
                             QStringLiteral("-fs"),
                             fsNames.value(fs, fsNames.first()),
                             QStringLiteral("-volname"),
                             QStringLiteral("Photos"),
                             QStringLiteral("-srcfolder"),
                             src,
                             QStringLiteral("-format"),
                             code,
                             QStringLiteral("-o"),
                             kit.desktop() + QLatin1Char('/') + output};
        // Splitting "-imagekey|zlib-level=5|-puppetstrings|-verbose" on '|' gives four arguments
        // after the output path.
        expected += tail.split(QLatin1Char('|'));
        const QStringList logged = kit.lastRun();
        QCOMPARE(logged, expected);
        // The password reaches the tool only on standard input, so no part of it may appear in the
        // run log, not even "pa ss".
        QVERIFY(!TestEnv::readFile(kit.logPath).contains("pa ss"));
        QVERIFY(QFileInfo::exists(kit.desktop() + QLatin1Char('/') + output));
        // The step text ends empty, so the window's status line is cleared once the job finishes.
        QCOMPARE(kit.view->values(QStringLiteral("step")).last(), QString());
    }

    // A format row added without its line in commandLine_data fails here.
    void everyFormatRowHadALine() { kit.verifyEveryFormatRowHadALine("commandLine_data of tst_createjob"); }

    // Supplies the "stored" column of format values that name no image format.
    void noFormatFailsFirst_data() { JobTestKit::noFormatRows(); }

    // The item fails with its own text before anything is named or run: an empty format
    // would make the tool read "-o" as the format.
    void noFormatFailsFirst()
    {
        // The source is made before the call, so the later checks show the failure touched neither
        // it nor its parent.
        QFETCH(int, stored);
        const QString src = kit.makeFolder(QStringLiteral("Photos"));
        const QString parent = QFileInfo(src).path();
        kxMake->Format = stored;
        // CreateDMG returns 25013 for such a row, directly here and again below through the batch.
        QCOMPARE(create(src), 25013);
        kxApp->ExtDirMode = 2;   // beside the source this time
        // The batch path is checked with the output beside the source, so a stray image would show
        // up in the parent folder rather than on the Desktop.
        QVERIFY(kit.runBatch(JobEngine::NewImageTab, {FolderItem(src)}));
        kit.verifyNoFormatFailure(QStringLiteral("Photos"));
        // No output anywhere: the Desktop is empty, the parent holds only the source, and the
        // source keeps the two files makeFolder gave it.
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList());
        QCOMPARE(JobTestKit::entries(parent), QStringList{QStringLiteral("Photos")});
        QCOMPARE(JobTestKit::entries(src), (QStringList{QStringLiteral("data.bin"), QStringLiteral("note.txt")}));
    }

    // Encryption with no password fails the item in its own words before anything is named
    // or run: the tool would only refuse with a hint meant for its command line.
    void noPasswordFailsFirst()
    {
        const QString src = kit.makeFolder(QStringLiteral("Photos"));
        const QString parent = QFileInfo(src).path();
        kxMake->Format = FormatRow::ReadOnly;
        JobTestKit::encryptWithoutPassword();
        // Encryption with no password returns 25014, checked directly and then through the batch
        // like the missing-format case.
        QCOMPARE(create(src), 25014);
        kxApp->ExtDirMode = 2;   // beside the source this time
        QVERIFY(kit.runBatch(JobEngine::NewImageTab, {FolderItem(src)}));
        kit.verifyNoPasswordFailure(QStringLiteral("Photos"));
        // As in noFormatFailsFirst, neither the Desktop nor the source's parent gains a file.
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList());
        QCOMPARE(JobTestKit::entries(parent), QStringList{QStringLiteral("Photos")});
    }

    void numberedNames()
    {
        const QString src = kit.makeFolder(QStringLiteral("Photos"));
        // Photos.dmg and Photos 1.dmg already exist, so the first free name is Photos 2.dmg. The
        // existing Photos.dmg must keep its content "x".
        TestEnv::writeFile(kit.desktop() + QStringLiteral("/Photos.dmg"), "x");
        TestEnv::writeFile(kit.desktop() + QStringLiteral("/Photos 1.dmg"), "y");
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(kit.desktop() + QStringLiteral("/Photos 2.dmg")));
        QCOMPARE(TestEnv::readFile(kit.desktop() + QStringLiteral("/Photos.dmg")), QByteArray("x"));

        // A dotted folder name: the first name keeps it, the numbered names drop the tail.
        const QString dotted = kit.makeFolder(QStringLiteral("Photos.2009"));
        // Photos.2009.dmg is taken, and Photos 1.dmg is removed so that it becomes the first free
        // numbered name. It is derived from "Photos" without the ".2009" tail.
        TestEnv::writeFile(kit.desktop() + QStringLiteral("/Photos.2009.dmg"), "z");
        QDir(kit.desktop()).remove(QStringLiteral("Photos 1.dmg"));
        QCOMPARE(create(dotted), 0);
        QVERIFY(QFileInfo::exists(kit.desktop() + QStringLiteral("/Photos 1.dmg")));
        // Argument 4 follows "create", "-fs", the file system and "-volname", so it is the volume
        // name, which keeps the whole dotted folder name.
        QCOMPARE(kit.lastRun().value(4), QStringLiteral("Photos.2009"));   // the volume name

        // A dangling link holds its name: the tool never writes through it.
        const QString third = kit.makeFolder(QStringLiteral("Docs"));
        // QFileInfo::exists follows links and reports false for this dangling one. The job must
        // therefore treat the link's own name as taken, which yields Docs 1.dmg.
        QVERIFY(QFile::link(kit.env->home() + QStringLiteral("/nowhere"), kit.desktop() + QStringLiteral("/Docs.dmg")));
        QCOMPARE(create(third), 0);
        QVERIFY(QFileInfo::exists(kit.desktop() + QStringLiteral("/Docs 1.dmg")));
        // The link's target must still not exist afterwards, so nothing was written through the
        // link.
        QVERIFY(!QFileInfo::exists(kit.env->home() + QStringLiteral("/nowhere")));
    }

    void destinationModes()
    {
        const QString src = kit.makeFolder(QStringLiteral("Data"));
        kxApp->ExtDirMode = 1;
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(kit.documents() + QStringLiteral("/Data.dmg")));

        kxApp->ExtDirMode = 2;
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(QFileInfo(src).path() + QStringLiteral("/Data.dmg")));

        const QString chosen = kit.env->makeDir(QStringLiteral("chosen"));
        kxApp->ExtDirMode = 3;
        kxApp->ExtDir = FolderItem(chosen);
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(chosen + QStringLiteral("/Data.dmg")));

        // A link to a folder is that folder, and the mode stays.
        const QString link = kit.env->home() + QStringLiteral("/chosen link");
        QVERIFY(QFile::link(chosen, link));
        kxApp->ExtDir = FolderItem(link);
        QCOMPARE(create(kit.makeFolder(QStringLiteral("Linked"))), 0);
        QVERIFY(QFileInfo(chosen + QStringLiteral("/Linked.dmg")).isFile());
        // Following the link does not rewrite the settings: the mode stays 3 and ExtDir keeps the
        // link path, not the resolved one.
        QCOMPARE(kxApp->ExtDirMode, 3);
        QCOMPARE(kxApp->ExtDir.path(), link);

        // The chosen folder has gone (the link dangles): the Desktop, and the mode falls back to 0.
        QDir(chosen).removeRecursively();
        // With chosen removed, the link dangles, so the image goes to the Desktop and ExtDirMode
        // itself is rewritten to 0. The out-of-range case below keeps its stored value instead.
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(kit.desktop() + QStringLiteral("/Data.dmg")));
        QCOMPARE(kxApp->ExtDirMode, 0);
    }

    // A stored mode outside 0-3 reads as the source's folder (the read default), whatever
    // folder was chosen, and the stored value stays.
    void destinationOutsideTheModes_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("4") << 4;
        QTest::newRow("-1") << -1;
        QTest::newRow("99") << 99;
        QTest::newRow("INT_MIN") << std::numeric_limits<int>::min();
    }

    void destinationOutsideTheModes()
    {
        QFETCH(int, stored);
        const QString src = kit.makeFolder(QStringLiteral("Data"));
        // A fresh, empty folder stands as ExtDir, so its staying empty proves the chosen folder
        // was ignored.
        const QString chosen = kit.freshDir();
        kxApp->ExtDirMode = stored;
        kxApp->ExtDir = FolderItem(chosen);
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(QFileInfo(src).path() + QStringLiteral("/Data.dmg")));
        QCOMPARE(JobTestKit::entries(chosen), QStringList());
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList());
        // The out-of-range value is read as "beside the source" but never written back.
        QCOMPARE(kxApp->ExtDirMode, stored);
    }

    void outcomes_data()
    {
        // Each row gives a scenario string for StandInTool, plus the result, secondary code and
        // message CreateDMG must report.
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("tool failure") << QByteArray("fail:1:22:Resource busy") << 1 << 22 << "Resource busy";
        // The scenario fields map straight through: "fail:3:5:Input/output error" gives result 3,
        // code 5 and that message.
        QTest::newRow("other status") << QByteArray("fail:3:5:Input/output error") << 3 << 5 << "Input/output error";
        // A run that leaves no image gives 25004 with code 0 and an empty message.
        QTest::newRow("no output") << QByteArray("nooutput") << 25004 << 0 << "";
        // The half-written image must be removed too: the check after the call finds no Vol.dmg.
        QTest::newRow("half written then failed") << QByteArray("halfwrite-fail") << 1 << 28 << "No space left on device";
        // A crash reports 134 as the result with no code or message.
        QTest::newRow("crash") << QByteArray("crash") << 134 << 0 << "";
        // clang-format on
    }

    void outcomes()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(int, result);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString src = kit.makeFolder(QStringLiteral("Vol"));
        StandInTool::setScenario(scenario);
        QString m;
        // c starts at 0, so a row expecting code 0 passes whether the job writes 0 or leaves c
        // alone.
        int c = 0;
        QCOMPARE(create(src, &m, &c), result);
        QCOMPARE(c, code);
        QCOMPARE(m, message);
        // Nothing the run began is left, and the source is untouched.
        QVERIFY(!QFileInfo::exists(kit.desktop() + QStringLiteral("/Vol.dmg")));
        QVERIFY(QFileInfo::exists(src + QStringLiteral("/data.bin")));
    }

    void missingSourceTouchesNothing()
    {
        // A missing source returns 25001, and no log file appears, so no tool run was recorded.
        QCOMPARE(create(kit.env->home() + QStringLiteral("/no-such-folder")), 25001);
        QVERIFY(!QFileInfo::exists(kit.logPath));
    }

    void cancelDuringTheRun()
    {
        const QString src = kit.makeFolder(QStringLiteral("Big"));
        // Under "hang" the run only ends when stopped. The predicate below fires the cancel once
        // the kit has logged a run.
        StandInTool::setScenario("hang");
        // The job polls on this thread; the Cancel button's flag comes from elsewhere, once
        // the tool runs.
        CancelWhen cancel([this] { return !kit.runs().isEmpty(); });
        const int result = create(src);
        // The cancel must actually have fired, and the job must return 25003 for it.
        QVERIFY(cancel.inTime());
        QCOMPARE(result, 25003);
        // The run hangs until it is stopped: the bound is only against a cancel that does not
        // end it, and leaves a busy machine and the sanitizers all the time they take.
        QVERIFY2(cancel.sinceCancel() < 60000, qPrintable(QString::number(cancel.sinceCancel())));
        // A cancelled run leaves no Big.dmg and does not touch the source.
        QVERIFY(!QFileInfo::exists(kit.desktop() + QStringLiteral("/Big.dmg")));
        QVERIFY(QFileInfo::exists(src + QStringLiteral("/note.txt")));
    }

    void progressAndStepText()
    {
        const QString src = kit.makeFolder(QStringLiteral("Slow"));
        // The slow:30 scenario is run so that intermediate percentages reach the view; the next
        // checks look for them.
        StandInTool::setScenario("slow:30");
        QCOMPARE(create(src), 0);
        const QStringList bars = kit.view->values(QStringLiteral("proc"));
        // Bar values read as value/maximum. The bar starts at 0/100, shows at least one value
        // above 0 out of 100, and ends as 0/0.
        QCOMPARE(bars.first(), QStringLiteral("0/100"));
        QVERIFY(bars.contains(QStringLiteral("0/0")));   // PERCENT:-1 gives a bar without percentage
        // Any value out of 100 other than the starting 0/100 shows the tool's percentage reached
        // the bar.
        QVERIFY(std::any_of(bars.begin(), bars.end(), [](const QString &b) {
            return b.endsWith(QLatin1String("/100")) && b != QLatin1String("0/100");
        }));
        QCOMPARE(bars.last(), QStringLiteral("0/0"));
        const QStringList steps = kit.view->values(QStringLiteral("step"));
        const QString creating = GetStr(QStringLiteral("String.CreatingImage"), QStringLiteral("Global"));
        QVERIFY(std::any_of(steps.begin(), steps.end(),
                            [&](const QString &s) { return s.startsWith(creating) && s.size() > creating.size(); }));
        QCOMPARE(steps.last(), QString());
    }

    void sourceHandlingAndMount()
    {
        // Trash wins over delete; the folder goes only after the image is made.
        const QString a = kit.makeFolder(QStringLiteral("TrashMe"));
        // With both MoveTrash and DelItem set, the folder ends in the trash, not deleted.
        kxApp->MoveTrash = true;
        kxApp->DelItem = true;
        kxApp->MountImage = true;
        QCOMPARE(create(a), 0);
        QVERIFY(!QFileInfo::exists(a));
        QVERIFY(QFileInfo::exists(kit.trashFiles() + QStringLiteral("/TrashMe")));
        // MountImage opens only the finished image, once, by its Desktop path.
        QCOMPARE(kit.view->values(QStringLiteral("open")), QStringList{kit.desktop() + QStringLiteral("/TrashMe.dmg")});

        const QString b = kit.makeFolder(QStringLiteral("DeleteMe"));
        // DelItem stays true from above, so this source is deleted outright.
        kxApp->MoveTrash = false;
        QCOMPARE(create(b), 0);
        QVERIFY(!QFileInfo::exists(b));

        // A failed post-step keeps the source.
        const QString c = kit.makeFolder(QStringLiteral("KeepMe"));
        // InternetEnabled adds a post-step, and the scenario makes only that step fail. The job
        // returns 25005.
        kxMake->InternetEnabled = true;
        StandInTool::setScenario("internet-enable=fail:1:5:Input/output error");
        QCOMPARE(create(c), 25005);
        // DelItem is still true, yet the source keeps its files after the failed post-step, and
        // the image already made stays on the Desktop.
        QVERIFY(QFileInfo::exists(c + QStringLiteral("/data.bin")));
        QVERIFY(QFileInfo::exists(kit.desktop() + QStringLiteral("/KeepMe.dmg")));
    }

    // Each name would misbehave if a shell parsed the line: quotes, $( ), backquotes, a newline,
    // or a value that looks like an option.
    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("quotes") << QStringLiteral("My \"Quoted\" 'Files'");
        QTest::newRow("command substitution") << QStringLiteral("$(touch pwned)");
        QTest::newRow("backquotes") << QStringLiteral("`touch pwned`");
        QTest::newRow("newline") << QStringLiteral("two\nlines");
        QTest::newRow("leading dash") << QStringLiteral("-rf");
    }

    void hostileNames()
    {
        QFETCH(QString, name);
        const QString src = kit.makeFolder(name);
        QDir::setCurrent(kit.env->home());
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(kit.desktop() + QLatin1Char('/') + name + QStringLiteral(".dmg")));
        // The volume name arrives as one argument equal to the folder name. Even "-rf" stays a
        // value after -volname.
        QCOMPARE(kit.lastRun().value(4), name);
        QVERIFY(!QFileInfo::exists(kit.env->home() + QStringLiteral("/pwned")));
        QVERIFY(!QFileInfo::exists(kit.desktop() + QStringLiteral("/pwned")));
    }

    void getSize_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("number");
        // 1024 bytes still reads in bytes. 1025 switches to KB with the number truncated:
        // 1025/1024 gives 1.
        QTest::newRow("1024 bytes") << qint64(1024) << "String.ByteCompletion" << qint64(1024);
        QTest::newRow("1025 bytes") << qint64(1025) << "String.KBCompletion" << qint64(1);
        QTest::newRow("10240 KB") << qint64(10240) * 1024 << "String.KBCompletion" << qint64(10240);
        // 10240 KB still reads in KB. 10241 KB switches to MB: 10241/1024 is 10.0009, shown as 10.
        QTest::newRow("one KB more") << qint64(10241) * 1024 << "String.MBCompletion" << qint64(10);
    }

    void getSize()
    {
        QFETCH(qint64, length);
        QFETCH(QString, key);
        QFETCH(qint64, number);
        const QString path = kit.env->home() + QStringLiteral("/sized.bin");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // resize sets the exact length without writing data, so multi-megabyte rows cost no
        // copying.
        QVERIFY(f.resize(length));
        f.close();
        QString expected = GetStr(key, QStringLiteral("Global"));
        QVERIFY(expected.contains(QLatin1String("%1")));
        // Only the first %1 in the localized text is replaced, e.g. with 10240 for the "10240 KB"
        // row.
        expected.replace(expected.indexOf(QLatin1String("%1")), 2, QString::number(number));
        QCOMPARE(JobEngine::GetSize(FolderItem(path)), expected);
    }
};

QTEST_GUILESS_MAIN(TestCreateJob)
#include "tst_createjob.moc"
