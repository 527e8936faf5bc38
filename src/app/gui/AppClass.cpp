#include "AppClass.h"

#include "Alerts.h"
#include "AppInfo.h"
#include "DeletingFolder.h"
#include "GlobalModule.h"
#include "Helpers.h"
#include "Installed.h"
#include "JobEngine.h"
#include "Localization.h"
#include "Menu.h"
#include "PluginBinding.h"
#include "PrefsFile.h"
#include "VersCheck.h"
#include "wind_Main.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

namespace {
AppClass *gApp = nullptr;
}   // namespace

AppClass *App() { return gApp; }

AppClass::AppClass()
{
    gApp = this;
    install<AppPrefs>(this);
}

AppClass::~AppClass()
{
    uninstall<AppPrefs>(this);
    if (gApp == this)
        gApp = nullptr;
}

QString AppClass::homePageUrl() { return makerUrl("quillow/index.html"); }

void AppClass::LoadClass() { LoadSettingsRecords(); }

void AppClass::GetAppBundle()
{
    try {
        BindMainBundle();
    } catch (...) {
        ExceptionError();
    }
}

void AppClass::GetAppFontEncoding()
{
    try {
        gPopupMenuFont = GetStr(QStringLiteral("PopupMenuFont"), QStringLiteral("Global"));
        bool ok = false;
        const int size = GetStr(QStringLiteral("PopupMenuSize"), QStringLiteral("Global")).trimmed().toInt(&ok);
        gPopupMenuSize = ok ? size : 0;
    } catch (...) {
        ExceptionError();
    }
}

void AppClass::SetLocalizedMenu()
{
    try {
        const QString table = QStringLiteral("Menu");
        const QString quit = GetStr(QStringLiteral("Menu.Quit"), table);
        if (quit.compare(QStringLiteral("Menu.Quit"), Qt::CaseInsensitive) == 0)
            throw NilObjectException("no Menu table");
        Menu *bar = MenuBarInstance();
        for (const MenuKey &k : menuCaptionKeys()) {
            MenuItem *it = bar->item(QLatin1String(k.name));
            if (!it)
                throw NilObjectException("menu item missing");
            it->setText(GetStr(QLatin1String(k.key), table));
        }
    } catch (...) {
        ExceptionError();
    }
}

void AppClass::ReadPrefs()
{
    const PrefsLoadResult r = ::ReadPrefs();
    if (r.status != PrefsLoadResult::Unreadable)
        return;
    // The application goes on with the zero-valued settings; the user learns why, and where
    // the old file went, once the main window shows.
    QString explanation = GetStr(QStringLiteral("String.PrefsUnreadable.Message"), QStringLiteral("Global"));
    const QString where = r.setAsideAs.isNull() ? r.file.path() : r.setAsideAs.path();
    const qsizetype at = explanation.indexOf(QLatin1String("%1"));
    if (at >= 0)
        explanation.replace(at, 2, where);
    const QString title = GetStr(QStringLiteral("String.PrefsUnreadable.Title"), QStringLiteral("Global"));
    QTimer::singleShot(0, this, [title, explanation] { StdAlert(1, 1, title, explanation, nullptr); });
}

void AppClass::SavePrefs()
{
    // A quit before the records exist (an alert at start-up) leaves the file alone.
    if (!kxMake || !kxConv || !kxSegm || !kxApp)
        return;
    // The secret store may take its time (a keyring waiting to be unlocked): no window waits
    // for it; the end of the run does (_Finalize).
    ::SavePrefsThen([](bool) {});
}

void AppClass::SavePrefsThen(std::function<void()> done)
{
    if (!kxMake || !kxConv || !kxSegm || !kxApp) {
        done();
        return;
    }
    ::SavePrefsThen([done = std::move(done)](bool) { done(); });
}

void AppClass::Event_Open()
{
    gIsSys1050 = CheckSystemVers() >= 0x1050;
    GetAppBundle();
    if (quitRequested())
        return;
    GetAppFontEncoding();
    if (quitRequested())
        return;
    SetLocalizedMenu();
    if (quitRequested())
        return;
    LoadClass();
    ReadPrefs();
    if (quitRequested())
        return;
    // Pieces a deletion killed last time left hidden beside their image.
    DeletingFolder::recoverNoted();
    wind_Main *w = MainWindow();
    w->show();
}

void AppClass::Event_EnableMenuItems()
{
    if (Menu *bar = MenuBarInstance()) {
        if (MenuItem *it = bar->item(QStringLiteral("MenuAbout")))
            it->setEnabled(true);
        if (MenuItem *it = bar->item(QStringLiteral("MenuShowPrefs")))
            it->setEnabled(true);
    }
}

void AppClass::Event_Close() { SavePrefs(); }

bool AppClass::_MenuCharPalette_Action()
{
    vqProcHICmd(QByteArrayLiteral("chrp"));
    return false;
}

bool AppClass::_HelpOpenUrl_Action()
{
    try {
        QDesktopServices::openUrl(QUrl(homePageUrl()));
    } catch (...) {
        ExceptionError();
    }
    return false;
}

bool AppClass::_HelpVersCheck_Action()
{
    StartVersCheck(1);
    return false;
}

bool _Startup()
{
    QString missing;
    if (!InitPluginEntrypoints(&missing)) {
        ExceptionError(QStringLiteral("Missing plug-in member: %1").arg(missing));
        return false;
    }
    _InitFileTypes();
    auto *app = new AppClass();
    Menu *bar = MenuBarInstance();
    bar->EnableMenuItems = [app] { app->Event_EnableMenuItems(); };
    bar->addMenuHandler(QStringLiteral("MenuCharPalette"), [app] { return app->_MenuCharPalette_Action(); });
    bar->addMenuHandler(QStringLiteral("HelpOpenUrl"), [app] { return app->_HelpOpenUrl_Action(); });
    bar->addMenuHandler(QStringLiteral("HelpVersCheck"), [app] { return app->_HelpVersCheck_Action(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, app, [app] {
        try {
            app->Event_Close();
        } catch (...) {
            // A failed last save while quitting has nobody left to tell.
        }
    });
    return true;
}

void _Finalize()
{
    // A batch still running is cancelled and finishes its clean-up (a partial output
    // removed, an ".old" source given its name back) before the records it reads go.
    JobEngine::instance().cancelAndWait();
    // What was handed to the secret store gets there before the process ends; no window
    // stays on screen while it answers.
    if (gApp) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows)
            w->hide();
        FinishSecretStore();
    }
    ErrorLists::clear();
    ReleaseSettingsRecords();
    kxBndl = nullptr;
    gPopupMenuFont.clear();
    _ReleaseFileTypes();
    ReleaseMenuBar();
    delete gApp;
}
