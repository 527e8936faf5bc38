// What a job does after its tool run: the outcome of the run and the post-steps.

#include "PostSteps.h"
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

#include <QThread>

using namespace DMGModule;

PostSteps PostSteps::forCreate(Output output)
{
    PostSteps s;
    s.record = 0;
    s.resize = output == Output::DiskImage;
    s.internetEnable = output == Output::DiskImage;
    s.mount = true;
    s.compression = true;
    return s;
}

PostSteps PostSteps::forConvert(Output output, const FolderItem &source)
{
    PostSteps s;
    s.record = 1;
    s.sizeCheck = output == Output::DiskImage;
    s.resize = output == Output::DiskImage;
    s.internetEnable = output == Output::DiskImage;
    s.dates = true;
    s.mount = true;
    s.compression = true;
    if (settingsValue([](const SettingsSnapshot &s) { return s.conv.SetDate; })) {
        s.created = source.creationDate();
        s.modified = source.modificationDate();
    }
    return s;
}

int JobEngine::ResizeDMG(const FolderItem &image, int size, int unit)
{
    // A size of 0 is no size; the step runs on a shell of its own, never the batch shell.
    return ImageSteps::ResizeDMG(image, size == 0 ? QString() : QString::number(size), unit, m_view.get(),
                                 GetStr(QStringLiteral("String.ResizingDiskImage"), QStringLiteral("Global")),
                                 ImageSteps::ResizeBar::Untouched);
}

int JobEngine::finishImageJob(JobState &job, int status, const PostSteps &steps)
{
    OutputChoice &out = job.out;
    // A failed or cancelled run removes only what this run wrote at the output name: never
    // a file that held the name before the tool started, nor one that another program made
    // there after that look, which the tool then refused.
    if (job.cancelled || status != 0) {
        const bool madeByOthers = job.outputWasThere || (status != 0 && outputWasTaken(job.detailCode));
        if (!madeByOthers && out.item.exists())
            out.item.removeRecursively();
        return job.cancelled ? int(JobUserCancelled) : status;
    }
    if (!out.item.exists())
        return JobCantGenerateFile;
    // From here on the source keeps its ".old" name whatever a later step gives.
    job.outputStands = true;

    auto field = [&](auto make, auto conv) {
        return settingsValue(
            [&](const SettingsSnapshot &s) { return steps.record == 0 ? make(s.make) : conv(s.conv); });
    };

    if (steps.sizeCheck && steps.sizeCheckStep) {
        const int r = steps.sizeCheckStep(out);
        if (r == PostSteps::kOutputDiscarded) {
            job.outputStands = false;
            return JobOK;
        }
        if (r != 0)
            return r;
    }

    if (steps.resize) {
        const int row = FormatRowOf(
            field([](const MakeDMGData &m) { return m.Format; }, [](const ConvertDMGData &c) { return c.Format; }));
        const bool set = field([](const MakeDMGData &m) { return m.SetImageSize; },
                               [](const ConvertDMGData &c) { return c.SetImageSize; });
        if (IsWritableRow(row) && set) {
            const int size = field([](const MakeDMGData &m) { return m.ImageSize; },
                                   [](const ConvertDMGData &c) { return c.ImageSize; });
            const int unit = sizeUnitRow(field([](const MakeDMGData &m) { return m.SizeMode; },
                                               [](const ConvertDMGData &c) { return c.SizeMode; }));
            if (ResizeDMG(out.item, size, unit) != 0)
                return JobResizeError;
        }
    }

    if (steps.internetEnable
        && field([](const MakeDMGData &m) { return m.InternetEnabled; },
                 [](const ConvertDMGData &c) { return c.InternetEnabled; })) {
        if (m_view)
            m_view->setStep(GetStr(QStringLiteral("String.InternetEnabled"), QStringLiteral("Global")));
        // A new shell replaces the batch shell, whose command has ended.
        sl = std::make_unique<Shell>();
        Command cmd(InternetEnableCmd());
        cmd.quoted(GetXPath(out.item));
        // Internet-enable runs to its end: a cancel does not reach this step, only a quit
        // that closes it, which leaves the image and the source as a cancelled post-step does.
        ToolRun enable(*sl, ToolRun::IgnoresCancel);
        const int enableStatus = enable.run(cmd);
        if (enable.cancelled())
            return JobUserCancelled;
        if (enableStatus != 0)
            return JobInternetEnableError;
        if (!out.item.exists()) {
            job.outputStands = false;
            return JobCantGenerateFile;
        }
    }

    if (steps.dates && settingsValue([](const SettingsSnapshot &s) { return s.conv.SetDate; })) {
        // Linux keeps no settable creation date: only the modification date is given over.
        if (steps.modified.isValid())
            out.item.setModificationDate(steps.modified);
    }

    const bool gz = field([](const MakeDMGData &m) { return m.GZAfterConvert; },
                          [](const ConvertDMGData &c) { return c.GZAfterConvert; });
    const bool bz2 = field([](const MakeDMGData &m) { return m.BZ2AfterConvert; },
                           [](const ConvertDMGData &c) { return c.BZ2AfterConvert; });

    if (steps.mount && settingsValue([](const SettingsSnapshot &s) { return s.app.MountImage; }) && !gz && !bz2) {
        if (m_view)
            m_view->openFile(out.item);
    }

    if (steps.compression) {
        // A cancelled compression keeps the image and is no success: the source stays.
        const int r = gz ? GZComp(out.item) : bz2 ? BZ2Comp(out.item) : CompDone;
        if (r == CompCancelled)
            return JobUserCancelled;
        if (r != CompDone)
            return gz ? JobGzipError : JobBzip2Error;
    }

    const ApplicationData app = settingsValue([](const SettingsSnapshot &s) { return s.app; });
    if (app.MoveTrash || app.DelItem)
        disposeOfSource(out.source, out.laterPieces, app.MoveTrash);

    if (m_view)
        m_view->setStep(QString());
    return JobOK;
}
