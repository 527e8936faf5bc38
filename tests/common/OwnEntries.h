#pragma once
// Test functions (or single rows, "function:row") that run as CTest entries of their own,
// listed by quillow_own_entries() in tests/CMakeLists.txt: their program's own entry passes
// over them, so a slow case has a limit of its own and never crowds its neighbours' time.

#include <QByteArray>
#include <QList>
#include <QTest>

namespace OwnEntries {

// True while the program runs as its whole-program entry and the current function (or its
// current row) is one that an entry of its own runs. Call from init(), then QSKIP.
inline bool runsElsewhere()
{
    const QList<QByteArray> listed = qgetenv("QUILLOW_TEST_OWN_ENTRIES").split(',');
    const QByteArray function = QTest::currentTestFunction();
    const QByteArray row = QTest::currentDataTag() ? QByteArray(QTest::currentDataTag()) : QByteArray();
    return listed.contains(function) || (!row.isEmpty() && listed.contains(function + ':' + row));
}

}   // namespace OwnEntries

// In a program's init(): passes over a case that its own entry runs.
#define SKIP_WHEN_OWN_ENTRY()                                                                                          \
    do {                                                                                                               \
        if (OwnEntries::runsElsewhere())                                                                               \
            QSKIP("runs as a CTest entry of its own (quillow_own_entries in tests/CMakeLists.txt)");                   \
    } while (false)
