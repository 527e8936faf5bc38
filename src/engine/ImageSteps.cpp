/*
 * Builds the tool's commands for one image from numbered command fragments and runs the resize and
 * verify steps. Each step runs on a Shell of its own, driven by a ToolRun that stops on the cancel
 * flag. Results are the tool's exit status or the negative codes from the header. Any exception
 * closes the shell and becomes StepRuntimeError. verifyResultText turns a verify's result and
 * captured output into row text, and every query builder starts from fragment 60.
 */
#include "ImageSteps.h"

#include "BatchView.h"
#include "DMGModule.h"
#include "Localization.h"
#include "OutputScan.h"
#include "PluginBinding.h"
#include "Shell.h"
#include "ToolRun.h"

#include <QFile>

namespace ImageSteps {

Command resizeCommand(const QString &path, const QString &size, int unit)
{
    // With size "500" and unit 1, the size is followed directly by "m " and then the quoted path.
    const QString unitText = unit == 0   ? QStringLiteral("k ")
                             : unit == 1 ? QStringLiteral("m ")
                             : unit == 2 ? QStringLiteral("g ")
                                         : QString();
    Command cmd(DMGModule::GetCmndStr(6));
    cmd.bare(size).text(unitText).quoted(path);
    return cmd;
}

int ResizeDMG(const FolderItem &image, const QString &size, int unit, BatchView *view, const QString &stepText,
              ResizeBar bar)
{
    Shell shell;
    try {
        if (image.isNull() || !image.exists())
            return ResizeNoImage;
        // Used as it comes: a failure text makes the tool fail, and its status is returned.
        const QString path = GetXPath(image);
        if (size.isEmpty())
            return ResizeNoSize;

        // The bar is only touched in the WithoutPercentage mode; Untouched leaves whatever the
        // calling job set.
        const bool showBar = view && bar == ResizeBar::WithoutPercentage;
        if (showBar)
            view->setProcBar(100, 0);
        ToolRun run(shell, ToolRun::StopsOnCancel);
        // The step text is set from inside the run's per-pass callback, so it is shown while the
        // tool runs.
        run.eachPass = [&] {
            if (view)
                view->setStep(stepText);
        };
        run.start(resizeCommand(path, size, unit));
        if (showBar)
            view->setProcBar(0, 0);
        const int status = run.finish();
        if (showBar)
            view->setProcBar(0, 0);
        // Cancellation is checked before the status, so a cancelled run reports ResizeCancelled
        // whatever the tool's exit status was.
        if (run.cancelled())
            return ResizeCancelled;
        // The step text is cleared only on success; after a failure it keeps showing stepText.
        if (status == 0 && view)
            view->setStep(QString());
        return status;
    } catch (...) {
        // The Shell is declared outside the try block so that the catch can still close it.
        shell.close();
        return StepRuntimeError;
    }
}

Command verifyCommand(const QString &path)
{
    Command cmd(DMGModule::GetCmndStr(3));
    // Fragment 17 goes after the quoted path, separated by one blank.
    cmd.quoted(path).text(QStringLiteral(" ")).text(DMGModule::GetCmndStr(17));
    return cmd;
}

int VerifyDMG(const QString &path, QByteArray &output, BatchView *view)
{
    Shell shell;
    try {
        const Command cmd = verifyCommand(path);
        if (view)
            view->setProcBar(100, 0);
        ToolRun run(shell, ToolRun::StopsOnCancel);
        // Chunks are appended to whatever the caller's buffer already holds.
        run.onOutput = [&](const QByteArray &chunk) { output += chunk; };
        run.percentBar = view;
        const int status = run.run(cmd);
        if (view)
            view->setProcBar(0, 0);
        return run.cancelled() ? VerifyCancelled : status;
    } catch (...) {
        shell.close();
        return StepRuntimeError;
    }
}

QString verifyResultText(int result, const QByteArray &output, const QString &path)
{
    const auto str = [](const char *key) { return GetStr(QLatin1String(key), QStringLiteral("ChecksumInfoWindow")); };
    // Both step codes are handled before the output is read, since neither comes with a tool
    // verdict.
    if (result == VerifyCancelled)
        return str("String.UserCancelled");
    if (result == StepRuntimeError)
        return str("String.UnknowError");
    // The path's bytes as the tool got them in its argument list.
    const QByteArray pathBytes = QFile::encodeName(path);
    // With no "/", lastIndexOf gives -1 and the whole path is used; "/Volumes/a/b.dmg" gives
    // "b.dmg".
    const QString name = QFile::decodeName(pathBytes.mid(pathBytes.lastIndexOf('/') + 1));
    const VerifyVerdict v = readVerifyVerdict(output, pathBytes);
    switch (v.kind) {
    case VerifyVerdict::Invalid: return str("String.InvalidChecksum").replace(QStringLiteral("%0"), name);
    case VerifyVerdict::Valid: return str("String.ValidChecksum").replace(QStringLiteral("%0"), name);
    case VerifyVerdict::Other: return v.text;
    case VerifyVerdict::None: break;
    }
    // With no verdict found, the row shows only the number, for example "1".
    return QString::number(result);
}

Command infoQuery(const QString &path, bool plist)
{
    Command cmd(DMGModule::GetCmndStr(60));
    if (plist)
        cmd.text(QStringLiteral("-plist "));
    cmd.quoted(path);
    return cmd;
}

Command checksumQuery(const QString &path)
{
    Command cmd(DMGModule::GetCmndStr(60));
    cmd.text(QStringLiteral("-checksum ")).quoted(path);
    return cmd;
}

Command formatQuery(const QString &path)
{
    Command cmd(DMGModule::GetCmndStr(60));
    cmd.text(QStringLiteral("-format ")).quoted(path);
    return cmd;
}

Command segmentsQuery(const QString &path)
{
    // Gives fragment 60, "-plist ", the quoted path, then " -verbose" after it.
    Command cmd = infoQuery(path, true);
    cmd.text(QStringLiteral(" -verbose"));
    return cmd;
}

}   // namespace ImageSteps
