#pragma once
// The real application under an X server with a window manager, for the tests that drive it
// as a person does: starting it, and reading its progress sheet off the screen.

#include "GlobalModule.h"
#include "StandInTool.h"
#include "TestEnv.h"
#include "XInput.h"
#include "vqStripeListBox.h"
#include "wind_ProgSheet.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

namespace AppUnderX {

// Starts the application of `env`'s bundle with the tool scenario given (its output goes
// where the test's goes) and waits for its main window. `scale`: the display's scale factor.
inline bool start(QProcess &app, const TestEnv &env, const XInput &x, const QString &scenario, int scale = 1)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    StandInTool::setScenario(e, scenario);
    if (scale != 1)
        e.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    app.setProcessEnvironment(e);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(env.bundle() + QStringLiteral("/Quillow"), {});
    return app.waitForStarted() && !x.window(QStringLiteral("Quillow")).isEmpty();
}

// The progress sheet once its batch has ended: on its result page, over `owner`. At its end
// a batch attaches its sheet to its window, which hides the sheet and shows it again, so the
// sheet is taken in that final state only, and each look is one reading.
inline QString resultSheetOver(const XInput &x, const QString &owner, int timeout)
{
    QString sheet;
    (void)QTest::qWaitFor(
        [&] {
            const QString id = x.shownWindow(QStringLiteral("Progress"));
            if (id.isEmpty() || x.geometry(id).height() != 250 || x.transientFor(id) != owner)
                return false;
            sheet = id;
            return true;
        },
        timeout);
    return sheet;
}

// Whether the sheet `sheet` comes to show, in its error list, the one entry `name` with
// `text`, drawn as a sheet of this build draws that entry (the window gives no other program
// its words). The sheet is raised, and the pointer leaves it first: a row under the pointer
// is drawn as hovered. Whatever covers the sheet otherwise is the caller's to take away.
inline bool sheetListShows(const XInput &x, const QString &sheet, const QString &name, const QString &text)
{
    ErrorLists::clear();
    ErrorLists::append(name, text);
    wind_ProgSheet reference;
    reference.setPage(1);
    const QRect list = reference.list_ErrorList->geometry();
    const QImage expected = reference.list_ErrorList->grab().toImage().convertToFormat(QImage::Format_RGB32);
    x.xdo({QStringLiteral("windowraise"), sheet});
    x.xdo({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    return QTest::qWaitFor(
        [&] {
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(WId(sheet.toULongLong()));
            return shot.toImage().copy(list).convertToFormat(QImage::Format_RGB32) == expected;
        },
        20000);
}

}   // namespace AppUnderX
