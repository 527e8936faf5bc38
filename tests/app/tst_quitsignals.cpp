// The real application under an X server: a batch started by a real drop, then a
// termination signal. The application must end as its Quit command does.

#include "DMGModule.h"
#include "GlobalModule.h"
#include "PrefsFile.h"
#include "ProcessList.h"
#include "SettingsRecords.h"
#include "Skips.h"
#include "StandInTool.h"
#include "TestEnv.h"
#include "XInput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <csignal>

class TestQuitSignals : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    QProcess xvfb;
    XInput x;

    QProcessEnvironment xEnvironment() const
    {
        QProcessEnvironment e = x.environment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return e;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_PROGRAM(QStringLiteral("Xvfb"));
        SKIP_WITHOUT_PROGRAM(QStringLiteral("xdotool"));
        env = std::make_unique<TestEnv>();
        // The server picks a free display and tells its number on the descriptor given.
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                    QStringLiteral("-noreset")});
        QVERIFY(xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 20000);
        x.setDisplay(QLatin1Char(':') + QString::fromLatin1(xvfb.readLine()).trimmed());
        QTRY_VERIFY_WITH_TIMEOUT(!x.xdo({QStringLiteral("getdisplaygeometry")}).isEmpty(), 20000);
    }

    void cleanupTestCase()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }

    void signalEndsTheApplicationAsQuitDoes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("hangs");   // the verb whose tool run never ends
        QTest::newRow("SIGTERM") << int(SIGTERM) << "convert";
        QTest::newRow("SIGINT") << int(SIGINT) << "convert";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "convert";
        // A step that Cancel does not reach: the quit closes it after its grace time.
        QTest::newRow("SIGTERM during internet-enable") << int(SIGTERM) << "internet-enable";
    }

    void signalEndsTheApplicationAsQuitDoes()
    {
        QFETCH(int, signal);
        QFETCH(QString, hangs);
        const bool converting = hangs == QLatin1String("convert");
        // A conversion into the source's own folder: the source gives way under its ".old"
        // name while the tool writes, and the tool (or the internet-enable after it) never
        // finishes on its own.
        static int row = 0;
        ++row;
        const QString dir = env->makeDir(QStringLiteral("signal%1").arg(row));
        const QString content = env->makeDir(QStringLiteral("content%1").arg(row));
        QVERIFY(TestEnv::writeFile(content + QStringLiteral("/f.txt"), QByteArray(200000, 'x')));
        const QString image = dir + QStringLiteral("/Disk.dmg");
        QCOMPARE(StandInTool::makeImage(content, image), image);
        const QByteArray original = TestEnv::readFile(image);

        LoadSettingsRecords();
        gIsSys1050 = true;
        kxApp->ShowStartup = 1;   // the convert tab takes the drop
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::ReadWrite;
        kxConv->InternetEnabled = !converting;
        QVERIFY(::SavePrefs());
        const QString prefs = PrefsFile::currentFile().path();
        ReleaseSettingsRecords();

        QProcess app;
        QProcessEnvironment e = xEnvironment();
        StandInTool::setScenario(e, hangs + QStringLiteral("=hang"));
        app.setProcessEnvironment(e);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(env->bundle() + QStringLiteral("/Quillow"), {});
        QVERIFY(app.waitForStarted());
        auto stopApp = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(5000);
            }
        });
        const QString main = x.window(QStringLiteral("Quillow"));
        QVERIFY2(!main.isEmpty(), qPrintable(QStringLiteral("state %1, windows: %2")
                                                 .arg(int(app.state()))
                                                 .arg(x.xdo({QStringLiteral("search"), QStringLiteral("--name"),
                                                             QStringLiteral(".")}))));

        // A real drop from another program.
        QProcess source;
        source.setProcessEnvironment(xEnvironment());
        source.start(QStringLiteral(QUILLOW_XDRAG), {image});
        QVERIFY(source.waitForStarted());
        auto stopSource = qScopeGuard([&] {
            source.kill();
            source.waitForFinished(5000);
        });
        QVERIFY(!x.window(QStringLiteral("xdrag")).isEmpty());
        QVERIFY(x.drag(source, main));

        // The tool runs, writing over the source's own name.
        const QString old = dir + QStringLiteral("/Disk.old.dmg");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(old) && QFileInfo::exists(image), 20000);
        const QStringList hung = converting ? QStringList{old} : QStringList{hangs, image};
        QTRY_VERIFY_WITH_TIMEOUT(!processesWith(hung).isEmpty(), 20000);
        const QList<qint64> tools = processesWith(hung);
        auto stopTools = qScopeGuard([&] {
            for (const qint64 pid : processesWith(hung))
                ::kill(pid_t(pid), SIGKILL);
        });
        // What the drop saved goes, so that the save at the end shows.
        QVERIFY(QFile::remove(prefs));

        ::kill(pid_t(app.processId()), signal);
        QVERIFY2(app.waitForFinished(10000), "the application is still running");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        // The tool is gone, nothing partial is left, the source has its own name back. A
        // finished conversion stays, and the source keeps its ".old" name beside it.
        QVERIFY(processesWith(hung).isEmpty());
        for (const qint64 pid : tools)
            QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
        if (converting) {
            QVERIFY(!QFileInfo::exists(old));
            QCOMPARE(TestEnv::readFile(image), original);
            QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Disk.dmg")});
        } else {
            QCOMPARE(TestEnv::readFile(old), original);
            QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("Disk.old.dmg")}));
        }
        // The preferences were saved on the way out.
        QVERIFY(QFileInfo::exists(prefs));
    }
};

QTEST_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
