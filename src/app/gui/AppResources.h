#pragma once
// What the windows show of the application itself: the two pictures of the bundle's
// Resources and the version.

#include <QPixmap>
#include <QString>

// The two pictures, cached once they have loaded.
QPixmap AppIcon();
QPixmap AppLogo();
void ClearPictureCaches();   // for tests

// The version shown by the About window and the main window.
QString AppVersion();
