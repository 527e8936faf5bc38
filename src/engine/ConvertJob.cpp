// The convert job: one image rewritten in another format with the tool's convert command,
// then the size check and the post-steps of a conversion.

#include "Compression.h"
#include "DMGModule.h"
#include "GlobalModule.h"
#include "JobEngine.h"
#include "JobFrame.h"
#include "Localization.h"
#include "OutputScan.h"
#include "PluginBinding.h"

using namespace DMGModule;

namespace {
QString globalText(const char *key) { return GetStr(QString::fromLatin1(key), QStringLiteral("Global")); }
}   // namespace

int JobEngine::convertImage(JobState &job)
{
    const FolderItem source = job.source;
    // A row without a format code fails before anything is named: the tool would take the
    // next argument for the format.
    const int row = FormatRowOf(settingsValue([](const SettingsSnapshot &s) { return s.conv.Format; }));
    if (!NamesImageFormat(row))
        return JobNoFormatError;
    if (passwordMissing())
        return JobNoPasswordError;

    PostSteps steps = PostSteps::forConvert(PostSteps::Output::DiskImage, source);

    const FolderItem folder = jobOutputFolder(source, false);
    // Read as the window shows it.
    const int compLevel = settingsValue([](const SettingsSnapshot &s) { return compLevelOf(s.conv.CompLevel); });
    const QString suffix = FormatSuffix(row);
    const QString firstName = baseName(source) + suffix;
    int pieces = 0;
    if (const int failed = countPieces(job, folder, firstName, true, &pieces))
        return failed;
    JobPaths paths;
    if (const int failed = chooseOutputPaths(folder, source, firstName, suffix, true, pieces, job.out, &paths))
        return failed;

    Command cmd(GetCmndStr(0));
    cmd.quoted(paths.source).text(QStringLiteral(" "));
    cmd.text(GetCmndStr(12)).bare(GetDMGFormatCmd(row)).text(QStringLiteral(" -o "));
    if (!appendImageTail(cmd, paths.output, row, compLevel))
        return JobEncryptionError;

    const int status = runGrowingImage(job, cmd, JobMarkers::convert(), globalText("String.ConvertingImage"));

    // An output that came out larger than its source is kept only when the user says so.
    steps.sizeCheckStep = [this](OutputChoice &o) -> int {
        if (!settingsValue([](const SettingsSnapshot &s) { return s.conv.CheckSize; }))
            return 0;
        vqNotification attention;
        if (imageBytes(o.item) / 1024 <= imageBytes(o.source) / 1024)
            return 0;
        QString explanation = globalText("String.FileSizebigger.Message");
        explanation.replace(QLatin1String("%0"), o.item.name());
        const bool keep = !m_view
                          || m_view->askKeepLargerImage(globalText("String.FileSizebigger.Title"), explanation,
                                                        globalText("String.Save"), globalText("String.DontSave"));
        if (keep)
            return 0;
        if (o.item.exists())
            o.item.removeRecursively();
        return PostSteps::kOutputDiscarded;
    };
    return finishImageJob(job, status, steps);
}
