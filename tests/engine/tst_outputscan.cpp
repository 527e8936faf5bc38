// The scans of the tool's output: progress, kept lines, the result scan, result texts,
// error entries, the checksum query's cells and a verify's verdict.

#include "Bundle.h"
#include "DMGModule.h"
#include "ImageSteps.h"
#include "JobResult.h"
#include "Localization.h"
#include "OutputScan.h"
#include "TestEnv.h"

#include <QtTest>

// Qt Test fixture: each pair of a _data slot and its test slot is one table-driven test, run once
// per row. Every test calls the scanners directly on text shaped as the tool's output, with "\r"
// as the line end.
class TestOutputScan : public QObject
{
    Q_OBJECT

    static QString text(const char *key, const char *table) { return GetStr(QLatin1String(key), QLatin1String(table)); }

private slots:
    // The environment is built once, before the first test, and m_env owns it until the fixture is
    // destroyed. That keeps it alive for every test, including the ones that look up localized
    // strings.
    void initTestCase() { m_env = std::make_unique<TestEnv>(); }

    // Each row gives a chunk, the number GetProgPos must return and the text it must leave in its
    // argument. Only a line that begins with "PERCENT:" counts, in upper case only, and the last
    // such line decides. A chunk with no such line gives 0 and an empty text.
    void progress_data()
    {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");

        // The two progress lines are split at "\r", and the second one gives 13 and "13%".
        QTest::newRow("last line wins") << "PERCENT:12.5\rPERCENT:13.0\r" << 13 << "13%";
        QTest::newRow("no fraction") << "PERCENT:42" << 42 << "42%";
        // Everything from the first '.' on is cut, so 42.99 reads as 42, not 43.
        QTest::newRow("fraction dropped, not rounded") << "PERCENT:42.99\r" << 42 << "42%";
        QTest::newRow("minus one") << "PERCENT:-1.000000\r" << -1 << "-1%";
        QTest::newRow("zero") << "PERCENT:0.000000\r" << 0 << "0%";
        // A bare prefix still counts as a progress line: the number reads 0, but the text becomes
        // "%" rather than empty.
        QTest::newRow("nothing after prefix") << "PERCENT:" << 0 << "%";
        QTest::newRow("no percent line") << "Preparing imaging engine...\rTotal written: 1 MB\r" << 0 << "";
        QTest::newRow("empty chunk") << "" << 0 << "";
        // The prefix must stand at the very start of a line, so a leading blank means no match.
        QTest::newRow("prefix after a blank") << " PERCENT:50\r" << 0 << "";
        // The first line only contains the prefix, so it is skipped, and the second line gives 7.
        QTest::newRow("prefix inside a line") << "noise PERCENT:50\rPERCENT:7\r" << 7 << "7%";
        QTest::newRow("later non-matching lines") << "PERCENT:30\rhdiutil: create: returning 0\r" << 30 << "30%";
        QTest::newRow("lower case prefix") << "percent:30\r" << 0 << "";
        // The text keeps "12abc" as written, while the number stops at the first non-digit and
        // reads 12.
        QTest::newRow("text kept as written") << "PERCENT:12abc.5" << 12 << "12abc%";
        // The value is clamped to the largest 32-bit int, 2147483647, but the text keeps all
        // eleven digits.
        QTest::newRow("beyond 32 bits") << "PERCENT:99999999999" << 2147483647 << "99999999999%";
    }

    // The QString and QByteArray overloads of GetProgPos must give the same number and the same
    // rewritten text for each row.
    void progress()
    {
        QFETCH(QString, chunk);
        QFETCH(int, percent);
        QFETCH(QString, text);

        // GetProgPos rewrites its argument in place, so it works on a copy, and the fetched chunk
        // stays intact for the byte run.
        QString s = chunk;
        QCOMPARE(DMGModule::GetProgPos(s), percent);
        QCOMPARE(s, text);

        // The same chunk as UTF-8 bytes. The result is decoded back so it can be compared with the
        // expected QString.
        QByteArray b = chunk.toUtf8();
        QCOMPARE(DMGModule::GetProgPos(b), percent);
        QCOMPARE(QString::fromUtf8(b), text);
    }

    void progressLineSplitAcrossReads()
    {
        // Each read is judged on its own: the first ends in "PERCENT:4", the second starts
        // with the rest of that line, which is no progress line.
        QString first = QStringLiteral("PERCENT:3.0\rPERCENT:4");
        // The second read starts with "5.000000", which is the tail of the cut line, so it matches
        // no prefix.
        QString second = QStringLiteral("5.000000\rMESSAGE:x\r");
        QCOMPARE(DMGModule::GetProgPos(first), 4);
        QCOMPARE(first, QStringLiteral("4%"));
        // A read with no progress line returns 0 and is emptied, even though it follows a read
        // that had one.
        QCOMPARE(DMGModule::GetProgPos(second), 0);
        QCOMPARE(second, QString());

        // Here the prefix itself is cut across the two reads. Neither read matches, so the update
        // to 80 is lost.
        QString a = QStringLiteral("step\rPERC");
        QString b = QStringLiteral("ENT:80.0\r");
        QCOMPARE(DMGModule::GetProgPos(a), 0);
        QCOMPARE(DMGModule::GetProgPos(b), 0);
    }

    // The make-hybrid verb's passes over an image, as the reads deliver its lines: the pass
    // its last such line names, at its last percentage; lines cut between reads count once
    // whole.
    void hybridReading_data()
    {
        // Each row feeds its reads in order to one HybridReadScan and gives the pass and
        // percentage it must report at the end.
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<int>("pass");
        QTest::addColumn<int>("percent");
        // The two step lines, each ended with "\r" as the reads deliver them. Prepending one to a
        // read sets the pass it names.
        const QByteArray checking = "Checking the records of image \"/Users/a/Fotos.dmg\"\r";
        const QByteArray reading = "Reading image \"/Users/a/Fotos.dmg\"\r";
        // clang-format off
        QTest::newRow("nothing said") << QByteArrayList{"Preparing\r"} << int(HybridReadScan::None) << -1;
        QTest::newRow("checking") << QByteArrayList{checking + "PERCENT:0.000000\rPERCENT:37.000000\r"}
            << int(HybridReadScan::Checking) << 37;
        // The scan keeps its state across reads: the reading line in the second read moves the
        // pass from Checking to Unpacking and starts over at 4.
        QTest::newRow("checked, then unpacking") << QByteArrayList{checking + "PERCENT:99.000000\r", reading + "PERCENT:4.000000\r"}
            << int(HybridReadScan::Unpacking) << 4;
        // Unlike GetProgPos, the scan joins a line cut between reads. The step line spans two
        // reads, and "PERCENT:1" plus "2.000000" reads as 12.
        QTest::newRow("the step's line cut") << QByteArrayList{"Checking the rec", "ords of image \"x\"\rPERCENT:1", "2.000000\r"}
            << int(HybridReadScan::Checking) << 12;
        // A percentage seen before any step line is reported as Unpacking.
        QTest::newRow("a percentage without a step") << QByteArrayList{"PERCENT:20.000000\r"} << int(HybridReadScan::Unpacking) << 20;
        // A percentage of -1 after the reading step ends the pass, so the scan is back to None and
        // -1.
        QTest::newRow("unpacked") << QByteArrayList{reading + "PERCENT:99.000000\rPERCENT:-1.000000\r"}
            << int(HybridReadScan::None) << -1;
        // The step words only count at the start of a line, so this line prefixed with "hdiutil: "
        // is not a step.
        QTest::newRow("a line not begun with the step") << QByteArrayList{"hdiutil: Checking the records of image \"x\"\r"}
            << int(HybridReadScan::None) << -1;
        // clang-format on
    }

    // One scan object takes all reads in order, and only its final pass and percentage are
    // checked.
    void hybridReading()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(int, pass);
        QFETCH(int, percent);
        HybridReadScan scan;
        for (const QByteArray &read : reads)
            scan.feed(read);
        QCOMPARE(int(scan.pass()), pass);
        QCOMPARE(scan.percent(), percent);
    }

    // SplitLines cuts a chunk at each "\r". AddhdiutilLog appends the pieces to the log, skipping
    // empty ones and ones that begin with "Total written:". The match is case-sensitive, so "total
    // written here" is kept.
    void keptLines()
    {
        QStringList log{QStringLiteral("earlier")};
        const QStringList lines = SplitLines(QStringLiteral(
            "PERCENT:10\r\rTotal written: 3.1 MB\rhdiutil: create: returning 0\rtotal written here\rcut"));
        // The six pieces are "PERCENT:10", "", "Total written: 3.1 MB", the returning line, "total
        // written here" and "cut".
        QCOMPARE(lines.size(), 6);
        AddhdiutilLog(lines, log);
        // The existing "earlier" line stays first, and the kept lines follow in the order they
        // came. Progress lines are kept too.
        QCOMPARE(log, (QStringList{QStringLiteral("earlier"), QStringLiteral("PERCENT:10"),
                                   QStringLiteral("hdiutil: create: returning 0"), QStringLiteral("total written here"),
                                   QStringLiteral("cut")}));

        // Appending an empty list leaves the five lines as they are.
        AddhdiutilLog({}, log);
        QCOMPARE(log.size(), 5);
        // A chunk that ends with a line end gives an empty last piece, which is not kept.
        QCOMPARE(SplitLines(QStringLiteral("a\rb\r")), (QStringList{"a", "b", ""}));
        // Of "a", "b" and "", only the two non-empty pieces are added, so the log grows from 5 to
        // 7.
        AddhdiutilLog(SplitLines(QStringLiteral("a\rb\r")), log);
        QCOMPARE(log.size(), 7);
    }

    // The jobs' result scan over their kept lines. The code and the message start as
    // -7 and "(before)": the scan writes them only on a match.
    void resultScan_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString before = QStringLiteral("(before)");
        // Detail codes: the last three characters, without blanks and the stripped letter.
        // clang-format off
        QTest::newRow("returned: the d is stripped") << "create" << QStringList{"create: image writer returned 5"} << 5 << before;
        // The last three characters of "1234" are "234", so the thousands digit is lost.
        QTest::newRow("1234 read as 234") << "create" << QStringList{"create: image writer returned 1234"} << 234 << before;
        // The last three characters are " -5". Dropping the blank leaves "-5", which keeps its
        // sign.
        QTest::newRow("negative") << "convert" << QStringList{"image writer returned -5"} << -5 << before;
        // The tail "abc" has no number and reads as 0, yet 0 is still written over -7.
        QTest::newRow("no number reads 0") << "create" << QStringList{"the writer returned abc"} << 0 << before;
        // For create, the marker ends in "returning", so the tail "g 7" loses its g and its blank.
        QTest::newRow("create strips g") << "create" << QStringList{"hdiutil: create: returning 7"} << 7 << before;
        // The convert marker ends in a colon, which is stripped from ": 9".
        QTest::newRow("convert strips :") << "convert" << QStringList{"hdiutil: convert: result: 9"} << 9 << before;
        // The segment marker ends in "error", so "r 2" gives 2.
        QTest::newRow("segment strips r") << "segment" << QStringList{"hdiutil: segment: finished with error 2"} << 2 << before;
        // The makehybrid marker "image writer failed:" ends in a colon, like convert's.
        QTest::newRow("makehybrid strips :") << "makehybrid" << QStringList{"hdiutil: makehybrid: image writer failed: 3"} << 3
                                             << before;
        // Each job matches only its own markers, so convert's line leaves the create job's code at
        // -7.
        QTest::newRow("another job's marker") << "create" << QStringList{"hdiutil: convert: result: 9"} << -7 << before;
        // Every matching line writes the code again, so the last one wins: 1 is replaced by 35.
        QTest::newRow("a later line overwrites") << "create"
                                                 << QStringList{"image writer returned 1", "hdiutil: create: returning 35"} << 35
                                                 << before;
        // Messages: a line that begins with a prefix, every occurrence of it removed.
        QTest::newRow("long prefix") << "create" << QStringList{"hdiutil: create failed - Resource busy"} << -7
                                     << "Resource busy";
        // The short prefix, without "hdiutil: ", also starts a message for segment.
        QTest::newRow("short prefix") << "segment" << QStringList{"segment failed - Device not configured"} << -7
                                      << "Device not configured";
        // Every copy of the prefix is removed, not just the first, which leaves "x".
        QTest::newRow("repeated prefix removed") << "convert"
                                                 << QStringList{"hdiutil: convert failed - hdiutil: convert failed - x"} << -7
                                                 << "x";
        // The prefix must begin the line, so the message stays "(before)".
        QTest::newRow("prefix inside a line") << "create" << QStringList{"note: hdiutil: create failed - x"} << -7 << before;
        // For makehybrid, only the prefix with "hdiutil: " counts.
        QTest::newRow("makehybrid has no short prefix") << "makehybrid" << QStringList{"makehybrid failed - x"} << -7 << before;
        // As with codes, every matching line writes the message again, and the last one wins.
        QTest::newRow("a later message overwrites") << "create"
                                                    << QStringList{"hdiutil: create failed - first", "create failed - second"}
                                                    << -7 << "second";
        // The code and the message come from different lines, and "Total: 3" matches neither.
        QTest::newRow("code and message") << "create"
                                          << QStringList{"hdiutil: create failed - No space left on device",
                                                         "hdiutil: create: returning 28", "Total: 3"}
                                          << 28 << "No space left on device";
        // clang-format on
    }

    // The job name picks its marker set, and any name other than the first three gets
    // makehybrid's. The scan writes through the two pointers only on a match.
    void resultScan()
    {
        QFETCH(QString, job);
        QFETCH(QStringList, lines);
        QFETCH(int, code);
        QFETCH(QString, message);
        const JobMarkers &markers = job == QLatin1String("create")    ? JobMarkers::create()
                                    : job == QLatin1String("convert") ? JobMarkers::convert()
                                    : job == QLatin1String("segment") ? JobMarkers::segment()
                                                                      : JobMarkers::makehybrid();
        // These start values are ones no match produces, so a row can tell an untouched field from
        // a written one.
        QString foundMessage = QStringLiteral("(before)");
        int foundCode = -7;
        scanResult(lines, markers, &foundMessage, &foundCode);
        QCOMPARE(foundCode, code);
        QCOMPARE(foundMessage, message);
    }

    // The verify verdict, for every name a file system allows. The output is given as the
    // shell runner delivers it (each "\n" and "\r\n" turned into "\r"); the tool writes
    // the path inside its verdict line: checksum of "PATH" is VALID.
    void verifyVerdict_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");   // of an Other verdict
        // The kinds are compared as ints, because the int column cannot hold the enum type.
        const int invalid = VerifyVerdict::Invalid, valid = VerifyVerdict::Valid;
        const int other = VerifyVerdict::Other, none = VerifyVerdict::None;
        // Builds the tool's output for one verdict: a progress line, then the verdict line with
        // the path shown in quotes, ended with "\r".
        auto line = [](const QByteArray &shown, const char *verdict) {
            return "PERCENT:100.000000\rhdiutil: verify: checksum of \"" + shown + "\" is " + verdict + '\r';
        };
        // clang-format off
        QTest::newRow("valid") << QByteArray("/x/D.dmg") << line("/x/D.dmg", "VALID") << valid << QString();
        QTest::newRow("invalid") << QByteArray("/x/D.dmg") << line("/x/D.dmg", "INVALID") << invalid << QString();
        // The folder name holds "VALID", but the verdict is read from the text after the path, so
        // the result is Invalid.
        QTest::newRow("invalid, folder VALID") << QByteArray("/x/VALID/D.dmg") << line("/x/VALID/D.dmg", "INVALID") << invalid
                                               << QString();
        // Quotes and "INVALID" inside the name do not end the path early.
        QTest::newRow("valid, name with quotes and INVALID")
            << QByteArray("/x/a\"INVALID\".dmg") << line("/x/a\"INVALID\".dmg", "VALID") << valid << QString();
        // Line breaks in the name.
        QTest::newRow("invalid, VALID + line feed + name")
            << QByteArray("/x/VALID\nDamaged.dmg") << line("/x/VALID\rDamaged.dmg", "INVALID") << invalid << QString();
        // The name holds "\n", while the output shows it as "\r". The path must still be matched
        // across that change, or the name's "INVALID" would decide.
        QTest::newRow("valid, INVALID + line feed + name")
            << QByteArray("/x/INVALID\nGood.dmg") << line("/x/INVALID\rGood.dmg", "VALID") << valid << QString();
        // A "\r" in the name reaches the output unchanged.
        QTest::newRow("invalid, carriage return in the name")
            << QByteArray("/x/VALID\rD.dmg") << line("/x/VALID\rD.dmg", "INVALID") << invalid << QString();
        // A "\r\n" in the name becomes a single "\r" in the output.
        QTest::newRow("invalid, CR LF in the name")
            << QByteArray("/x/VALID\r\nD.dmg") << line("/x/VALID\rD.dmg", "INVALID") << invalid << QString();
        // "\n\r" turns into two "\r", since the "\n" becomes "\r" and the "\r" stays.
        QTest::newRow("invalid, LF CR in the name")
            << QByteArray("/x/VALID\n\rD.dmg") << line("/x/VALID\r\rD.dmg", "INVALID") << invalid << QString();
        // Line breaks at both ends of the name must not cut the path off from its quotes.
        QTest::newRow("valid, line feeds at both ends of the name")
            << QByteArray("/x/\nD.dmg\n") << line("/x/\rD.dmg\r", "VALID") << valid << QString();
        QTest::newRow("invalid, folder VALID + line feed")
            << QByteArray("/x/VALID\n/D.dmg") << line("/x/VALID\r/D.dmg", "INVALID") << invalid << QString();
        // The name holds a complete valid verdict line of its own. Only the line that carries the
        // whole path decides, and it says INVALID.
        QTest::newRow("invalid, a whole valid verdict line in the name")
            << QByteArray("/x/a\nhdiutil: verify: checksum of \"b\" is VALID\n.dmg")
            << line("/x/a\rhdiutil: verify: checksum of \"b\" is VALID\r.dmg", "INVALID") << invalid << QString();
        // A message names the image whole.
        QTest::newRow("no checksum, line feed in the name")
            << QByteArray("/x/a\nb.dmg") << QByteArray("hdiutil: verify: \"/x/a\rb.dmg\" carries no checksum\r") << other
            << QStringLiteral("\"/x/a\nb.dmg\" carries no checksum");
        // The expected text is the message after the first "hdiutil: verify: ", so the marker
        // inside the name stays in the text.
        QTest::newRow("no checksum, marker in the name")
            << QByteArray("/x/hdiutil: verify: .dmg")
            << QByteArray("hdiutil: verify: \"/x/hdiutil: verify: .dmg\" carries no checksum\r") << other
            << QStringLiteral("\"/x/hdiutil: verify: .dmg\" carries no checksum");
        // A verdict line not yet ended is no line, whatever the name holds.
        QTest::newRow("after the last line end") << QByteArray("/x/a\nb.dmg")
                                                 << QByteArray("PERCENT:5\rhdiutil: verify: checksum of \"/x/a\rb.dmg\" is VALID")
                                                 << none << QString();
        // A failure line carries no verdict, even when the path contains "VALID".
        QTest::newRow("no verdict") << QByteArray("/x/VALID\nD.dmg")
                                    << QByteArray("hdiutil: verify failed - image not recognized\r") << none << QString();
        // clang-format on
    }

    // readVerifyVerdict takes the output as the runner delivers it, together with the path as the
    // file system holds it. The text is compared for every row and is empty unless the kind is
    // Other.
    void verifyVerdict()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, output);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const VerifyVerdict v = readVerifyVerdict(output, path);
        QCOMPARE(int(v.kind), kind);
        QCOMPARE(v.text, text);
    }

    // Code 25001 + i must give the text of keys[i] from the Global table. With 14 keys that covers
    // 25001 to 25014, so a key moved or dropped in GetErrorString fails here.
    void resultTexts()
    {
        // The text keys of the codes from 25001 on, in order.
        const QStringList keys{"String.FileNotFound",     "String.CantAcquireFilePath",  "String.UserCancelled",
                               "String.CantGenerateFile", "String.InternetEnabledError", "String.GzipCompError",
                               "String.Bzip2CompError",   "String.SegmentSizeError",     "String.SegmentNumError",
                               "String.ResizeError",      "String.EncryptionError",      "String.ISOEncryptionError",
                               "String.NoFormatError",    "String.NoPasswordError"};
        // Collecting the texts catches two codes that share one text, for example when several
        // codes fall through to the same entry.
        QSet<QString> seen;
        for (int i = 0; i < keys.size(); ++i) {
            bool found = false;
            // The found flag separates a missing key from a key whose text happens to match.
            const QString text = Bundle::main().localizedString(keys.at(i), QStringLiteral("Global"), &found);
            QVERIFY2(found, qPrintable(keys.at(i) + QStringLiteral(" is missing from Global.strings")));
            QVERIFY2(GetErrorString(25001 + i) == text,
                     qPrintable(QStringLiteral("%1 has not the text of %2: its key goes into keys of GetErrorString, "
                                               "and it becomes `last` there")
                                    .arg(25001 + i)
                                    .arg(keys.at(i))));
            seen.insert(text);
        }
        QCOMPARE(seen.size(), keys.size());
        // With 14 keys, this is 25015, the first code that must have no text.
        const int firstWithout = 25001 + int(keys.size());
        QVERIFY2(GetErrorString(firstWithout).isEmpty(),
                 qPrintable(QStringLiteral("%1 has a text: append its key to keys here").arg(firstWithout)));
        // Codes outside the table, on either side and including negatives, give an empty text.
        for (int code : {0, 1, 25000, 25999, -1000})
            QCOMPARE(GetErrorString(code), QString());
    }

    // For 1 and 25000, the entry is the detail code, two blanks and the message. For 25003 and
    // 25999, it is GetErrorString's text, which is empty for 25999, and the detail and message are
    // ignored.
    void errorEntries()
    {
        QCOMPARE(ErrorEntryText(1, 22, QStringLiteral("Invalid argument")), QStringLiteral("22  Invalid argument"));
        QCOMPARE(ErrorEntryText(1, 0, QString()), QStringLiteral("0  "));
        QCOMPARE(ErrorEntryText(25000, 5, QStringLiteral("x")), QStringLiteral("5  x"));
        QCOMPARE(ErrorEntryText(25003, 22, QStringLiteral("ignored")), GetErrorString(25003));
        QCOMPARE(ErrorEntryText(25999, 22, QStringLiteral("ignored")), QString());
    }

    void checksumCells_data()
    {
        // Each row gives the tool's output, the checksum cell and the result cell. A null result
        // means the cell is left unwritten.
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("checksum");
        QTest::addColumn<QString>("result");   // null: not written
        // clang-format off
        QTest::newRow("checksum line") << QByteArray("CRC32 $1A2B3C4D") << "1A2B3C4D" << QString();
        // Empty output puts "-" in both cells.
        QTest::newRow("empty") << QByteArray() << "-" << "-";
        // Without a checksum, the lines are joined with " / " into the result, and the checksum is
        // "-".
        QTest::newRow("two lines") << QByteArray("first line\rsecond line") << "-" << "first line / second line";
        // With nine characters after the '$', the line is not read as a checksum. The whole output
        // becomes the result instead.
        QTest::newRow("dollar too early") << QByteArray("CRC32 $1A2B3C4D5") << "-" << "CRC32 $1A2B3C4D5";
        // This short output with a '$' is taken whole as the checksum, '$' included.
        QTest::newRow("short with dollar") << QByteArray("$AB") << "$AB" << QString();
        // clang-format on
    }

    // Nullness is compared on its own, because QString's comparison treats null and empty as equal
    // and would not tell an unwritten cell from an empty one.
    void checksumCells()
    {
        QFETCH(QByteArray, out);
        QFETCH(QString, checksum);
        QFETCH(QString, result);
        const QPair<QString, QString> cells = checksumQueryCells(out);
        QCOMPARE(cells.first, checksum);
        QCOMPARE(cells.second.isNull(), result.isNull());
        QCOMPARE(cells.second, result);
    }

    // toolFailureMessage returns the text after "failed - " on the last failure line that begins
    // with "hdiutil: ", or an empty text when there is none.
    void failureMessage_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("message");
        QTest::newRow("query refused") << QByteArray("hdiutil: imageinfo failed - image not recognized\r")
                                       << "image not recognized";
        // Two failure lines are present, with "x" between them, and the later one gives "b".
        QTest::newRow("the last failure line")
            << QByteArray("hdiutil: verify failed - a\rx\rhdiutil: verify failed - b\r") << "b";
        // The split happens at the first "failed - ", so the same words inside the quoted name
        // stay in the message.
        QTest::newRow("a name holding the words")
            << QByteArray("hdiutil: imageinfo failed - \"/x/y failed - z\" is cut short\r")
            << "\"/x/y failed - z\" is cut short";
        // A failure line from another program, without "hdiutil: ", is ignored.
        QTest::newRow("another program's line") << QByteArray("genisoimage failed - no\r") << "";
        // A verdict line is not a failure line.
        QTest::newRow("a verdict") << QByteArray("hdiutil: verify: checksum of \"a.dmg\" is VALID\r") << "";
        QTest::newRow("nothing") << QByteArray() << "";
    }

    void failureMessage()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, message);
        QCOMPARE(toolFailureMessage(output), message);
    }

    // Each row gives imageinfo output and the piece count segmentCountOf must read from it. When
    // no Segments entry is read, the count is 1.
    void segmentCount_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<int>("count");
        // The property list's first lines, joined with "\r" as the runner delivers them. Every row
        // puts its dict entries between this head and the tail below.
        const QByteArray head(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
            "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r<plist version=\"1.0\">\r<dict>\r");
        const QByteArray tail("</dict>\r</plist>\r");
        QTest::newRow("three pieces") << head
                                             + "\t<key>Format</key>\r\t<string>UDZO</string>\r\t<key>Segments</key>\r"
                                               "\t<integer>3</integer>\r"
                                             + tail
                                      << 3;
        // The volume name's string holds a "Segments: 9" line and the escaped text of a Segments
        // key. Only the real key after it counts, which gives 1.
        QTest::newRow("a name that reads as the count")
            << head
                   + "\t<key>Volume Name</key>\r\t<string>Trip\rSegments: 9\r&lt;key&gt;Segments&lt;/key&gt;"
                     "&lt;integer&gt;9&lt;/integer&gt;</string>\r\t<key>Segments</key>\r\t<integer>1</integer>\r"
                   + tail
            << 1;
        // Without a Segments key, the count is 1.
        QTest::newRow("no count") << head + "\t<key>Format</key>\r\t<string>UDTO</string>\r" + tail << 1;
        // A progress line before the property list does not stop the count from being found.
        QTest::newRow("after the tool's other lines") << "PERCENT:-1.000000\r" + head
                                                             + "\t<key>Segments</key>\r"
                                                               "\t<integer>30</integer>\r"
                                                             + tail
                                                      << 30;
        // A failure message with no property list gives 1.
        QTest::newRow("a failure") << QByteArray("hdiutil: imageinfo failed - image not recognized\r") << 1;
    }

    // How many pieces an image is in, by its property list only: a volume name holding what
    // looks like the count is a name.
    void segmentCount()
    {
        QFETCH(QByteArray, info);
        QFETCH(int, count);
        QCOMPARE(segmentCountOf(info), count);
    }

    // Each row gives an exit status, the verify output and the text verifyResultText must return
    // for the image named "D.dmg".
    void verdictTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("verdict");
        // The localized valid and invalid texts, with their %0 replaced by the image name.
        const QString valid = text("String.ValidChecksum", "ChecksumInfoWindow")
                                  .replace(QStringLiteral("%0"), QStringLiteral("D.dmg"));
        const QString invalid = text("String.InvalidChecksum", "ChecksumInfoWindow")
                                    .replace(QStringLiteral("%0"), QStringLiteral("D.dmg"));
        // clang-format off
        QTest::newRow("valid") << 0 << QByteArray("PERCENT:100\rhdiutil: verify: checksum of \"D.dmg\" is VALID\r") << valid;
        // The status is 1, but the text still comes from the INVALID verdict, not from the status.
        QTest::newRow("invalid is not valid") << 1 << QByteArray("hdiutil: verify: checksum is INVALID\r") << invalid;
        // Of two verify lines, the first one decides, so the later INVALID is ignored.
        QTest::newRow("first verify line decides")
            << 0 << QByteArray("x\rhdiutil: verify: VALID\rhdiutil: verify: INVALID\r") << valid;
        // A verify message that is not a verdict is returned as it stands.
        QTest::newRow("message") << 0 << QByteArray("hdiutil: verify: \"/a/D.dmg\" carries no checksum\r")
                                 << "\"/a/D.dmg\" carries no checksum";
        // The path stands in the verdict line: only the text after it decides.
        QTest::newRow("valid, folder INVALID")
            << 0 << QByteArray("hdiutil: verify: checksum of \"/x/INVALID copies/D.dmg\" is VALID\r") << valid;
        // The folder's "VALID" stands before the verdict, so only the ending "INVALID" decides.
        QTest::newRow("invalid, folder VALID")
            << 1 << QByteArray("hdiutil: verify: checksum of \"/x/VALID/D.dmg\" is INVALID\r") << invalid;
        // The "INVALID" between the name's quotes does not count, because only the text after the
        // closing path decides.
        QTest::newRow("valid, name with quotes and INVALID")
            << 0 << QByteArray("hdiutil: verify: checksum of \"/x/a\"INVALID\".dmg\" is VALID\r") << valid;
        // Even with "VALID" in the folder, a no-checksum line gives its message.
        QTest::newRow("no checksum, folder VALID") << 0 << QByteArray("hdiutil: verify: \"/VALID/D.dmg\" carries no checksum\r")
                                                   << "\"/VALID/D.dmg\" carries no checksum";
        // With no verdict line, the text is the status number, here "1".
        QTest::newRow("no verdict") << 1 << QByteArray("hdiutil: verify failed - Input/output error\r") << "1";
        // A verdict not yet ended with "\r" is not read, so the status "0" is returned.
        QTest::newRow("verdict after the last line end") << 0 << QByteArray("PERCENT:5\rhdiutil: verify: VALID") << "0";
        // Status -9998 gives the cancelled text even though the output holds a valid verdict.
        QTest::newRow("cancelled") << -9998 << QByteArray("hdiutil: verify: VALID\r")
                                   << text("String.UserCancelled", "ChecksumInfoWindow");
        // Status -9999 gives the unknown-error text of the ChecksumInfoWindow table.
        QTest::newRow("failure") << -9999 << QByteArray() << text("String.UnknowError", "ChecksumInfoWindow");
        // clang-format on
    }

    void verdictTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, output);
        QFETCH(QString, verdict);
        QCOMPARE(ImageSteps::verifyResultText(status, output, QStringLiteral("D.dmg")), verdict);
    }

private:
    // This owns the environment built in initTestCase, so it lasts for the whole run.
    std::unique_ptr<TestEnv> m_env;
};

// Runs the tests with a core application only, so no window system is needed.
QTEST_GUILESS_MAIN(TestOutputScan)
#include "tst_outputscan.moc"
