// The segment job: one image split into pieces of a size, or into a number of pieces,
// with the tool's segment command. A failed or cancelled run removes the pieces it wrote,
// so that the source can take its own name back.

#include "DMGModule.h"
#include "GlobalModule.h"
#include "JobEngine.h"
#include "JobFrame.h"
#include "Localization.h"
#include "OutputScan.h"
#include "PluginBinding.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

using namespace DMGModule;

namespace {
// The pieces after the first in `folder`, by the tool's names for them: the output's name
// without its last suffix, a dot, the piece's number and ".dmgpart".
QSet<QString> laterPieces(const FolderItem &folder, const QString &outputName)
{
    const QRegularExpression piece(QRegularExpression::anchoredPattern(QRegularExpression::escape(pieceStem(outputName))
                                                                       + QStringLiteral("\\.[0-9]{3,}\\.dmgpart")));
    QSet<QString> found;
    const QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (piece.match(name).hasMatch())
            found.insert(name);
    }
    return found;
}

// How many pieces the tool cuts `source` (with its `later` pieces) into, at most: the count
// asked for, or its bytes by the piece size. 1 for a text the tool takes no number from.
int outputPieces(const FolderItem &source, int later, int mode, int sizeMode, const QString &sizeText,
                 const QString &countText)
{
    constexpr qint64 kMost = 999;
    bool ok = false;
    if (mode != 0) {
        const qint64 count = countText.trimmed().toLongLong(&ok);
        return ok ? int(std::clamp<qint64>(count, 1, kMost)) : 1;
    }
    const qint64 size = sizeText.trimmed().toLongLong(&ok);
    const qint64 unit = sizeMode == 0 ? 1024 : sizeMode == 1 ? 1024 * 1024 : qint64(1024) * 1024 * 1024;
    if (!ok || size <= 0 || size > std::numeric_limits<qint64>::max() / unit)
        return 1;
    qint64 total = source.length();
    for (int n = 2; n <= later + 1; ++n)
        total += source.parent().child(pieceName(source.name(), n)).length();
    return total <= 0 ? 1 : int(std::min((total - 1) / (size * unit) + 1, kMost));
}
}   // namespace

int JobEngine::segmentImage(JobState &job)
{
    const FolderItem source = job.source;
    // Before the segment folder is made or the source gives way.
    if (passwordMissing())
        return JobNoPasswordError;

    FolderItem folder = jobOutputFolder(source, false);
    // Read as the window shows them.
    const SegmentImgData segm = settingsValue([](const SettingsSnapshot &s) { return s.segm; });
    const int mode = segmentModeRow(segm.SegmentMode);
    const int sizeMode = sizeUnitRow(segm.SegmentSizeMode);
    const QString sizeText = segm.SegmentSize;
    const QString countText = segm.SegmentCnt;
    const bool makeFolder = segm.MakeFolder;
    if (makeFolder) {
        FolderItem pieces = folder.child(QStringLiteral("Segment of ") + UnsuffixName(source));
        if (pieces.isAlias())
            pieces = FolderItem(QFileInfo(pieces.path()).symLinkTarget());
        // A folder of that name that exists already is used as it is.
        pieces.createAsFolder();
        folder = pieces;
    }

    int pieces = 0;
    if (const int failed = countPieces(job, folder, source.name(), true, &pieces))
        return failed;
    // The tool writes no piece over a file of its name.
    job.out = chooseOutputName(folder, source, source.name(), baseName(source), GetSuffix(source), true, pieces,
                               outputPieces(source, pieces, mode, sizeMode, sizeText, countText));
    OutputChoice &out = job.out;
    if (out.failure)
        return out.failure;

    const QString folderPath = GetXPath(folder);
    const QString sourcePath = GetXPath(out.source);
    // A file that holds the segment folder's name has no place for the pieces.
    if (IsPathFailure(folderPath) || IsPathFailure(sourcePath) || !QFileInfo(folder.path()).isDir())
        return JobCantAcquirePath;
    const QString outputPath = folderPath + QLatin1Char('/') + out.name;

    // The size and the count are single arguments, whatever they hold.
    Command cmd;
    if (mode == 0) {
        if (leadingNumber(sizeText) == 0)
            return JobSegmentSizeError;
        const QString unit = sizeMode == 0   ? QStringLiteral("k ")
                             : sizeMode == 1 ? QStringLiteral("m ")
                                             : QStringLiteral("g ");
        cmd.text(GetCmndStr(2) + QStringLiteral("-o ")).quoted(outputPath).text(QStringLiteral(" "));
        cmd.text(GetCmndStr(13)).bare(sizeText).text(unit);
        if (!appendEncryption(cmd, true))
            return JobEncryptionError;
        cmd.quoted(sourcePath).text(QStringLiteral(" ") + GetCmndStr(17) + QStringLiteral(" -verbose"));
    } else {
        if (countText.isEmpty())
            return JobSegmentNumError;
        cmd.text(GetCmndStr(2) + QStringLiteral("-o ")).quoted(outputPath).text(QStringLiteral(" "));
        cmd.text(GetCmndStr(18)).bare(countText).text(QStringLiteral(" "));
        if (!appendEncryption(cmd, true))
            return JobEncryptionError;
        cmd.text(QStringLiteral(" "))
            .quoted(sourcePath)
            .text(QStringLiteral(" ") + GetCmndStr(17) + QStringLiteral(" -verbose"));
    }

    // What held a piece's name before the run is not the run's to remove.
    const QSet<QString> piecesBefore = laterPieces(folder, out.name);
    if (m_view)
        m_view->setProcBar(100, 0);
    const QString stepText = GetStr(QStringLiteral("String.ConvertingImage"), QStringLiteral("Global"));
    const int status = runTool(job, batchShell(), cmd, JobMarkers::segment(), true, [&] {
        if (m_view)
            m_view->setStep(stepText);
    });

    PostSteps steps;
    steps.record = 2;
    const int result = finishImageJob(job, status, steps);
    if (!job.outputStands) {
        for (const QString &name : laterPieces(folder, out.name) - piecesBefore)
            folder.child(name).removeRecursively();
    }
    return result;
}
