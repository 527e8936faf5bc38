// The X marks' answers, and the guard every test program's skips go through: the programs
// are linked with --wrap for QTest::qSkip (tests/CMakeLists.txt), so that each QSKIP comes
// here first.

#include "XTests.h"

#include "OwnEntries.h"
#include "Skips.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariant>

#include <utility>

namespace {

// The platform the program's application runs on; asked by name, as the engine's tests
// link no Qt Gui. Only these functions ask (the build refuses the other ways, ListXTests.cmake).
bool platformIsX()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->property("platformName").toString() == QLatin1String("xcb");
}

struct Declared
{
    Skips::Reason reason = Skips::Reason::None;
    QString program;
};

Declared &declared()
{
    static Declared d;
    return d;
}

// Whether a skip of the function running now is one this run may take.
bool mayBeSkipped(const Declared &why)
{
    if (platformIsX() || XTests::needsX(XTests::markedTest()) || OwnEntries::runsElsewhere())
        return true;
    switch (why.reason) {
    case Skips::Reason::MissingProgram: return Skips::missing(why.program);
    case Skips::Reason::NotForX: return true;
    case Skips::Reason::None: break;
    }
    return false;
}

}   // namespace

const QObject *&XTests::markedTest()
{
    static const QObject *test = nullptr;
    return test;
}

bool XTests::onX()
{
    if (!needsX(markedTest())) {
        const QByteArray function = QTest::currentTestFunction();
        QTest::qFail(qPrintable(QStringLiteral("%1 asks whether it runs on X but is not declared X_TEST: declare it "
                                               "\"X_TEST void %1()\" and call SKIP_X_TEST_OFFSCREEN() first in "
                                               "init() (tests/common/XTests.h), so that CTest runs it under Xvfb")
                                    .arg(QString::fromLatin1(function.isEmpty() ? "a function" : function))),
                     __FILE__, __LINE__);
        return false;
    }
    return platformIsX();
}

bool XTests::passesOverHere(const QObject *test)
{
    markedTest() = test;
    return !platformIsX() && needsX(test);
}

void Skips::declare(Reason reason, const QString &program) { declared() = {reason, program}; }

bool Skips::missing(const QString &program)
{
    if (program.startsWith(QLatin1Char('/')))
        return !QFileInfo(program).isExecutable();
    return QStandardPaths::findExecutable(program).isEmpty();
}

extern "C" {
void __real__ZN5QTest5qSkipEPKcS1_i(const char *message, const char *file, int line);
void __wrap__ZN5QTest5qSkipEPKcS1_i(const char *message, const char *file, int line);
}

// QTest::qSkip, as every test program calls it.
void __wrap__ZN5QTest5qSkipEPKcS1_i(const char *message, const char *file, int line)
{
    const Declared why = std::exchange(declared(), Declared());
    if (QTest::currentTestFailed())
        return;   // it has failed already, and says why
    if (mayBeSkipped(why)) {
        __real__ZN5QTest5qSkipEPKcS1_i(message, file, line);
        return;
    }
    QByteArray function = QTest::currentTestFunction();
    if (QTest::currentDataTag())
        function += ':' + QByteArray(QTest::currentDataTag());
    QTest::qFail(qPrintable(QStringLiteral("%1 skipped in a run without X (\"%2\") but is no X function, so no CTest "
                                           "entry runs it: declare it X_TEST if it needs X (tests/common/XTests.h), "
                                           "or skip through SKIP_WITHOUT_PROGRAM() or SKIP_NOT_FOR_X() when this "
                                           "machine lacks what it needs (tests/common/Skips.h)")
                                .arg(QString::fromLatin1(function), QString::fromUtf8(message))),
                 file, line);
}
