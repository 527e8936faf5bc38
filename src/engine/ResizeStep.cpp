// The resize step after a new or converted image of a writable format: one run of the
// tool's resize command on a shell of its own, so the batch shell is never touched.

#include "Command.h"
#include "DMGModule.h"
#include "GlobalModule.h"
#include "JobEngine.h"
#include "Localization.h"
#include "PluginBinding.h"

#include <memory>

using namespace DMGModule;

int JobEngine::ResizeDMG(const FolderItem &image, int size, int unit)
{
    std::unique_ptr<Shell> shell;
    try {
        if (image.isNull() || !image.exists())
            return -1000;
        // Used as it comes: a failure text makes the tool fail, and its status is returned.
        const QString path = GetXPath(image);
        if (size == 0)
            return -1001;

        // Another unit adds nothing, not even the blank before the path.
        const QString unitText = unit == 0 ? QStringLiteral("k ")
                               : unit == 1 ? QStringLiteral("m ")
                               : unit == 2 ? QStringLiteral("g ")
                                           : QString();
        Command cmd(GetCmndStr(6));
        cmd.bare(QString::number(size)).text(unitText).quoted(path);

        shell = std::make_unique<Shell>();
        shell->setMode(Shell::Asynchronous);
        cmd.run(*shell);
        const QString stepText = GetStr(QStringLiteral("String.ResizingDiskImage"), QStringLiteral("Global"));
        for (;;) {
            if (gUserCancel) {
                shell->close();
                break;
            }
            if (m_view)
                m_view->setStep(stepText);
            shell->readAll();
            if (!shell->isRunning())
                break;
            shell->waitForActivity(100);
        }
        if (gUserCancel)
            return -1003;
        const int status = shell->errorCode();
        if (status == 0 && m_view)
            m_view->setStep(QString());
        return status;
    } catch (...) {
        if (shell)
            shell->close();
        return -9999;
    }
}
