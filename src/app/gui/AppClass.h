#pragma once
// The application object: start-up, the Open and Close events, and the three menu
// handlers of the application itself.

#include <QObject>
#include <QPixmap>

class AppClass : public QObject
{
    Q_OBJECT
public:
    AppClass();
    ~AppClass() override;

    void Event_Open();
    void Event_EnableMenuItems();
    void Event_Close();
    bool _MenuCharPalette_Action();
    bool _HelpOpenUrl_Action();
    bool _HelpVersCheck_Action();
    void SavePrefs();
    void LoadClass();

    // The address of the maker's home page.
    static QString homePageUrl();

private:
    void ReadPrefs();
    void SetLocalizedMenu();
    void GetAppBundle();
    void GetAppFontEncoding();
};

// The registered application object (nullptr before _Startup).
AppClass *App();

// Start-up: loads and binds the plug-ins, builds the file types, creates the application
// object with its menu bar and attaches its menu handlers. False when the application
// must end (the alert for unexpected errors has been shown).
bool _Startup();
// Module finalisation: releases the globals, the file types and the menu bar.
void _Finalize();

// The two pictures of the bundle's Resources, cached once they have loaded.
QPixmap AppIcon();
QPixmap AppLogo();
void ClearPictureCaches();   // for tests

// The version shown by the About window and the main window.
QString AppVersion();
