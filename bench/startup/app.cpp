// The application's own start-up, as its main() runs it, ending once the main window has
// painted. A separate program so the application itself needs no way to quit on its own.
#include "AppClass.h"
#include "Bundle.h"
#include "FirstPaint.h"
#include "GuiServices.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillow"));
    QApplication::setQuitOnLastWindowClosed(false);
    // This program does not live in the bundle, so the bundle is named for it.
    Bundle::main().setRoot(QStringLiteral(QUILLOW_BENCH_BUNDLE));
    installGuiServices();
    FirstPaint done("wind_Main");
    app.installEventFilter(&done);

    if (!_Startup())
        return 1;
    QTimer::singleShot(0, &app, [] { App()->Event_Open(); });
    app.exec();
    return 1;   // the main window never painted
}
