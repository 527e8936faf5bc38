/*
 * Creates the GUI's implementations of the alert, quit, attention, desktop and version-check hooks
 * and installs each through install<T>, so other code reaches them only through those interfaces.
 * The quit is posted to the event loop, and the version check shows a release by opening its
 * folder.
 */
#include "GuiServices.h"

#include "AlertDialogs.h"
#include "AttentionHook.h"
#include "DesktopServices.h"
#include "Installed.h"
#include "VersCheck.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

namespace {

class ApplicationQuit : public QuitHandler
{
public:
    void quit(int status) override
    {
        // Posted, so that a quit asked for before the event loop runs still ends it.
        QTimer::singleShot(0, qApp, [status] {
            QApplication::closeAllWindows();
            QCoreApplication::exit(status);
        });
    }
};

class DesktopVersCheckHost : public VersCheckHost
{
public:
    void revealRelease(const FolderItem &release) override
    {
        // Opens the folder that holds the release, not the release file itself.
        QDesktopServices::openUrl(QUrl::fromLocalFile(release.parent().path()));
    }
};

}   // namespace

void installGuiServices()
{
    // Static, so each object outlives every caller that install hands it to; repeated calls
    // reinstall the same objects.
    static MessageBoxPresenter alerts;
    static ApplicationQuit quit;
    static WindowAttention attention;
    static StandardDesktopServices desktop;
    static DesktopVersCheckHost versCheck;
    install<AlertPresenter>(&alerts);
    install<QuitHandler>(&quit);
    install<AttentionPresenter>(&attention);
    install<DesktopServices>(&desktop);
    install<VersCheckHost>(&versCheck);
}
