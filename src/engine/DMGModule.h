#pragma once
// The fixed vocabulary of every disk-image command line: command fragments, the format,
// file-system and partition-layout tables with their per-row rules, and the display names
// of the tool's format codes. What the tool's output means is in OutputScan.h.
// Stateless; safe to call from any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The rows of the format popups, separators counted: the value the records, the
// preferences file and the jobs hold.
namespace FormatRow {
enum : int {
    ReadWrite = 0,
    ReadOnly = 1,
    Sep1 = 2,
    ADC = 3,
    Zlib = 4,
    Bzip2 = 5,
    Sep2 = 6,
    DVDCDMaster = 7,
    Sparse = 8,
    SparseBundle = 9,
    Sep3 = 10,
    ReadOnlyOld = 11,
    ADCOld = 12,
    NDIFOld = 13,
    Sep4 = 14,
    ISO9660 = 15,
    Joliet = 16,
    UDF = 17,
    Hybrid = 18,
    MacOSJoliet = 19,
    MacOSUDF = 20,
    JolietUDF = 21,
    Count = 22
};
}

namespace DMGModule {

// Command fragment by index, decoded from its stored form (Base64) at every call; "" for an
// index without one. The encryption fragments end in "-stdinpass ": the passphrase goes to
// the tool's standard input, never onto the command line.
QString GetCmndStr(int index);
// Every index that has a command fragment, ascending.
QList<int> CmndIndexes();

// Format row (separators counted) -> the tool's format code; "" for separator rows, ISO
// rows and anything else.
QString GetDMGFormatCmd(int row);

// File-system row -> file-system name; "" otherwise.
QString GetFilesystemCmd(int row);

// ISO format row -> makehybrid file-system flags, each set ending in one blank; "" for the
// hybrid row (the tool's own choice) and every other value.
QString GetHybridFormatCmd(int row);

// Partition-layout row -> always "": no command line carries a layout.
QString GetLayoutCmd(int row);

// Format code as the tool's format query prints it (line end removed) -> its display
// name from the "Global" table; unknown codes give "String.ImageFormat.Unknow".
QString GetDMGFormatName(const QString &code);

// The internet-enable command, "hdiutil internet-enable -yes ", decoded from its stored form.
QString InternetEnableCmd();

// Format rows: the rules every job and both windows apply.
constexpr int kFormatRowCount = FormatRow::Count;
bool IsSeparatorRow(int row);
bool IsISORow(int row);                // makehybrid jobs
bool IsWritableRow(int row);           // the only rows that take the resize step
bool TakesKeepMacSpecific(int row);    // ISO rows but Joliet and Mac OS Joliet
bool IsCompressionLevelRow(int row);   // "-imagekey zlib-level=" applies
bool IsCompressedRow(int row);         // the images the size check may find larger
// Whether the create and convert commands can name the row's format: false for a separator
// (and so for a stored value read as one), whose empty code would shift the tool's arguments.
bool NamesImageFormat(int row);
// The row a stored format reads as, in the windows and the jobs alike: a row as stored (a
// separator has no format code, so each item fails), anything else the read default FormatRow::Sep1.
int FormatRowOf(int stored);
// Output suffix: ".cdr" for the master row, ".sparseimage" and ".sparsebundle" for the
// sparse rows, ".iso" for ISO rows, ".dmg" every other row.
QString FormatSuffix(int row);
// Popup row texts: key in the "MainWindow" / "PreferencesWindow" tables; "" for a separator
// or a row outside the table.
QString FormatDisplayKey(int row);
// The keys of all rows in order, "" for the separators: the format popups' rows.
QStringList FormatDisplayKeys();

// File-system rows. A stored value outside them reads as the first (the read default).
constexpr int kFilesystemRowCount = 9;
int FilesystemRowOf(int stored);
QString FilesystemDisplayKey(int row);
QStringList FilesystemDisplayKeys();

// Partition-layout rows (preferences window). A stored value outside them reads as the first.
constexpr int kLayoutRowCount = 8;
int LayoutRowOf(int stored);
QString LayoutDisplayKey(int row);
QStringList LayoutDisplayKeys();
QString LayoutName(int row);   // the tool's layout name of the row; never passed to it

// The format codes of the format query, in the order GetDMGFormatName tests them.
QStringList DisplayFormatCodes();
// Whether an image of that code holds its data uncompressed (the image-to-ISO job's bar
// counts the source's size once, else three times); false for codes outside the list.
bool IsUncompressedFormatCode(const QString &code);

}   // namespace DMGModule
