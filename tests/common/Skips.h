#pragma once
// The skips of a test function that needs no X. In a run without X (every program's own
// CTest entry), a skip of a function that is not an X function (tests/common/XTests.h) fails
// it, naming it: one that skipped for want of X without the mark would be run by no entry
// while its program passed. So a function that cannot run on this machine says why through
// one of these, and the guard (XTests.cpp) checks what it can:
//
//   SKIP_WITHOUT_PROGRAM("xdotool")  skips when the program is not installed (a name looked
//                                    up on PATH, or an absolute path), and only then: with
//                                    the program there, the function runs on
//   SKIP_NOT_FOR_X(why)              a limit of the machine or of the run that is no
//                                    display's: no root, no mount, a file system's feature,
//                                    free space, a bus the program's own entry lacks
//
// A case that runs as a CTest entry of its own skips through SKIP_WHEN_OWN_ENTRY()
// (OwnEntries.h), which the guard checks too. A bare QSKIP fails offscreen.

#include <QString>
#include <QTest>

namespace Skips {

enum class Reason { None, MissingProgram, NotForX };

// What the next skip gives as its reason; the guard reads it and forgets it.
void declare(Reason reason, const QString &program = QString());
// Whether `program` (a name on PATH or an absolute path) cannot be run here.
bool missing(const QString &program);

}   // namespace Skips

#define SKIP_WITHOUT_PROGRAM(program)                                                                                  \
    do {                                                                                                               \
        const QString skippedProgram_ = (program);                                                                     \
        if (Skips::missing(skippedProgram_)) {                                                                         \
            Skips::declare(Skips::Reason::MissingProgram, skippedProgram_);                                            \
            QSKIP(qPrintable(QStringLiteral("needs %1, which is not installed").arg(skippedProgram_)));                \
        }                                                                                                              \
    } while (false)

#define SKIP_NOT_FOR_X(why)                                                                                            \
    do {                                                                                                               \
        Skips::declare(Skips::Reason::NotForX);                                                                        \
        QSKIP(why);                                                                                                    \
    } while (false)
