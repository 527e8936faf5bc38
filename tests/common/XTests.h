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

inline bool onX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

inline bool everyFunction(const QObject *test)
{
    const QMetaObject *meta = test->metaObject();
    const int at = meta->indexOfClassInfo("XTests");
    return at >= 0 && qstrcmp(meta->classInfo(at).value(), "every function") == 0;
}

// Whether the test function running now needs X: initTestCase when every function does.
inline bool needsX(const QObject *test)
{
    if (everyFunction(test))
        return true;
    const QByteArray function = QTest::currentTestFunction();
    if (function == "initTestCase")
        return false;
    const QMetaObject *meta = test->metaObject();
    const int at = meta->indexOfMethod(function + "()");
    return at >= 0 && qstrcmp(meta->method(at).tag(), "X_TEST") == 0;
}

}   // namespace XTests

// Offscreen, passes over a function declared X_TEST, or the whole program when its class
// says every function needs X. Called first in initTestCase() and init().
#define SKIP_X_TEST_OFFSCREEN()                                                                                        \
    do {                                                                                                               \
        if (!XTests::onX() && XTests::needsX(this))                                                                    \
            QSKIP("needs an X server: CTest runs it under Xvfb as an entry of its own (ctest -L x)");                  \
    } while (false)
