#include "DMGModule.h"

#include "Localization.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace DMGModule {

namespace {

// The option texts are kept encoded and decoded at each use, like the rest of the tables.
QString decode(const char *stored)
{
    if (!stored || !*stored)
        return QString();
    return QString::fromUtf8(QByteArray::fromBase64(QByteArray(stored)));
}

using Entry = std::pair<int, const char *>;

template <size_t N>
const char *lookup(const std::array<Entry, N> &table, int key)
{
    for (const auto &entry : table) {
        if (entry.first == key)
            return entry.second;
    }
    return nullptr;
}

// For the build checks: each key once, from 0 up to `end` (exclusive), each with its text.
template <size_t N>
constexpr bool keysOnceBelow(const std::array<Entry, N> &table, int end)
{
    for (size_t i = 0; i < N; ++i) {
        if (table[i].first < 0 || table[i].first >= end || !table[i].second || !*table[i].second)
            return false;
        for (size_t j = 0; j < i; ++j) {
            if (table[j].first == table[i].first)
                return false;
        }
    }
    return true;
}

// Every table is sized by its entries; the ones that hold a text a row are checked against
// the row count below, so a row added to one without the other fails the build.
// clang-format off
constexpr auto kFragments = std::to_array<Entry>({
    {0, "aGRpdXRpbCBjb252ZXJ0IA=="},                     // "hdiutil convert "
    {1, "aGRpdXRpbCBjcmVhdGUg"},                         // "hdiutil create "
    {2, "aGRpdXRpbCBzZWdtZW50IA=="},                     // "hdiutil segment "
    {3, "aGRpdXRpbCB2ZXJpZnkg"},                         // "hdiutil verify "
    {4, "aGRpdXRpbCBjb21wYWN0IA=="},                     // "hdiutil compact "
    {5, "aGRpdXRpbCBtYWtlaHlicmlkIC1vIA=="},             // "hdiutil makehybrid -o "
    {6, "aGRpdXRpbCByZXNpemUgLXNpemUg"},                 // "hdiutil resize -size "
    {10, "LWVuY3J5cHRpb24gLXN0ZGlucGFzcyA="},            // "-encryption -stdinpass "
    {11, "LWltYWdla2V5IHpsaWItbGV2ZWw9"},                // "-imagekey zlib-level="
    {12, "LWZvcm1hdCA="},                                // "-format "
    {13, "LXNlZ21lbnRTaXplIA=="},                        // "-segmentSize "
    {14, "LWZzIA=="},                                    // "-fs "
    {15, "LXZvbG5hbWUg"},                                // "-volname "
    {16, "LXNyY2ZvbGRlciA="},                            // "-srcfolder "
    {17, "LXB1cHBldHN0cmluZ3M="},                        // "-puppetstrings"
    {18, "LXNlZ21lbnRDb3VudCA="},                        // "-segmentCount "
    {19, "LWtlZXAtbWFjLXNwZWNpZmljIA=="},                // "-keep-mac-specific "
    {20, "LWF0dGFjaA=="},                                // "-attach"
    {21, "LWVuY3J5cHRpb24gQUVTLTEyOCAtc3RkaW5wYXNzIA=="}, // "-encryption AES-128 -stdinpass "
    {22, "LWVuY3J5cHRpb24gQUVTLTI1NiAtc3RkaW5wYXNzIA=="}, // "-encryption AES-256 -stdinpass "
    {23, "LWxheW91dCA="},                                // "-layout "
    {24, "IC12ZXJib3Nl"},                                // " -verbose"
    {60, "aGRpdXRpbCBpbWFnZWluZm8g"},                    // "hdiutil imageinfo "
});
static_assert(keysOnceBelow(kFragments, std::numeric_limits<int>::max()),
              "kFragments: a fragment takes a number of its own; never renumber");

constexpr const char *kInternetEnable = "aGRpdXRpbCBpbnRlcm5ldC1lbmFibGUgLXllcyA="; // "hdiutil internet-enable -yes "

// Each code Base64-encoded (printf %s CODE | base64), the plain code in the comment.
constexpr auto kFormatCodes = std::to_array<Entry>({
    {0, "VURSVw=="},  // UDRW
    {1, "VURSTw=="},  // UDRO
    {3, "VURDTw=="},  // UDCO
    {4, "VURaTw=="},  // UDZO
    {5, "VURCWg=="},  // UDBZ
    {7, "VURUTw=="},  // UDTO
    {8, "U1BBUlNF"},  // SPARSE
    {9, "VURTQg=="},  // UDSB
    {11, "VURSbw=="}, // UDRo
    {12, "VURDbw=="}, // UDCo
    {13, "SVBPRA=="}, // IPOD (the row of the old NDIF kind)
});
static_assert(keysOnceBelow(kFormatCodes, FormatRow::Count),
              "kFormatCodes: one encoded code a format row below FormatRow::Count, each row once");

constexpr auto kHybridFlags = std::to_array<Entry>({
    {15, "LWlzbyA="},                 // "-iso "
    {16, "LWlzbyAtam9saWV0IA=="},     // "-iso -joliet "
    {17, "LXVkZiA="},                 // "-udf "
    {19, "LWhmcyAtaXNvIC1qb2xpZXQg"}, // "-hfs -iso -joliet "
    {20, "LWhmcyAtdWRmIA=="},         // "-hfs -udf "
    {21, "LXVkZiAtaXNvIC1qb2xpZXQg"}, // "-udf -iso -joliet "
});
static_assert(keysOnceBelow(kHybridFlags, FormatRow::Count),
              "kHybridFlags: one encoded flag set an ISO row below FormatRow::Count, each row once");

constexpr auto kFilesystems = std::to_array<const char *>({
    "Q2FzZS1zZW5zaXRpdmUgSEZTKw==",              // Case-sensitive HFS+
    "SEZTKw==",                                  // HFS+
    "Q2FzZS1zZW5zaXRpdmUgSm91cm5hbGVkIEhGUys=",  // Case-sensitive Journaled HFS+
    "Sm91cm5hbGVkIEhGUys=",                      // Journaled HFS+
    "VUZT",                                      // UFS
    "TVMtRE9TIEZBVDMy",                          // MS-DOS FAT32
    "TVMtRE9TIEZBVDE2",                          // MS-DOS FAT16
    "VURG",                                      // UDF
    "SEZT",                                      // HFS
});
static_assert(kFilesystems.size() == kFilesystemRowCount,
              "kFilesystems: one encoded file-system name a row of kFilesystemRowCount");

constexpr auto kLayouts = std::to_array<const char *>({
    "U1BDRA==",         // SPCD
    "U1BVRA==",         // SPUD
    "VU5JVkVSU0FMIENE", // UNIVERSAL CD
    "Tk9ORQ==",         // NONE
    "VU5JVkVSU0FMIEhE", // UNIVERSAL HD
    "TUJSU1BVRA==",     // MBRSPUD
    "R1BUU1BVRA==",     // GPTSPUD
    "SVNPQ0Q=",         // ISOCD
});
static_assert(kLayouts.size() == kLayoutRowCount, "kLayouts: one encoded layout name a row of kLayoutRowCount");
// clang-format on

constexpr auto kFormatKeys = std::to_array<const char *>({
    "popm_Format.ReadWrite",
    "popm_Format.ReadOnly",
    "",
    "popm_Format.ADC",
    "popm_Format.zlib",
    "popm_Format.bzip2",
    "",
    "popm_Format.DVDCDMaster",
    "popm_Format.Sparse",
    "popm_Format.SparseBundle",
    "",
    "popm_Format.ReadOnlyOld",
    "popm_Format.ADCOld",
    "popm_Format.NDIFOld",
    "",
    "popm_Format.ISO9660",
    "popm_Format.Joliet",
    "popm_Format.UDF",
    "popm_Format.Hybrid",
    "popm_Format.MacOSJoliet",
    "popm_Format.MacOSUDF",
    "popm_Format.JolietUDF",
});
static_assert(kFormatKeys.size() == kFormatRowCount,
              "kFormatKeys: one popup key a format row of FormatRow::Count (\"\" for a separator)");

constexpr auto kFilesystemKeys = std::to_array<const char *>({
    "popm_FileSystem_Make.CaseSensitiveHFS+",
    "popm_FileSystem_Make.HFS+",
    "popm_FileSystem_Make.CaseSensitiveJournaledHFS+",
    "popm_FileSystem_Make.JournaledHFS+",
    "popm_FileSystem_Make.UFS",
    "popm_FileSystem_Make.FAT32",
    "popm_FileSystem_Make.FAT16",
    "popm_FileSystem_Make.UDF",
    "popm_FileSystem_Make.HFS",
});
static_assert(kFilesystemKeys.size() == kFilesystemRowCount,
              "kFilesystemKeys: one popup key a row of kFilesystemRowCount");

constexpr auto kLayoutKeys = std::to_array<const char *>({
    "popm_Partitions_Make.SinglePartitionCDDVD",
    "popm_Partitions_Make.SinglePartitionApple",
    "popm_Partitions_Make.CDDVD",
    "popm_Partitions_Make.None",
    "popm_Partitions_Make.HardDisk",
    "popm_Partitions_Make.SinglePartitionMasterBootRecord",
    "popm_Partitions_Make.SinglePartitionGUID",
    "popm_Partitions_Make.SinglePartitionISO",
});
static_assert(kLayoutKeys.size() == kLayoutRowCount, "kLayoutKeys: one popup key a row of kLayoutRowCount");

// Tested in this order; the first whole, case-sensitive match wins. `uncompressed`: the
// image holds its data as it is.
struct DisplayCode
{
    const char *code;
    bool uncompressed;
};
// clang-format off
constexpr auto kDisplayCodes = std::to_array<DisplayCode>({
    {"DC42", false}, {"RdWr", true},  {"Rdxx", true},  {"ROCo", false}, {"Rken", false}, {"UDRO", true},
    {"UDCO", false}, {"UDZO", false}, {"UDBZ", false}, {"UFBI", false}, {"IPOD", false}, {"UDxx", false},
    {"UDRW", true},  {"UDTO", true},  {"UDSP", true},  {"UDSB", true},  {"UDRo", true},  {"UDCo", false},
    {"UNIV", true},  {"UDIF", true},  {"SPARSE", true}, {"SPARSEBUNDLE", true},
});
// clang-format on

const DisplayCode *displayCode(const QString &code)
{
    for (const DisplayCode &known : kDisplayCodes) {
        if (code == QLatin1String(known.code))
            return &known;
    }
    return nullptr;
}

template <size_t N>
QString rowText(const std::array<const char *, N> &table, int row)
{
    return row >= 0 && row < int(N) ? QString::fromLatin1(table[size_t(row)]) : QString();
}

}   // namespace

QString GetCmndStr(int index) { return decode(lookup(kFragments, index)); }

QList<int> CmndIndexes()
{
    QList<int> indexes;
    for (const auto &[index, stored] : kFragments)
        indexes << index;
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

QString GetDMGFormatCmd(int row) { return decode(lookup(kFormatCodes, row)); }

QString GetFilesystemCmd(int row)
{
    return row >= 0 && row < kFilesystemRowCount ? decode(kFilesystems[size_t(row)]) : QString();
}

QString GetHybridFormatCmd(int row) { return decode(lookup(kHybridFlags, row)); }

QString GetLayoutCmd(int)
{
    // The partition layout setting reaches no command line.
    return QString();
}

QString GetDMGFormatName(const QString &code)
{
    if (displayCode(code))
        return GetStr(QStringLiteral("String.ImageFormat.") + code, QStringLiteral("Global"));
    return GetStr(QStringLiteral("String.ImageFormat.Unknow"), QStringLiteral("Global"));
}

QString InternetEnableCmd() { return decode(kInternetEnable); }

bool IsSeparatorRow(int row) { return row == 2 || row == 6 || row == 10 || row == 14; }

bool IsISORow(int row) { return row >= 15 && row <= 21; }

bool IsWritableRow(int row) { return row == 0 || row == 8 || row == 9; }

bool TakesKeepMacSpecific(int row) { return IsISORow(row) && row != 16 && row != 19; }

bool IsCompressionLevelRow(int row) { return row == FormatRow::Zlib; }

bool IsCompressedRow(int row) { return row == FormatRow::Zlib || row == FormatRow::Bzip2; }

bool NamesImageFormat(int row) { return !GetDMGFormatCmd(row).isEmpty(); }

int FormatRowOf(int stored) { return stored >= 0 && stored < kFormatRowCount ? stored : FormatRow::Sep1; }

int FilesystemRowOf(int stored) { return stored >= 0 && stored < kFilesystemRowCount ? stored : 0; }

int LayoutRowOf(int stored) { return stored >= 0 && stored < kLayoutRowCount ? stored : 0; }

QString FormatSuffix(int row)
{
    switch (row) {
    case 7: return QStringLiteral(".cdr");
    case 8: return QStringLiteral(".sparseimage");
    case 9: return QStringLiteral(".sparsebundle");
    default: return IsISORow(row) ? QStringLiteral(".iso") : QStringLiteral(".dmg");
    }
}

QString FormatDisplayKey(int row) { return rowText(kFormatKeys, row); }

namespace {
QStringList allKeys(int count, QString (*key)(int))
{
    QStringList keys;
    for (int row = 0; row < count; ++row)
        keys << key(row);
    return keys;
}
}   // namespace

QStringList FormatDisplayKeys() { return allKeys(kFormatRowCount, FormatDisplayKey); }

QStringList FilesystemDisplayKeys() { return allKeys(kFilesystemRowCount, FilesystemDisplayKey); }

QStringList LayoutDisplayKeys() { return allKeys(kLayoutRowCount, LayoutDisplayKey); }

QString FilesystemDisplayKey(int row) { return rowText(kFilesystemKeys, row); }

QString LayoutDisplayKey(int row) { return rowText(kLayoutKeys, row); }

QString LayoutName(int row) { return row >= 0 && row < kLayoutRowCount ? decode(kLayouts[size_t(row)]) : QString(); }

QStringList DisplayFormatCodes()
{
    QStringList codes;
    for (const DisplayCode &c : kDisplayCodes)
        codes << QString::fromLatin1(c.code);
    return codes;
}

bool IsUncompressedFormatCode(const QString &code)
{
    const DisplayCode *known = displayCode(code);
    return known && known->uncompressed;
}

}   // namespace DMGModule
