#pragma once
// The four settings records shared by the windows, the preferences store and the jobs.
// A new record holds 0, false, "" and nil in every field. A new field also goes into
// forEachField.

#include "FolderItem.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QString>

struct MakeDMGData
{
    int Format = 0;             // format row, separators counted
    int CompLevel = 0;          // zlib level 2, 5 or 8
    int CompAtterConvert = 0;   // unused, never stored
    bool InternetEnabled = false;
    int FileSystem = 0;   // file-system row 0..8
    bool GZAfterConvert = false;
    bool BZ2AfterConvert = false;
    bool KeepMacSpecific = false;
    int Partitions = 0;   // partition-layout row 0..7, reaches no command
    bool SetImageSize = false;
    int ImageSize = 0;
    int SizeMode = 0;   // 0 KB, 1 MB, 2 GB
};

struct ConvertDMGData
{
    int Format = 0;
    int CompLevel = 0;
    int CompAtterConvert = 0;   // unused, never stored
    bool InternetEnabled = false;
    bool CheckSize = false;
    bool SetDate = false;
    bool GZAfterConvert = false;
    bool BZ2AfterConvert = false;
    bool KeepMacSpecific = false;   // no key: false at every start
    int SizeMode = 0;
    bool SetImageSize = false;
    int ImageSize = 0;
};

struct SegmentImgData
{
    QString SegmentSize;       // digits, in the unit SegmentSizeMode
    int SegmentMode = 0;       // 0 by size, 1 by count
    int SegmentSizeMode = 0;   // 0 KB, 1 MB, 2 GB
    QString SegmentCnt;        // digits
    bool MakeFolder = false;
};

struct ApplicationData
{
    FolderItem ExtDir;    // chosen destination folder, or nil
    int ExtDirMode = 0;   // 0 Desktop, 1 Documents, 2 source's folder, 3 ExtDir
    bool MoveTrash = false;
    bool DelItem = false;
    bool MountImage = false;
    bool Encrypt = false;
    QString Pass;           // plain in memory only
    int CryptoMethod = 0;   // 0 AES-128, 1 AES-256
    int ShowStartup = 0;    // start tab
    bool UseVersCheck = false;
};

// How the windows and the jobs read the fields that name a row of a popup or a radio
// group. A stored value outside the rows (a damaged or hand-edited file) reads as the
// key's read default where that is a row, else as the first row, so a job never does
// something other than the window shows, and the next save stores a row. The format,
// file-system and partition rows are DMGModule's.

// Compression level: rows Faster, Normal, Better <-> zlib levels 2, 5, 8; any other level
// shows as Better, the level 8 of the read default.
inline int compLevelToRow(int level) { return level == 2 ? 0 : level == 5 ? 1 : 2; }
// Rows outside 0..2 leave the level unchanged.
inline int compRowToLevel(int row, int current) { return row == 0 ? 2 : row == 1 ? 5 : row == 2 ? 8 : current; }
// The level a job uses: the one the popup shows.
inline int compLevelOf(int stored) { return compRowToLevel(compLevelToRow(stored), 8); }

// Encryption method rows: 0 AES-128, 1 AES-256; anything else the first, so encryption
// asked for is never dropped.
inline int cryptoMethodRow(int stored) { return stored == 1 ? 1 : 0; }

// Size units of the image-size and segment-size popups: 0 KB, 1 MB, 2 GB; else MB.
inline int sizeUnitRow(int stored) { return stored >= 0 && stored <= 2 ? stored : 1; }

// Segment mode radio group: 0 by size, 1 by count; else by size.
inline int segmentModeRow(int stored) { return stored == 1 ? 1 : 0; }

// Start tab popup: 0 new image, 1 convert, 2 segment; else the first.
inline int startTabRow(int stored) { return stored >= 0 && stored <= 2 ? stored : 0; }

// Destination radio group: 0 Desktop, 1 Documents, 2 the source's folder, 3 the chosen
// folder; anything else the source's folder, as the preferences window has always shown it.
inline int destinationRow(int stored) { return stored >= 0 && stored <= 3 ? stored : 2; }

// Compress-after list: row 0 none, 1 gzip, 2 bzip2.
inline int compressAfterRow(bool gz, bool bz2) { return gz ? 1 : bz2 ? 2 : 0; }
inline void compressAfterFromRow(int row, bool *gz, bool *bz2)
{
    *gz = row == 1;
    *bz2 = row == 2;
}

// The number a text begins with (optional sign, digits, optional fraction); 0 when it
// begins with none. "0.5" gives 0.5, "12ab" 12, "ab" 0.
double leadingNumber(const QString &text);

// The image size of a typed text, the same in both windows: the number it begins with
// after any blanks, the fraction dropped, saturated to the 32-bit range as the
// preferences reader saturates integers; 0 without one. " 12" gives 12, "12.7 GB" 12.
int imageSizeFromText(const QString &text);

// Segment texts as the windows show them: empty or 0 shows as "1".
QString segmentTextForDisplay(const QString &stored);
// Segment texts as the windows store them: empty or 0 becomes `fallback` ("1" or "10").
QString segmentTextForStore(const QString &typed, const QString &fallback);

// The four records as one value: what a drop's batch works with from its first item to its
// last, whatever the windows store meanwhile.
struct SettingsSnapshot
{
    MakeDMGData make;
    ConvertDMGData conv;
    SegmentImgData segm;
    ApplicationData app;
};

// Every field of the four records, the same field of each set at once: v(a.make.Format,
// b.make.Format, ...) and so on. A set is anything with the members make, conv, segm and app.
template <typename Visit, typename... Sets>
void forEachField(Visit &&v, Sets &&...s)
{
    v(s.make.Format...);
    v(s.make.CompLevel...);
    v(s.make.CompAtterConvert...);
    v(s.make.InternetEnabled...);
    v(s.make.FileSystem...);
    v(s.make.GZAfterConvert...);
    v(s.make.BZ2AfterConvert...);
    v(s.make.KeepMacSpecific...);
    v(s.make.Partitions...);
    v(s.make.SetImageSize...);
    v(s.make.ImageSize...);
    v(s.make.SizeMode...);
    v(s.conv.Format...);
    v(s.conv.CompLevel...);
    v(s.conv.CompAtterConvert...);
    v(s.conv.InternetEnabled...);
    v(s.conv.CheckSize...);
    v(s.conv.SetDate...);
    v(s.conv.GZAfterConvert...);
    v(s.conv.BZ2AfterConvert...);
    v(s.conv.KeepMacSpecific...);
    v(s.conv.SizeMode...);
    v(s.conv.SetImageSize...);
    v(s.conv.ImageSize...);
    v(s.segm.SegmentSize...);
    v(s.segm.SegmentMode...);
    v(s.segm.SegmentSizeMode...);
    v(s.segm.SegmentCnt...);
    v(s.segm.MakeFolder...);
    v(s.app.ExtDir...);
    v(s.app.ExtDirMode...);
    v(s.app.MoveTrash...);
    v(s.app.DelItem...);
    v(s.app.MountImage...);
    v(s.app.Encrypt...);
    v(s.app.Pass...);
    v(s.app.CryptoMethod...);
    v(s.app.ShowStartup...);
    v(s.app.UseVersCheck...);
}

// One lock guards the four shared records: the windows and the store take it while they
// copy.
QRecursiveMutex &settingsMutex();
using SettingsLocker = QMutexLocker<QRecursiveMutex>;

// A copy of the shared records, taken under the lock.
SettingsSnapshot sharedSettings();

// The shared records themselves as a set (forEachField, a window's store): hold the lock
// while using them.
struct SettingsRefs
{
    MakeDMGData &make;
    ConvertDMGData &conv;
    SegmentImgData &segm;
    ApplicationData &app;
};

// Reads or writes the shared records under the lock: sharedSettingsValue([] { return
// kxApp->Pass; }). Never for a job, which reads its batch's records (settingsValue).
template <typename F>
auto sharedSettingsValue(F fn)
{
    SettingsLocker lock(&settingsMutex());
    return fn();
}

// While it lives, the jobs on its thread read `settings`, their batch's own records,
// instead of the shared ones (settingsValue). Scopes nest.
class BatchSettingsScope
{
public:
    explicit BatchSettingsScope(SettingsSnapshot *settings);
    ~BatchSettingsScope();
    BatchSettingsScope(const BatchSettingsScope &) = delete;
    BatchSettingsScope &operator=(const BatchSettingsScope &) = delete;
    // The records of the batch running on this thread, or null.
    static SettingsSnapshot *current();

private:
    SettingsSnapshot *m_outer;
};

// Reads settings at the step that needs them:
// settingsValue([](const SettingsSnapshot &s) { return s.make.Format; }). On a batch's
// thread they are its drop's; elsewhere (a job called on its own) the shared records as
// they are now, all fields of one call from one moment.
template <typename F>
auto settingsValue(F fn)
{
    if (const SettingsSnapshot *own = BatchSettingsScope::current())
        return fn(*own);
    const SettingsSnapshot now = sharedSettings();
    return fn(now);
}
