// Test functions that ask whether they run on X, or skip, with the mark and without it, for
// tst_xtests: the first argument names the program to be (one with X functions, as
// tst_toolwindows, or one without, as tst_mainwindow), the second the function to run.

#include "OwnEntries.h"
#include "Skips.h"
#include "XTests.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {
// Helpers of the kind a test writes for itself, which ask for it.
bool screenThere() { return XTests::onX(); }
QString whyNot() { return QStringLiteral("nothing to drag onto here"); }
bool onXcb() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
const char *const kDisplay = "DISPLAY";
}   // namespace

class WithXFunctions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        SKIP_X_TEST_OFFSCREEN();
        SKIP_WHEN_OWN_ENTRY();
    }
    X_TEST void marked() { QVERIFY(XTests::onX()); }
    void notAsking() {}
    void unmarked()
    {
        if (!XTests::onX())
            QSKIP("runs under Xvfb");
    }
    void unmarkedThroughAHelper()
    {
        if (!screenThere())
            QSKIP(qPrintable(whyNot()));
    }
    // Skips for want of X in ways no reading of the source sees.
    void platformThroughAHelper()
    {
        if (!onXcb())
            QSKIP(qPrintable(whyNot()));
    }
    void displayThroughAConstant()
    {
        if (!qEnvironmentVariableIsSet(kDisplay))
            QSKIP("needs a Display");
    }
    void screenName()
    {
        if (QGuiApplication::primaryScreen()->name() == QLatin1String("offscreen")
            || QGuiApplication::primaryScreen()->name().isEmpty())
            QSKIP("the screen is not real");
    }
    void skipSaysXvfb() { QSKIP("runs under Xvfb"); }
    // Skips that are the machine's, not the display's.
    void programMissing() { SKIP_WITHOUT_PROGRAM(QStringLiteral("quillow-no-such-program")); }
    void programThere()
    {
        SKIP_WITHOUT_PROGRAM(QStringLiteral("sh"));
        QVERIFY(true);
    }
    void notForX() { SKIP_NOT_FOR_X("hfsutils cannot display HFS names here"); }
    void ownEntry() { QFAIL("runs as an entry of its own, and its program's entry passes over it"); }
};

class WithoutXFunctions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unmarked()
    {
        const char *why = "runs under Xvfb";
        if (!XTests::onX())
            QSKIP(why);
    }
    void platformThroughAHelper()
    {
        if (!onXcb())
            QSKIP("needs an X server");
    }
    void notForX() { SKIP_NOT_FOR_X("no second writable file system"); }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    char *args[] = {argv[0], argv[2]};
    if (qstrcmp(argv[1], "with") == 0) {
        WithXFunctions test;
        return QTest::qExec(&test, 2, args);
    }
    WithoutXFunctions test;
    return QTest::qExec(&test, 2, args);
}

#include "xtests_fixture.moc"
