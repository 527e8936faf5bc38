// A program held at a step (tests/common/StopBefore.h) stops right after the step and does
// not outlive the test that holds it.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ProcessList.h"
#include "TestEnv.h"

class TestStopBefore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The test's process killed outright (as CTest kills one that ran out of time) while the
    // program it holds is stopped: the program goes too, at once, and does not go on with
    // its work.
    void stoppedProgramEndsWithItsTest()
    {
        QTemporaryDir dir;
        const QString photos = dir.filePath(QStringLiteral("photos"));
        QVERIFY(QDir().mkpath(photos));
        for (const char *name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"})
            QVERIFY(TestEnv::writeFile(photos + QLatin1Char('/') + QLatin1String(name), "\xff\xd8\xff\xe0"));
        QProcess test;
        test.start(QStringLiteral(QUILLOW_STOPBEFORE_FIXTURE), {dir.path()});
        auto end = qScopeGuard([&] {
            test.kill();
            test.waitForFinished(10000);
        });
        QByteArray said;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         test.waitForReadyRead(50);
                         said += test.readAllStandardOutput();
                         return said.endsWith('\n') || test.state() == QProcess::NotRunning;
                     },
                     60000),
                 "the fixture never said the pid of the program it holds");
        const qint64 pid = said.trimmed().toLongLong();
        QVERIFY2(pid > 0, said.constData());
        QCOMPARE(processState(pid), 'T');
        // Stopped right after its first removal: that entry is gone, the others are there.
        const QStringList before = QDir(photos).entryList(QDir::Files);
        QCOMPARE(before.size(), 2);

        test.kill();
        QVERIFY(test.waitForFinished(10000));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const char state = processState(pid);
                         return state == 0 || state == 'Z';
                     },
                     20000),
                 qPrintable(QStringLiteral("the program the killed test held is still there, in state %1")
                                .arg(QLatin1Char(processState(pid)))));
        QCOMPARE(QDir(photos).entryList(QDir::Files), before);
    }
};

QTEST_GUILESS_MAIN(TestStopBefore)
#include "tst_stopbefore.moc"
