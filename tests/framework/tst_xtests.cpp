// The mark of a test function that needs X cannot be left out unseen: in a run without X, a
// function that skips without being an X function fails, naming itself, unless the skip is
// the machine's (a program missing, or said to be no display's); a function that asks
// whether it runs on X without the mark fails, in a program with X functions and in one
// without; and the build refuses the plain ways of asking, and nothing else.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnv.h"

#include <algorithm>

// Each test runs an outside program: a fixture given a program variant and a function name, or
// CMake on a temporary tests' folder. Each is judged only by its exit code and the text it prints.
class TestXTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // "with" and "without" pick the fixture program with or without X functions.
    void skipsAreJudgedAsTheyRun_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("function");
        // The result word QtTest prints for the function: PASS, SKIP or FAIL!.
        QTest::addColumn<QByteArray>("outcome");
        QTest::addColumn<QByteArray>("says");   // in the failure's message
        // Printed for a function that asks whether it runs on X without the mark.
        const QByteArray asks("is not declared X_TEST");
        // Printed for a function that skips, is not an X function, and whose skip is not the
        // machine's.
        const QByteArray skipped("skipped in a run without X");
        // clang-format off
        QTest::newRow("marked")                          << "with" << "marked" << QByteArray("SKIP") << QByteArray();
        QTest::newRow("not asking")                      << "with" << "notAsking" << QByteArray("PASS") << QByteArray();
        QTest::newRow("unmarked")                        << "with" << "unmarked" << QByteArray("FAIL!") << asks;
        QTest::newRow("unmarked, through a helper")      << "with" << "unmarkedThroughAHelper" << QByteArray("FAIL!") << asks;
        QTest::newRow("in a program without X functions") << "without" << "unmarked" << QByteArray("FAIL!") << asks;
        QTest::newRow("the platform through a helper")   << "with" << "platformThroughAHelper" << QByteArray("FAIL!") << skipped;
        QTest::newRow("the same without X functions")    << "without" << "platformThroughAHelper" << QByteArray("FAIL!") << skipped;
        QTest::newRow("the display through a constant")  << "with" << "displayThroughAConstant" << QByteArray("FAIL!") << skipped;
        QTest::newRow("the screen's name")               << "with" << "screenName" << QByteArray("FAIL!") << skipped;
        QTest::newRow("a skip saying Xvfb")              << "with" << "skipSaysXvfb" << QByteArray("FAIL!") << skipped;
        QTest::newRow("a program missing")               << "with" << "programMissing" << QByteArray("SKIP") << QByteArray();
        QTest::newRow("the program there")               << "with" << "programThere" << QByteArray("PASS") << QByteArray();
        QTest::newRow("not for X")                       << "with" << "notForX" << QByteArray("SKIP") << QByteArray();
        QTest::newRow("not for X, without X functions")  << "without" << "notForX" << QByteArray("SKIP") << QByteArray();
        // ownEntry is the name given in QUILLOW_TEST_OWN_ENTRIES on every run, and its row expects
        // a SKIP.
        QTest::newRow("an entry of its own")             << "with" << "ownEntry" << QByteArray("SKIP") << QByteArray();
        // clang-format on
    }

    // Offscreen, as every program's own entry runs.
    void skipsAreJudgedAsTheyRun()
    {
        QFETCH(QString, program);
        QFETCH(QString, function);
        QFETCH(QByteArray, outcome);
        QFETCH(QByteArray, says);
        QProcess fixture;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // The offscreen platform and no DISPLAY make the fixture's run one without X.
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.remove(QStringLiteral("DISPLAY"));
        e.insert(QStringLiteral("QUILLOW_TEST_OWN_ENTRIES"), QStringLiteral(",ownEntry"));
        fixture.setProcessEnvironment(e);
        // Merged channels put the result lines and the messages in one text, searched together
        // below.
        fixture.setProcessChannelMode(QProcess::MergedChannels);
        fixture.start(QStringLiteral(QUILLOW_XTESTS_FIXTURE), {program, function});
        QVERIFY2(fixture.waitForFinished(60000), "the fixture did not end within a minute");
        const QByteArray said = fixture.readAll();
        // QtTest pads the result word to seven columns before ": ", so "PASS" gives "PASS   : "
        // and "FAIL!" gives "FAIL!  : ". The same line must also hold ::function().
        const QByteArray line = outcome.leftJustified(7, ' ') + ": ";
        const QByteArray named = "::" + function.toLatin1() + "()";
        const QList<QByteArray> lines = said.split('\n');
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&](const QByteArray &l) { return l.startsWith(line) && l.contains(named); }),
                 said.constData());
        // A nonzero exit code must come exactly with a FAIL! row: a PASS or SKIP with a failing
        // exit fails here, and so does a FAIL! that exits 0.
        QVERIFY2((fixture.exitCode() != 0) == (outcome == "FAIL!"), said.constData());
        if (!says.isEmpty()) {
            QVERIFY2(said.contains(says), said.constData());
            // The function's name followed by a space must appear, so the message says which
            // function broke the rule.
            QVERIFY2(said.contains(function.toLatin1() + ' '), said.constData());   // the message names it
        }
    }

    // Each row gives where the snippet goes, the snippet, whether the program counts as listed,
    // and the refusal expected, empty when the build goes on.
    void plainWaysOfAskingStopTheBuild_data()
    {
        QTest::addColumn<QString>("file");   // where the text is, in a tests' folder of its own
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("listed");   // the program has a quillow_x_tests line
        QTest::addColumn<QByteArray>("refusal");
        const QString test("tst_asking.cpp");
        // A header under ui/, so a rule must catch asking in helpers as well as in the test's own
        // file.
        const QString helper("ui/Screens.h");
        // Written in pieces where this file would ask itself.
        const QByteArray asks("asks whether it runs on X by itself");
        // clang-format off
        QTest::newRow("the platform's name")         << test << QByteArray("if (QGuiApplication::platform" "Name() != \"xcb\")\n    QSKIP(why());") << false << asks;
        QTest::newRow("the same in a helper header") << helper << QByteArray("return QGuiApplication::platform" "Name() == u\"xcb\";") << false << asks;
        QTest::newRow("the display variable")        << test << QByteArray("if (qgetenv(\"DIS" "PLAY\").isEmpty())\n    QSKIP(text);") << true << asks;
        QTest::newRow("the platform variable")       << test << QByteArray("qEnvironmentVariable(\"QT_QPA_" "PLATFORM\") == u\"offscreen\"") << false << asks;
        QTest::newRow("the screen's name")           << test << QByteArray("if (QGuiApplication::primaryScreen()->" "name().isEmpty())") << false << asks;
        QTest::newRow("the X server's socket")       << test << QByteArray("QFileInfo::exists(\"/tmp/.X11" "-unix/X0\")") << false << asks;
        QTest::newRow("functions marked, no line")   << test << QByteArray("class T { X_TEST" " void f(); };") << false << QByteArray("declares X functions");
        // Rows from here on must pass: asking through XTests::onX(), a child's environment,
        // comments, and a skip that only mentions displaying.
        QTest::newRow("through XTests::onX()")       << test << QByteArray("if (!XTests::onX())\n    QSKIP(\"runs under Xvfb\");") << false << QByteArray();
        QTest::newRow("a child's display set")       << test << QByteArray("e.insert(QStringLiteral(\"DIS" "PLAY\"), display);") << true << QByteArray();
        QTest::newRow("a child's platform read")     << test << QByteArray("e.value(QStringLiteral(\"QT_QPA_" "PLATFORM\")) == u\"offscreen\"") << false << QByteArray();
        QTest::newRow("a comment naming it")         << test << QByteArray("// QGuiApplication::platform" "Name() is \"offscreen\" here\n/* and\n   QX11" "Info too */") << false << QByteArray();
        QTest::newRow("a skip naming a display")     << test << QByteArray("QSKIP(\"hfsutils cannot display HFS names here\");") << false << QByteArray();
        // clang-format on
    }

    // The check each test program's build runs (tests/ListXTests.cmake).
    void plainWaysOfAskingStopTheBuild()
    {
        // Each row writes an empty tst_asking.cpp as the program's source and wraps the snippet in
        // a function body in its own file. It then runs the script with CMake's -P, setting
        // SOURCES, LISTED and TESTS.
        QFETCH(QString, file);
        QFETCH(QByteArray, source);
        QFETCH(bool, listed);
        QFETCH(QByteArray, refusal);
        QTemporaryDir dir;
        const QString test = dir.filePath(QStringLiteral("tst_asking.cpp"));
        // Both folders are made so a row can put its file under ui, as the helper row does.
        for (const char *folder : {"common", "ui"})
            QVERIFY(QDir(dir.path()).mkdir(QLatin1String(folder)));
        // When the row's file is tst_asking.cpp itself, the write below replaces this empty text
        // with the snippet.
        QVERIFY(TestEnv::writeFile(test, ""));
        QVERIFY(TestEnv::writeFile(dir.filePath(file), "void f()\n{\n    " + source + "\n}\n"));
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(QUILLOW_CMAKE),
                    {QStringLiteral("-DSOURCES=") + test, QStringLiteral("-DLISTED=") + (listed ? "1" : "0"),
                     QStringLiteral("-DTESTS=") + dir.path(), QStringLiteral("-P"),
                     QStringLiteral(QUILLOW_SOURCE_DIR "/tests/ListXTests.cmake")});
        QVERIFY2(cmake.waitForFinished(60000), "cmake did not end within a minute");
        const QByteArray said = cmake.readAll();
        // The script must fail exactly when a refusal is expected and succeed otherwise.
        QVERIFY2((cmake.exitCode() != 0) == !refusal.isEmpty(), said.constData());
        // CMake wraps a message's lines where the paths make them long.
        const QByteArray text = said.simplified();
        // A refusal must name the path of the file holding the snippet as well as its reason.
        // simplified() turns CMake's line breaks into single spaces first, so a wrapped path or
        // message is still found.
        QVERIFY2(text.contains(refusal) && (refusal.isEmpty() || text.contains(QFile::encodeName(dir.filePath(file)))),
                 said.constData());
    }
};

// Gives the QCoreApplication the QProcess and QTemporaryDir work runs under, with no GUI.
QTEST_GUILESS_MAIN(TestXTests)
#include "tst_xtests.moc"
