#include "GlobalModule.h"
#include "JobEngine.h"
#include "JobTestKit.h"
#include "JobFrame.h"
#include "JobTestKit.h"
#include "Localization.h"
#include "PluginBinding.h"
#include "RecordingView.h"
#include "SpecialFolder.h"
#include "StandInTool.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <thread>

// The new-image job through the stand-in tool: command lines, names, outcomes.
class TestCreateJob : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<JobEngine> engine;
    std::shared_ptr<RecordingView> view;
    QString logPath;
    int folderCount = 0;

    // A fresh source folder holding two small files.
    QString makeSource(const QString &name)
    {
        const QString parent = env->makeDir(QStringLiteral("src%1").arg(++folderCount));
        const QString dir = parent + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        TestEnv::writeFile(dir + QStringLiteral("/a.txt"), QByteArray(3000, 'a'));
        TestEnv::writeFile(dir + QStringLiteral("/b.txt"), "hello");
        return dir;
    }

    QStringList lastLoggedArguments()
    {
        const QList<QStringList> runs = StandInTool::runs(logPath);
        return runs.isEmpty() ? QStringList() : runs.last();
    }

    int create(const QString &dir, QString *message = nullptr, int *code = nullptr)
    {
        return callJob(*engine, &JobEngine::CreateDMG, dir, message, code);
    }

    QString desktop() const { return SpecialFolder::Desktop().path(); }

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        QString missing;
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
        logPath = env->home() + QStringLiteral("/hdiutil.log");
        StandInTool::logTo(logPath);
    }

    void init()
    {
        LoadSettingsRecords();
        gIsSys1050 = true;
        gUserCancel = false;
        ErrorLists::clear();
        StandInTool::setScenario({});
        QFile::remove(logPath);
        engine = std::make_unique<JobEngine>();
        view = std::make_shared<RecordingView>();
        engine->setView(view);
        QDir(desktop()).removeRecursively();
        QDir().mkpath(desktop());
    }

    void cleanup() { engine.reset(); }

    void commandLine_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("fs");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("sys1050");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("tail");   // the arguments after the output path
        // clang-format off
        QTest::newRow("zlib level 5, journaled") << 4 << 5 << 3 << false << true << 0 << "Photos.dmg"
                                                 << "-imagekey|zlib-level=5|-puppetstrings|-verbose";
        QTest::newRow("zlib level 8") << 4 << 8 << 1 << false << true << 0 << "Photos.dmg"
                                      << "-imagekey|zlib-level=8|-puppetstrings|-verbose";
        // Values outside the rows read as the window shows them.
        QTest::newRow("level 0 reads as 8, file system 12 as the first") << 4 << 0 << 12 << false << true << 0 << "Photos.dmg"
                                                                      << "-imagekey|zlib-level=8|-puppetstrings|-verbose";
        QTest::newRow("read/write, no level") << 0 << 8 << 0 << false << true << 0 << "Photos.dmg"
                                              << "-puppetstrings|-verbose";
        QTest::newRow("bzip2, no level") << 5 << 5 << 0 << false << true << 0 << "Photos.dmg"
                                         << "-puppetstrings|-verbose";
        QTest::newRow("master gives .cdr") << 7 << 0 << 0 << false << true << 0 << "Photos.cdr"
                                           << "-puppetstrings|-verbose";
        QTest::newRow("sparse") << 8 << 0 << 0 << false << true << 0 << "Photos.sparseimage"
                                << "-puppetstrings|-verbose";
        QTest::newRow("sparse bundle") << 9 << 0 << 0 << false << true << 0 << "Photos.sparsebundle"
                                       << "-puppetstrings|-verbose";
        QTest::newRow("AES-128") << 1 << 0 << 0 << true << true << 0 << "Photos.dmg"
                                 << "-encryption|AES-128|-stdinpass|-puppetstrings|-verbose";
        QTest::newRow("AES-256 after level") << 4 << 2 << 0 << true << true << 1 << "Photos.dmg"
                                             << "-imagekey|zlib-level=2|-encryption|AES-256|-stdinpass|-puppetstrings|-verbose";
        QTest::newRow("older system: no method") << 1 << 0 << 0 << true << false << 1 << "Photos.dmg"
                                                 << "-encryption|-stdinpass|-puppetstrings|-verbose";
        // A damaged or hand-edited file: encryption is still applied, with the first method.
        QTest::newRow("method 5 reads as AES-128") << 1 << 0 << 0 << true << true << 5 << "Photos.dmg"
                                                   << "-encryption|AES-128|-stdinpass|-puppetstrings|-verbose";
        QTest::newRow("method -1 reads as AES-128") << 1 << 0 << 0 << true << true << -1 << "Photos.dmg"
                                                    << "-encryption|AES-128|-stdinpass|-puppetstrings|-verbose";
        // clang-format on
    }

    void commandLine()
    {
        QFETCH(int, row);
        QFETCH(int, level);
        QFETCH(int, fs);
        QFETCH(bool, encrypt);
        QFETCH(bool, sys1050);
        QFETCH(int, method);
        QFETCH(QString, output);
        QFETCH(QString, tail);
        const QString src = makeSource(QStringLiteral("Photos"));
        kxMake->Format = row;
        kxMake->CompLevel = level;
        kxMake->FileSystem = fs;
        kxMake->Partitions = 5;   // reaches no command line
        kxApp->Encrypt = encrypt;
        kxApp->Pass = QStringLiteral("pa ss\"$(x)");
        kxApp->CryptoMethod = method;
        gIsSys1050 = sys1050;
        if (encrypt)
            StandInTool::setScenario("expectpass:pa ss\"$(x)");
        QCOMPARE(create(src), 0);
        const QStringList fsNames{QStringLiteral("Case-sensitive HFS+"), QStringLiteral("HFS+"),
                                  QStringLiteral("Case-sensitive Journaled HFS+"), QStringLiteral("Journaled HFS+")};
        const QString formats[] = {QStringLiteral("UDRW"), QStringLiteral("UDRO"), QString(), QStringLiteral("UDCO"),
                                   QStringLiteral("UDZO"), QStringLiteral("UDBZ"), QString(), QStringLiteral("UDTO"),
                                   QStringLiteral("SPARSE"), QStringLiteral("UDSB")};
        QStringList expected{QStringLiteral("create"), QStringLiteral("-fs"), fsNames.value(fs, fsNames.first()), QStringLiteral("-volname"),
                             QStringLiteral("Photos"), QStringLiteral("-srcfolder"), src, QStringLiteral("-format"),
                             formats[row], QStringLiteral("-o"), desktop() + QLatin1Char('/') + output};
        expected += tail.split(QLatin1Char('|'));
        const QStringList logged = lastLoggedArguments();
        QCOMPARE(logged, expected);
        QVERIFY(!TestEnv::readFile(logPath).contains("pa ss"));
        QVERIFY(QFileInfo::exists(desktop() + QLatin1Char('/') + output));
        QCOMPARE(view->values(QStringLiteral("step")).last(), QString());
    }

    void numberedNames()
    {
        const QString src = makeSource(QStringLiteral("Photos"));
        TestEnv::writeFile(desktop() + QStringLiteral("/Photos.dmg"), "x");
        TestEnv::writeFile(desktop() + QStringLiteral("/Photos 1.dmg"), "y");
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(desktop() + QStringLiteral("/Photos 2.dmg")));
        QCOMPARE(TestEnv::readFile(desktop() + QStringLiteral("/Photos.dmg")), QByteArray("x"));

        // A dotted folder name: the first name keeps it, the numbered names drop the tail.
        const QString dotted = makeSource(QStringLiteral("Photos.2009"));
        TestEnv::writeFile(desktop() + QStringLiteral("/Photos.2009.dmg"), "z");
        QDir(desktop()).remove(QStringLiteral("Photos 1.dmg"));
        QCOMPARE(create(dotted), 0);
        QVERIFY(QFileInfo::exists(desktop() + QStringLiteral("/Photos 1.dmg")));
        QCOMPARE(lastLoggedArguments().value(4), QStringLiteral("Photos.2009"));   // the volume name

        // A dangling link holds its name: the tool never writes through it.
        const QString third = makeSource(QStringLiteral("Docs"));
        QVERIFY(QFile::link(env->home() + QStringLiteral("/nowhere"), desktop() + QStringLiteral("/Docs.dmg")));
        QCOMPARE(create(third), 0);
        QVERIFY(QFileInfo::exists(desktop() + QStringLiteral("/Docs 1.dmg")));
        QVERIFY(!QFileInfo::exists(env->home() + QStringLiteral("/nowhere")));
    }

    void destinationModes()
    {
        const QString src = makeSource(QStringLiteral("Data"));
        kxApp->ExtDirMode = 1;
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(SpecialFolder::Documents().path() + QStringLiteral("/Data.dmg")));

        kxApp->ExtDirMode = 2;
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(QFileInfo(src).path() + QStringLiteral("/Data.dmg")));

        const QString chosen = env->makeDir(QStringLiteral("chosen"));
        kxApp->ExtDirMode = 3;
        kxApp->ExtDir = FolderItem(chosen);
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(chosen + QStringLiteral("/Data.dmg")));

        // A link to a folder is that folder, and the mode stays.
        const QString link = env->home() + QStringLiteral("/chosen link");
        QVERIFY(QFile::link(chosen, link));
        kxApp->ExtDir = FolderItem(link);
        QCOMPARE(create(makeSource(QStringLiteral("Linked"))), 0);
        QVERIFY(QFileInfo(chosen + QStringLiteral("/Linked.dmg")).isFile());
        QCOMPARE(kxApp->ExtDirMode, 3);
        QCOMPARE(kxApp->ExtDir.path(), link);

        // The chosen folder has gone (the link dangles): the Desktop, and the mode falls back to 0.
        QDir(chosen).removeRecursively();
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(desktop() + QStringLiteral("/Data.dmg")));
        QCOMPARE(kxApp->ExtDirMode, 0);
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("tool failure") << QByteArray("fail:1:22:Resource busy") << 1 << 22 << "Resource busy";
        QTest::newRow("other status") << QByteArray("fail:3:5:Input/output error") << 3 << 5 << "Input/output error";
        QTest::newRow("no output") << QByteArray("nooutput") << 25004 << 0 << "";
        QTest::newRow("half written then failed") << QByteArray("halfwrite-fail") << 1 << 28 << "No space left on device";
        QTest::newRow("crash") << QByteArray("crash") << 134 << 0 << "";
        // clang-format on
    }

    void outcomes()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(int, result);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString src = makeSource(QStringLiteral("Vol"));
        StandInTool::setScenario(scenario);
        QString m;
        int c = 0;
        QCOMPARE(create(src, &m, &c), result);
        QCOMPARE(c, code);
        QCOMPARE(m, message);
        // Nothing the run began is left, and the source is untouched.
        QVERIFY(!QFileInfo::exists(desktop() + QStringLiteral("/Vol.dmg")));
        QVERIFY(QFileInfo::exists(src + QStringLiteral("/a.txt")));
    }

    void missingSourceTouchesNothing()
    {
        QCOMPARE(create(env->home() + QStringLiteral("/no-such-folder")), 25001);
        QVERIFY(!QFileInfo::exists(logPath));
    }

    void cancelDuringTheRun()
    {
        const QString src = makeSource(QStringLiteral("Big"));
        StandInTool::setScenario("hang");
        // The job polls on this thread; the Cancel button's flag comes from elsewhere, once
        // the tool runs.
        CancelWhen cancel([this] { return !StandInTool::runs(logPath).isEmpty(); });
        const int result = create(src);
        QVERIFY(cancel.inTime());
        QCOMPARE(result, 25003);
        // Cancel ends the run within about a second; the margin is for a busy machine.
        QVERIFY2(cancel.sinceCancel() < 5000, qPrintable(QString::number(cancel.sinceCancel())));
        QVERIFY(!QFileInfo::exists(desktop() + QStringLiteral("/Big.dmg")));
        QVERIFY(QFileInfo::exists(src + QStringLiteral("/b.txt")));
    }

    void progressAndStepText()
    {
        const QString src = makeSource(QStringLiteral("Slow"));
        StandInTool::setScenario("slow:30");
        QCOMPARE(create(src), 0);
        const QStringList bars = view->values(QStringLiteral("proc"));
        QCOMPARE(bars.first(), QStringLiteral("0/100"));
        QVERIFY(bars.contains(QStringLiteral("0/0")));   // PERCENT:-1 gives a bar without percentage
        QVERIFY(std::any_of(bars.begin(), bars.end(), [](const QString &b) { return b.endsWith(QLatin1String("/100")) && b != QLatin1String("0/100"); }));
        QCOMPARE(bars.last(), QStringLiteral("0/0"));
        const QStringList steps = view->values(QStringLiteral("step"));
        const QString creating = GetStr(QStringLiteral("String.CreatingImage"), QStringLiteral("Global"));
        QVERIFY(std::any_of(steps.begin(), steps.end(), [&](const QString &s) { return s.startsWith(creating) && s.size() > creating.size(); }));
        QCOMPARE(steps.last(), QString());
    }

    void sourceHandlingAndMount()
    {
        // Trash wins over delete; the folder goes only after the image is made.
        const QString a = makeSource(QStringLiteral("TrashMe"));
        kxApp->MoveTrash = true;
        kxApp->DelItem = true;
        kxApp->MountImage = true;
        QCOMPARE(create(a), 0);
        QVERIFY(!QFileInfo::exists(a));
        QVERIFY(QFileInfo::exists(env->home() + QStringLiteral("/.local/share/Trash/files/TrashMe")));
        QCOMPARE(view->values(QStringLiteral("open")), QStringList{desktop() + QStringLiteral("/TrashMe.dmg")});

        const QString b = makeSource(QStringLiteral("DeleteMe"));
        kxApp->MoveTrash = false;
        QCOMPARE(create(b), 0);
        QVERIFY(!QFileInfo::exists(b));

        // A failed post-step keeps the source.
        const QString c = makeSource(QStringLiteral("KeepMe"));
        kxMake->InternetEnabled = true;
        StandInTool::setScenario("internet-enable=fail:1:5:Input/output error");
        QCOMPARE(create(c), 25005);
        QVERIFY(QFileInfo::exists(c + QStringLiteral("/a.txt")));
        QVERIFY(QFileInfo::exists(desktop() + QStringLiteral("/KeepMe.dmg")));
    }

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
        const QString src = makeSource(name);
        QDir::setCurrent(env->home());
        QCOMPARE(create(src), 0);
        QVERIFY(QFileInfo::exists(desktop() + QLatin1Char('/') + name + QStringLiteral(".dmg")));
        QCOMPARE(lastLoggedArguments().value(4), name);
        QVERIFY(!QFileInfo::exists(env->home() + QStringLiteral("/pwned")));
        QVERIFY(!QFileInfo::exists(desktop() + QStringLiteral("/pwned")));
    }

    void getSize_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("number");
        QTest::newRow("1024 bytes") << qint64(1024) << "String.ByteCompletion" << qint64(1024);
        QTest::newRow("1025 bytes") << qint64(1025) << "String.KBCompletion" << qint64(1);
        QTest::newRow("10240 KB") << qint64(10240) * 1024 << "String.KBCompletion" << qint64(10240);
        QTest::newRow("one KB more") << qint64(10241) * 1024 << "String.MBCompletion" << qint64(10);
    }

    void getSize()
    {
        QFETCH(qint64, length);
        QFETCH(QString, key);
        QFETCH(qint64, number);
        const QString path = env->home() + QStringLiteral("/sized.bin");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.resize(length));
        f.close();
        QString expected = GetStr(key, QStringLiteral("Global"));
        QVERIFY(expected.contains(QLatin1String("%1")));
        expected.replace(expected.indexOf(QLatin1String("%1")), 2, QString::number(number));
        QCOMPARE(JobEngine::GetSize(FolderItem(path)), expected);
    }
};

QTEST_GUILESS_MAIN(TestCreateJob)
#include "tst_createjob.moc"
