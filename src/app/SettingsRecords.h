#pragma once
// The four settings records shared by the windows, the preferences store and the jobs.
// A new record holds 0, false, "" and nil in every field.

#include "FolderItem.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QString>

struct MakeDMGData
{
    int Format = 0;              // format row, separators counted
    int CompLevel = 0;           // zlib level 2, 5 or 8
    int CompAtterConvert = 0;    // unused, never stored
    bool InternetEnabled = false;
    int FileSystem = 0;          // file-system row 0..8
    bool GZAfterConvert = false;
    bool BZ2AfterConvert = false;
    bool KeepMacSpecific = false;
    int Partitions = 0;          // partition-layout row 0..7, reaches no command
    bool SetImageSize = false;
    int ImageSize = 0;
    int SizeMode = 0;            // 0 KB, 1 MB, 2 GB
};

struct ConvertDMGData
{
    int Format = 0;
    int CompLevel = 0;
    int CompAtterConvert = 0;    // unused, never stored
    bool InternetEnabled = false;
    bool CheckSize = false;
    bool SetDate = false;
    bool GZAfterConvert = false;
    bool BZ2AfterConvert = false;
    bool KeepMacSpecific = false; // no key: false at every start
    int SizeMode = 0;
    bool SetImageSize = false;
    int ImageSize = 0;
};

struct SegmentImgData
{
    QString SegmentSize;         // digits, in the unit SegmentSizeMode
    int SegmentMode = 0;         // 0 by size, 1 by count
    int SegmentSizeMode = 0;     // 0 KB, 1 MB, 2 GB
    QString SegmentCnt;          // digits
    bool MakeFolder = false;
};

struct ApplicationData
{
    FolderItem ExtDir;           // chosen destination folder, or nil
    int ExtDirMode = 0;          // 0 Desktop, 1 Documents, 2 source's folder, 3 ExtDir
    bool MoveTrash = false;
    bool DelItem = false;
    bool MountImage = false;
    bool Encrypt = false;
    QString Pass;                // plain in memory only
    int CryptoMethod = 0;        // 0 AES-128, 1 AES-256
    int ShowStartup = 0;         // start tab
    bool UseVersCheck = false;
};

// Format rows and codings shared by windows, store and jobs.
namespace FormatRow {
enum : int {
    ReadWrite = 0, ReadOnly = 1, Sep1 = 2, ADC = 3, Zlib = 4, Bzip2 = 5, Sep2 = 6,
    DVDCDMaster = 7, Sparse = 8, SparseBundle = 9, Sep3 = 10, ReadOnlyOld = 11, ADCOld = 12,
    NDIFOld = 13, Sep4 = 14, ISO9660 = 15, Joliet = 16, UDF = 17, Hybrid = 18, MacOSJoliet = 19,
    MacOSUDF = 20, JolietUDF = 21, Count = 22
};
// What each row means for the jobs (ISO, writable, ...) is told by DMGModule.
}

// Compression level: rows Faster, Normal, Better <-> zlib levels 2, 5, 8.
inline int compLevelToRow(int level) { return level == 2 ? 0 : level == 5 ? 1 : 2; }
// Rows outside 0..2 leave the level unchanged.
inline int compRowToLevel(int row, int current) { return row == 0 ? 2 : row == 1 ? 5 : row == 2 ? 8 : current; }

// Encryption method rows: 0 AES-128, 1 AES-256. A stored value outside them (a damaged
// or hand-edited file) counts as the first, so encryption asked for is never dropped.
inline int cryptoMethodRow(int stored) { return stored == 1 ? 1 : 0; }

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

// Segment texts as the windows show them: empty or 0 shows as "1".
QString segmentTextForDisplay(const QString &stored);
// Segment texts as the windows store them: empty or 0 becomes `fallback` ("1" or "10").
QString segmentTextForStore(const QString &typed, const QString &fallback);

// One lock guards the four records: the windows and the store take it while they
// copy, the jobs while they read a field.
QRecursiveMutex &settingsMutex();
using SettingsLocker = QMutexLocker<QRecursiveMutex>;

// Reads one field under the lock: settingsValue([] { return kxMake->Format; }).
template <typename F>
auto settingsValue(F fn)
{
    SettingsLocker lock(&settingsMutex());
    return fn();
}
