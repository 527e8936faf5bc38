#include "JobFrame.h"

#include "Command.h"
#include "DMGModule.h"
#include "DeletingFolder.h"
#include "GlobalModule.h"
#include "Helpers.h"
#include "PluginBinding.h"
#include "SpecialFolder.h"
#include "Trash.h"

#include <QRegularExpression>
#include <QStorageInfo>
#include <QThread>

using namespace DMGModule;

bool isWholeVolume(const FolderItem &item)
{
    if (item.isNull() || !item.isDirectory())
        return false;
    const QStorageInfo info(item.path());
    return info.isValid() && FolderItem(info.rootPath()) == item;
}

namespace {
// The chosen folder has gone: the batch's next items go to the Desktop too, and so do later
// drops', unless a window has named another destination since.
void forgetMissingFolder(const FolderItem &missing)
{
    if (SettingsSnapshot *own = BatchSettingsScope::current())
        own->app.ExtDirMode = 0;
    SettingsLocker lock(&settingsMutex());
    if (kxApp && destinationRow(kxApp->ExtDirMode) == 3 && kxApp->ExtDir == missing)
        kxApp->ExtDirMode = 0;
}
}   // namespace

FolderItem jobOutputFolder(const FolderItem &source, bool wholeVolumeRule)
{
    const ApplicationData app = settingsValue([](const SettingsSnapshot &s) { return s.app; });
    switch (destinationRow(app.ExtDirMode)) {
    case 0: return SpecialFolder::Desktop();
    case 1: return SpecialFolder::Documents();
    case 2:
        if (wholeVolumeRule && isWholeVolume(source))
            return SpecialFolder::Desktop();
        return source.parent();
    default: {
        // A link to a folder is that folder; only a missing or dangling one falls back.
        const FolderItem chosen = app.ExtDir.resolvedFolder();
        if (chosen.isNull()) {
            forgetMissingFolder(app.ExtDir);
            return SpecialFolder::Desktop();
        }
        return chosen;
    }
    }
}

bool nameTaken(const FolderItem &folder, const QString &name)
{
    const FolderItem c = folder.child(name);
    return c.isNull() || c.exists();
}

QString baseName(const FolderItem &item)
{
    const QByteArray name = item.name().toUtf8();
    const QByteArray suffix = GetSuffix(item).toUtf8();
    return QString::fromUtf8(name.left(name.size() - suffix.size()));
}

QString pieceStem(const QString &firstName)
{
    const qsizetype dot = firstName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? firstName.left(dot) : firstName;
}

QString pieceName(const QString &firstName, int n)
{
    return pieceStem(firstName) + QStringLiteral(".%1.dmgpart").arg(n, 3, 10, QLatin1Char('0'));
}

bool piecesToCount(const FolderItem &source, const FolderItem &folder, const QString &firstName, bool oldRule)
{
    if (source.isNull() || !source.isPlainFile())
        return false;
    // Without a second piece an image has no later ones it could be whole with.
    return (oldRule && folder.child(firstName) == source)
           || source.parent().child(pieceName(source.name(), 2)).exists();
}

bool disposeOfSource(const FolderItem &source, int laterPieces, bool trash)
{
    if (source.isNull() || !source.exists())
        return false;
    const FolderItem folder = source.parent();
    // What a deletion killed here before left hidden is given back or finished first.
    DeletingFolder::recoverIn(folder);
    if (laterPieces == 0)
        return trash ? MoveToTrash(source) : source.removeRecursively();
    QList<FolderItem> items{source};
    for (int n = 2; n <= laterPieces + 1; ++n)
        items << folder.child(pieceName(source.name(), n));
    if (trash) {
        QStringList paths;
        for (const FolderItem &item : items)
            paths << item.path();
        return Trash::moveAllToTrash(paths);
    }
    return DeletingFolder::deleteTogether(folder, items);
}

namespace {
// True when the image `name` with `pieces` later pieces can take that name in `folder`:
// neither it nor its pieces' names, nor the next piece's, which the tool would read as
// one more, are taken. A name whose pieces keep their names needs only its own free.
bool freeForImage(const FolderItem &folder, const QString &name, const QString &fromName, int pieces)
{
    if (nameTaken(folder, name))
        return false;
    if (pieceStem(name) == pieceStem(fromName))
        return true;
    for (int n = 2; n <= pieces + 2; ++n) {
        if (nameTaken(folder, pieceName(name, n)))
            return false;
    }
    return true;
}

// True when no name that the later pieces of an output `name` cut into `outputPieces` would
// take is held, but by the first `moving` of them: the source's own pieces, which give way
// with it.
bool piecesFree(const FolderItem &folder, const QString &name, int outputPieces, int moving)
{
    for (int n = moving + 2; n <= outputPieces; ++n) {
        if (nameTaken(folder, pieceName(name, n)))
            return false;
    }
    return true;
}

// Renames `image` and its `pieces` later pieces to `name` and the pieces' names that go with
// it: all or none, a rename that fails undoes those before it.
bool renameWithPieces(const FolderItem &image, const QString &name, int pieces)
{
    const FolderItem folder = image.parent();
    const QString from = image.name();
    QList<std::pair<QString, QString>> moves{{from, name}};
    if (pieceStem(from) != pieceStem(name)) {
        for (int n = 2; n <= pieces + 1; ++n)
            moves.append({pieceName(from, n), pieceName(name, n)});
    }
    for (qsizetype i = 0; i < moves.size(); ++i) {
        if (!folder.child(moves[i].first).renameTo(moves[i].second)) {
            while (--i >= 0)
                folder.child(moves[i].second).renameTo(moves[i].first);
            return false;
        }
    }
    return true;
}
}   // namespace

OutputChoice chooseOutputName(const FolderItem &folder, const FolderItem &source, const QString &firstName,
                              const QString &base, const QString &numberedSuffix, bool oldRule, int pieces,
                              int outputPieces)
{
    OutputChoice c;
    c.formerName = source.name();
    c.source = source;
    c.laterPieces = pieces;
    const FolderItem first = folder.child(firstName);
    if (first.isNull()) {
        c.failure = JobCantGenerateFile;
        return c;
    }
    if (!first.exists() && piecesFree(folder, firstName, outputPieces, 0)) {
        c.name = firstName;
    } else if (oldRule && first == source && piecesFree(folder, firstName, outputPieces, pieces)) {
        const QString suffix = GetSuffix(source);
        auto isFree = [&](const QString &name) { return freeForImage(folder, name, source.name(), pieces); };
        QString oldName = base + QStringLiteral(".old") + suffix;
        for (int n = 1; !isFree(oldName) && n <= 9999; ++n) {
            oldName = base + QStringLiteral(".old") + QString::number(n) + suffix;
            QThread::yieldCurrentThread();
        }
        if (!isFree(oldName) || !renameWithPieces(source, oldName, pieces)) {
            c.failure = JobCantGenerateFile;
            return c;
        }
        c.source = folder.child(oldName);
        c.renamedOld = true;
        c.name = firstName;
    } else {
        for (int n = 1; n <= 9999; ++n) {
            const QString candidate = base + QLatin1Char(' ') + QString::number(n) + numberedSuffix;
            if (!nameTaken(folder, candidate) && piecesFree(folder, candidate, outputPieces, 0)) {
                c.name = candidate;
                break;
            }
            QThread::yieldCurrentThread();
        }
        if (c.name.isEmpty()) {
            c.failure = JobCantGenerateFile;
            return c;
        }
    }
    c.item = folder.child(c.name);
    return c;
}

namespace {
// `text` with every `name` that stands whole in it (after a slash, a quote or the start, before a
// quote, a blank, a stop or the end), in the tool's shown form too, read as `now`. A blank
// before it may be part of a longer name.
void sayNow(QString &text, const QString &name, const QString &now)
{
    const auto shown = [](QString n) {
        return n.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    };
    for (const auto &[from, to] : {std::pair{name, now}, std::pair{shown(name), shown(now)}}) {
        const QRegularExpression whole(QStringLiteral("(?<![^/\"'])") + QRegularExpression::escape(from)
                                       + QStringLiteral("(?=$|[\"'\\s:;,)\\]]|\\.(?:\\s|$))"));
        // No group to refer back to: the new name goes in as it is.
        text.replace(whole, to);
    }
}
}   // namespace

void restoreSource(OutputChoice &choice, QString *message)
{
    if (!choice.renamedOld || !choice.source.exists())
        return;
    const QString oldName = choice.source.name();
    if (renameWithPieces(choice.source, choice.formerName, choice.laterPieces)) {
        choice.source = choice.source.parent().child(choice.formerName);
        choice.renamedOld = false;
        // The ".old" names are gone: what the tool said of them, it said of these. The piece
        // after the last counts too, as one the tool may have looked for.
        if (message) {
            sayNow(*message, oldName, choice.formerName);
            for (int n = 2; n <= choice.laterPieces + 2; ++n)
                sayNow(*message, pieceName(oldName, n), pieceName(choice.formerName, n));
        }
    }
}

bool passwordMissing()
{
    return settingsValue([](const SettingsSnapshot &s) { return s.app.Encrypt && s.app.Pass.isEmpty(); });
}

bool appendEncryption(Command &command, bool segment)
{
    const ApplicationData app = settingsValue([](const SettingsSnapshot &s) { return s.app; });
    if (!app.Encrypt)
        return true;
    const QString fragment = segment || !gIsSys1050                   ? GetCmndStr(10)
                             : cryptoMethodRow(app.CryptoMethod) == 1 ? GetCmndStr(22)
                                                                      : GetCmndStr(21);
    if (fragment.isEmpty())
        return false;
    command.text(fragment).secret(app.Pass.toUtf8());
    return true;
}

int takePaths(const FolderItem &folder, const OutputChoice &out, JobPaths *paths)
{
    paths->folder = GetXPath(folder);
    paths->source = GetXPath(out.source);
    if (IsPathFailure(paths->folder) || IsPathFailure(paths->source))
        return JobCantAcquirePath;
    paths->output = paths->folder + QLatin1Char('/') + out.name;
    return 0;
}

int chooseOutputPaths(const FolderItem &folder, const FolderItem &source, const QString &firstName,
                      const QString &suffix, bool oldRule, int pieces, OutputChoice &out, JobPaths *paths)
{
    out = chooseOutputName(folder, source, firstName, baseName(source), suffix, oldRule, pieces);
    if (out.failure)
        return out.failure;
    return takePaths(folder, out, paths);
}

bool appendImageTail(Command &command, const QString &outputPath, int row, int compLevel)
{
    command.quoted(outputPath).text(QStringLiteral(" "));
    if (IsCompressionLevelRow(row))
        command.text(GetCmndStr(11)).bare(QString::number(compLevel)).text(QStringLiteral(" "));
    if (!appendEncryption(command, false))
        return false;
    command.text(GetCmndStr(17) + QStringLiteral(" -verbose"));
    return true;
}
