#pragma once
// The About window: icon, product name, version line, description and credits.
// It edits and stores nothing.

#include "LocalizedControls.h"

#include <QLabel>
#include <QWidget>

class picc_IconPict;

class wind_About : public QWidget
{
    Q_OBJECT
public:
    wind_About();

    picc_IconPict *iconPict = nullptr;
    QLabel *sttx_AppName = nullptr;
    QLabel *sttx_VersInfo = nullptr;
    uxStaticText *sttx_AppInfo = nullptr;
    QLabel *sttx_Text[10] = {};
    uxStaticText *sttx_SpecialThanks = nullptr;

    // The version line: the localized prefix, the version number and the build kind.
    static QString versionLine();

    // True once the window has been closed (it is then on its way out).
    bool isClosed() const { return m_closed; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void Layout();
    void CreateControls();
    void sttx_VersInfo_Open();
    void Event_Open();
    void SetLocalizedMenu();

    bool m_closed = false;
    QWidget *m_body = nullptr;   // below the menus, in the layout's coordinates
};

// The canvas that draws the application icon.
class picc_IconPict : public QWidget
{
    Q_OBJECT
public:
    explicit picc_IconPict(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The open About window, or a new one (built and opened, not yet shown).
wind_About *AboutWindow();
bool AboutWindowExists();
// Shows the About window, creating it when none is open, and brings it to the front.
void ShowAboutWindow();
