#pragma once
// The application object: start-up, the Open and Close events, and the three menu
// handlers of the application itself.

#include "AppPrefs.h"

#include <QObject>

// Installs itself as the windows' AppPrefs while it exists.
class AppClass : public QObject, public AppPrefs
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
    void SavePrefs() override;
    void SavePrefsThen(std::function<void()> done) override;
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
