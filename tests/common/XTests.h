#pragma once
// Test functions that need a real X server, and what marks them. CTest runs each such
// function as an entry of its own under Xvfb (tests/ListXTests.cmake); offscreen they skip.
// The mark is in the declaration, so the listing and the skip read the same word:
//
//     X_TEST void realQuitDuringHungQuery()
//
// and a class every function of which needs X says so once in its body:
//
//     Q_CLASSINFO("XTests", "every function")
//
// Either way the program calls SKIP_X_TEST_OFFSCREEN() first in initTestCase() and init().
//
// A test asks whether it runs on X through XTests::onX() only (the build refuses the other
// ways, tests/ListXTests.cmake), and onX() fails a function that is not declared X_TEST,
// offscreen and on X alike: a function that skipped for want of X without the mark would
// be listed by no entry and skipped in the one that runs it, its program passing.

#include <QByteArray>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QTest>

#ifndef Q_MOC_RUN
// Nothing to the compiler; moc keeps it as the function's tag (QMetaMethod::tag()).
#define X_TEST
#endif

namespace XTests {

inline bool everyFunction(const QObject *test)
{
    if (!test)
        return false;
    const QMetaObject *meta = test->metaObject();
    const int at = meta->indexOfClassInfo("XTests");
    return at >= 0 && qstrcmp(meta->classInfo(at).value(), "every function") == 0;
}

// Whether the test function running now needs X: initTestCase when every function does.
inline bool needsX(const QObject *test)
{
    if (!test)
        return false;
    if (everyFunction(test))
        return true;
    const QByteArray function = QTest::currentTestFunction();
    if (function == "initTestCase")
        return false;
    const QMetaObject *meta = test->metaObject();
    const int at = meta->indexOfMethod(function + "()");
    return at >= 0 && qstrcmp(meta->method(at).tag(), "X_TEST") == 0;
}

// The test object whose marks onX() reads: SKIP_X_TEST_OFFSCREEN() names it.
inline const QObject *&markedTest()
{
    static const QObject *test = nullptr;
    return test;
}

inline bool onPlatformX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Whether the function running now runs on X. Only a function declared X_TEST (in a
// program that calls SKIP_X_TEST_OFFSCREEN()) may ask; any other fails here, so that a
// function cannot skip for want of X without the mark that lists it for an X entry.
inline bool onX()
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
    return onPlatformX();
}

}   // namespace XTests

// Offscreen, passes over a function declared X_TEST, or the whole program when its class
// says every function needs X. Called first in initTestCase() and init().
#define SKIP_X_TEST_OFFSCREEN()                                                                                        \
    do {                                                                                                               \
        XTests::markedTest() = this;                                                                                   \
        if (!XTests::onPlatformX() && XTests::needsX(this))                                                            \
            QSKIP("needs an X server: CTest runs it under Xvfb as an entry of its own (ctest -L x)");                  \
    } while (false)
