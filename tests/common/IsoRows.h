#pragma once
// What each ISO row of the format popups makes, one line a row, for every test that goes
// through the rows: the tool's tests (tst_hdiutil), the ISO jobs' (tst_isojobs) and the
// windows' (tst_prefswindow, tst_mainwindow). everyIsoRowIsInTheTable (tst_isojobs) holds
// it to DMGModule: a row missing here, or a line whose flags or keep option are not the
// row's, fails there.

#include "DMGModule.h"

#include <QStringList>

struct IsoRow
{
    int row;               // FormatRow
    const char *name;      // the popup key is "popm_Format.<name>"
    const char *flags;     // make-hybrid flags, as DMGModule::GetHybridFormatCmd gives them
    const char *systems;   // file systems beside ISO 9660 (J Joliet, U UDF, H HFS or HFS+)
    const char *trees;     // trees a reader finds (R Rock Ridge, J Joliet, U UDF, P HFS+, H HFS)
    bool takesKeep;        // takes the keep-Mac-specific option
    const char *small;     // the trees that cannot hold a file of 4 GiB, "" for none
    qint64 largest;        // the largest file its writer puts into them, 0 for no limit

    QStringList flagList() const
    {
        const QString f = QString::fromLatin1(flags);
        return f.isEmpty() ? QStringList() : f.split(QLatin1Char(' '));
    }
};

// clang-format off
inline constexpr IsoRow kIsoRows[] = {
    {FormatRow::ISO9660,     "ISO9660",     "-iso",              "",    "R",    true,  "ISO 9660",                 0xFFFFFFFFll},
    {FormatRow::Joliet,      "Joliet",      "-iso -joliet",      "J",   "RJ",   false, "ISO 9660 and Joliet",      0xFFFFFFFFll},
    {FormatRow::UDF,         "UDF",         "-udf",              "U",   "U",    true,  "",                         0},
    {FormatRow::Hybrid,      "Hybrid",      "",                  "JUH", "RJUH", true,  "ISO 9660, Joliet and HFS", 0xFFFFFFFEll},
    {FormatRow::MacOSJoliet, "MacOSJoliet", "-hfs -iso -joliet", "JH",  "RJP",  false, "ISO 9660, Joliet and HFS+", 0xFFFFFFFFll},
    {FormatRow::MacOSUDF,    "MacOSUDF",    "-hfs -udf",         "UH",  "UH",   true,  "HFS",                      0xFFFFFFFEll},
    {FormatRow::JolietUDF,   "JolietUDF",   "-udf -iso -joliet", "JU",  "RJU",  true,  "ISO 9660 and Joliet",      0xFFFFFFFEll},
};
// clang-format on

// The line of a format row, or null for a row that is not in the table.
inline const IsoRow *isoRow(int row)
{
    for (const IsoRow &r : kIsoRows) {
        if (r.row == row)
            return &r;
    }
    return nullptr;
}
