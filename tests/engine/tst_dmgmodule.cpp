// The command tables and the command builder.

#include "Bundle.h"
#include "Command.h"
#include "DMGModule.h"
#include "Shell.h"
#include "TestEnv.h"

#include <QtTest>

using namespace DMGModule;

// Checks DMGModule's lookup tables: command fragments, format, file system and layout rows, and
// format names. It also checks that Command turns text, quoted, bare and secret pieces into
// display text, an argument list and standard input.
class TestDMGModule : public QObject
{
    Q_OBJECT

private slots:
    // Created once for the whole case and held in m_env until the object is destroyed.
    void initTestCase() { m_env = std::make_unique<TestEnv>(); }

    void fragments()
    {
        // Indexes run 0-6, 10-24 and 60. Each fragment keeps its trailing or leading blank, which
        // the builder relies on to separate words.
        const QMap<int, QString> expected = {
            {0, "hdiutil convert "},
            {1, "hdiutil create "},
            {2, "hdiutil segment "},
            {3, "hdiutil verify "},
            {4, "hdiutil compact "},
            {5, "hdiutil makehybrid -o "},
            {6, "hdiutil resize -size "},
            {10, "-encryption -stdinpass "},
            {11, "-imagekey zlib-level="},
            {12, "-format "},
            {13, "-segmentSize "},
            {14, "-fs "},
            {15, "-volname "},
            {16, "-srcfolder "},
            {17, "-puppetstrings"},
            {18, "-segmentCount "},
            {19, "-keep-mac-specific "},
            {20, "-attach"},
            {21, "-encryption AES-128 -stdinpass "},
            {22, "-encryption AES-256 -stdinpass "},
            {23, "-layout "},
            {24, " -verbose"},
            {60, "hdiutil imageinfo "},
        };
        // Every fragment the table holds has its entry here, and no other index reads one.
        QCOMPARE(CmndIndexes(), expected.keys());
        // Adds probes just outside the keys. With the last key 60, these are -2, -1, 61 and 62.
        // expected.value gives an empty QString for them, so GetCmndStr must return empty too.
        QList<int> indexes = expected.keys();
        indexes << -2 << -1 << indexes.last() + 1 << indexes.last() + 2;
        for (const int i : std::as_const(indexes)) {
            // kFragments holds each fragment Base64-encoded: a plain one decodes to something else.
            QVERIFY2(GetCmndStr(i) == expected.value(i),
                     qPrintable(QStringLiteral("fragment %1 reads \"%2\", not \"%3\" (kFragments holds each "
                                               "fragment encoded: printf %s '-option ' | base64)")
                                    .arg(i)
                                    .arg(GetCmndStr(i), expected.value(i))));
        }
        // The int extremes must also read as empty rather than indexing out of the table.
        QCOMPARE(GetCmndStr(INT_MIN), QString());
        QCOMPARE(GetCmndStr(INT_MAX), QString());
        // The internet-enable command is not a table index, so it has its own accessor.
        QCOMPARE(InternetEnableCmd(), QStringLiteral("hdiutil internet-enable -yes "));
        // The passphrase never follows an option on the line.
        for (const int i : CmndIndexes())
            QVERIFY(!GetCmndStr(i).contains(QLatin1String("passphrase")));
    }

    void formatRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("flags");
        // s separator, i ISO, w writable, k keep-mac, c level, z compressed
        QTest::addColumn<QString>("traits");

        // clang-format off
        QTest::newRow("0") << 0 << "UDRW" << ".dmg" << "popm_Format.ReadWrite" << "" << "w";
        // UDRO is the plain read-only row: no traits, .dmg suffix.
        QTest::newRow("1") << 1 << "UDRO" << ".dmg" << "popm_Format.ReadOnly" << "" << "";
        // Rows 2, 6, 10 and 14 are separators: no code, no key, no suffix of their own, only the s
        // trait.
        QTest::newRow("2") << 2 << "" << ".dmg" << "" << "" << "s";
        QTest::newRow("3") << 3 << "UDCO" << ".dmg" << "popm_Format.ADC" << "" << "";
        // Only the zlib row takes a compression level. bzip2 (row 5) is compressed but has no
        // level.
        QTest::newRow("4") << 4 << "UDZO" << ".dmg" << "popm_Format.zlib" << "" << "cz";
        QTest::newRow("5") << 5 << "UDBZ" << ".dmg" << "popm_Format.bzip2" << "" << "z";
        QTest::newRow("6") << 6 << "" << ".dmg" << "" << "" << "s";
        QTest::newRow("7") << 7 << "UDTO" << ".cdr" << "popm_Format.DVDCDMaster" << "" << "";
        // The sparse rows are writable, like read/write, and carry their own suffixes.
        QTest::newRow("8") << 8 << "SPARSE" << ".sparseimage" << "popm_Format.Sparse" << "" << "w";
        QTest::newRow("9") << 9 << "UDSB" << ".sparsebundle" << "popm_Format.SparseBundle" << "" << "w";
        QTest::newRow("10") << 10 << "" << ".dmg" << "" << "" << "s";
        QTest::newRow("11") << 11 << "UDRo" << ".dmg" << "popm_Format.ReadOnlyOld" << "" << "";
        QTest::newRow("12") << 12 << "UDCo" << ".dmg" << "popm_Format.ADCOld" << "" << "";
        QTest::newRow("13") << 13 << "IPOD" << ".dmg" << "popm_Format.NDIFOld" << "" << "";
        QTest::newRow("14") << 14 << "" << ".dmg" << "" << "" << "s";
        // Rows 15-21 build ISO images: no format code, .iso suffix, and makehybrid flags. Row 18
        // passes no flags.
        QTest::newRow("15") << 15 << "" << ".iso" << "popm_Format.ISO9660" << "-iso " << "ik";
        QTest::newRow("16") << 16 << "" << ".iso" << "popm_Format.Joliet" << "-iso -joliet " << "i";
        QTest::newRow("17") << 17 << "" << ".iso" << "popm_Format.UDF" << "-udf " << "ik";
        QTest::newRow("18") << 18 << "" << ".iso" << "popm_Format.Hybrid" << "" << "ik";
        QTest::newRow("19") << 19 << "" << ".iso" << "popm_Format.MacOSJoliet" << "-hfs -iso -joliet " << "i";
        QTest::newRow("20") << 20 << "" << ".iso" << "popm_Format.MacOSUDF" << "-hfs -udf " << "ik";
        QTest::newRow("21") << 21 << "" << ".iso" << "popm_Format.JolietUDF" << "-udf -iso -joliet " << "ik";
        // Rows 22 and -1 lie outside the table: only the .dmg suffix remains, and every trait is
        // false.
        QTest::newRow("22") << 22 << "" << ".dmg" << "" << "" << "";
        QTest::newRow("-1") << -1 << "" << ".dmg" << "" << "" << "";
        // clang-format on
    }

    void formatRows()
    {
        QFETCH(int, row);
        QFETCH(QString, code);
        QFETCH(QString, suffix);
        QFETCH(QString, key);
        QFETCH(QString, flags);
        QFETCH(QString, traits);

        // Every row has a key, a separator the trait: a row without either stands for those
        // outside the table.
        if (key.isEmpty() && !traits.contains('s'))
            QVERIFY2(row < 0 || row >= kFormatRowCount,
                     qPrintable(QStringLiteral("row %1 is a format row now: give it its line here and move the "
                                               "out-of-range row up")
                                    .arg(row)));
        // kFormatCodes holds each code Base64-encoded: a plain one decodes to something else.
        const QString named = GetDMGFormatCmd(row);
        // The message gives the row, what GetDMGFormatCmd returned and the expected code.
        QVERIFY2(named == code, qPrintable(QStringLiteral("row %1 names \"%2\", not \"%3\" (kFormatCodes holds "
                                                          "each code encoded: printf %s CODE | base64)")
                                               .arg(row)
                                               .arg(named, code)));
        // The Format window and the image-to-ISO bar know every code a row makes.
        QVERIFY2(code.isEmpty() || DisplayFormatCodes().contains(code),
                 qPrintable(code + QStringLiteral(": add it to kDisplayCodes with its uncompressed flag")));
        // Rows outside the table still get ".dmg" from FormatSuffix, per rows 22 and -1.
        QCOMPARE(FormatSuffix(row), suffix);
        QCOMPARE(FormatDisplayKey(row), key);
        QCOMPARE(GetHybridFormatCmd(row), flags);
        QCOMPARE(IsSeparatorRow(row), traits.contains('s'));
        QCOMPARE(IsISORow(row), traits.contains('i'));
        QCOMPARE(IsWritableRow(row), traits.contains('w'));
        QCOMPARE(TakesKeepMacSpecific(row), traits.contains('k'));
        QCOMPARE(IsCompressionLevelRow(row), traits.contains('c'));
        QCOMPARE(IsCompressedRow(row), traits.contains('z'));
        // A row names an image format exactly when it has a code, so the ISO and separator rows
        // name none.
        QCOMPARE(NamesImageFormat(row), !code.isEmpty());
    }

    void filesystemAndLayoutRows()
    {
        // Listed by file system row, 0-8. Row 3 ("Journaled HFS+") is the one commandOfNewImage
        // uses.
        const QStringList names = {"Case-sensitive HFS+", "HFS+", "Case-sensitive Journaled HFS+",
                                   "Journaled HFS+",      "UFS",  "MS-DOS FAT32",
                                   "MS-DOS FAT16",        "UDF",  "HFS"};
        for (int row = 0; row < kFilesystemRowCount; ++row) {
            QCOMPARE(GetFilesystemCmd(row), names.at(row));
            QVERIFY(FilesystemDisplayKey(row).startsWith(QLatin1String("popm_FileSystem_Make.")));
        }
        QCOMPARE(FilesystemDisplayKey(5), QStringLiteral("popm_FileSystem_Make.FAT32"));
        // 9 is one past the last listed name. Like -1 and 100, it must give neither a command nor
        // a key.
        for (int row : {-1, 9, 100}) {
            QCOMPARE(GetFilesystemCmd(row), QString());
            QCOMPARE(FilesystemDisplayKey(row), QString());
        }

        const QStringList layouts = {"SPCD",         "SPUD",    "UNIVERSAL CD", "NONE",
                                     "UNIVERSAL HD", "MBRSPUD", "GPTSPUD",      "ISOCD"};
        // Every layout row, and one past each end, gives an empty layout command, so the row never
        // adds -layout text to a line. LayoutName still names each row.
        for (int row = -1; row <= kLayoutRowCount; ++row)
            QCOMPARE(GetLayoutCmd(row), QString());
        for (int row = 0; row < kLayoutRowCount; ++row)
            QCOMPARE(LayoutName(row), layouts.at(row));
        // Row 7 (ISOCD) has its own key. Row 8 lies past the layouts and has no name.
        QCOMPARE(LayoutDisplayKey(7), QStringLiteral("popm_Partitions_Make.SinglePartitionISO"));
        QCOMPARE(LayoutName(8), QString());
    }

    void formatNames()
    {
        const QStringList codes = DisplayFormatCodes();
        // The message names both places that must change with a new code.
        QVERIFY2(codes.size() == 22, "a new code in kDisplayCodes: raise this count and give it a "
                                     "String.ImageFormat.<code> text in Global.strings");
        // A code that appeared twice would make the set smaller than the list, failing the size
        // comparison after the loop.
        QSet<QString> names;
        for (const QString &code : codes) {
            bool found = false;
            // The found flag tells a missing key apart from one whose text merely looks like a
            // fallback.
            const QString text = Bundle::main().localizedString(QStringLiteral("String.ImageFormat.") + code,
                                                                QStringLiteral("Global"), &found);
            QVERIFY2(found, qPrintable(QStringLiteral("String.ImageFormat.") + code
                                       + QStringLiteral(" is missing from Global.strings")));
            QCOMPARE(GetDMGFormatName(code), text);
            names.insert(code);
        }
        QCOMPARE(names.size(), codes.size());
        // Codes that differ only in case have their own names.
        QVERIFY(GetDMGFormatName("UDRo") != GetDMGFormatName("UDRO"));
        QVERIFY(GetDMGFormatName("UDCo") != GetDMGFormatName("UDCO"));
        QVERIFY(GetDMGFormatName("SPARSEBUNDLE") != GetDMGFormatName("SPARSE"));

        bool found = false;
        // "String.ImageFormat.Unknow" is the key as it stands in Global.strings.
        const QString unknown = Bundle::main().localizedString(QStringLiteral("String.ImageFormat.Unknow"),
                                                               QStringLiteral("Global"), &found);
        QVERIFY(found);
        // Lower case, a trailing blank, a carriage return, an empty code, an unlisted code and a
        // longer one all get the unknown text. No trimming or case folding takes place.
        for (const char *code : {"udzo", "UDZO ", "UDZO\r", "", "ZZZZ", "SPARSEBUNDLES"})
            QCOMPARE(GetDMGFormatName(QString::fromLatin1(code)), unknown);
    }

    void commandOfNewImage()
    {
        // The new-image line: fragments, quoted names and paths, the level glued to its key.
        Command c;
        // clang-format off
        c.text(GetCmndStr(1))
            .text(GetCmndStr(14)).quoted(GetFilesystemCmd(3)).text(" ")
            .text(GetCmndStr(15)).quoted("Photos").text(" ")
            .text(GetCmndStr(16)).quoted("/Users/u/Photos").text(" ")
            .text(GetCmndStr(12)).bare(GetDMGFormatCmd(4)).text(" -o ").text(GetLayoutCmd(0))
            .quoted("/Users/u/Desktop/Photos.dmg").text(" ")
            .text(GetCmndStr(11)).bare("5").text(" ")
            .text(GetCmndStr(21)).secret(QStringLiteral("pa ss \"$x"))
            .text(GetCmndStr(17)).text(" -verbose");
        // clang-format on
        QCOMPARE(c.display(),
                 QStringLiteral(
                     "hdiutil create -fs \"Journaled HFS+\" -volname \"Photos\" -srcfolder \"/Users/u/Photos\" "
                     "-format UDZO -o \"/Users/u/Desktop/Photos.dmg\" -imagekey zlib-level=5 "
                     "-encryption AES-128 -stdinpass -puppetstrings -verbose"));
        // The first word is the program name, and arguments() leaves it out.
        QCOMPARE(c.words().first(), QStringLiteral("hdiutil"));
        // Quotes exist only in the display. The "-imagekey zlib-level=" fragment and bare "5" join
        // into one argument, "zlib-level=5", because no blank separates them.
        QCOMPARE(c.arguments(),
                 (QStringList{"create", "-fs", "Journaled HFS+", "-volname", "Photos", "-srcfolder", "/Users/u/Photos",
                              "-format", "UDZO", "-o", "/Users/u/Desktop/Photos.dmg", "-imagekey", "zlib-level=5",
                              "-encryption", "AES-128", "-stdinpass", "-puppetstrings", "-verbose"}));
        // The secret is kept as bytes for standard input and never appears in the display or the
        // argument list.
        QCOMPARE(c.stdinSecret(), QByteArray("pa ss \"$x"));
        QVERIFY(!c.display().contains(QLatin1String("pa ss")));
        // The program resolves through Shell::findTool, and the result must be executable.
        QCOMPARE(c.program(), Shell::findTool("hdiutil"));
        QVERIFY(QFileInfo(c.program()).isExecutable());
    }

    void commandJoiningRules_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QStringList>("expected");

        // Each piece: "t:" text, "q:" quoted value, "b:" bare value.
        // clang-format off
        QTest::newRow("segment by size") << QStringList{"t:hdiutil segment ", "t:-o ", "q:/o/B.dmg", "t: ",
                                                        "t:-segmentSize ", "b:650", "t:m ", "q:/o/B.old.dmg",
                                                        "t: ", "t:-puppetstrings", "t: -verbose"}
                                         << "hdiutil segment -o \"/o/B.dmg\" -segmentSize 650m \"/o/B.old.dmg\" "
                                            "-puppetstrings -verbose"
                                         << QStringList{"segment", "-o", "/o/B.dmg", "-segmentSize", "650m",
                                                        "/o/B.old.dmg", "-puppetstrings", "-verbose"};
        // Two blank text pieces leave a double blank in the display but add no empty argument.
        QTest::newRow("segment by count, two blanks") << QStringList{"t:hdiutil segment ", "t:-o ", "q:/o/B.dmg",
                                                                     "t: ", "t:-segmentCount ", "b:4", "t: ",
                                                                     "t: ", "q:/d/B.dmg", "t: ",
                                                                     "t:-puppetstrings", "t: -verbose"}
                                                      << "hdiutil segment -o \"/o/B.dmg\" -segmentCount 4  "
                                                         "\"/d/B.dmg\" -puppetstrings -verbose"
                                                      << QStringList{"segment", "-o", "/o/B.dmg", "-segmentCount",
                                                                     "4", "/d/B.dmg", "-puppetstrings", "-verbose"};
        // A bare value followed directly by a quoted one forms a single argument, "500/w/D.dmg":
        // the quotes do not split words.
        QTest::newRow("resize, unit without letter") << QStringList{"t:hdiutil resize -size ", "b:500", "q:/w/D.dmg"}
                                                     << "hdiutil resize -size 500\"/w/D.dmg\""
                                                     << QStringList{"resize", "-size", "500/w/D.dmg"};
        // An empty text piece ("t:") adds nothing to either the display or the arguments.
        QTest::newRow("hybrid without flags") << QStringList{"t:hdiutil makehybrid -o ", "q:/o/P.iso", "t: ",
                                                             "t:", "q:/s/P", "t: -verbose"}
                                              << "hdiutil makehybrid -o \"/o/P.iso\" \"/s/P\" -verbose"
                                              << QStringList{"makehybrid", "-o", "/o/P.iso", "/s/P", "-verbose"};
        QTest::newRow("empty quoted value is an argument") << QStringList{"t:hdiutil create -fs ", "q:", "t: -o"}
                                                           << "hdiutil create -fs \"\" -o"
                                                           << QStringList{"create", "-fs", "", "-o"};
        QTest::newRow("empty bare value is nothing") << QStringList{"t:hdiutil segment -segmentSize ", "b:", "t: x"}
                                                     << "hdiutil segment -segmentSize  x"
                                                     << QStringList{"segment", "-segmentSize", "x"};
        // The value's own quotes, $( ), backquotes, backslash and newline are not escaped in the
        // display, yet the arguments still hold the value whole.
        QTest::newRow("shell characters stay inside one argument")
            << QStringList{"t:hdiutil imageinfo ", "t:-format ", "q:/t/a \"b\" $(touch x) `id` \\ c\nd.dmg"}
            << "hdiutil imageinfo -format \"/t/a \"b\" $(touch x) `id` \\ c\nd.dmg\""
            << QStringList{"imageinfo", "-format", "/t/a \"b\" $(touch x) `id` \\ c\nd.dmg"};
        // A bare value with a blank shows as two words in the display but stays one argument, "1
        // 2".
        QTest::newRow("bare value with blanks") << QStringList{"t:hdiutil segment -segmentCount ", "b:1 2", "t: "}
                                                << "hdiutil segment -segmentCount 1 2 "
                                                << QStringList{"segment", "-segmentCount", "1 2"};
        QTest::newRow("empty line") << QStringList{"t:"} << "" << QStringList{};
        // clang-format on
    }

    void commandJoiningRules()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(QStringList, expected);

        Command c;
        // The two-character prefix selects the piece's kind, and mid(2) drops it. Any prefix other
        // than "t:" or "q:" is taken as bare.
        for (const QString &piece : arguments) {
            const QString v = piece.mid(2);
            if (piece.startsWith("t:"))
                c.text(v);
            else if (piece.startsWith("q:"))
                c.quoted(v);
            else
                c.bare(v);
        }
        QCOMPARE(c.display(), display);
        QCOMPARE(c.arguments(), expected);
        // isEmpty tracks whether the display is empty, as the "empty line" row shows.
        QCOMPARE(c.isEmpty(), display.isEmpty());
    }

    void commandRunsWithItsOwnSecret()
    {
        // A shell that ran an encrypted command must not hand the passphrase to the next one.
        Shell sh;
        // cat echoes standard input, so sh.result() shows what each command sent.
        Command first(QStringLiteral("cat"));
        first.secret(QByteArray("secret"));
        first.run(sh);
        QCOMPARE(sh.result(), QByteArray("secret"));
        Command second(QStringLiteral("cat"));
        // The second command sets no secret and must send nothing, so the shell does not keep the
        // first command's passphrase.
        second.run(sh);
        QCOMPARE(sh.result(), QByteArray());

        // Running a command with no program must leave a non-zero error code on the shell.
        Command empty;
        empty.run(sh);
        QVERIFY(sh.errorCode() != 0);
    }

private:
    // Kept alive from initTestCase until the test object is destroyed.
    std::unique_ptr<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestDMGModule)
#include "tst_dmgmodule.moc"
