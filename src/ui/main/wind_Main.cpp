#include "wind_Main.h"

#include "Alerts.h"
#include "AppClass.h"
#include "Localization.h"
#include "Menu.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace {
QPointer<wind_Main> gMain;
}

wind_Main::wind_Main()
{
    setObjectName(QStringLiteral("wind_Main"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(MenuBarInstance());
    // The controls of the three tabs come with the main window's own issue.
    setFixedWidth(450);
    resize(450, 300);
    SetLocalizedText();
}

void wind_Main::SetLocalizedText()
{
    try {
        setWindowTitle(GetStr(QStringLiteral("WindowTitle"), QStringLiteral("MainWindow")));
    } catch (...) {
        ExceptionError();
    }
}

void wind_Main::closeEvent(QCloseEvent *event)
{
    if (AppClass *app = App())
        app->SavePrefs();
    event->accept();
    QCoreApplication::quit();
}

wind_Main *MainWindow()
{
    if (!gMain)
        gMain = new wind_Main();
    return gMain;
}

bool MainWindowExists() { return !gMain.isNull(); }
