/*
 * Checks Shell by running small Python programs as its children and reading back exit statuses,
 * output with line ends turned to carriage returns, the raw output, the command line for display,
 * and secrets passed on standard input. Each test builds a fresh Shell and sets its mode or secret
 * before execute. It then reads errorCode, result, rawResult or readAll. The asynchronous tests
 * poll waitForActivity or call close. The cut-short test nests execute inside the application's
 * own event loop, so quit or abandon can end its wait.
 */
#include "Shell.h"
#include "Skips.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <unistd.h>

class TestShell : public QObject
{
    Q_OBJECT
private:
    // Made once in initTestCase and shared by every test; makeDir and home give tests their
    // folders.
    std::unique_ptr<TestEnv> env;

    static QString python() { return TestEnv::python(); }

private Q_SLOTS:
    void initTestCase() { env = std::make_unique<TestEnv>(); }

    // renderQuotesWhatNeedsIt only builds a string and starts no child, so it is the one test
    // exempt from the check.
    void init()
    {
        // The child processes of these tests are /usr/bin/python3.
        if (QByteArray(QTest::currentTestFunction()) != "renderQuotesWhatNeedsIt")
            SKIP_WITHOUT_PROGRAM(QStringLiteral("/usr/bin/python3"));
    }

    // Three rows would create a file named pwned if a shell ran them; the others would be split,
    // unquoted or taken as options.
    void hostileArgumentsReachTheChildUnchanged_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::newRow("double quote") << QStringLiteral("a\"b");
        QTest::newRow("single quote") << QStringLiteral("it's");
        QTest::newRow("command substitution") << QStringLiteral("$(touch pwned)");
        QTest::newRow("backquote") << QStringLiteral("`touch pwned`");
        QTest::newRow("newline") << QStringLiteral("line1\nline2");
        QTest::newRow("leading dash") << QStringLiteral("-rf");
        QTest::newRow("semicolon") << QStringLiteral("x; touch pwned");
    }

    // The child writes its second argument's bytes to the file named by its first, so the file
    // holds exactly what arrived; equality with the row's string shows nothing was split or
    // unquoted on the way.
    void hostileArgumentsReachTheChildUnchanged()
    {
        QFETCH(QString, arg);
        const QString dir = env->makeDir(QStringLiteral("hostile"));
        // A stray "touch pwned" would land in the current folder, so that folder is made the one
        // checked below.
        QDir::setCurrent(dir);
        const QString out = dir + QStringLiteral("/arg.bin");
        Shell sh;
        sh.execute(python(),
                   {QStringLiteral("-c"),
                    QStringLiteral("import sys; open(sys.argv[1],'wb').write(sys.argv[2].encode())"), out, arg});
        QCOMPARE(sh.errorCode(), 0);
        QCOMPARE(QString::fromUtf8(TestEnv::readFile(out)), arg);
        QVERIFY(!QFile::exists(dir + QStringLiteral("/pwned")));
        QVERIFY(!sh.commandLine().isEmpty());
    }

    void outputLinesEndWithCarriageReturns()
    {
        Shell sh;
        // The flush puts "one" out before the stderr write, so the raw order compared below is
        // fixed.
        sh.execute(python(), {QStringLiteral("-c"), QStringLiteral("import sys; print('one'); sys.stdout.flush(); "
                                                                   "sys.stderr.write('two\\r\\n'); print('three')")});
        QCOMPARE(sh.errorCode(), 0);
        // Each line end becomes one \r, a \r\n counting once: three lines give three \r and no \n,
        // with stderr's line among them.
        QByteArray r = sh.result();
        QVERIFY(!r.contains('\n'));
        QCOMPARE(r.count('\r'), 3);
        QVERIFY(r.contains("one\r"));
        QVERIFY(r.contains("two\r"));
        // The output as it was printed stays at hand, for saving it to a file.
        QCOMPARE(sh.rawResult(), QByteArray("one\ntwo\r\nthree\n"));
    }

    void exitStatusAndCrash()
    {
        Shell sh;
        sh.execute(python(), {QStringLiteral("-c"), QStringLiteral("import sys; sys.exit(3)")});
        QCOMPARE(sh.errorCode(), 3);

        Shell crash;
        crash.execute(python(), {QStringLiteral("-c"),
                                 QStringLiteral("import os, signal; os.kill(os.getpid(), signal.SIGSEGV)")});
        QVERIFY(crash.errorCode() != 0);

        Shell missing;
        missing.execute(QStringLiteral("/nonexistent/tool"), {});
        // 127 is the shell's status for a command that could not be found or run.
        QCOMPARE(missing.errorCode(), 127);
    }

    void asynchronousModeDeliversOutputInPieces()
    {
        Shell sh;
        sh.setMode(Shell::Asynchronous);
        // -u turns off Python's output buffering, so each line reaches the pipe before its sleep
        // and arrives separately.
        sh.execute(python(),
                   {QStringLiteral("-u"), QStringLiteral("-c"),
                    QStringLiteral("import time\nfor i in range(3):\n print('PERCENT:%d' % i)\n time.sleep(0.1)")});
        QByteArray all;
        QElapsedTimer t;
        t.start();
        // The loop reads while waitForActivity reports activity, bounded at 10 s; the readAll
        // after it takes whatever is left.
        while (sh.waitForActivity(50) && t.elapsed() < 10000)
            all += sh.readAll();
        all += sh.readAll();
        QCOMPARE(all, QByteArray("PERCENT:0\rPERCENT:1\rPERCENT:2\r"));
        QCOMPARE(sh.errorCode(), 0);
        QVERIFY(!sh.isRunning());
    }

    void closeEndsTheWholeProcessGroup()
    {
        const QString pidFile = env->home() + QStringLiteral("/grandchild.pid");
        Shell sh;
        sh.setMode(Shell::Asynchronous);
        // The child starts a grandchild that would outlive it, then waits.
        sh.execute(python(), {QStringLiteral("-c"),
                              QStringLiteral("import subprocess, sys, time\n"
                                             "p = subprocess.Popen(['sleep', '60'])\n"
                                             "open(sys.argv[1], 'w').write(str(p.pid))\n"
                                             "time.sleep(60)"),
                              pidFile});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile) && !TestEnv::readFile(pidFile).isEmpty(), 30000);
        const pid_t grandchild = TestEnv::readFile(pidFile).toInt();
        QVERIFY(grandchild > 0);
        // The grandchild outlives its parent unless close ends the whole group. 128 + SIGTERM is
        // 128 + 15 = 143 on Linux.
        sh.close();
        // Ended by the close's SIGTERM, not by the SIGKILL that follows a child that waited on.
        QCOMPARE(sh.errorCode(), 128 + SIGTERM);
        // The grandchild is gone (a zombie reaped by init counts as gone soon after).
        QTRY_VERIFY_WITH_TIMEOUT(::kill(grandchild, 0) != 0, 20000);
    }

    // A synchronous wait on the GUI thread that ends before the command: abandoned by its
    // caller, or ended with every event loop by the application's quit. The command and
    // what it started are closed, and its partial output is no answer.
    void synchronousWaitCutShort_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("abandoned") << false;
        QTest::newRow("application quits") << true;
    }

    void synchronousWaitCutShort()
    {
        QFETCH(bool, quit);
        // The row's bool is put in the name (0 or 1), so the two rows never read each other's pid
        // file.
        const QString pidFile = env->home() + QStringLiteral("/waiting%1.pid").arg(quit);
        Shell sh;
        int status = -1;
        QElapsedTimer t;
        // A zero-delay timer starts execute from within exec below, so its synchronous wait runs
        // nested in the application loop.
        QTimer::singleShot(0, [&] {
            sh.execute(python(), {QStringLiteral("-c"),
                                  QStringLiteral("import subprocess, sys, time\n"
                                                 "p = subprocess.Popen(['sleep', '60'])\n"
                                                 "print('partial', flush=True)\n"
                                                 "open(sys.argv[1], 'w').write(str(p.pid))\n"
                                                 "time.sleep(60)"),
                                  pidFile});
            status = sh.errorCode();
            // Ending exec with 0 only once execute has returned is what makes the exec check below
            // pass.
            QCoreApplication::exit(0);
        });
        // Cut once the command has started its grandchild and printed its partial output.
        QTimer cut;
        cut.setInterval(20);
        cut.callOnTimeout([&] {
            // An empty read means the grandchild's pid is not written yet; the timer tries again
            // after 20 ms.
            if (TestEnv::readFile(pidFile).isEmpty())
                return;
            cut.stop();
            // t starts at the cut, so the elapsed check measures how long the wait took to end
            // after it.
            t.start();
            if (quit)
                QCoreApplication::quit();
            else
                sh.abandon();
        });
        cut.start();
        QTimer watchdog;
        // After a minute a hung wait ends exec with 99, failing the check instead of blocking the
        // run.
        watchdog.callOnTimeout([] { QCoreApplication::exit(99); });
        watchdog.start(60000);
        // The wait runs inside the application's own loop, as it does in the application.
        QVERIFY2(QCoreApplication::exec() == 0, "the wait did not end");
        QVERIFY(t.isValid());
        // 10 s is well under the child's 60 s sleep, so passing means the command was closed, not
        // waited out.
        QVERIFY2(t.elapsed() < 10000, "the cut wait did not end with the command closed");
        // The "partial" line printed before the cut must not make the command count as a success.
        QVERIFY(status != 0);
        const pid_t grandchild = TestEnv::readFile(pidFile).toInt();
        QVERIFY(grandchild > 0);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(grandchild, 0) != 0, 20000);
    }

    void secretReachesStdinAndNotTheArguments()
    {
        // A space and a double quote would both need quoting if the secret were put on a command
        // line.
        const QByteArray secret("s3cr3t pass\"word");
        Shell sh;
        sh.setSecret(secret);
        sh.execute(python(), {QStringLiteral("-c"), QStringLiteral("import sys; sys.stdout.write(sys.stdin.read())")});
        QCOMPARE(sh.result(), secret);
        // The child echoes stdin, so equal output shows the secret arrived whole there; its
        // absence from commandLine shows it stayed out of the arguments.
        QVERIFY(!sh.commandLine().contains(QString::fromUtf8(secret)));
    }

    void renderQuotesWhatNeedsIt()
    {
        // Only arguments that need it are single-quoted; a quote inside one closes the quote, adds
        // an escaped quote and reopens, so it's becomes 'it'\''s'.
        QCOMPARE(Shell::render(QStringLiteral("hdiutil"), {QStringLiteral("create"), QStringLiteral("/a b/c")}),
                 QStringLiteral("hdiutil create '/a b/c'"));
        QCOMPARE(Shell::render(QStringLiteral("x"), {QStringLiteral("it's")}), QStringLiteral("x 'it'\\''s'"));
    }
};

// Gives the QCoreApplication whose exec, quit and exit the cut-short test drives.
QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
