/*
 * Sets up the application and runs its startup, then, on success, the event loop with an Open
 * event queued first. It always finalizes, and exits with a quit request's status when there is
 * one.
 */
#include "Alerts.h"
#include "AppClass.h"
#include "GuiServices.h"
#include "QuitSignals.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillow"));
    QApplication::setQuitOnLastWindowClosed(false);
    installQuitSignals(&app);
    installGuiServices();

    int status = 0;
    if (_Startup()) {
        QTimer::singleShot(0, &app, [] { App()->Event_Open(); });
        status = app.exec();
    } else {
        status = 1;
    }
    _Finalize();
    if (quitRequested())
        status = requestedExitStatus();
    return status;
}
