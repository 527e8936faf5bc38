#pragma once
// The steps every job shares: output folder, output name with the ".old" rule, source
// restore and the encryption option. What the tool's lines mean is in OutputScan.h.

#include "FolderItem.h"
#include "JobResult.h"

#include <QString>
#include <QStringList>

// A mount point stands for a whole volume here.
bool isWholeVolume(const FolderItem &item);

// The output folder by destination mode. Mode 3 with a missing folder falls back to the
// Desktop and sets the mode to 0. With the whole-volume rule a volume in mode 2 goes to
// the Desktop too.
FolderItem jobOutputFolder(const FolderItem &source, bool wholeVolumeRule);

// True when something (a file, folder or link, even a dangling one) holds the name.
bool nameTaken(const FolderItem &folder, const QString &name);

struct OutputChoice
{
    int failure = 0;           // a result code when no output name could be chosen
    QString name;              // the output name
    FolderItem item;           // the output item
    QString formerName;        // the source's name at the start
    FolderItem source;         // the source under its current name
    bool renamedOld = false;   // the source gave way under an ".old" name
    int laterPieces = 0;       // the pieces after its first, as the tool counts them
};

// A segmented image is its first piece ("Seg.dmg") and the pieces the tool reads after it
// ("Seg.002.dmgpart", "Seg.003.dmgpart", ...), named by the first piece's name without its
// last suffix. pieceStem gives that part, pieceName the name of piece `n` (2, 3, ...).
QString pieceStem(const QString &firstName);
QString pieceName(const QString &firstName, int n);
// A name such as "Trip.002.dmgpart" proves nothing: another image of the same stem
// ("Trip.dmg" beside "Trip.cdr") has pieces of these names. Only the image's own count, as
// the tool reads it, says which are its.

// Disposes of a job's source: into the trash or deleted, with its `laterPieces` (the tool's
// count) all or none. False when nothing changed.
bool disposeOfSource(const FolderItem &source, int laterPieces, bool trash);

// Chooses the output name: `firstName` when free; when it is the source itself (and the
// job allows it) the source is renamed to base.old<suffix> or base.old<N><suffix>, its
// `pieces` later pieces with it (a name counts as taken while the pieces it would give them, or
// the one after them, are); else
// base + " " + N + numberedSuffix with the first free N from 1 to 9999. An output cut into
// `outputPieces` (a segmentation) takes a name only while its later pieces' names are free
// too, but for the source's own pieces that give way with it. Names held by a
// dangling link count as taken, so the tool never writes through one. An exhausted search
// or a failed rename gives failure = 25004 with nothing changed.
OutputChoice chooseOutputName(const FolderItem &folder, const FolderItem &source, const QString &firstName,
                              const QString &base, const QString &numberedSuffix, bool oldRule, int pieces,
                              int outputPieces = 1);

// Whether the job must ask the tool how many pieces `source` has before it names anything:
// when a file bears its second piece's name, or when the source must give way to an output
// of its own name (the tool then reads it under the ".old" name, and a missing piece would
// be named by a name the person never had).
bool piecesToCount(const FolderItem &source, const FolderItem &folder, const QString &firstName, bool oldRule);

// Gives the source (with its pieces) its former name back when it took an ".old" name and
// still exists; what `message` (the tool's words) says of the ".old" names then says the
// names the person has.
// Only a job's exit calls it (JobEngine::runJob).
void restoreSource(OutputChoice &choice, QString *message = nullptr);

// The path step: the POSIX paths of the output folder and of the source (under its current
// name) and the output path. A path that cannot be obtained returns 25002; otherwise 0.
struct JobPaths
{
    QString folder;
    QString source;
    QString output;
};
int takePaths(const FolderItem &folder, const OutputChoice &out, JobPaths *paths);

// The output name (chooseOutputName, the base being the source's) and then the path step:
// 0, or the failure of whichever step failed.
int chooseOutputPaths(const FolderItem &folder, const FolderItem &source, const QString &firstName,
                      const QString &suffix, bool oldRule, int pieces, OutputChoice &out, JobPaths *paths);

// The base of a name: without the suffix GetSuffix finds (counted in bytes).
QString baseName(const FolderItem &item);

// True when encryption is on and there is no password for the tool: the job then fails with
// JobNoPasswordError before it names, renames, makes or runs anything, instead of leaving the
// tool to refuse in words meant for its command line.
[[nodiscard]] bool passwordMissing();

class Command;
// Appends the encryption option from the settings (nothing when encryption is off); the
// passphrase goes to the tool's standard input. `segment` uses the option without a method
// on every system; a stored method outside the rows counts as the first. False when
// encryption is on and no option can be built: the job then fails with JobEncryptionError
// rather than make a plain image where an encrypted one was asked for.
[[nodiscard]] bool appendEncryption(Command &command, bool segment);

// The tail the create and convert commands share after the format code: the output path,
// the zlib level for the zlib row, the encryption option and the progress and verbose
// options. False as appendEncryption.
[[nodiscard]] bool appendImageTail(Command &command, const QString &outputPath, int row, int compLevel);
