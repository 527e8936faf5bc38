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
// What runs is judged, not what is written: in a run without X (every program's own entry)
// a skip of a function that is not an X function fails it, naming it (XTests.cpp), unless it
// says why in a way that has nothing to do with the display (tests/common/Skips.h). A
// function that skipped for want of X without the mark would be listed by no entry and
// skipped in the one that runs it, its program passing. A test asks whether it runs on X
// through XTests::onX() only, which fails a function that is not declared X_TEST, offscreen
// and on X alike; the build refuses the plain ways of asking (tests/ListXTests.cmake), which
// would let a function pass offscreen without doing anything.

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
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

// The test object whose marks are read: SKIP_X_TEST_OFFSCREEN() names it.
const QObject *&markedTest();

// Whether the function running now runs on X. Only a function declared X_TEST (in a
// program that calls SKIP_X_TEST_OFFSCREEN()) may ask; any other fails here, so that a
// function cannot skip for want of X without the mark that lists it for an X entry.
bool onX();

// For SKIP_X_TEST_OFFSCREEN(): names `test` as the one whose marks are read, and answers
// whether the function running now needs X and runs without it.
bool passesOverHere(const QObject *test);

}   // namespace XTests

// Offscreen, passes over a function declared X_TEST, or the whole program when its class
// says every function needs X. Called first in initTestCase() and init().
#define SKIP_X_TEST_OFFSCREEN()                                                                                        \
    do {                                                                                                               \
        if (XTests::passesOverHere(this))                                                                              \
            QSKIP("needs an X server: CTest runs it under Xvfb as an entry of its own (ctest -L x)");                  \
    } while (false)
