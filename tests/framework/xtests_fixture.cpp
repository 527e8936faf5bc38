// Test functions that ask whether they run on X, with the mark and without it, for
// tst_xtests: the first argument names the program to be (one with X functions, as
// tst_toolwindows, or one without, as tst_mainwindow), the second the function to run.

#include "XTests.h"

#include <QGuiApplication>
#include <QTest>

namespace {
// A helper of the kind a test writes for itself, which asks for it.
bool screenThere() { return XTests::onX(); }
QString whyNot() { return QStringLiteral("nothing to drag onto here"); }
}   // namespace

class WithXFunctions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { SKIP_X_TEST_OFFSCREEN(); }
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
