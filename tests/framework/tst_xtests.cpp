// The mark of a test function that needs X cannot be left out unseen: a function that asks
// whether it runs on X without the mark fails, in a program with X functions and in one
// without, and the build refuses the other ways of asking.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnv.h"

class TestXTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlyMarkedFunctionsAsk_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QByteArray>("outcome");
        // clang-format off
        QTest::newRow("marked")                          << "with" << "marked" << QByteArray("SKIP");
        QTest::newRow("not asking")                      << "with" << "notAsking" << QByteArray("PASS");
        QTest::newRow("unmarked")                        << "with" << "unmarked" << QByteArray("FAIL!");
        QTest::newRow("unmarked, through a helper")      << "with" << "unmarkedThroughAHelper" << QByteArray("FAIL!");
        QTest::newRow("in a program without X functions") << "without" << "unmarked" << QByteArray("FAIL!");
        // clang-format on
    }

    // Offscreen, as every program's own entry runs.
    void onlyMarkedFunctionsAsk()
    {
        QFETCH(QString, program);
        QFETCH(QString, function);
        QFETCH(QByteArray, outcome);
        QProcess fixture;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        fixture.setProcessEnvironment(e);
        fixture.setProcessChannelMode(QProcess::MergedChannels);
        fixture.start(QStringLiteral(QUILLOW_XTESTS_FIXTURE), {program, function});
        QVERIFY(fixture.waitForFinished(60000));
        const QByteArray said = fixture.readAll();
        const QByteArray line = outcome.leftJustified(7, ' ') + ": ";
        QVERIFY2(said.contains(line) && said.contains("::" + function.toLatin1() + "()"), said.constData());
        QCOMPARE(fixture.exitCode() != 0, outcome == "FAIL!");
        if (outcome == "FAIL!")
            QVERIFY2(said.contains("is not declared X_TEST"), said.constData());
    }

    void otherWaysOfAskingStopTheBuild_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("listed");   // the program has a quillow_x_tests line
        QTest::addColumn<QByteArray>("refusal");
        // Written in pieces where this file would ask itself.
        const QByteArray asks("asks whether it runs on X by itself");
        // clang-format off
        QTest::newRow("the platform's name")      << QByteArray("if (QGuiApplication::platform" "Name() != \"xcb\")\n    QSKIP(why());") << false << asks;
        QTest::newRow("the display variable")     << QByteArray("if (qgetenv(\"DISPLAY\").isEmpty())\n    QSKIP(text);") << true << asks;
        QTest::newRow("the platform variable")    << QByteArray("e.value(QStringLiteral(\"QT_QPA_PLATFORM\")) == u\"offscreen\"") << false << asks;
        QTest::newRow("the X server's socket")    << QByteArray("QFileInfo::exists(\"/tmp/.X11" "-unix/X0\")") << false << asks;
        QTest::newRow("a skip's text naming X")   << QByteArray("QSKIP(\"needs an X server\");") << false << QByteArray("skips for want of X by itself");
        QTest::newRow("through XTests::onX()")    << QByteArray("if (!XTests::onX())\n    QSKIP(\"runs under Xvfb\");") << false << QByteArray();
        QTest::newRow("a child's display set")    << QByteArray("e.insert(QStringLiteral(\"DISPLAY\"), display);") << true << QByteArray();
        // clang-format on
    }

    // The check each test program's build runs (tests/ListXTests.cmake).
    void otherWaysOfAskingStopTheBuild()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, listed);
        QFETCH(QByteArray, refusal);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tst_asking.cpp"));
        QVERIFY(TestEnv::writeFile(file, "void f()\n{\n    " + source + "\n}\n"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("common")));
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(QUILLOW_CMAKE),
                    {QStringLiteral("-DSOURCES=") + file, QStringLiteral("-DLISTED=") + (listed ? "1" : "0"),
                     QStringLiteral("-DCOMMON=") + dir.filePath(QStringLiteral("common")), QStringLiteral("-P"),
                     QStringLiteral(QUILLOW_SOURCE_DIR "/tests/ListXTests.cmake")});
        QVERIFY(cmake.waitForFinished(60000));
        const QByteArray said = cmake.readAll();
        QVERIFY2((cmake.exitCode() != 0) == !refusal.isEmpty(), said.constData());
        QVERIFY2(said.contains(refusal) && (refusal.isEmpty() || said.contains("tst_asking.cpp")), said.constData());
    }
};

QTEST_GUILESS_MAIN(TestXTests)
#include "tst_xtests.moc"
