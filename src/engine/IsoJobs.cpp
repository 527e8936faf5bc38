// The two ISO jobs: a folder, or an image, becomes an ISO 9660, Joliet, UDF or hybrid
// image through the tool's make-hybrid command. The tool reports no percentage, so the
// bar follows the size of the growing image.

#include "Compression.h"
#include "DMGModule.h"
#include "GlobalModule.h"
#include "ImageSteps.h"
#include "JobEngine.h"
#include "JobFrame.h"
#include "Localization.h"
#include "OutputScan.h"
#include "PluginBinding.h"
#include "ToolRun.h"
#include "WorkFolderRules.h"

#include <QFile>

using namespace DMGModule;

namespace {

int wholeMB(quint64 bytes) { return int(bytes / 1024 / 1024); }

Command hybridCommand(const QString &outputPath, int row, bool keepMacSpecific, const QString &sourcePath)
{
    Command cmd(GetCmndStr(5));
    cmd.quoted(outputPath).text(QStringLiteral(" "));
    cmd.text(GetHybridFormatCmd(row));
    if (keepMacSpecific && TakesKeepMacSpecific(row))
        cmd.text(GetCmndStr(19));
    cmd.quoted(sourcePath).text(QStringLiteral(" -verbose"));
    return cmd;
}

}   // namespace

// The bar of both ISO jobs: its maximum set to `maximumMB` now, and what every pass of the
// run shows: at every second pass the output's size as the step text and as the bar's
// value, in whole MB; while the tool reads an image (`reading`: its records checked, or
// the image unpacked), that pass and its percentage instead.
static std::function<void()> hybridProgress(BatchView *view, const FolderItem &output, int maximumMB,
                                            const HybridReadScan *reading = nullptr)
{
    if (view)
        view->setProcBar(maximumMB, 0);
    const QString stepText = GetStr(QStringLiteral("String.CreatingImage"), QStringLiteral("Global"));
    const QString unpackText = GetStr(QStringLiteral("String.UnpackingImage"), QStringLiteral("Global"));
    const QString checkText = GetStr(QStringLiteral("String.CheckingImage"), QStringLiteral("Global"));
    const QString percentText = GetStr(QStringLiteral("String.PercentCompletion"), QStringLiteral("Global"));
    return [=, counter = 0]() mutable {
        if (counter % 2 == 0 && view && reading && reading->pass() != HybridReadScan::None) {
            const int percent = reading->percent();
            view->setStep((reading->pass() == HybridReadScan::Checking ? checkText : unpackText)
                          + QString(percentText).replace(QLatin1String("%1"), QString::number(percent)));
            view->setProcBar(100, percent);
        } else if (counter % 2 == 0 && view) {
            if (output.exists())
                view->setStep(stepText + JobEngine::GetSize(output));
            view->setProcBar(maximumMB, wholeMB(quint64(output.length())));
        }
        counter = counter > 10 ? 0 : counter + 1;
    };
}

// The tool works in a hidden folder beside its output, named after it, and removes it at
// its end; a killed tool leaves it, with the output it began. Before a run the job takes
// them away (by the tool's own rules), so the run writes the name it would have, and after
// it whatever its own tool left.
static void removeWorkFolders(const FolderItem &output)
{
    if (!output.isNull() && !output.parent().isNull())
        img::removeLeftOverWork(QFile::encodeName(output.path()).toStdString());
}

// The make-hybrid command takes no encryption: an ISO asked to be encrypted is not made.
static bool encryptionAsked()
{
    return settingsValue([](const SettingsSnapshot &s) { return s.app.Encrypt; });
}

int JobEngine::createIso(JobState &job)
{
    const FolderItem source = job.source;
    if (encryptionAsked())
        return JobIsoEncryptionError;

    const FolderItem folder = jobOutputFolder(source, true);
    const QString iso = QStringLiteral(".iso");
    removeWorkFolders(folder.child(source.name() + iso));
    JobPaths paths;
    if (const int failed = chooseOutputPaths(folder, source, source.name() + iso, iso, false, 0, job.out, &paths))
        return failed;
    const OutputChoice &out = job.out;
    const MakeDMGData make = settingsValue([](const SettingsSnapshot &s) { return s.make; });
    const int row = FormatRowOf(make.Format);
    const bool keep = make.KeepMacSpecific;
    const Command cmd = hybridCommand(paths.output, row, keep, paths.source);

    // A shell of its own for every call; it closes with the job, also on a runtime error.
    Shell shell;
    // A folder of millions of entries takes a while to measure: a cancel or a quit (which
    // cancels) ends the walk at once, before the tool has made anything.
    const GetFolderSize measured(source, [] { return bool(gUserCancel); });
    if (measured.stopped)
        return JobUserCancelled;
    const int maximumMB = wholeMB(measured.foldsize);
    const int status = runTool(job, shell, cmd, JobMarkers::makehybrid(), false,
                               hybridProgress(m_view.get(), out.item, maximumMB));
    removeWorkFolders(out.item);
    return finishImageJob(job, status, PostSteps::forCreate(PostSteps::Output::Iso));
}

int JobEngine::convertIso(JobState &job)
{
    const FolderItem source = job.source;
    if (encryptionAsked())
        return JobIsoEncryptionError;

    const PostSteps steps = PostSteps::forConvert(PostSteps::Output::Iso, source);

    const FolderItem folder = jobOutputFolder(source, false);
    const QString iso = QStringLiteral(".iso");
    // An empty path is a failure too: the output would otherwise land in the root folder.
    JobPaths paths;
    const QString firstName = baseName(source) + iso;
    removeWorkFolders(folder.child(firstName));
    int pieces = 0;
    if (const int failed = countPieces(job, folder, firstName, true, &pieces))
        return failed;
    if (const int failed = chooseOutputPaths(folder, source, firstName, iso, true, pieces, job.out, &paths))
        return failed;
    const OutputChoice &out = job.out;
    const ConvertDMGData conv = settingsValue([](const SettingsSnapshot &s) { return s.conv; });
    const int row = FormatRowOf(conv.Format);
    const bool keep = conv.KeepMacSpecific;
    const Command cmd = hybridCommand(paths.output, row, keep, paths.source);

    // The source's format only scales the bar: a compressed image grows about threefold.
    Shell &shell = batchShell();
    const Command probe = ImageSteps::formatQuery(paths.source);
    // A query that never answers must not hold a cancel.
    ToolRun probeRun(shell, ToolRun::StopsOnCancel);
    QByteArray answer;
    probeRun.onOutput = [&](const QByteArray &chunk) { answer += chunk; };
    QString code;
    const int probeStatus = probeRun.run(probe);
    if (probeRun.cancelled())
        return JobUserCancelled;
    if (probeStatus == 0)
        code = QString::fromUtf8(queryAnswer(answer));
    const quint64 sourceBytes = imageBytes(out.source);
    const int maximumMB = IsUncompressedFormatCode(code) ? wholeMB(sourceBytes) : wholeMB(3 * sourceBytes);

    // The tool says how far it has checked and unpacked the image, before its output grows.
    HybridReadScan reading;
    const int status = runTool(job, shell, cmd, JobMarkers::makehybrid(), false,
                               hybridProgress(m_view.get(), out.item, maximumMB, &reading),
                               [&reading](const QByteArray &chunk) { reading.feed(chunk); });
    removeWorkFolders(out.item);
    return finishImageJob(job, status, steps);
}
