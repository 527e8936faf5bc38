// The new-image job: one image from a folder with the tool's create command.

#include "DMGModule.h"
#include "GlobalModule.h"
#include "JobEngine.h"
#include "JobFrame.h"
#include "Localization.h"
#include "OutputScan.h"
#include "PluginBinding.h"

using namespace DMGModule;

int JobEngine::createImage(JobState &job)
{
    const FolderItem source = job.source;
    // A row without a format code fails before anything is named: the tool would take the
    // next argument for the format.
    const int row = FormatRowOf(settingsValue([](const SettingsSnapshot &s) { return s.make.Format; }));
    if (!NamesImageFormat(row))
        return JobNoFormatError;
    if (passwordMissing())
        return JobNoPasswordError;

    const FolderItem folder = jobOutputFolder(source, true);
    // Each field read as the window shows it.
    const MakeDMGData make = settingsValue([](const SettingsSnapshot &s) { return s.make; });
    const int compLevel = compLevelOf(make.CompLevel);
    const int fileSystem = FilesystemRowOf(make.FileSystem);
    const int partitions = LayoutRowOf(make.Partitions);
    const QString suffix = FormatSuffix(row);
    JobPaths paths;
    if (const int failed = chooseOutputPaths(folder, source, source.name() + suffix, suffix, false, 0, job.out, &paths))
        return failed;

    Command cmd(GetCmndStr(1));
    cmd.text(GetCmndStr(14)).quoted(GetFilesystemCmd(fileSystem)).text(QStringLiteral(" "));
    cmd.text(GetCmndStr(15)).quoted(source.name()).text(QStringLiteral(" "));
    cmd.text(GetCmndStr(16)).quoted(paths.source).text(QStringLiteral(" "));
    cmd.text(GetCmndStr(12) + GetDMGFormatCmd(row) + QStringLiteral(" -o ") + GetLayoutCmd(partitions));
    if (!appendImageTail(cmd, paths.output, row, compLevel))
        return JobEncryptionError;

    const int status = runGrowingImage(job, cmd, JobMarkers::create(),
                                       GetStr(QStringLiteral("String.CreatingImage"), QStringLiteral("Global")));
    return finishImageJob(job, status, PostSteps::forCreate(PostSteps::Output::DiskImage));
}
