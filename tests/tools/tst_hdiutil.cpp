// The stand-in disk-image tool, driven as the application drives it: through Shell,
// with argument lists, output lines ending in carriage returns.

#include "DMGModule.h"
#include "Differences.h"
#include "FileSizeLimit.h"
#include "IsoRows.h"
#include "IsoTrees.h"
#include "OwnEntries.h"
#include "Shell.h"
#include "Skips.h"
#include "StandInTool.h"
#include "StopWhileClearing.h"
#include "TestEnv.h"

#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QXmlStreamReader>
#include <QtEndian>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <numeric>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

struct ToolRun
{
    int status = 0;
    QString out;
    bool has(const QString &line) const { return out.split('\r').contains(line); }
    // The output for a failure's message, the tool's own lines ("hdiutil: ...") first: a
    // writer's chatter before them would fill the message and hide the reason.
    QString said() const
    {
        const QStringList lines = out.split('\r', Qt::SkipEmptyParts);
        const QStringList own = lines.filter(QRegularExpression("^hdiutil:"));
        return (own.isEmpty() ? QString() : own.join('\n') + '\n')
               + QStringLiteral("-- the whole output (%1 lines):\n").arg(lines.size()) + lines.join('\n');
    }
};

ToolRun tool(const QStringList &args, const QByteArray &secret = QByteArray())
{
    Shell sh;
    sh.setSecret(secret);
    sh.execute(StandInTool::path(), args);
    return {sh.errorCode(), QString::fromUtf8(sh.result())};
}

// A run's exit status; where it is another, the failure gives the tool's own words.
#define COMPARE_STATUS(run, expected)                                                                                  \
    do {                                                                                                               \
        const ToolRun compared_ = (run);                                                                               \
        QVERIFY2(compared_.status == (expected), qPrintable(QStringLiteral("status %1, not %2; the tool said:\n%3")    \
                                                                .arg(compared_.status)                                 \
                                                                .arg(expected)                                         \
                                                                .arg(compared_.said())));                              \
    } while (false)

qint64 sizeOf(const QString &path) { return QFileInfo(path).size(); }

// `text` as a Python string literal.
QString pyString(const QString &text) { return "'" + QString(text).replace("\\", "\\\\").replace("'", "\\'") + "'"; }

// A mode as `ls -l` shows it: "drwxrwsr-x", "-rwsr-xr-x", "drwxrwxrwt".
QString modeText(mode_t mode)
{
    QString text = S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
    for (int i = 0; i < 9; ++i)
        text += (mode & (0400 >> i)) ? "rwxrwxrwx"[i] : '-';
    const std::pair<mode_t, int> special[] = {{S_ISUID, 3}, {S_ISGID, 6}, {S_ISVTX, 9}};
    for (const auto &[bit, at] : special) {
        if (mode & bit)
            text[at] = text[at] == '-' ? (at == 9 ? 'T' : 'S') : (at == 9 ? 't' : 's');
    }
    return text;
}

// What an ISO row makes (tests/common/IsoRows.h).
using RowTrees = IsoRow;

// Two names alike in their first 103 characters (Joliet's length here).
const QString kAlike = QString("Sommerfest 2019 ").repeated(7) + "Teil %1.jpg";

// A download's title of 128 UTF-16 units, one of them beyond Latin-1 (the dash).
const QString kWideName = QStringLiteral("Rechnung 2024 – Stadtwerke München, Abschlag Januar bis Dezember, "
                                         "Kundennummer 4711-0815, Vertragskonto 12345678, Zähler 987.pdf");

// The trees by their letters in the tables here, each read by its own reader.
const QList<std::pair<char, IsoTrees::Tree>> kReaders = {{'R', IsoTrees::RockRidge},
                                                         {'J', IsoTrees::Joliet},
                                                         {'U', IsoTrees::Udf},
                                                         {'P', IsoTrees::HfsPlus},
                                                         {'H', IsoTrees::Hfs}};

// Calls `add` with the name, flags and traits of every ISO row of DMGModule, so a new row
// takes part in every table built here; one missing in kIsoRows fails the data function.
void forEachIsoRow(const std::function<void(const QString &, const QStringList &, const RowTrees &)> &add)
{
    for (int row = 0; row < DMGModule::kFormatRowCount; ++row) {
        if (!DMGModule::IsISORow(row))
            continue;
        // The flags the application sends; everyIsoRowIsInTheTable holds the table's to them.
        const QString flags = DMGModule::GetHybridFormatCmd(row).trimmed();
        const RowTrees *traits = isoRow(row);
        QVERIFY2(traits,
                 qPrintable(QStringLiteral("ISO row %1 has no line in kIsoRows (tests/common/IsoRows.h)").arg(row)));
        add(QStringLiteral("%1 %2").arg(row).arg(QLatin1String(traits->name)),
            flags.isEmpty() ? QStringList() : flags.split(' '), *traits);
    }
}

// True when the file system of `path` (an open, empty file) keeps a hole as a hole: a file
// grown to 64 MiB without writing takes next to no disk.
bool keepsHoles(const QString &path)
{
    QFile probe(path);
    struct stat st
    {
    };
    const bool kept = probe.resize(qint64(64) << 20) && ::stat(QFile::encodeName(path).constData(), &st) == 0
                      && qint64(st.st_blocks) * 512 < (qint64(1) << 20);
    probe.resize(0);
    return kept;
}

// Runs a program of the system (one that makes a file system, say); true when it ends with 0.
bool runs(const QString &program, const QStringList &args)
{
    int status = -1;
    const QByteArray out = IsoTrees::output(program, args, &status);
    if (status != 0)
        qWarning("%s: %s", qPrintable(program), out.constData());
    return status == 0;
}

// A file of `size` zero bytes holding `parts` at their offsets: a disk's first structures,
// laid out by hand.
bool writeLaidOut(const QString &path, qint64 size, const QList<QPair<qint64, QByteArray>> &parts)
{
    QByteArray bytes(size, '\0');
    for (const auto &[at, part] : parts)
        bytes.replace(at, part.size(), part);
    return TestEnv::writeFile(path, bytes);
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// A partition table entry: status, type, first sector, sector count (no CHS fields).
QByteArray mbrEntry(quint8 status, quint8 type, quint32 start, quint32 count)
{
    QByteArray e(16, '\0');
    e[0] = char(status);
    e[4] = char(type);
    e.replace(8, 4, le32(start));
    e.replace(12, 4, le32(count));
    return e;
}

// Writes `bytes` over the file at `at`.
bool patch(const QString &path, qint64 at, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(bytes) == bytes.size();
}

// Overwrites the checksum an image of ours records with another: its data, sound as it is
// (zlib and bzip2 find nothing wrong), no longer matches it.
bool overwriteChecksum(const QString &image)
{
    QFile f(image);
    QByteArray recorded;
    if (!f.open(QIODevice::ReadWrite) || !f.seek(28) || (recorded = f.read(4)).size() != 4 || !f.seek(28))
        return false;
    return f.write(le32(~qFromLittleEndian<quint32>(recorded.constData()))) == 4;
}

// A 48 MiB disk as sgdisk partitions one: a FAT32 partition, then an ext4 one holding `files`.
bool makeGptDisk(const QString &path, const QString &files)
{
    return TestEnv::writeFile(path, {}) && QFile::resize(path, 48 << 20)
           && runs("sgdisk", {"-n", "1:2048:+40M", "-t", "1:0700", "-n", "2:0:0", "-t", "2:8300", path})
           && runs("mkfs.fat", {"-F", "32", "-s", "1", "-n", "FOTOS", "--offset", "2048", path, "40960"})
           && runs("mkfs.ext4", {"-q", "-F", "-L", "projekte", "-d", files, "-E",
                                 "offset=" + QString::number(83968 * 512), path, "6M"});
}

// A 4 MiB disk of 4096-byte sectors, as a drive of such sectors holds a GPT: the protective
// MBR, the header in sector 1, its table from sector 2, one partition of sectors 256 to 1000,
// and the backup table and header in the last sectors; each header with its CRC32s.
bool makeGpt4kDisk(const QString &path)
{
    auto le64 = [](quint64 v) { return le32(quint32(v)) + le32(quint32(v >> 32)); };
    auto crc = [](const QByteArray &b) {
        return le32(quint32(crc32(0, reinterpret_cast<const Bytef *>(b.data()), uInt(b.size()))));
    };
    const QByteArray basicData = QByteArray::fromHex("a2a0d0ebe5b9334487c068b6b72699c7");
    QByteArray table = basicData + QByteArray(16, '\x42') + le64(256) + le64(1000) + QByteArray(56, '\0');
    table += QByteArray(127 * 128, '\0');
    auto header = [&](quint64 self, quint64 other, quint64 tableAt) {
        QByteArray h = QByteArray("EFI PART\0\0\1\0", 12) + le32(92) + le32(0) + le32(0) + le64(self) + le64(other)
                       + le64(6) + le64(1018) + QByteArray(16, '\x5a') + le64(tableAt) + le32(128) + le32(128)
                       + crc(table);
        h.replace(16, 4, crc(h));
        return h;
    };
    return writeLaidOut(path, 4 << 20,
                        {{446, mbrEntry(0, 0xee, 1, 1023)},
                         {510, QByteArray("\x55\xAA", 2)},
                         {4096, header(1, 1023, 2)},
                         {8192, table},
                         {qint64(1019) * 4096, table},
                         {qint64(1023) * 4096, header(1023, 1, 1019)}});
}

// Bytes that look like nothing in particular.
QByteArray noise(qsizetype n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = char(seed >> 16);
    }
    return b;
}

// A phone's camera roll copied flat: `count` photos of a few hundred bytes named by date
// and time, `PXL_20240601_000000000.jpg` on, 2,000 a day.
bool writeCameraRoll(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(folder
                                                  + QString("/PXL_202406%1_%2.jpg")
                                                        .arg(1 + i / 2000, 2, 10, QChar('0'))
                                                        .arg(i % 2000 * 43, 9, 10, QChar('0')));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const int size = 4 + i % 3 * 100;
        if (fd < 0 || ::write(fd, QByteArray(size, '\xd8').constData(), size) != size || ::close(fd) != 0)
            return false;
    }
    return true;
}

// `count` saved articles named by number and title, `shortest` to `longest` bytes each: names
// too long for their ISO 9660 directory records, whose continuation areas xorriso miscounts
// in a folder of many of them.
bool writeSavedArticles(const QString &folder, int count, int shortest, int longest)
{
    const QString title = "the words of a saved article about the harbour towns of the northern coast and the "
                          "people who kept their lighthouses burning through the long winter nights of the old "
                          "days, as told by their grandchildren";
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const int bytes = shortest + (i * 37) % (longest - shortest + 1);
        const QString name = (QString("%1 ").arg(i, 5, 10, QChar('0')) + title).left(bytes - 5) + ".html";
        if (!TestEnv::writeFile(folder + "/" + name, "<html>" + QByteArray(100 + i % 3000, 'a') + "</html>"))
            return false;
    }
    return true;
}

}   // namespace

class TestHdiutil : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        StandInTool::setScenario({});
        StandInTool::logTo({});
        QVERIFY2(StandInTool::path().startsWith('/'), "the stand-in tool is not on PATH");
        m_src = m_env->makeDir("Photos");
        QDir().mkpath(m_src + "/Trip/Day 1");
        QVERIFY(TestEnv::writeFile(m_src + "/readme.txt", QByteArray("hello\n").repeated(20000)));
        QVERIFY(TestEnv::writeFile(m_src + "/Trip/Day 1/photo.raw", QByteArray(200000, 'x')));
        QByteArray noise;
        for (int i = 0; i < 50000; ++i)
            noise += char((i * 7919 + i / 13) & 0xff);
        QVERIFY(TestEnv::writeFile(m_src + "/Trip/noise.bin", noise));
        // An ISO image made by another program, its volume named otherwise than its file.
        m_iso = m_env->makeDir("others") + "/Sommer.iso";
        QVERIFY(runs("genisoimage", {"-quiet", "-R", "-J", "-V", "Fotos Sommer 2008", "-o", m_iso, m_src}));
    }

    void init()
    {
        SKIP_WHEN_OWN_ENTRY();
        m_out = m_env->makeDir(QStringLiteral("out-%1").arg(++m_count));
    }

    void createEveryFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("reported");
        for (auto [f, s, r] : {std::tuple{"UDRW", ".dmg", "UDRW"},
                               {"UDRO", ".dmg", "UDRO"},
                               {"UDCO", ".dmg", "UDCO"},
                               {"UDZO", ".dmg", "UDZO"},
                               {"UDBZ", ".dmg", "UDBZ"},
                               {"UDTO", ".cdr", "UDTO"},
                               {"SPARSE", ".sparseimage", "UDSP"},
                               {"UDSB", ".sparsebundle", "UDSB"},
                               {"UDRo", ".dmg", "UDRo"},
                               {"UDCo", ".dmg", "UDCo"},
                               {"IPOD", ".dmg", "IPOD"}})
            QTest::newRow(f) << QString(f) << QString(s) << QString(r);
    }

    void createEveryFormat()
    {
        QFETCH(QString, format);
        QFETCH(QString, suffix);
        QFETCH(QString, reported);
        const QString image = m_out + "/Photos" + suffix;
        const ToolRun r = tool({"create", "-fs", "Journaled HFS+", "-volname", "Photos", "-srcfolder", m_src, "-format",
                                format, "-o", image, "-puppetstrings", "-verbose"});
        COMPARE_STATUS(r, 0);
        QVERIFY(r.has("PERCENT:-1.000000"));
        QVERIFY(r.has("PERCENT:100.000000"));
        QVERIFY(r.has("create: image writer returned 0"));
        QVERIFY(r.has("hdiutil: create: returning 0"));
        QVERIFY(r.out.contains(QLatin1String("\rTotal written")));
        QVERIFY(QFileInfo::exists(image));

        const ToolRun f = tool({"imageinfo", "-format", image});
        COMPARE_STATUS(f, 0);
        QCOMPARE(f.out, reported + "\r");
        const ToolRun c = tool({"imageinfo", "-checksum", image});
        const ToolRun v = tool({"verify", image, "-puppetstrings"});
        if (format == "UDTO") {
            // A master is the disk data alone, so it carries no checksum.
            QVERIFY(!c.out.contains('$'));
            return;
        }
        QVERIFY2(QRegularExpression("^CRC32 \\$[0-9A-F]{8}\r$").match(c.out).hasMatch(), qPrintable(c.said()));
        COMPARE_STATUS(v, 0);
        QVERIFY(v.has(QStringLiteral("hdiutil: verify: checksum of \"%1\" is VALID").arg(image)));
    }

    void compressionShrinksData()
    {
        auto make = [&](const QString &format, const QString &extra = QString()) {
            const QString image = m_out + "/" + format + extra + ".dmg";
            QStringList args{"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", format, "-o", image};
            if (!extra.isEmpty())
                args << "-imagekey" << extra;
            const ToolRun r = tool(args);
            return r.status == 0 ? sizeOf(image) : -1;
        };
        const qint64 plain = make("UDRO");
        QVERIFY(plain > 370000);
        QVERIFY(make("UDZO") < plain / 2);
        QVERIFY(make("UDBZ") < plain / 2);
        QVERIFY(make("UDZO", "zlib-level=9") <= make("UDZO", "zlib-level=1"));
        QVERIFY(make("UDRW") > plain);   // a writable image has room beyond its data
        COMPARE_STATUS(tool({"create", "-srcfolder", m_src, "-fs", "HFS+", "-format", "UDZO", "-o", m_out + "/x.dmg",
                             "-imagekey", "zlib-level=12"}),
                       1);
    }

    void convertKeepsContents()
    {
        // Folder -> UDZO -> UDBZ -> sparse bundle -> UDTO -> ISO: the files survive every step.
        QString previous = m_out + "/a.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", previous}), 0);
        const QStringList chain = {"UDBZ", "UDSB", "UDTO"};
        for (const QString &format : chain) {
            const QString next = m_out + "/" + format + (format == "UDSB" ? ".sparsebundle" : ".img");
            const ToolRun r = tool({"convert", previous, "-format", format, "-o", next, "-puppetstrings", "-verbose"});
            COMPARE_STATUS(r, 0);
            QVERIFY(r.has("hdiutil: convert: result: 0"));
            QVERIFY(r.out.contains("PERCENT:100"));
            previous = next;
        }
        // A sparse bundle is a folder, but an ISO of it holds its file system, not its bands.
        const QString bundleIso = m_out + "/bundle.iso";
        COMPARE_STATUS(tool({"makehybrid", "-o", bundleIso, "-iso", "-joliet", m_out + "/UDSB.sparsebundle"}), 0);
        QCOMPARE(IsoTrees::names(bundleIso, IsoTrees::RockRidge),
                 (QStringList{"/Trip", "/Trip/Day 1", "/Trip/Day 1/photo.raw", "/Trip/noise.bin", "/readme.txt"}));
        QVERIFY(IsoTrees::output("isoinfo", {"-d", "-i", bundleIso}).contains("Volume id: Photos"));
        const QString iso = m_out + "/final.iso";
        const ToolRun h = tool({"makehybrid", "-o", iso, "-iso", "-joliet", previous, "-verbose"});
        COMPARE_STATUS(h, 0);
        const QByteArray listing = IsoTrees::output("isoinfo", {"-R", "-f", "-i", iso});
        QVERIFY2(listing.contains("/Trip/Day 1/photo.raw"), listing.constData());
        QVERIFY(listing.contains("/readme.txt"));
        const QByteArray info = IsoTrees::output("isoinfo", {"-d", "-i", iso});
        QVERIFY(info.contains("Volume id: Photos"));
    }

    void encryptionTakesThePassphraseFromStdin()
    {
        const QString log = m_out + "/args.log";
        StandInTool::logTo(log);
        const QByteArray pass = "s3cr\"et $(x) pass";
        const QString image = m_out + "/enc.dmg";
        ToolRun r = tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", image, "-encryption",
                          "AES-256", "-stdinpass", "-verbose"},
                         pass);
        COMPARE_STATUS(r, 0);
        QVERIFY(tool({"imageinfo", image}).has("Encrypted: true"));
        QVERIFY(tool({"imageinfo", "-plist", image}).out.contains("<key>Encrypted</key>\r\t<true/>"));

        // Without a passphrase, or with the wrong one, nothing is made.
        r = tool(
            {"convert", image, "-format", "UDRO", "-o", m_out + "/b.dmg", "-encryption", "-stdinpass", "-verbose"});
        COMPARE_STATUS(r, 1);
        QVERIFY(r.has("hdiutil: convert failed - no passphrase was given (use -stdinpass)"));
        {
            StandInTool::Scenario s("expectpass:right");
            r = tool({"segment", "-o", m_out + "/s.dmg", "-segmentCount", "2", "-encryption", "-stdinpass", image},
                     "wrong");
            COMPARE_STATUS(r, 1);
            QVERIFY(r.has("hdiutil: segment failed - Authentication error"));
            r = tool({"segment", "-o", m_out + "/s.dmg", "-segmentCount", "2", "-encryption", "-stdinpass", image},
                     "right");
            COMPARE_STATUS(r, 0);
        }
        QVERIFY(!QFileInfo::exists(m_out + "/b.dmg"));
        StandInTool::logTo({});
        // The passphrase appears neither in the log nor in any output.
        const QByteArray logged = TestEnv::readFile(log);
        QVERIFY(logged.count('\n') >= 4);
        QVERIFY(!logged.contains("s3cr") && !logged.contains("right") && !logged.contains("wrong"));
        QVERIFY(!r.out.contains("right"));
        // A passphrase on the command line is refused and never logged.
        StandInTool::logTo(log);
        r = tool({"convert", image, "-format", "UDRO", "-o", m_out + "/c.dmg", "-passphrase", "topsecret"});
        StandInTool::logTo({});
        COMPARE_STATUS(r, 1);
        QVERIFY(!TestEnv::readFile(log).contains("topsecret"));
        QVERIFY(!r.out.contains("topsecret"));
    }

    void existingOutputIsLeftAlone_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::newRow("create") << "create";
        QTest::newRow("convert") << "convert";
        QTest::newRow("segment") << "segment";
        QTest::newRow("makehybrid") << "makehybrid";
        QTest::newRow("sparse bundle folder") << "bundle";
    }

    void existingOutputIsLeftAlone()
    {
        QFETCH(QString, verb);
        const QString image = m_out + "/src.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", image}), 0);
        const QString taken = m_out + (verb == "bundle" ? "/taken.sparsebundle" : "/taken.dmg");
        if (verb == "bundle")
            QVERIFY(QDir().mkpath(taken));
        else
            QVERIFY(TestEnv::writeFile(taken, "precious"));
        QStringList args;
        if (verb == "create" || verb == "bundle")
            args = {"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", verb == "bundle" ? "UDSB" : "UDZO",
                    "-o",     taken};
        else if (verb == "convert")
            args = {"convert", image, "-format", "UDRO", "-o", taken};
        else if (verb == "segment")
            args = {"segment", "-o", taken, "-segmentCount", "2", image};
        else
            args = {"makehybrid", "-o", taken, "-iso", m_src};
        const ToolRun r = tool(args << "-puppetstrings"
                                    << "-verbose");
        COMPARE_STATUS(r, 1);
        QVERIFY2(r.has(QStringLiteral("hdiutil: %1 failed - File exists").arg(args.first())), qPrintable(r.said()));
        QVERIFY(r.out.contains(QRegularExpression(" 17\r")));
        if (verb == "bundle")
            QVERIFY(QDir(taken).isEmpty());
        else
            QCOMPARE(TestEnv::readFile(taken), QByteArray("precious"));
        QVERIFY(!QFileInfo::exists(m_out + "/taken.002.dmgpart"));
    }

    void failuresGiveLinesAndStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("codeLine");

        // clang-format off
        QTest::newRow("missing folder") << QStringList{"create", "-fs", "HFS+", "-srcfolder", "/no/such/folder",
                                                       "-format", "UDZO", "-o", "OUT/x.dmg", "-verbose"}
                                        << "hdiutil: create failed - No such file or directory"
                                        << "hdiutil: create: returning 2";
        QTest::newRow("missing image") << QStringList{"convert", "/no/such.dmg", "-format", "UDZO", "-o",
                                                      "OUT/x.dmg", "-verbose"}
                                       << "hdiutil: convert failed - No such file or directory"
                                       << "hdiutil: convert: result: 2";
        QTest::newRow("unknown format") << QStringList{"convert", "SRC", "-format", "XYZW", "-o", "OUT/x.dmg"}
                                        << "hdiutil: convert failed - unknown image format \"XYZW\"" << "";
        QTest::newRow("unknown file system") << QStringList{"create", "-fs", "", "-srcfolder", "FOLDER", "-format",
                                                            "UDZO", "-o", "OUT/x.dmg"}
                                             << "hdiutil: create failed - unknown file system \"\"" << "";
        QTest::newRow("unknown option") << QStringList{"convert", "SRC", "-format", "UDZO", "-bogus", "-o",
                                                       "OUT/x.dmg"}
                                        << "hdiutil: convert failed - unknown option -bogus" << "";
        QTest::newRow("unknown verb") << QStringList{"compress", "SRC"} << "hdiutil: unknown verb \"compress\"" << "";
        QTest::newRow("segment size zero") << QStringList{"segment", "-o", "OUT/s.dmg", "-segmentSize", "0m", "SRC",
                                                          "-verbose"}
                                           << "hdiutil: segment failed - invalid segment size \"0m\""
                                           << "hdiutil: segment: finished with error 22";
        QTest::newRow("segment count zero") << QStringList{"segment", "-o", "OUT/s.dmg", "-segmentCount", "0", "SRC"}
                                            << "hdiutil: segment failed - invalid segment count \"0\"" << "";
        QTest::newRow("resize of a compressed image") << QStringList{"resize", "-size", "10m", "SRC"}
                                                      << "hdiutil: resize failed - an image of format UDZO cannot "
                                                         "be resized" << "";
        QTest::newRow("size glued to the path") << QStringList{"resize", "-size", "500SRC"}
                                                << "hdiutil: resize failed - invalid size \"500SRC\"" << "";
        QTest::newRow("hybrid of a foreign file") << QStringList{"makehybrid", "-o", "OUT/x.iso", "-iso", "JUNK",
                                                                 "-verbose"}
                                                  << "hdiutil: makehybrid failed - image not recognized"
                                                  << "hdiutil: makehybrid: image writer failed: 22";
        QTest::newRow("hybrid of an ISO") << QStringList{"makehybrid", "-o", "OUT/x.iso", "-iso", "OTHERISO",
                                                         "-verbose"}
                                          << "hdiutil: makehybrid failed - only images this tool made from a folder "
                                             "can be read for an ISO image; \"OTHERISO\" is an ISO 9660 image"
                                          << "hdiutil: makehybrid: image writer failed: 22";
        QTest::newRow("segment of an ISO") << QStringList{"segment", "-o", "OUT/s.dmg", "-segmentCount", "2",
                                                          "OTHERISO", "-verbose"}
                                           << "hdiutil: segment failed - only this tool's own images can be "
                                              "segmented, not its DVD/CD masters or sparse bundles; \"OTHERISO\" "
                                              "is an ISO 9660 image"
                                           << "hdiutil: segment: finished with error 22";
        QTest::newRow("segment of a master") << QStringList{"segment", "-o", "OUT/s.dmg", "-segmentCount", "2",
                                                            "MASTER"}
                                             << "hdiutil: segment failed - only this tool's own images can be "
                                                "segmented, not its DVD/CD masters or sparse bundles; \"MASTER\" "
                                                "is a DVD/CD master (UDTO)"
                                             << "";
        // clang-format on
    }

    void failuresGiveLinesAndStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        QFETCH(QString, codeLine);
        const QString image = m_out + "/src.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", image}), 0);
        QVERIFY(TestEnv::writeFile(m_out + "/junk.bin", "not an image"));
        const QString master = m_out + "/master.cdr";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDTO", "-o", master}), 0);
        for (QString &a : args) {
            a.replace("OUT", m_out);
            a.replace("SRC", image);
            a.replace("FOLDER", m_src);
            a.replace("JUNK", m_out + "/junk.bin");
            a.replace("OTHERISO", m_iso);
            a.replace("MASTER", master);
        }
        line.replace("SRC", image);
        line.replace("OTHERISO", m_iso);
        line.replace("MASTER", master);
        const ToolRun r = tool(args);
        QVERIFY(r.status != 0);
        QVERIFY2(r.has(line), qPrintable(r.said()));
        if (!codeLine.isEmpty())
            QVERIFY2(r.has(codeLine), qPrintable(r.said()));
        QVERIFY(!QFileInfo::exists(m_out + "/x.dmg") && !QFileInfo::exists(m_out + "/x.iso"));
        QVERIFY(!QFileInfo::exists(m_out + "/s.dmg"));
    }

    // Images made by other programs are taken as raw images, each with the volume name it
    // records (the file's name where it records none we read).
    // Reads that a signal interrupts, or that come back short (a network or FUSE file
    // system), are taken up again until the file ends: a file made elsewhere, a DVD/CD master
    // of a folder, and an ISO image read back as it is made, read as they do without.
    void interruptedReadsReadOn()
    {
        const QString master = m_out + "/Fotos.cdr";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDTO", "-o", master}), 0);
        const QString disk = m_out + "/SSD.img";
        QVERIFY(makeGpt4kDisk(disk));
        auto interrupted = [](const QStringList &args) {
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            const QString preload = e.value("LD_PRELOAD"), asan = e.value("ASAN_OPTIONS");
            e.insert("LD_PRELOAD", QUILLOW_INTERRUPTED_READS_LIBRARY + (preload.isEmpty() ? QString() : " " + preload));
            // An AddressSanitizer runtime lets the preloaded library come before it.
            e.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "verify_asan_link_order=0");
            QProcess p;
            p.setProcessEnvironment(e);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(StandInTool::path(), args);
            const bool ended = p.waitForFinished(120000);
            return ToolRun{ended ? p.exitCode() : -1, QString::fromUtf8(p.readAll()).replace('\n', '\r')};
        };
        for (const QString &image : {m_iso, master, disk}) {
            const ToolRun plain = tool({"imageinfo", image});
            COMPARE_STATUS(plain, 0);
            const ToolRun r = interrupted({"imageinfo", image});
            QVERIFY2(r.status == 0 && r.out == plain.out,
                     qPrintable(image + ":\n" + r.out + "\nread without interruptions:\n" + plain.out));
        }
        const QString iso = m_out + "/Fotos.iso";
        const ToolRun made = interrupted({"makehybrid", "-o", iso, "-iso", "-joliet", "-udf", m_src});
        QVERIFY2(made.status == 0 && made.has("created: " + iso), qPrintable(made.said()));
    }

    void foreignImagesAreTaken_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QString>("fileSystem");   // "" for none shown
        QTest::addColumn<QString>("what");         // as a failure names it
        const QString iso = "an ISO 9660 image";
        // clang-format off
        QTest::newRow("genisoimage ISO") << "genisoimage" << "Sommer.iso" << "Fotos Sommer 2008" << "ISO 9660" << iso;
        QTest::newRow("ISO padded past its volume") << "genisoimage-padded" << "Sommer.iso" << "Fotos Sommer 2008"
                                                    << "ISO 9660" << iso;
        QTest::newRow("ISO, Joliet name beside a capital one") << "genisoimage-joliet" << "Reise.iso"
                                                               << "Reise nach Köln" << "ISO 9660" << iso;
        QTest::newRow("xorriso ISO") << "xorriso" << "Reise.iso" << "Reise nach Köln" << "ISO 9660" << iso;
        QTest::newRow("xorriso ISO, MBR partition table") << "xorriso-mbr" << "Hybrid.iso" << "BOOTSTICK" << "ISO 9660"
                                                          << iso;
        QTest::newRow("xorriso ISO, GPT") << "xorriso-gpt" << "Efi.iso" << "EFIDISK" << "ISO 9660" << iso;
        QTest::newRow("xorriso ISO, EFI partition in its MBR") << "xorriso-mbr-efi" << "Installer.iso" << "INSTALLER"
                                                               << "ISO 9660" << iso;
        QTest::newRow("xorriso ISO and HFS+, Apple partition map") << "xorriso-hfsplus" << "Mac.iso" << "MACDISK"
                                                                   << "ISO 9660" << iso;
        QTest::newRow("genisoimage ISO and UDF") << "genisoimage-udf" << "Beide.iso" << "Фото и видео"
                                                 << "ISO 9660 + UDF" << "an ISO 9660 + UDF image";
        QTest::newRow("mkudffs UDF, 512-byte blocks") << "mkudffs-512" << "Archiv.udf" << "Urlaub Été 写真" << "UDF"
                                                      << "a UDF image";
        QTest::newRow("mkudffs UDF, 1024-byte blocks") << "mkudffs-1024" << "Archiv.udf" << "Урок 1" << "UDF"
                                                       << "a UDF image";
        QTest::newRow("mkudffs UDF, 2048-byte blocks") << "mkudffs-2048" << "Archiv.udf" << "Urlaub Été 写真" << "UDF"
                                                       << "a UDF image";
        QTest::newRow("mkudffs UDF, 4096-byte blocks") << "mkudffs-4096" << "4K Platte.udf" << "Sicherung ä" << "UDF"
                                                       << "a UDF image";
        QTest::newRow("mkfs.fat FAT12") << "mkfs.fat-12" << "Floppy.img" << "DISKETTE" << "FAT12"
                                        << "a raw FAT12 image";
        QTest::newRow("mkfs.fat FAT16") << "mkfs.fat-16" << "Karte.img" << "KAMERA" << "FAT16" << "a raw FAT16 image";
        QTest::newRow("mkfs.fat FAT32") << "mkfs.fat-32" << "Stick.img" << "USBSTICK" << "FAT32"
                                        << "a raw FAT32 image";
        // Relabelled elsewhere: the root folder's volume entry holds the name, the boot sector an old one.
        QTest::newRow("FAT16 relabelled") << "mkfs.fat-16-relabelled" << "Karte.img" << "URLAUB" << "FAT16"
                                          << "a raw FAT16 image";
        QTest::newRow("FAT32 relabelled") << "mkfs.fat-32-relabelled" << "Stick.img" << "FOTOS 2019" << "FAT32"
                                          << "a raw FAT32 image";
        QTest::newRow("mkfs.ext4") << "mkfs.ext4" << "Root.img" << "projekte" << "ext4" << "a raw ext4 image";
        QTest::newRow("mkfs.ext2") << "mkfs.ext2" << "Old.img" << "altes" << "ext2" << "a raw ext2 image";
        QTest::newRow("hformat HFS") << "hformat" << "Classic.hfs" << "Alte Platte" << "HFS" << "a raw HFS image";
        QTest::newRow("MBR disk") << "mbr" << "Card.img" << "Card" << ""
                                  << "a raw disk image with an MBR partition map";
        QTest::newRow("GPT disk") << "gpt" << "Disk.img" << "Disk" << ""
                                  << "a raw disk image with a GPT partition map";
        QTest::newRow("GPT disk of FAT32 and ext4") << "gpt-disk" << "Platte.img" << "Platte" << ""
                                                    << "a raw disk image with a GPT partition map";
        // Its first header no longer matches its CRC32: the backup at the disk's end is read, as firmware does.
        QTest::newRow("GPT disk, its first header damaged") << "gpt-disk-backup" << "Platte.img" << "Platte" << ""
                                                           << "a raw disk image with a GPT partition map";
        QTest::newRow("GPT disk of 4096-byte sectors") << "gpt-4k" << "SSD.img" << "SSD" << ""
                                                       << "a raw disk image with a GPT partition map";
        QTest::newRow("Apple partition map") << "apm" << "Mac Disk.img" << "Mac Disk" << ""
                                             << "a raw disk image with an Apple partition map";
        // clang-format on
    }

    void foreignImagesAreTaken()
    {
        QFETCH(QString, maker);
        QFETCH(QString, name);
        QFETCH(QString, volume);
        QFETCH(QString, fileSystem);
        QFETCH(QString, what);
        const QString image = m_out + "/" + name;
        const QString efi = m_out + "/efi.img";
        bool made = false;
        if (maker == "genisoimage")
            made = QFile::copy(m_iso, image);
        else if (maker == "genisoimage-padded")
            made = TestEnv::writeFile(image, TestEnv::readFile(m_iso) + QByteArray(300 * 1024, '\0'));
        else if (maker == "genisoimage-joliet") {
            // As some writers do: the ISO 9660 name in capitals, the name itself in Joliet.
            made = runs("genisoimage",
                        {"-quiet", "-R", "-J", "-input-charset", "utf-8", "-V", volume, "-o", image, m_src})
                   && patch(image, 32768 + 40, QByteArray("REISE_NACH_KOLN").leftJustified(32, ' '));
        } else if (maker == "genisoimage-udf")
            made = runs("genisoimage",
                        {"-quiet", "-R", "-udf", "-input-charset", "utf-8", "-V", volume, "-o", image, m_src});
        else if (maker.startsWith("xorriso")) {
            QStringList args{"-as", "mkisofs", "-quiet", "-R", "-V", volume, "-o", image};
            if (maker == "xorriso-mbr")
                args << "--protective-msdos-label";
            if (maker == "xorriso-gpt" || maker == "xorriso-mbr-efi") {
                made = runs("mkfs.fat", {"-C", efi, "1440"});
                args << "-append_partition"
                     << "2"
                     << "0xef" << efi;
                if (maker == "xorriso-gpt")
                    args << "-appended_part_as_gpt";
            }
            if (maker == "xorriso-hfsplus")
                args << "-hfsplus";
            made = runs("xorriso", QStringList{"-no_rc", "-local_charset", "UTF-8"} + args + QStringList{m_src});
        } else if (maker.startsWith("mkudffs"))
            made = writeLaidOut(image, 8 << 20, {})
                   && runs("mkudffs",
                           {"--blocksize=" + maker.section('-', 1), "--media-type=hd", "--label=" + volume, image});
        else if (maker.startsWith("mkfs.fat")) {
            const QString bits = maker.section('-', 1, 1);
            // One sector a cluster: enough clusters for FAT16 and FAT32 in a small file.
            made = runs("mkfs.fat", {"-C", "-F", bits, "-s", "1", "-n", volume, image,
                                     bits == "32"   ? "40000"
                                     : bits == "16" ? "8000"
                                                    : "1440"});
            if (maker.endsWith("relabelled"))
                made = made && patch(image, bits == "32" ? 71 : 43, "ALT        ");
        } else if (maker.startsWith("mkfs.ext"))
            made = runs(maker, {"-q", "-F", "-L", volume, image, "8M"});
        else if (maker == "hformat")
            made = writeLaidOut(image, 2 << 20, {}) && runs("hformat", {"-l", volume, image});
        else if (maker == "mbr")
            made = writeLaidOut(image, 1 << 20,
                                {{446, mbrEntry(0x80, 0x0c, 63, 1985)}, {510, QByteArray("\x55\xAA", 2)}});
        else if (maker == "gpt")
            made = writeLaidOut(image, 1 << 20, {}) && runs("sgdisk", {"-o", image});
        else if (maker == "gpt-disk")
            made = makeGptDisk(image, m_src);
        else if (maker == "gpt-disk-backup")
            made = makeGptDisk(image, m_src) && patch(image, 512 + 56, "damaged");   // in its disk GUID
        else if (maker == "gpt-4k")
            made = makeGpt4kDisk(image);
        else if (maker == "apm")
            made = writeLaidOut(image, 1 << 20,
                                {{0, QByteArray("ER\2\0", 4)},
                                 {512, QByteArray("PM\0\0\0\0\0\2", 8)},
                                 {1024, QByteArray("PM\0\0\0\0\0\2", 8)}});
        QVERIFY2(made, qPrintable(maker));

        const ToolRun f = tool({"imageinfo", "-format", image});
        COMPARE_STATUS(f, 0);
        QCOMPARE(f.out, QStringLiteral("UDTO\r"));
        const ToolRun info = tool({"imageinfo", image});
        COMPARE_STATUS(info, 0);
        QVERIFY2(info.has("Volume Name: " + volume), qPrintable(info.said()));
        QCOMPARE(info.out.split('\r').filter("File System: "),
                 fileSystem.isEmpty() ? QStringList() : QStringList{"File System: " + fileSystem});
        QCOMPARE(tool({"imageinfo", "-checksum", image}).out, QStringLiteral("Checksum Type: none\r"));
        // Only the tool's own images are segmented or made into an ISO: the failure says what this one is.
        const ToolRun seg = tool({"segment", "-o", m_out + "/s.dmg", "-segmentCount", "2", image});
        QVERIFY2(seg.has("hdiutil: segment failed - only this tool's own images can be segmented, not its DVD/CD "
                         "masters or sparse bundles; \""
                         + image + "\" is " + what),
                 qPrintable(seg.said()));
        const ToolRun iso = tool({"makehybrid", "-o", m_out + "/h.iso", image});
        QVERIFY2(iso.has("hdiutil: makehybrid failed - only images this tool made from a folder can be read for an "
                         "ISO image; \""
                         + image + "\" is " + what),
                 qPrintable(iso.said()));
        QVERIFY(!QFileInfo::exists(m_out + "/s.dmg") && !QFileInfo::exists(m_out + "/h.iso"));
        // Converted, it keeps its bytes and its volume name.
        const QString converted = m_out + "/converted.dmg";
        COMPARE_STATUS(tool({"convert", image, "-format", "UDZO", "-o", converted}), 0);
        QVERIFY(tool({"imageinfo", converted}).has("Volume Name: " + volume));
        COMPARE_STATUS(tool({"verify", converted}), 0);
        const QString back = m_out + "/back.cdr";
        COMPARE_STATUS(tool({"convert", converted, "-format", "UDTO", "-o", back}), 0);
        QCOMPARE(TestEnv::readFile(back), TestEnv::readFile(image));
    }

    // A file that holds no image, whatever its name, fails every verb that reads an image
    // with "image not recognized", and nothing is made or changed; so does one cut short
    // after its first structures, which record how long it is.
    void filesThatHoldNoImageAreRefused_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("why");   // what the message says after "image not recognized: "
        // clang-format off
        QTest::newRow("renamed zip") << "zip" << "";
        QTest::newRow("zip holding an ISO, stored") << "zip-iso" << "";
        QTest::newRow("empty file") << "empty" << "";
        QTest::newRow("text") << "text" << "";
        QTest::newRow("ISO cut short before its descriptors") << "iso-cut" << "";
        QTest::newRow("noise with the boot mark") << "boot-mark" << "";
        QTest::newRow("boot mark, one entry past the end") << "entry-past-end" << "";
        // A GPT header whose CRC32 does not match is no GPT, nor is what it records.
        QTest::newRow("noise with a GPT signature") << "gpt-noise" << "";
        QTest::newRow("our image cut short") << "ours-cut" << "it is cut short";
        QTest::newRow("our image, header cut") << "ours-header" << "";
        QTest::newRow("our segmented image, its last piece missing") << "ours-piece"
                                                                      << "its piece \"Backup.003.dmgpart\" is missing";
        QTest::newRow("our segmented image, a middle piece missing") << "ours-piece-middle"
                                                                      << "its piece \"Backup.002.dmgpart\" is missing";
        QTest::newRow("our segmented image, its last piece cut short") << "ours-piece-cut"
                                                                        << "its piece \"Backup.003.dmgpart\" is cut short";
        // Segmented before pieces recorded their count: a later piece shows the image was cut
        // into pieces; the first alone may be a file cut short as well.
        QTest::newRow("our older segmented image, its second of three pieces missing")
            << "ours-old-piece" << "its piece \"Backup.002.dmgpart\" is missing";
        QTest::newRow("our older segmented image, its second of two pieces missing")
            << "ours-old-two" << "it is cut short";
        // A text file after it that bears the next piece's name is not taken for the rest.
        QTest::newRow("our older segmented image, its last piece cut short")
            << "ours-old-cut" << "its piece \"Backup.003.dmgpart\" is cut short";
        QTest::newRow("our read/write image, data in its first piece, the second missing")
            << "ours-rw-piece" << "its piece \"Backup.002.dmgpart\" is missing";
        QTest::newRow("our sparse bundle, its first band missing") << "ours-band" << "its band \"bands/0\" is missing";
        QTest::newRow("our sparse bundle, a middle band missing") << "ours-band-middle"
                                                                   << "its band \"bands/1\" is missing";
        QTest::newRow("our sparse bundle without its Info.header") << "ours-noheader" << "the sparse bundle";
        QTest::newRow("our DVD/CD master cut in half") << "master-half" << "it is cut short";
        QTest::newRow("ISO cut after its descriptors") << "iso-descriptors" << "it is cut short";
        QTest::newRow("ext4 cut to a quarter") << "ext4-quarter" << "it is cut short";
        QTest::newRow("FAT32 cut to a quarter") << "fat32-quarter" << "it is cut short";
        QTest::newRow("UDF of 512-byte blocks cut after its descriptors") << "udf-512" << "it is cut short";
        QTest::newRow("UDF of 4096-byte blocks cut after its descriptors") << "udf-4096" << "it is cut short";
        QTest::newRow("UDF cut before its anchor") << "udf-anchor" << "it is cut short";
        QTest::newRow("hybrid ISO, EFI partition appended in its GPT, cut inside it") << "hybrid-gpt" << "it is cut short";
        QTest::newRow("hybrid ISO, EFI partition appended in its MBR, cut inside it") << "hybrid-mbr" << "it is cut short";
        QTest::newRow("hybrid ISO, its first 2 KiB (GPT)") << "hybrid-gpt-2k" << "it is cut short";
        QTest::newRow("hybrid ISO, its first 2 KiB (MBR)") << "hybrid-mbr-2k" << "it is cut short";
        QTest::newRow("HFS+ hybrid ISO, its first 2 KiB (Apple map)") << "hybrid-apm-2k" << "it is cut short";
        QTest::newRow("GPT disk of FAT32 and ext4 cut in half") << "gpt-half" << "it is cut short";
        QTest::newRow("GPT disk of FAT32 and ext4 one byte short") << "gpt-byte" << "it is cut short";
        QTest::newRow("GPT disk of 4096-byte sectors cut inside its partition") << "gpt-4k-half" << "it is cut short";
        // Its MBR counts in the disk's sectors, which its first header's place tells.
        QTest::newRow("GPT disk of 4096-byte sectors cut in half, its first header damaged") << "gpt-4k-half-first" << "it is cut short";
        QTest::newRow("GPT disk of 4096-byte sectors and a hybrid MBR cut in half, its first header damaged") << "gpt-4k-hybrid-first" << "it is cut short";
        // Its protective MBR says how long the disk is, when no GPT header can.
        QTest::newRow("GPT disk cut in half, its first header damaged") << "gpt-half-first" << "it is cut short";
        QTest::newRow("GPT disk, both headers damaged") << "gpt-both" << "";
        QTest::newRow("GPT disk, its hybrid MBR's partition past the end") << "gpt-hybrid-mbr" << "it is cut short";
        QTest::newRow("MBR disk, its last partition past the end") << "mbr-last" << "it is cut short";
        QTest::newRow("HFS cut in half") << "hfs-half" << "it is cut short";
        QTest::newRow("HFS+ cut in half") << "hfsplus-half" << "it is cut short";
        QTest::newRow("NTFS cut in half") << "ntfs-half" << "it is cut short";
        QTest::newRow("exFAT cut in half") << "exfat-half" << "it is cut short";
        QTest::newRow("XFS cut in half") << "xfs-half" << "it is cut short";
        QTest::newRow("SquashFS cut in half") << "squashfs-half" << "it is cut short";
        // clang-format on
    }

    void filesThatHoldNoImageAreRefused()
    {
        QFETCH(QString, maker);
        QFETCH(QString, why);
        const QString dir = m_out + "/Téléchargements";
        QVERIFY(QDir().mkpath(dir));
        QString file = dir + "/Installer 🎉.dmg";
        const QString own = m_out + "/own.dmg";
        QVERIFY(TestEnv::writeFile(m_out + "/Liste.txt", "Milch\nBrot\nÄpfel\n"));
        if (maker.startsWith("ours") || maker == "zip-iso")
            COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", own}), 0);
        if (maker == "zip")
            QVERIFY(runs("7zz", {"a", "-bd", "-tzip", dir + "/x.zip", m_out + "/Liste.txt"})
                    && QFile::rename(dir + "/x.zip", file));
        else if (maker == "zip-iso")
            QVERIFY(runs("7zz", {"a", "-bd", "-tzip", "-mx0", dir + "/x.zip", m_iso})
                    && QFile::rename(dir + "/x.zip", file));
        else if (maker == "empty")
            QVERIFY(TestEnv::writeFile(file, {}));
        else if (maker == "text")
            QVERIFY(QFile::copy(m_out + "/Liste.txt", file));
        else if (maker == "iso-cut")
            QVERIFY(TestEnv::writeFile(file, TestEnv::readFile(m_iso).left(30000)));
        else if (maker == "boot-mark")
            QVERIFY(TestEnv::writeFile(file, noise(65536, 7).replace(510, 2, QByteArray("\x55\xAA", 2))));
        else if (maker == "entry-past-end")
            QVERIFY(writeLaidOut(file, 64 * 1024,
                                 {{446, mbrEntry(0x80, 0x83, 2048, 100000)}, {510, QByteArray("\x55\xAA", 2)}}));
        else if (maker == "gpt-noise")
            QVERIFY(TestEnv::writeFile(file, noise(4 << 20, 11).replace(512, 8, "EFI PART")));
        else if (maker == "ours-cut")
            QVERIFY(TestEnv::writeFile(file, TestEnv::readFile(own).chopped(1)));
        else if (maker == "ours-header")
            QVERIFY(TestEnv::writeFile(file, TestEnv::readFile(own).left(300)));
        else if (maker.startsWith("ours-piece")) {
            file = dir + "/Backup.dmg";
            COMPARE_STATUS(tool({"segment", "-o", file, "-segmentCount", "3", own}), 0);
            const QString piece = dir + (maker == "ours-piece-middle" ? "/Backup.002.dmgpart" : "/Backup.003.dmgpart");
            QVERIFY(maker == "ours-piece-cut" ? QFile::resize(piece, QFileInfo(piece).size() / 2)
                                              : QFile::remove(piece));
        } else if (maker.startsWith("ours-old")) {
            file = dir + "/Backup.dmg";
            COMPARE_STATUS(tool({"segment", "-o", file, "-segmentCount", maker == "ours-old-two" ? "2" : "3", own}), 0);
            // Its header as it was before it held the count.
            QVERIFY(patch(file, 120, le32(0)));
            if (maker == "ours-old-cut") {
                const QString last = dir + "/Backup.003.dmgpart";
                const qint64 size = QFileInfo(last).size();
                QVERIFY(QFile::resize(last, size / 2));
                QVERIFY(TestEnv::writeFile(dir + "/Backup.004.dmgpart",
                                           QByteArray("Packliste: Pass, Ladekabel\n").repeated(int(size / 20))));
            } else {
                QVERIFY(QFile::remove(dir + "/Backup.002.dmgpart"));
            }
        } else if (maker == "ours-rw-piece") {
            // A read/write image holds room beyond its data: cut so that the data fits in the first piece.
            const QString rw = m_out + "/rw.dmg";
            COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRW", "-o", rw}), 0);
            file = dir + "/Backup.dmg";
            const QString size = QString::number(QFileInfo(rw).size() - 512 * 1024) + "b";
            COMPARE_STATUS(tool({"segment", "-o", file, "-segmentSize", size, rw}), 0);
            QVERIFY(tool({"imageinfo", file}).has("Segments: 2"));
            QVERIFY(QFile::remove(rw) && QFile::remove(dir + "/Backup.002.dmgpart"));
        } else if (maker == "ours-band" || maker == "ours-band-middle" || maker == "ours-noheader") {
            file = dir + "/Backup.sparsebundle";
            if (maker == "ours-band-middle") {
                // Three bands of data that does not compress.
                const QString big = m_env->makeDir("big");
                QVERIFY(TestEnv::writeFile(big + "/Film.mov", noise(20 << 20, 3)));
                COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", big, "-format", "UDSB", "-o", file}), 0);
                QVERIFY(QDir(big).removeRecursively());
            } else {
                COMPARE_STATUS(tool({"convert", own, "-format", "UDSB", "-o", file}), 0);
            }
            QVERIFY(QFile::remove(file
                                  + (maker == "ours-band"          ? "/bands/0"
                                     : maker == "ours-band-middle" ? "/bands/1"
                                                                   : "/Info.header")));
        } else if (maker == "master-half") {
            const QString master = m_out + "/master.cdr";
            COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDTO", "-o", master}), 0);
            const QByteArray whole = TestEnv::readFile(master);
            QVERIFY(QFile::remove(master));
            QVERIFY(TestEnv::writeFile(file, whole.left(whole.size() / 2)));
        } else if (maker == "iso-descriptors") {
            QVERIFY(TestEnv::writeFile(file, TestEnv::readFile(m_iso).left(40000)));
        } else {
            // A file system made whole, then cut.
            const QString whole = m_env->makeDir("whole") + "/" + maker;
            qint64 keep = 0;
            if (maker == "ext4-quarter") {
                QVERIFY(runs("mkfs.ext4", {"-q", "-F", "-L", "projekte", whole, "8M"}));
                keep = (8 << 20) / 4;
            } else if (maker == "fat32-quarter") {
                QVERIFY(runs("mkfs.fat", {"-C", "-F", "32", "-s", "1", "-n", "USBSTICK", whole, "40000"}));
                keep = 40000 * 1024 / 4;
            } else if (maker.startsWith("hybrid")) {
                // As installer ISOs are made: an EFI system partition appended after the volume.
                const QString efi = m_out + "/efi.img";
                QVERIFY(runs("mkfs.fat", {"-C", "-n", "EFIBOOT", efi, "1440"}));
                QStringList args{"-no_rc", "-as", "mkisofs", "-quiet", "-R", "-V", "INSTALLER", "-o", whole};
                if (maker.startsWith("hybrid-apm"))
                    args << "-hfsplus";
                else
                    args << "-append_partition"
                         << "2"
                         << "0xef" << efi;
                if (maker.startsWith("hybrid-gpt"))
                    args << "-appended_part_as_gpt";
                QVERIFY(runs("xorriso", args << m_src));
                // The partition follows the volume: cut in the middle of it.
                const QByteArray volume = TestEnv::readFile(whole).mid(32768 + 80, 4);
                keep = maker.endsWith("2k") ? 2048 : qint64(qFromLittleEndian<quint32>(volume.data())) * 2048 + 737280;
                QVERIFY(QFile::remove(efi));
            } else if (maker.startsWith("gpt-4k")) {
                QVERIFY(makeGpt4kDisk(whole));
                keep = 2 << 20;
                // Its partition listed beside the protective entry; its disk GUID damaged.
                if (maker == "gpt-4k-hybrid-first")
                    QVERIFY(patch(whole, 462, mbrEntry(0, 0x0c, 256, 745)));
                if (maker.endsWith("-first"))
                    QVERIFY(patch(whole, 4096 + 56, "damaged"));
            } else if (maker.startsWith("gpt")) {
                QVERIFY(makeGptDisk(whole, m_src));
                keep = maker.startsWith("gpt-half")                       ? 24 << 20
                       : maker == "gpt-both" || maker == "gpt-hybrid-mbr" ? 48 << 20
                                                                          : (48 << 20) - 1;
                if (maker == "gpt-hybrid-mbr")
                    QVERIFY(patch(whole, 462, mbrEntry(0, 0x0c, 2048, 120000)));
                // In their disk GUIDs, which their CRC32s cover.
                if (maker == "gpt-half-first" || maker == "gpt-both")
                    QVERIFY(patch(whole, 512 + 56, "damaged"));
                if (maker == "gpt-both")
                    QVERIFY(patch(whole, (48 << 20) - 512 + 56, "damaged"));
            } else if (maker == "mbr-last") {
                // Two partitions, the second beyond the end of a 1 MiB download.
                QVERIFY(writeLaidOut(whole, 1 << 20,
                                     {{446, mbrEntry(0x80, 0x0c, 63, 1985)},
                                      {462, mbrEntry(0, 0x83, 2048, 4096)},
                                      {510, QByteArray("\x55\xAA", 2)}}));
                keep = 1 << 20;
            } else if (maker == "hfs-half") {
                QVERIFY(writeLaidOut(whole, 2 << 20, {}) && runs("hformat", {"-l", "Alte Platte", whole}));
                keep = 1 << 20;
            } else if (maker == "hfsplus-half" || maker == "xfs-half") {
                // Their volume headers, as their makers lay them out: 512 blocks of 4096 bytes.
                const QByteArray h = maker == "hfsplus-half" ? QByteArray("H+\0\x04", 4) + QByteArray(36, '\0')
                                                                   + QByteArray("\0\0\x10\0\0\0\2\0", 8)
                                                             : QByteArray("XFSB\0\0\x10\0\0\0\0\0\0\0\2\0", 16);
                QVERIFY(writeLaidOut(whole, 2 << 20, {{maker == "hfsplus-half" ? 1024 : 0, h}}));
                keep = 1 << 20;
            } else if (maker == "ntfs-half" || maker == "exfat-half") {
                QVERIFY(TestEnv::writeFile(whole, {}) && QFile::resize(whole, 8 << 20));
                QVERIFY(maker == "ntfs-half" ? runs("mkntfs", {"-F", "-Q", "-q", "-L", "Daten Büro", whole})
                                             : runs("mkfs.exfat", {"-L", "Kamera", whole}));
                keep = 4 << 20;
            } else if (maker == "squashfs-half") {
                // Photos, which do not compress: the file system fills the file but for its padding.
                const QString photos = m_env->makeDir("squashed");
                QVERIFY(TestEnv::writeFile(photos + "/IMG_0001.JPG", noise(300000, 5)));
                QVERIFY(runs("mksquashfs", {photos, whole, "-quiet", "-no-progress", "-noappend"}));
                QVERIFY(QDir(photos).removeRecursively());
                keep = QFileInfo(whole).size() / 2;
            } else {
                const int block = maker == "udf-4096" ? 4096 : maker == "udf-512" ? 512 : 2048;
                QVERIFY(writeLaidOut(whole, 8 << 20, {}));
                QVERIFY(runs("mkudffs",
                             {"--blocksize=" + QString::number(block), "--media-type=hd", "--label=Archiv", whole}));
                keep = maker == "udf-anchor" ? 200000 : 300 * block;
            }
            QVERIFY(TestEnv::writeFile(file, TestEnv::readFile(whole).left(keep)));
            QVERIFY(QFile::remove(whole));
        }
        const QStringList before = QDir(m_out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QByteArray bytes = TestEnv::readFile(file);

        const QString out = m_out + "/made";
        const QList<QStringList> verbs{{"convert", file, "-format", "UDZO", "-o", out + ".dmg"},
                                       {"convert", file, "-format", "UDRW", "-o", out + ".dmg"},
                                       {"segment", "-o", out + ".dmg", "-segmentCount", "2", file},
                                       {"resize", "-size", "10m", file},
                                       {"makehybrid", "-o", out + ".iso", file},
                                       {"imageinfo", file},
                                       {"imageinfo", "-plist", file},
                                       {"imageinfo", "-format", file},
                                       {"imageinfo", "-checksum", file},
                                       {"verify", file},
                                       {"internet-enable", "-yes", file}};
        for (const QStringList &args : verbs) {
            const ToolRun r = tool(args);
            COMPARE_STATUS(r, 1);
            const QString failed = "hdiutil: " + args[0] + " failed - image not recognized";
            const QStringList lines = r.out.split('\r', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 1);
            if (why.isEmpty())
                QCOMPARE(lines[0], failed);
            else
                QVERIFY2(lines[0].startsWith(failed + ": " + why), qPrintable(lines[0]));
            // A file cut short names what it holds and what it needs; one of ours that records
            // no count of pieces, the piece that would hold the rest too.
            const QRegularExpression sizes(R"(cut short \(it holds (\d+) of its (at least )?(\d+) bytes\))"
                                           "(, or its piece \"[^\"]+\\.002\\.dmgpart\" is missing)?$");
            const QRegularExpressionMatch m = sizes.match(lines[0]);
            QCOMPARE(m.hasMatch(), why == "it is cut short");
            QVERIFY2(!m.hasMatch() || m.captured(1).toLongLong() < m.captured(3).toLongLong(), qPrintable(lines[0]));
            QCOMPARE(m.captured(4).isEmpty(), maker != "ours-cut" && maker != "ours-old-two");
            if (m.hasMatch() && QFileInfo(file).isFile() && !maker.startsWith("ours"))
                QCOMPARE(m.captured(1).toLongLong(), bytes.size());
            // A piece cut short: what the pieces hold and what the image needs.
            const QRegularExpressionMatch piece
                = QRegularExpression(R"(is cut short \(the pieces hold (\d+) of the image's (\d+) bytes\)$)")
                      .match(lines[0]);
            QVERIFY2(piece.hasMatch() == (maker == "ours-old-cut" || maker == "ours-piece-cut"), qPrintable(lines[0]));
            QVERIFY2(!piece.hasMatch() || piece.captured(1).toLongLong() < piece.captured(2).toLongLong(),
                     qPrintable(lines[0]));
        }
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(TestEnv::readFile(file), bytes);
    }

    // A file that changes while the run reads it (a log rotated or appended to meanwhile)
    // fails the run naming it: the image never holds bytes the file did not hold together.
    void fileChangingWhileReadFailsTheRun_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("how");
        // clang-format off
        QTest::newRow("shrinks") << "shrink" << "it held 4000000 bytes when the run began, 1000 now";
        QTest::newRow("grows") << "grow" << "it held 4000000 bytes when the run began, 4000010 now";
        QTest::newRow("rewritten, same size") << "rewrite" << "it was rewritten during the run";
        // clang-format on
    }

    void fileChangingWhileReadFailsTheRun()
    {
        QFETCH(QString, change);
        QFETCH(QString, how);
        const QString src = m_out + "/Server-Logs ✓";
        QVERIFY(QDir().mkpath(src + "/archiv"));
        QVERIFY(TestEnv::writeFile(src + "/archiv/2024 März.log", "alt\n"));
        const QString log = src + "/app.log";
        QVERIFY(TestEnv::writeFile(log, QByteArray("GET /index.html 200\n").repeated(200000)));
        const QString image = m_out + "/Logs.dmg";
        // Slow steps, so the file changes after its first bytes were read and before its last.
        StandInTool::Scenario slow("slow:300");
        Shell sh;
        sh.setMode(Shell::Asynchronous);
        sh.execute(StandInTool::path(), {"create", "-fs", "HFS+", "-srcfolder", src, "-format", "UDRO", "-o", image,
                                         "-puppetstrings", "-verbose"});
        QByteArray output;
        const QRegularExpression reading("PERCENT:[1-9]");
        QVERIFY(QTest::qWaitFor(
            [&] {
                sh.waitForActivity(20);
                output += sh.readAll();
                return reading.match(QString::fromUtf8(output)).hasMatch() || !sh.isRunning();
            },
            60000));
        QVERIFY2(sh.isRunning(), output.constData());
        QFile f(log);
        if (change == "shrink") {
            QVERIFY(f.resize(1000));
        } else if (change == "grow") {
            QVERIFY(f.open(QIODevice::Append) && f.write("0123456789") == 10);
        } else {
            QVERIFY(f.open(QIODevice::ReadWrite) && f.write(QByteArray("POST /login.php 500\n").repeated(200000)));
        }
        f.close();
        QVERIFY(QTest::qWaitFor(
            [&] {
                sh.waitForActivity(20);
                output += sh.readAll();
                return !sh.isRunning();
            },
            60000));
        output += sh.readAll();
        const ToolRun r{sh.errorCode(), QString::fromUtf8(output)};
        COMPARE_STATUS(r, 1);
        QVERIFY2(r.has("hdiutil: create failed - the file \"" + log + "\" changed while it was read (" + how + ")"),
                 qPrintable(r.said()));
        QVERIFY(r.has("hdiutil: create: returning 5"));
        QVERIFY(!QFileInfo::exists(image));
    }

    void segmentPieces()
    {
        const QString image = m_out + "/Backup.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}), 0);
        const qint64 total = sizeOf(image);
        QDir().mkpath(m_out + "/seg");
        ToolRun r = tool(
            {"segment", "-o", m_out + "/seg/Backup.dmg", "-segmentSize", "100k", image, "-puppetstrings", "-verbose"});
        COMPARE_STATUS(r, 0);
        QVERIFY(r.has("hdiutil: segment: finished with error 0"));
        QVERIFY(r.has("PERCENT:100.000000"));
        const int pieces = int((total + 102399) / 102400);
        QVERIFY(pieces >= 3);
        QCOMPARE(sizeOf(m_out + "/seg/Backup.dmg"), 102400);
        qint64 sum = 0;
        for (int n = 2; n <= pieces; ++n)
            sum += sizeOf(m_out + QStringLiteral("/seg/Backup.%1.dmgpart").arg(n, 3, 10, QLatin1Char('0')));
        QCOMPARE(102400 + sum, total);
        QVERIFY(!QFileInfo::exists(
            m_out + QStringLiteral("/seg/Backup.%1.dmgpart").arg(pieces + 1, 3, 10, QLatin1Char('0'))));
        // The pieces read back as one image.
        COMPARE_STATUS(tool({"verify", m_out + "/seg/Backup.dmg"}), 0);
        QVERIFY(tool({"imageinfo", m_out + "/seg/Backup.dmg"}).has(QStringLiteral("Segments: %1").arg(pieces)));

        // By count: a later piece name already taken stops the run before anything is written.
        QVERIFY(TestEnv::writeFile(m_out + "/Two.002.dmgpart", "keep"));
        r = tool({"segment", "-o", m_out + "/Two.dmg", "-segmentCount", "2", image});
        COMPARE_STATUS(r, 1);
        QVERIFY(!QFileInfo::exists(m_out + "/Two.dmg"));
        QCOMPARE(TestEnv::readFile(m_out + "/Two.002.dmgpart"), QByteArray("keep"));
        r = tool({"segment", "-o", m_out + "/Three.dmg", "-segmentCount", "3", image});
        COMPARE_STATUS(r, 0);
        QVERIFY(QFileInfo::exists(m_out + "/Three.003.dmgpart"));
        QVERIFY(!QFileInfo::exists(m_out + "/Three.004.dmgpart"));
    }

    void olderSegmentedImageEndsWithItsBytes_data()
    {
        QTest::addColumn<QString>("format");
        // clang-format off
        QTest::newRow("UDZO, its bytes over three pieces") << "UDZO";
        QTest::newRow("UDRW, its data in the first piece, its room in the later ones") << "UDRW";
        // clang-format on
    }

    // An image segmented before its first piece recorded how many there are ends where its
    // bytes end (a read/write image's room counted): a file after them that bears the next
    // piece's name is none of its pieces, for every verb.
    void olderSegmentedImageEndsWithItsBytes()
    {
        QFETCH(QString, format);
        const QString made = m_out + "/made.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", format, "-o", made}), 0);
        const QString dir = m_out + "/Reise";
        QVERIFY(QDir().mkpath(dir));
        const QString trip = dir + "/Trip.dmg";
        COMPARE_STATUS(tool({"segment", "-o", trip, "-segmentCount", "3", made}), 0);
        QVERIFY(patch(trip, 120, le32(0)));   // its header as it was before it held the count
        const QString stranger = dir + "/Trip.004.dmgpart";
        const QByteArray note("Einkaufsliste: Milch, Brot, Äpfel\n");
        QVERIFY(TestEnv::writeFile(stranger, note));

        const ToolRun info = tool({"imageinfo", trip});
        QVERIFY2(info.has("Segments: 3"), qPrintable(info.said()));
        QVERIFY2(info.has(QStringLiteral("Image Bytes: %1").arg(sizeOf(made))), qPrintable(info.said()));
        // What the application reads to learn how many pieces go with the image.
        const QStringList plist = tool({"imageinfo", "-plist", trip}).out.split('\r');
        const qsizetype key = plist.indexOf("\t<key>Segments</key>");
        QVERIFY(key >= 0);
        QCOMPARE(plist.value(key + 1), QStringLiteral("\t<integer>3</integer>"));
        COMPARE_STATUS(tool({"verify", trip}), 0);
        // Segmented again, its pieces hold its bytes alone.
        const QString again = m_out + "/Again.dmg";
        COMPARE_STATUS(tool({"segment", "-o", again, "-segmentCount", "2", trip}), 0);
        QCOMPARE(sizeOf(again) + sizeOf(m_out + "/Again.002.dmgpart"), sizeOf(made));
        COMPARE_STATUS(tool({"verify", again}), 0);
        QCOMPARE(TestEnv::readFile(stranger), note);
    }

    void damagedCountTakesNoStranger_data()
    {
        QTest::addColumn<int>("pieces");   // what the image is cut into
        QTest::addColumn<int>("count");    // what its damaged header says
        // clang-format off
        QTest::newRow("whole image, its count read as 2") << 1 << 2;
        QTest::newRow("two pieces, their count read as 3") << 2 << 3;
        // clang-format on
    }

    // One damaged byte of the count of pieces in a header makes no other file part of the
    // image: a text file that bears the next piece's name stays out of every verb, and so of
    // what the application deletes or trashes with the image.
    void damagedCountTakesNoStranger()
    {
        QFETCH(int, pieces);
        QFETCH(int, count);
        const QString made = m_out + "/made.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", made}), 0);
        const qint64 bytes = sizeOf(made);
        const QString dir = m_out + "/Reise";
        QVERIFY(QDir().mkpath(dir));
        const QString trip = dir + "/Trip.dmg";
        if (pieces == 1)
            QVERIFY(QFile::rename(made, trip));
        else
            COMPARE_STATUS(tool({"segment", "-o", trip, "-segmentCount", QString::number(pieces), made}), 0);
        QVERIFY(patch(trip, 120, QByteArray(1, char(count))));
        const QString stranger = dir + QStringLiteral("/Trip.%1.dmgpart").arg(count, 3, 10, QChar('0'));
        const QByteArray note("Packliste: Pass, Ladekabel, Sonnencreme\n");
        QVERIFY(TestEnv::writeFile(stranger, note));

        // What the application reads to learn how many pieces go with the image.
        const QStringList plist = tool({"imageinfo", "-plist", trip}).out.split('\r');
        const qsizetype key = plist.indexOf("\t<key>Segments</key>");
        QVERIFY2(key >= 0, qPrintable(plist.join('\n')));
        QCOMPARE(plist.value(key + 1), QStringLiteral("\t<integer>%1</integer>").arg(pieces));
        const ToolRun info = tool({"imageinfo", trip});
        QVERIFY2(info.has(QStringLiteral("Image Bytes: %1").arg(bytes)), qPrintable(info.said()));
        COMPARE_STATUS(tool({"verify", trip}), 0);
        const QString copy = m_out + "/Kopie.dmg";
        COMPARE_STATUS(tool({"convert", trip, "-format", "UDRO", "-o", copy}), 0);
        COMPARE_STATUS(tool({"verify", copy}), 0);
        COMPARE_STATUS(tool({"internet-enable", "-yes", trip}), 0);
        const QString again = m_out + "/Again.dmg";
        COMPARE_STATUS(tool({"segment", "-o", again, "-segmentCount", "2", trip}), 0);
        QCOMPARE(sizeOf(again) + sizeOf(m_out + "/Again.002.dmgpart"), bytes);
        COMPARE_STATUS(tool({"verify", again}), 0);
        QCOMPARE(TestEnv::readFile(stranger), note);
    }

    // As many pieces as asked, also of an image so small that its first pieces share its
    // header: every verb reads the header there and internet-enable writes it back there, no
    // piece growing. A size that would make more than 999 pieces is refused, naming the least
    // size that makes no more.
    void segmentIntoSmallPieces()
    {
        const QString empty = m_env->makeDir(QStringLiteral("leer-%1").arg(m_count));
        const QString image = m_out + "/Leer.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", empty, "-format", "UDZO", "-o", image}), 0);
        const qint64 total = sizeOf(image);
        // A count that pieces of one size cannot make (536 bytes in 28 pieces of 20 are 27).
        int count = 20;
        while ((total + (total + count - 1) / count - 1) / ((total + count - 1) / count) >= count)
            ++count;
        QVERIFY2(total < count * 512, qPrintable(QString::number(total)));
        const QString first = m_out + "/Teile.dmg";
        COMPARE_STATUS(tool({"segment", "-o", first, "-segmentCount", QString::number(count), image}), 0);
        QStringList pieces{first};
        for (int n = 2; n <= count + 1; ++n)
            pieces << m_out + QStringLiteral("/Teile.%1.dmgpart").arg(n, 3, 10, QChar('0'));
        QVERIFY2(!QFileInfo::exists(pieces.takeLast()), "more pieces than asked");
        QList<qint64> sizes;
        for (const QString &piece : std::as_const(pieces)) {
            QVERIFY2(QFileInfo::exists(piece), qPrintable("fewer pieces than asked: no " + piece));
            sizes << sizeOf(piece);
        }
        QCOMPARE(std::accumulate(sizes.begin(), sizes.end(), qint64(0)), total);
        QVERIFY2(sizes.first() < 512, qPrintable(QString::number(sizes.first())));
        COMPARE_STATUS(tool({"internet-enable", "-yes", first}), 0);
        for (qsizetype i = 0; i < pieces.size(); ++i)
            QCOMPARE(sizeOf(pieces[i]), sizes[i]);
        COMPARE_STATUS(tool({"verify", first}), 0);
        const ToolRun info = tool({"imageinfo", first});
        QVERIFY2(info.has("Internet Enabled: true") && info.has(QStringLiteral("Segments: %1").arg(count)),
                 qPrintable(info.said()));

        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o",
                             m_out + "/Fotos.dmg"}),
                       0);
        const qint64 bytes = sizeOf(m_out + "/Fotos.dmg");
        const qint64 least = (bytes + 998) / 999;
        QVERIFY(least < 1024 * 1024);
        const ToolRun tooMany = tool(
            {"segment", "-o", m_out + "/Viele.dmg", "-segmentSize", "100b", m_out + "/Fotos.dmg"});
        COMPARE_STATUS(tooMany, 1);
        QVERIFY2(tooMany.has(QStringLiteral("hdiutil: segment failed - too many segments (%1): an image is cut into at "
                                            "most 999 pieces; choose a segment size of at least %2 KB")
                                 .arg((bytes + 99) / 100)
                                 .arg((least + 1023) / 1024)),
                 qPrintable(tooMany.said()));
        QVERIFY(!QFileInfo::exists(m_out + "/Viele.dmg"));
    }

    void resizeInternetEnableAndInfo()
    {
        const QString rw = m_out + "/rw.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRW", "-o", rw}), 0);
        COMPARE_STATUS(tool({"resize", "-size", "20m", rw}), 0);
        QCOMPARE(sizeOf(rw), 512 + 20 * 1024 * 1024);
        QVERIFY(tool({"imageinfo", rw}).has(QStringLiteral("Capacity: %1").arg(20 * 1024 * 1024)));
        COMPARE_STATUS(tool({"resize", "-size", "1k", rw}), 1);   // smaller than the data
        COMPARE_STATUS(tool({"verify", rw}), 0);

        const QString bundle = m_out + "/b.sparsebundle";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDSB", "-o", bundle}), 0);
        COMPARE_STATUS(tool({"resize", "-size", "4g", bundle}), 0);
        QVERIFY(tool({"imageinfo", bundle}).has(QStringLiteral("Capacity: %1").arg(4ll << 30)));

        const QString zo = m_out + "/zo.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", zo}), 0);
        QVERIFY(tool({"imageinfo", zo}).has("Internet Enabled: false"));
        ToolRun r = tool({"internet-enable", "-yes", zo});
        COMPARE_STATUS(r, 0);
        QVERIFY(tool({"imageinfo", zo}).has("Internet Enabled: true"));
        COMPARE_STATUS(tool({"verify", zo}), 0);
        r = tool({"internet-enable", "-yes", bundle});
        COMPARE_STATUS(r, 1);
        QVERIFY(r.has("hdiutil: internet-enable failed - only UDIF images can be internet-enabled"));

        // The property list is well-formed XML with the format under its key.
        const ToolRun p = tool({"imageinfo", "-plist", zo});
        COMPARE_STATUS(p, 0);
        QXmlStreamReader xml(p.out.toUtf8());
        QStringList keys;
        QString formatValue;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("key")) {
                keys << xml.readElementText();
                if (keys.last() == "Format") {
                    while (xml.readNext() != QXmlStreamReader::StartElement) {
                    }
                    formatValue = xml.readElementText();
                }
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(formatValue, QStringLiteral("UDZO"));
        QVERIFY(keys.contains("Checksum Value") && keys.contains("Volume Name"));
    }

    void verifyFindsDamage()
    {
        const QString image = m_out + "/d.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}), 0);
        QVERIFY(StandInTool::damage(image, 100000));
        const ToolRun r = tool({"verify", image, "-puppetstrings"});
        COMPARE_STATUS(r, 1);
        const QStringList verdicts = r.out.split('\r').filter("hdiutil: verify: ");
        QCOMPARE(verdicts, QStringList{QStringLiteral("hdiutil: verify: checksum of \"%1\" is INVALID").arg(image)});
        QVERIFY(r.out.endsWith('\r'));   // the verdict is a whole line, not the text after the last line end
    }

    // Damage in an image's data is never carried into what a verb makes of it: each verb that
    // reads the data fails as verify finds it, before "created", leaving nothing behind.
    void damagedImageMakesNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("failure");   // "" where every verb succeeds
        const QString checksum = "the image \"%1\" is damaged: its data does not match its checksum";
        // clang-format off
        QTest::newRow("4 bytes overwritten in a photo") << "overwritten" << checksum;
        QTest::newRow("segmented, pieces 2 and 3 swapped") << "pieces swapped" << checksum;
        QTest::newRow("sparse bundle, bands 0 and 1 swapped") << "bands swapped" << checksum;
        QTest::newRow("compressed, 4 bytes overwritten") << "compressed overwritten"
                                                         << "the image \"%1\" is damaged: its compressed data no longer decompresses; verify finds it INVALID";
        // Its header records more data than its stream holds.
        QTest::newRow("compressed, its length of data overwritten") << "compressed length"
                                                                    << "the image \"%1\" is truncated; verify finds it INVALID";
        // zlib finds nothing wrong with its data: only the checksum tells.
        QTest::newRow("compressed, its checksum overwritten") << "compressed checksum" << checksum;
        QTest::newRow("older image without a checksum") << "no checksum" << "";
        // clang-format on
    }

    void damagedImageMakesNothing()
    {
        QFETCH(QString, damage);
        QFETCH(QString, failure);
        // Photos that do not compress, over three bands of a sparse bundle.
        const QString trip = m_env->makeDir("Urlaub 2023");
        QVERIFY(TestEnv::writeFile(trip + "/Film.mov", noise(5 << 20, 21)));
        QVERIFY(TestEnv::writeFile(trip + "/IMG_0412.JPG", noise(9 << 20, 22)));
        QVERIFY(TestEnv::writeFile(trip + "/IMG_0413.JPG", noise(7 << 20, 23)));
        QVERIFY(TestEnv::writeFile(trip + "/Notizen.txt", QByteArray("Strand, Hafen, Markt\n").repeated(500)));
        const QString dir = m_out + "/Archiv";
        QVERIFY(QDir().mkpath(dir));
        const bool compressed = damage.startsWith("compressed");
        QString image = dir + (damage == "bands swapped" ? "/Urlaub.sparsebundle" : "/Urlaub.dmg");
        const QString made = damage == "pieces swapped" ? m_out + "/whole.dmg" : image;
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", trip, "-format",
                             damage == "bands swapped" ? "UDSB"
                             : compressed              ? "UDZO"
                                                       : "UDRO",
                             "-o", made}),
                       0);
        QVERIFY(QDir(trip).removeRecursively());
        auto swap = [](const QString &a, const QString &b) {
            return QFile::rename(a, a + ".x") && QFile::rename(b, a) && QFile::rename(a + ".x", b);
        };
        if (damage.endsWith("overwritten")) {
            for (qint64 at = sizeOf(image) / 2; at < sizeOf(image) / 2 + 4; ++at)
                QVERIFY(StandInTool::damage(image, at));
        } else if (damage == "compressed checksum") {
            QVERIFY(overwriteChecksum(image));
        } else if (damage == "compressed length") {
            QFile f(image);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(32));
            const quint64 length = qFromLittleEndian<quint64>(f.read(8).constData()) + 4096;
            QVERIFY(f.seek(32) && f.write(le32(quint32(length)) + le32(quint32(length >> 32))) == 8);
        } else if (damage == "pieces swapped") {
            COMPARE_STATUS(tool({"segment", "-o", image, "-segmentCount", "3", made}), 0);
            QVERIFY(QFile::remove(made));
            QVERIFY(swap(dir + "/Urlaub.002.dmgpart", dir + "/Urlaub.003.dmgpart"));
        } else if (damage == "bands swapped") {
            QVERIFY(swap(image + "/bands/0", image + "/bands/1"));
        } else {
            // Images of an older kind carry no checksum (their header's flag says so): still read.
            QFile f(image);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(24) && f.write(le32(4)) == 4);
        }
        COMPARE_STATUS(tool({"verify", image}), failure.isEmpty() ? 0 : 1);

        const QStringList before = QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QList<QStringList> verbs{{"convert", image, "-format", "UDZO", "-o", m_out + "/Kopie.dmg"},
                                 {"convert", image, "-format", "UDTO", "-o", m_out + "/Kopie.cdr"},
                                 {"makehybrid", "-iso", "-joliet", "-o", m_out + "/Urlaub.iso", image}};
        if (!image.endsWith(".sparsebundle"))
            verbs.append({"segment", "-o", m_out + "/Teile.dmg", "-segmentCount", "2", image});
        for (const QStringList &args : verbs) {
            const ToolRun r = tool(args);
            if (failure.isEmpty()) {
                COMPARE_STATUS(r, 0);
                continue;
            }
            // Segment copies the bytes as stored, checking them against the checksum of those
            // bytes alone: damage only the data's checksum (or its recorded length) finds
            // reaches pieces that verify finds INVALID, as the image itself.
            if (args[0] == "segment" && (damage == "compressed checksum" || damage == "compressed length")) {
                COMPARE_STATUS(r, 0);
                COMPARE_STATUS(tool({"verify", m_out + "/Teile.dmg"}), 1);
                continue;
            }
            COMPARE_STATUS(r, 1);
            const QStringList lines = r.out.split('\r', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 1);
            const QString failed = "hdiutil: " + args[0] + " failed - " + QString(failure).replace("%1", image);
            QVERIFY2(lines[0].startsWith(failed), qPrintable(lines[0]));
            QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        }
    }

    void segmentCopiesCompressedBytesAsStored_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sound");   // verify finds the image, and so its pieces, VALID
        // clang-format off
        QTest::newRow("older UDBZ, no checksum of its bytes, 4 bytes overwritten") << "UDBZ" << "older overwritten" << false;
        QTest::newRow("UDZO, 4 bytes overwritten, their checksum taken after") << "UDZO" << "overwritten, checksum after" << false;
        QTest::newRow("UDBZ, only the checksum of its bytes damaged") << "UDBZ" << "stored checksum" << true;
        // clang-format on
    }

    // Segment copies a compressed image's bytes as stored, checksums and all, without
    // decompressing them, so it costs what copying does: it checks them against the checksum
    // of the stored bytes that the image records. Damage that check cannot see (an older image
    // that records none, a checksum taken after the damage) reaches pieces that verify finds
    // INVALID, never VALID; a sound image whose stored checksum alone is damaged is cut whole.
    void segmentCopiesCompressedBytesAsStored()
    {
        QFETCH(QString, format);
        QFETCH(QString, change);
        QFETCH(bool, sound);
        const QString image = m_out + "/Urlaub.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", format, "-o", image}), 0);
        QByteArray bytes = TestEnv::readFile(image);
        if (change.contains("overwritten")) {
            for (qsizetype at = bytes.size() / 2; at < bytes.size() / 2 + 4; ++at)
                bytes[at] = char(bytes[at] ^ 0x5a);
        }
        const QByteArray stored = bytes.mid(512);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(stored.data()), uInt(stored.size())));
        if (change.startsWith("older"))
            bytes.replace(24, 4, le32(0));   // the header's flags as they were before it held that checksum
        else
            bytes.replace(124, 4, le32(change == "stored checksum" ? ~crc : crc));
        QVERIFY(TestEnv::writeFile(image, bytes));
        COMPARE_STATUS(tool({"verify", image}), sound ? 0 : 1);

        const QString first = m_out + "/Teile.dmg";
        COMPARE_STATUS(tool({"segment", "-o", first, "-segmentCount", "3", image}), 0);
        const QStringList pieces{first, m_out + "/Teile.002.dmgpart", m_out + "/Teile.003.dmgpart"};
        QByteArray joined;
        for (const QString &piece : pieces)
            joined += TestEnv::readFile(piece);
        QCOMPARE(joined.mid(512), stored);
        COMPARE_STATUS(tool({"verify", first}), sound ? 0 : 1);
    }

    // Damage in an image's records leads the make-hybrid verb to what looks like a format's
    // limit: a 0-byte file's size overwritten reads as a file too large, a name's byte as a
    // name that is not UTF-8 text, an entry's type as a link. Such a refusal stands only once
    // the data matches its checksum: otherwise the run fails as damaged, naming the image.
    // The compressed images hold a name Joliet cannot take, and their recorded checksum is
    // overwritten: zlib and bzip2 find nothing wrong, only the checksum does.
    void damagedRecordsAreCalledDamage_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("flags");
        const QStringList isoJoliet{"-iso", "-joliet"}, hfsUdf{"-hfs", "-udf"};
        // clang-format off
        QTest::newRow("a file's size, ISO 9660 + Joliet") << "UDRO" << "size" << isoJoliet;
        QTest::newRow("a file's size, HFS + UDF") << "UDRO" << "size" << hfsUdf;
        QTest::newRow("a byte of a name") << "UDRO" << "name" << isoJoliet;
        QTest::newRow("an entry's type") << "UDRO" << "type" << isoJoliet;
        QTest::newRow("zlib, its checksum") << "UDZO" << "checksum" << isoJoliet;
        QTest::newRow("bzip2, its checksum") << "UDBZ" << "checksum" << isoJoliet;
        // clang-format on
    }

    void damagedRecordsAreCalledDamage()
    {
        QFETCH(QString, format);
        QFETCH(QString, damage);
        QFETCH(QStringList, flags);
        const QString trip = m_env->makeDir("Fotos " + QString::number(m_count));
        QVERIFY(QDir().mkpath(trip + "/Tag 1") && QDir().mkpath(trip + "/Tag 2"));
        QVERIFY(TestEnv::writeFile(trip + "/Tag 1/IMG_0001.JPG", noise(300000, 7)));
        QVERIFY(TestEnv::writeFile(trip + "/Tag 2/leer.txt", {}));
        const QByteArray latin1 = QFile::encodeName(trip + "/Tag 2/") + "Caf\xe9.txt";
        if (damage == "checksum") {
            const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0 && ::write(fd, "menu", 4) == 4 && ::close(fd) == 0);
        }
        const QString image = m_out + "/Fotos.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", trip, "-format", format, "-o", image}), 0);
        QVERIFY((damage != "checksum" || ::unlink(latin1.constData()) == 0) && QDir(trip).removeRecursively());
        const QByteArray bytes = TestEnv::readFile(image);
        const qint64 name = bytes.indexOf("Tag 2/leer.txt");
        if (damage == "size")   // the high half of its 8 bytes, after the name, mode and time
            QVERIFY(name > 0 && patch(image, name + 14 + 4 + 8 + 4, "\xde\xad\xbe\xef"));
        else if (damage == "name")
            QVERIFY(name > 0 && patch(image, name + 6, "\xff"));
        else if (damage == "type")
            QVERIFY(name > 0 && patch(image, name - 5, "L"));
        else
            QVERIFY(overwriteChecksum(image));
        COMPARE_STATUS(tool({"verify", image}), 1);

        const ToolRun r = tool(QStringList{"makehybrid", "-o", m_out + "/Fotos.iso"} + flags
                               + QStringList{image, "-verbose"});
        COMPARE_STATUS(r, 1);
        const QString failure = r.out.split('\r').filter("hdiutil: makehybrid failed - ").value(0);
        QVERIFY2(failure.startsWith("hdiutil: makehybrid failed - the image \"" + image
                                    + "\" is damaged: its data does not match its checksum"),
                 qPrintable(r.said()));
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Fotos.dmg"});
    }

    void unusualNamesArriveIntact()
    {
        const QString name = QStringLiteral("Say \"hi\" $(touch pwned) `id` \\ back\nline");
        const QString folder = m_out + "/" + name;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestEnv::writeFile(folder + "/f.txt", "x"));
        const QString log = m_out + "/args.log";
        StandInTool::logTo(log);
        const QString image = folder + ".dmg";
        const ToolRun r = tool({"create", "-fs", "HFS+", "-volname", name, "-srcfolder", folder, "-format", "UDZO",
                                "-o", image, "-verbose"});
        StandInTool::logTo({});
        COMPARE_STATUS(r, 0);
        QVERIFY(QFileInfo::exists(image));
        QVERIFY(!QFileInfo::exists(m_out + "/pwned") && !QFileInfo::exists("pwned"));
        QCOMPARE(QDir(m_out).entryList(QDir::Files).size(), 2);   // the image and the log
        QVERIFY(tool({"imageinfo", image}).out.contains("Volume Name: " + QString(name).replace('\n', '\r')));
        QString escaped = name;
        escaped.replace("\\", "\\\\").replace("\n", "\\n");
        const QString logged = QString::fromUtf8(TestEnv::readFile(log));
        QCOMPARE(logged,
                 QStringLiteral("create\t-fs\tHFS+\t-volname\t%1\t-srcfolder\t%2\t-format\tUDZO\t-o\t%3\t-verbose\n")
                     .arg(escaped, m_out + "/" + escaped, m_out + "/" + escaped + ".dmg"));
    }

    void scenarios()
    {
        const QString image = m_out + "/src.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}), 0);
        const QStringList convert = {"convert",        image,     "-format", "UDRO", "-o", m_out + "/c.dmg",
                                     "-puppetstrings", "-verbose"};
        {
            StandInTool::Scenario s("fail:3:35:Resource busy");
            const ToolRun r = tool(convert);
            COMPARE_STATUS(r, 3);
            QVERIFY(r.has("hdiutil: convert: result: 35"));
            QVERIFY(r.has("hdiutil: convert failed - Resource busy"));
            QVERIFY(!QFileInfo::exists(m_out + "/c.dmg"));
        }
        {
            StandInTool::Scenario s("halfwrite-fail");
            const ToolRun r = tool(convert);
            COMPARE_STATUS(r, 1);
            QVERIFY(r.has("hdiutil: convert: result: 28"));
            QVERIFY(r.has("hdiutil: convert failed - No space left on device"));
            QVERIFY(sizeOf(m_out + "/c.dmg") > 0 && sizeOf(m_out + "/c.dmg") < sizeOf(image));
            QFile::remove(m_out + "/c.dmg");
        }
        {
            StandInTool::Scenario s("delay:300");
            QElapsedTimer t;
            t.start();
            const ToolRun r = tool({"imageinfo", "-format", image});
            QVERIFY(t.elapsed() >= 300);
            COMPARE_STATUS(r, 0);
            QVERIFY(r.has("UDRO"));
        }
        {
            StandInTool::Scenario s("crash");
            const ToolRun r = tool(convert);
            COMPARE_STATUS(r, 128 + SIGABRT);
            QFile::remove(m_out + "/c.dmg");
        }
        {
            StandInTool::Scenario s("nooutput");
            const ToolRun r = tool(convert);
            COMPARE_STATUS(r, 0);
            QVERIFY(r.has("hdiutil: convert: result: 0"));
            QVERIFY(!QFileInfo::exists(m_out + "/c.dmg"));
        }
        {
            StandInTool::Scenario s("larger");
            COMPARE_STATUS(tool(convert), 0);
            QVERIFY(sizeOf(m_out + "/c.dmg") > sizeOf(image) + 1024);
            COMPARE_STATUS(tool({"verify", m_out + "/c.dmg"}), 0);
            QFile::remove(m_out + "/c.dmg");
        }
        {
            // Selectors: the entry for another verb, or for other arguments, does not apply.
            StandInTool::Scenario s("internet-enable=fail:1:5:Input/output error;@Nothing=crash");
            COMPARE_STATUS(tool(convert), 0);
            const ToolRun r = tool({"internet-enable", "-yes", m_out + "/c.dmg"});
            COMPARE_STATUS(r, 1);
            QVERIFY(r.has("hdiutil: internet-enable failed - Input/output error"));
        }
        {
            StandInTool::Scenario s("flood");
            COMPARE_STATUS(tool({"imageinfo", image}), 2);
        }
    }

    void slowRunGrowsItsOutput()
    {
        const QString image = m_out + "/src.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}), 0);
        StandInTool::Scenario s("slow:40");
        Shell sh;
        sh.setMode(Shell::Asynchronous);
        const QString out = m_out + "/slow.dmg";
        sh.execute(StandInTool::path(), {"convert", image, "-format", "UDRO", "-o", out, "-puppetstrings"});
        QSet<qint64> sizes;
        QByteArray output;
        while (sh.waitForActivity(20)) {
            sizes.insert(sizeOf(out));
            output += sh.readAll();
        }
        output += sh.readAll();
        QCOMPARE(sh.errorCode(), 0);
        sizes.remove(0);
        sizes.remove(sizeOf(out));
        QVERIFY2(sizes.size() >= 3, "the output did not grow step by step");
        QVERIFY(output.count("PERCENT:") >= 20);
    }

    void terminationIsPrompt()
    {
        const QString image = m_out + "/src.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}), 0);
        StandInTool::Scenario s("hang");
        Shell sh;
        sh.setMode(Shell::Asynchronous);
        const QString out = m_out + "/hang.dmg";
        sh.execute(StandInTool::path(), {"convert", image, "-format", "UDRO", "-o", out, "-puppetstrings"});
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (!output.contains("waiting") && waited.elapsed() < 30000) {
            sh.waitForActivity(50);
            output += sh.readAll();
        }
        QVERIFY(sh.isRunning());
        sh.close();
        // The close sends SIGTERM and, three seconds on, SIGKILL: only the first may end it.
        QVERIFY2(sh.errorCode() != 0 && sh.errorCode() != 128 + SIGKILL,
                 qPrintable(QStringLiteral("the tool did not stop on SIGTERM (status %1)").arg(sh.errorCode())));
        // What it wrote stays: the caller decides.
        QVERIFY(sizeOf(out) > 0);
        QVERIFY(QFileInfo::exists(image));
    }

    void makehybridRows_data()
    {
        QTest::addColumn<QStringList>("flags");
        // The trees the row makes: R Rock Ridge, J Joliet, U UDF, P HFS+, H HFS.
        QTest::addColumn<QString>("trees");

        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            QTest::newRow(qPrintable(name)) << flags << QString::fromLatin1(t.trees);
        });
    }

    // Every tree of the image reads back every name as it is. HFS beside UDF has no writer
    // here that gets names outside ASCII right: such a source fails, naming the file.
    void makehybridRows()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, trees);

        const QString longName = QStringLiteral("A file name well beyond thirty-one characters.txt");
        QStringList plain{"/Sub", "/Sub/" + longName};
        for (int i = 2041; i <= 2044; ++i)
            plain << QString("/Sub/IMG_%1.jpg").arg(i);
        const QStringList unicode{"/Plage à Nice.jpg", "/Фото", "/Фото/Москва.txt", "/写真.txt", "/Ünïcødé – 写真.txt"};
        auto makeSource = [&](const QString &name, const QStringList &paths) {
            const QString folder = m_out + "/" + name;
            for (int i = 0; i < paths.size(); ++i) {
                const QString &p = paths.at(i);
                if (p.endsWith(".txt") || p.endsWith(".jpg"))
                    TestEnv::writeFile(folder + p, TestEnv::randomBytes(TestEnv::dataSize(i + 1), i));
                else
                    QDir().mkpath(folder + p);
            }
            return folder;
        };
        const bool namesFail = trees.contains('U') && trees.contains('H');
        if (namesFail) {
            const QString folder = makeSource("Unicode Source", plain + unicode);
            const QString iso = m_out + "/unicode.iso";
            const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{folder, "-verbose"});
            COMPARE_STATUS(r, 1);
            QVERIFY2(r.has("hdiutil: makehybrid failed - the name of \"" + folder
                           + "/Plage à Nice.jpg\" cannot be written in HFS together with UDF (only ASCII names "
                             "can): choose a format without one of them"),
                     qPrintable(r.said()));
            QVERIFY(r.has("hdiutil: makehybrid: image writer failed: 84"));
            QVERIFY(!QFileInfo::exists(iso));
        }
        const QStringList content = namesFail ? plain : plain + unicode;
        const QString folder = makeSource("Hybrid Source", content);
        const QString iso = m_out + "/out.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags
                               + QStringList{"-keep-mac-specific", folder, "-verbose"});
        COMPARE_STATUS(r, 0);
        QVERIFY(r.has("created: " + iso));
        QVERIFY(IsoTrees::output("isoinfo", {"-d", "-i", iso}).contains("Volume id: Hybrid Source"));

        QStringList expected = content;
        for (QString &p : expected)
            p = p.normalized(QString::NormalizationForm_C);
        expected.sort();
        for (const auto &[letter, tree] : kReaders) {
            const QStringList names = IsoTrees::names(iso, tree);
            if (!trees.contains(letter)) {
                QVERIFY2(names.isEmpty(), IsoTrees::treeName(tree));
                continue;
            }
            QStringList want = expected;
            if (tree == IsoTrees::Hfs)
                want.replaceInStrings(longName, longName.left(31));   // HFS's own limit
            QVERIFY2(names == want, qPrintable(QString("%1: %2").arg(IsoTrees::treeName(tree), names.join(" | "))));
        }
    }

    void realFoldersKeepEveryEntry_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("trees");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("failure");   // the run's message, SRC for the source; "" for none
        const QString cannotKeep = "the symbolic link \"SRC/%1\" cannot be kept: %2 no links, and no writer here "
                                   "stores the link in one tree of the image and what it leads to in another; choose "
                                   "ISO 9660 alone, or replace the link with what it leads to";
        forEachIsoRow([&](const QString &name, const QStringList &flags, const RowTrees &t) {
            const QString trees = QString::fromLatin1(t.trees);
            const bool udf = trees.contains('U'), hfs = trees.contains('H');
            // The trees without links, as the failure lists them.
            QStringList linkless;
            if (trees.contains('J'))
                linkless << "Joliet";
            if (udf)
                linkless << "UDF";
            if (hfs)
                linkless << "HFS";
            const QString hold = linkless.size() < 2 ? linkless.join(QString()) + " holds"
                                                     : linkless.mid(0, linkless.size() - 1).join(", ") + " and "
                                                           + linkless.last() + " hold";
            const bool keepsLinks = trees.contains('R') || trees.contains('P');
            auto add = [&](const char *fixture, const QString &failure) {
                QTest::addRow("%s, %s", qPrintable(name), fixture) << flags << trees << fixture << failure;
            };
            // Thousands of empty files fill HFS's catalog at its writer's default size.
            add("deep, phone names, empty files", {});
            add("a path over 240 bytes", {});
            // Joliet names without a dot added or a version left on, as either writer makes them.
            add("names without a dot, or of dots", {});
            const bool jolietBesideUdf = trees.contains('J') && udf;
            add("names alike in their first 103 characters",
                jolietBesideUdf ? "the names of \"SRC/" + kAlike.arg(1) + "\" and \"SRC/" + kAlike.arg(2)
                                      + "\" are alike in their first 103 characters, which Joliet as written here "
                                        "cannot tell apart: rename one, or choose a format without Joliet"
                                : QString());
            // genisoimage writes both "Notes 10_30.txt" in Joliet and in UDF; xorriso's Joliet
            // writes both so and then numbers them ("Notes 10_300.txt", "Notes 10_301.txt").
            const QString underscored
                = "the names of \"SRC/Notes 10:30.txt\" and \"SRC/Notes 10CHAR30.txt\" are both "
                  "written \"Notes 10_30.txt\" in %1, which as written here holds \"_\" for "
                  "\"*\", \":\", \";\", \"?\" and \"\\\": rename one, or choose a format without %1";
            const QString alikeIn = trees.contains('J') ? "Joliet" : udf ? "UDF" : "";
            auto alike = [&](const char *c) {
                return alikeIn.isEmpty() ? QString() : underscored.arg(alikeIn).replace("CHAR", c);
            };
            add("names Joliet writes alike", alike("?"));
            add("a name with '_' beside one with ':'", alike("_"));
            add("a semicolon in a name",
                udf ? "the name of \"SRC/notes;v2.txt\" holds \";\", which UDF as written here cannot hold: rename "
                      "it, or choose a format without UDF"
                    : "");
            // Beside Joliet, UDF gets the Joliet name, cut as there.
            const QString tooLong = "the name of \"SRC/%1\" is too long for UDF (254 characters, 127 when one lies "
                                    "beyond Latin-1): shorten it, or choose a format without UDF";
            const bool udfAlone = udf && !trees.contains('J');
            add("a 255-byte name", udfAlone ? tooLong.arg(QString(255, 'n')) : QString());
            // HFS beside UDF takes no name outside ASCII, whatever its length.
            add("a 128-character name beyond Latin-1",
                udf && hfs ? "the name of \"SRC/" + kWideName
                                 + "\" cannot be written in HFS together with UDF (only ASCII names can): choose a "
                                   "format without one of them"
                : udfAlone ? tooLong.arg(kWideName)
                           : QString());
            add("a tab in a name", trees.contains('J')
                                       ? "the name of \"SRC/Einkauf\tListe.txt\" holds a tab, a line break or "
                                         "another control character, which Joliet cannot hold: rename it, or choose "
                                         "a format without Joliet"
                                       : QString());
            QStringList plain = linkless;
            if (trees.contains('P'))
                plain << "HFS+";
            add("a named pipe", plain.isEmpty() ? QString()
                                                : "\"SRC/sp\" is a named pipe, which "
                                                      + (plain.size() < 2 ? plain.join(QString())
                                                                          : plain.mid(0, plain.size() - 1).join(", ")
                                                                                + " and " + plain.last())
                                                      + " cannot hold: remove it from the folder, or choose ISO 9660 "
                                                        "alone");
            add("link to a file inside", linkless.isEmpty() ? QString()
                                         : keepsLinks       ? cannotKeep.arg("favourite.jpg", hold)
                                                            : QString());
            // The failure for the link `first`, the first of the walk.
            auto linkFails = [&](const QString &first) {
                return linkless.isEmpty() ? QString()
                       : keepsLinks       ? cannotKeep.arg(first, hold)
                                          : "the symbolic link \"SRC/" + first
                                          + "\" leads to a folder, out of the source, or nowhere: " + hold
                                          + " no links, only the files inside the source that a link leads to";
            };
            add("links to a folder and outside", linkFails("AlbumLink"));
            // Targets as tab completion gives them: the same place with or without the slashes.
            add("links with trailing and repeated slashes", linkFails("Album"));
            add("names at the formats' limits", {});
            add("names beyond the basic plane",
                udf ? "the name of \"SRC/🎉 party.txt\" holds a character beyond Unicode's basic plane (such as an "
                      "emoji), which UDF as written here cannot hold: choose a format without UDF"
                    : "");
            QStringList unicode = linkless.filter(QRegularExpression("Joliet|UDF"));
            if (trees.contains('P'))
                unicode << "HFS+";
            if (hfs)
                unicode << "HFS";
            const QString unicodeList = unicode.size() < 2
                                            ? unicode.join(QString())
                                            : unicode.mid(0, unicode.size() - 1).join(", ") + " and " + unicode.last();
            add("a name that is not UTF-8",
                unicode.isEmpty() ? QString()
                                  : "the name of \"SRC/caf\\xE9.txt\" is not UTF-8 text, which " + unicodeList
                                        + " cannot hold: rename it, or choose ISO 9660 alone");
        });
    }

    // Folders as people have them, on every ISO row: each tree read back by a reader of its
    // own holds every entry (a link as a link where its format can, else the file it leads
    // to), or the run fails naming the entry, leaving nothing beside the source.
    void realFoldersKeepEveryEntry()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, trees);
        QFETCH(QString, fixture);
        QFETCH(QString, failure);
        const QString src = m_out + "/Source";
        QStringList expected;   // the paths every tree lists
        QByteArray latin1;      // Qt cannot remove a file of such a name
        auto removeLatin1 = qScopeGuard([&] {
            if (!latin1.isEmpty())
                ::unlink(latin1.constData());
        });
        auto file = [&](const QString &path, const QByteArray &bytes) {
            QVERIFY(QDir().mkpath(QFileInfo(src + path).path()));
            QVERIFY(TestEnv::writeFile(src + path, bytes));
        };
        auto link = [&](const QString &path, const QString &target) { QVERIFY(QFile::link(target, src + path)); };
        if (fixture == "deep, phone names, empty files") {
            file("/Projects/shop/src/main/java/com/example/shop/web/Cart.java", "class Cart {}\n");
            file("/Photos/2024/06/12/Birthday/Cake/Candles/IMG_20240612_153012.HEIC", QByteArray(3000, 'h'));
            file("/Photos/2024/06/12/Birthday/IMG_20240612_153012 (1).JPG", "jpeg");
            for (int i = 0; i < 6; ++i)
                file(QString("/Photos/2024/06/12/Birthday/IMG_%1.JPG").arg(2041 + i),
                     TestEnv::randomBytes(TestEnv::dataSize(i), i));
            for (int i = 1; i <= 3000; ++i)
                file(QString("/Empty/IMG_%1.JPG").arg(i, 4, 10, QChar('0')), {});
        } else if (fixture == "a path over 240 bytes") {
            // A photo library sorted by year, event and day.
            file(
                "/Fotos/2019/2019-07 Sommerurlaub an der Ostsee mit der ganzen Familie/2019-07-14 Strandtag in "
                "Warnemuende bei schoenstem Wetter/Nachmittag am Leuchtturm und auf der Mole/Abends beim Sonnenuntergang am Strand/"
                "IMG_20190714_153012_HDR_Leuchtturm.jpg",
                "jpeg");
        } else if (fixture == "names without a dot, or of dots") {
            file("/README", "read me");
            file("/Makefile.", "all:");
            file("/...", "dots");
            file("/.hidden", "hidden");
            file("/Folder.d/Notes", "notes");
        } else if (fixture == "names alike in their first 103 characters") {
            file("/" + kAlike.arg(1), "1");
            file("/" + kAlike.arg(2), "2");
        } else if (fixture == "names Joliet writes alike") {
            file("/Notes 10:30.txt", "standup");
            file("/Notes 10?30.txt", "standup, or was it?");
        } else if (fixture == "a name with '_' beside one with ':'") {
            file("/Notes 10:30.txt", "standup");
            file("/Notes 10_30.txt", "standup, or was it?");
        } else if (fixture == "a semicolon in a name") {
            file("/notes;v2.txt", "v2");
        } else if (fixture == "a 255-byte name") {
            file("/" + QString(255, 'n'), "long");
        } else if (fixture == "a 128-character name beyond Latin-1") {
            file("/" + kWideName, "%PDF-1.7");
        } else if (fixture == "a tab in a name") {
            file("/Einkauf\tListe.txt", "milk");
        } else if (fixture == "a named pipe") {
            file("/plain.txt", "plain");
            QVERIFY(::mkfifo(QFile::encodeName(src + "/sp").constData(), 0644) == 0);
        } else if (fixture == "link to a file inside") {
            file("/Photos/beach.jpg", "beach!");
            link("/favourite.jpg", "Photos/beach.jpg");
        } else if (fixture == "links to a folder and outside") {
            file("/Photos/beach.jpg", "beach!");
            link("/AlbumLink", "Photos");
            link("/Outside", "/etc/hostname");
        } else if (fixture == "links with trailing and repeated slashes") {
            file("/Photos/beach.jpg", "beach!");
            link("/Album", "Photos//");
            link("/USB-Photos", "/media/usb/Photos/");
        } else if (fixture == "names at the formats' limits") {
            // Longer than Joliet and HFS take, characters Windows readers show otherwise,
            // names alike but for case: shortened, shown or renamed as each format does.
            file("/" + QString("Holiday slideshow final version ").repeated(5) + ".mov", "movie");
            file("/What? *Really*.txt", "really");
            file("/Notes.txt", "Notes");
            file("/notes.txt", "notes");
        } else if (fixture == "names beyond the basic plane") {
            file("/🎉 party.txt", "party");
            file("/𠀋/Été.txt", "summer");
        } else {
            file("/plain.txt", "plain");
            // A name from an old Latin-1 system: Qt's own file names cannot carry it.
            const int fd = ::open((QFile::encodeName(src) + "/caf\xe9.txt").constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0 && ::write(fd, "latin-1", 7) == 7 && ::close(fd) == 0);
            latin1 = QFile::encodeName(src) + "/caf\xe9.txt";
        }
        QDirIterator it(src, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            expected << it.next().mid(src.size());
        expected.sort();

        const QString iso = m_out + "/Out.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        if (!failure.isEmpty()) {
            COMPARE_STATUS(r, 1);
            QVERIFY2(r.has("hdiutil: makehybrid failed - " + QString(failure).replace("SRC", src)),
                     qPrintable(r.said()));
            QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"Source"});
            return;
        }
        QVERIFY2(r.status == 0, qPrintable(r.said()));
        QVERIFY(r.has("created: " + iso));
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"Out.iso", "Source"}));
        for (const auto &[letter, tree] : kReaders) {
            if (!trees.contains(letter))
                continue;
            const QStringList names = IsoTrees::names(iso, tree);
            // Names a tree's reader shows otherwise (cut, or a character replaced) count.
            if (fixture == "names at the formats' limits" || fixture == "names alike in their first 103 characters"
                || fixture == "names Joliet writes alike" || fixture == "a semicolon in a name"
                || fixture == "a 255-byte name" || fixture == "a 128-character name beyond Latin-1"
                || fixture == "a tab in a name" || (fixture == "a path over 240 bytes" && tree == IsoTrees::Hfs)) {
                QCOMPARE(names.size(), expected.size());
                continue;
            }
            if (!latin1.isEmpty()) {
                // ISO 9660 alone: Rock Ridge keeps the name's bytes as they are.
                QCOMPARE(names.size(), 2);
                QVERIFY(IsoTrees::output("isoinfo", {"-R", "-f", "-i", iso}).split('\n').contains("/caf\xe9.txt"));
                continue;
            }
            QVERIFY2(names == expected, qPrintable(QString("%1: %2").arg(IsoTrees::treeName(tree), names.join(" | "))));
        }
        // A link's file reads back with the bytes it leads to, never empty.
        if (fixture == "link to a file inside" && trees.contains('U')) {
            const QByteArray listing = IsoTrees::output("7zz", {"l", "-slt", "-tudf", iso});
            QVERIFY2(listing.contains("Path = favourite.jpg\nFolder = -\nSize = 6\n"), listing.constData());
        }
    }

    void readBackCatchesWhatTheWriterLost_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("program");
        // Python run before the real program with `args` its arguments and SRC the source:
        // what the stand-in does first.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("failure");   // SRC for the source
        const QString lacks = "the %1 tree of the image lacks \"SRC/Notes/Tom's list.txt\": the writer did not "
                              "store it as it is";
        const QString writing = "if '-o' in args or '-outdev' in args:\n    ";
        const QString changed = "the file \"SRC/Notes/Tom's list.txt\" changed while it was read (it held 1100 bytes "
                                "when the run began, 1104 now)";
        const QString append = writing + "open(SRC + \"/Notes/Tom's list.txt\", 'a').write('tea\\n')\n";
        // Runs the real writer %1, then cuts its output %2 to %3 blocks of 2048 bytes.
        const QString cutShort
            = "import shutil, subprocess\n"
              "    real = shutil.which('%1', path=os.pathsep.join(os.environ['PATH'].split(os.pathsep)[1:]))\n"
              "    subprocess.run([real] + args, check=True)\n"
              "    os.truncate(%2, %3 * 2048)\n"
              "    sys.exit(0)\n";
        // clang-format off
        QTest::newRow("xorriso leaves a file out") << QStringList{"-iso", "-joliet"} << "xorriso"
            << writing + "args = args[:-1] + ['-rm', \"/Notes/Tom's list.txt\", '--', '-commit']\n" << lacks.arg("Rock Ridge");
        QTest::newRow("xorriso stores other bytes") << QStringList{"-hfs", "-iso", "-joliet"} << "xorriso"
            << writing + "args = args[:-1] + ['-map', SRC + '/short.txt', \"/Notes/Tom's list.txt\", '-commit']\n"
            << "the Rock Ridge tree of the image holds 5 of 1100 bytes of \"SRC/Notes/Tom's list.txt\": the writer "
               "did not store it as it is";
        // Bytes of the same size, under another's name: the first 2 KiB, then the last ones.
        QTest::newRow("xorriso stores another file's bytes") << QStringList{"-iso", "-joliet"} << "xorriso"
            << writing + "args = args[:-1] + ['-map', SRC + '/short.txt', '/Notes/Ähnliches.txt', '-commit']\n"
            << "the Rock Ridge tree of the image holds other bytes in \"SRC/Notes/Ähnliches.txt\" than the source "
               "does: the writer did not store it as it is";
        QTest::newRow("xorriso stores other last bytes") << QStringList{"-hfs", "-iso", "-joliet"} << "xorriso"
            << writing + "import tempfile\n    other = tempfile.mkdtemp() + '/log.txt'\n"
                         "    open(other, 'wb').write(open(SRC + '/log.txt', 'rb').read()[:-1] + b'!')\n"
                         "    args = args[:-1] + ['-map', other, '/log.txt', '-commit']\n"
            << "the Rock Ridge tree of the image holds other bytes in \"SRC/log.txt\" than the source does: the "
               "writer did not store it as it is";
        QTest::newRow("genisoimage leaves a file out") << QStringList{"-udf"} << "genisoimage"
            << writing + "args = ['-m', \"Tom's list.txt\"] + args\n" << lacks.arg("UDF");
        QTest::newRow("HFS+ reader fails") << QStringList{"-hfs", "-iso", "-joliet"} << "7zz"
            << "sys.exit(2)\n" << "the HFS+ tree of the image could not be read back: 7zz ended with status 2";
        // Joliet names as Windows shows them: no dot added to a name without one.
        QTest::newRow("xorriso adds dots to Joliet names") << QStringList{"-iso", "-joliet"} << "xorriso"
            << writing + "args = args[:-1] + ['-compliance', 'no_j_force_dots_off', '-commit']\n"
            << "the Joliet tree of the image lacks \"SRC/Notes/README\": the writer did not store it as it is";
        // An image cut short: its records point past its end.
        QTest::newRow("xorriso writes an image cut short") << QStringList{"-iso", "-joliet"} << "xorriso"
            << writing + cutShort.arg("xorriso", "args[args.index('-outdev') + 1][len('stdio:'):]", "18")
            << "the Rock Ridge tree of the image could not be read back: the image ends before the records it "
               "points to (it holds 36864 bytes)";
        QTest::newRow("genisoimage writes an image cut short") << QStringList{"-udf"} << "genisoimage"
            << writing + cutShort.arg("genisoimage", "args[args.index('-o') + 1]", "260")
            << "the UDF tree of the image could not be read back: the image ends before the records it points to "
               "(it holds 532480 bytes)";
        QTest::newRow("a log grows under xorriso") << QStringList{"-iso", "-joliet"} << "xorriso" << append << changed;
        QTest::newRow("a log grows under genisoimage") << QStringList{"-udf", "-iso", "-joliet"} << "genisoimage"
            << append << changed;
        QTest::newRow("genisoimage runs out of short names") << QStringList{"-udf"} << "genisoimage"
            << "sys.exit(\"genisoimage: Unable to generate unique name for file Tom's list.txt\")\n"
            << "ISO 9660's short names ran out for \"Tom's list.txt\" in a folder of many names alike (the "
               "largest folder, \"SRC\", holds 3 entries): split it into smaller folders";
        // clang-format on
    }

    // The read-back is what stands between a writer that lost an entry and an image called
    // made: a writer that leaves one out or stores other bytes, or a reader that fails (each
    // a stand-in on PATH before the real program), fails the run naming what went wrong; a
    // file written to while the writer reads it is named as changed.
    void readBackCatchesWhatTheWriterLost()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, program);
        QFETCH(QString, before);
        QFETCH(QString, failure);
        const QString src = m_out + "/Dokumente für Tom";
        QVERIFY(QDir().mkpath(src + "/Notes"));
        QVERIFY(TestEnv::writeFile(src + "/Notes/Tom's list.txt", QByteArray("milk, eggs\n").repeated(100)));
        QVERIFY(TestEnv::writeFile(src + "/Notes/Ähnliches.txt", "other"));
        QVERIFY(TestEnv::writeFile(src + "/Notes/README", "read me"));
        QVERIFY(TestEnv::writeFile(src + "/short.txt", "short"));
        QVERIFY(TestEnv::writeFile(src + "/log.txt", QByteArray("line of the log\n").repeated(1000)));
        failsUnderStandIn(program, "SRC = " + pyString(src) + "\n" + before, flags, src, failure);
    }

    void sourceChangingWhileTheWriterRuns_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("before");    // as in readBackCatchesWhatTheWriterLost
        QTest::addColumn<QString>("failure");   // SRC for the source
        const QString writing = "if '-o' in args or '-outdev' in args:\n    ";
        // The real xorriso writes into a pipe that is read only once the log has grown: by
        // then the writer has taken every file's size, and the photo before the log, larger
        // than its buffers, keeps it from having read the log.
        const QString growsWhileWriting
            = writing
              + "import shutil, subprocess\n"
                "    real = shutil.which('xorriso', path=os.pathsep.join(os.environ['PATH'].split(os.pathsep)[1:]))\n"
                "    at = args.index('-outdev') + 1\n"
                "    out = args[at][len('stdio:'):]\n"
                "    r, w = os.pipe()\n"
                "    args[at] = 'stdio:/dev/fd/%d' % w\n"
                "    writer = subprocess.Popen([real, args[0], '-fs', '64k'] + args[1:], pass_fds=[w])\n"
                "    os.close(w)\n"
                "    image = os.fdopen(r, 'rb')\n"
                "    first = image.read(2048)\n"
                "    open(LOG, 'a').write('06:00:01 job 17 done\\n')\n"
                "    with open(out, 'wb') as f:\n"
                "        f.write(first)\n"
                "        shutil.copyfileobj(image, f)\n"
                "    sys.exit(writer.wait())\n";
        const QString comes = writing + "open(LOG + '.1', 'w').write('rotated\\n')\n";
        const QString goes = writing + "os.rmdir(SRC + '/Protokolle/tmp')\n";
        // A lock file made once the walk is done and removed once the writer is.
        const QString comesAndGoes = writing
                                     + "import shutil, subprocess\n"
                                       "    real = shutil.which(%1, path=os.pathsep.join(os.environ['PATH'].split("
                                       "os.pathsep)[1:]))\n"
                                       "    open(LOG + '.lock', 'w').write('4711\\n')\n"
                                       "    status = subprocess.run([real] + args).returncode\n"
                                       "    os.remove(LOG + '.lock')\n"
                                       "    sys.exit(status)\n";
        // A lock file made before the writer starts and removed once it has begun to write
        // into a pipe read only then (%1 the program, %2 its output flag, %3 what its
        // output's path begins with, %4 the command): gone before the writer reads it.
        const QString goesWhileWriting = writing
                                         + "import shutil, subprocess\n"
                                           "    real = shutil.which(%1, path=os.pathsep.join(os.environ['PATH'].split("
                                           "os.pathsep)[1:]))\n"
                                           "    open(LOG + '.lock', 'w').write('4711\\n')\n"
                                           "    at = args.index(%2) + 1\n"
                                           "    out = args[at][len(%3):]\n"
                                           "    r, w = os.pipe()\n"
                                           "    args[at] = %3 + '/dev/fd/%d' % w\n"
                                           "    writer = subprocess.Popen(%4, pass_fds=[w])\n"
                                           "    os.close(w)\n"
                                           "    image = os.fdopen(r, 'rb')\n"
                                           "    first = image.read(2048)\n"
                                           "    os.remove(LOG + '.lock')\n"
                                           "    with open(out, 'wb') as f:\n"
                                           "        f.write(first)\n"
                                           "        shutil.copyfileobj(image, f)\n"
                                           "    sys.exit(writer.wait())\n";
        const QString gone = "\"SRC/Protokolle/tmp\" was removed while the source was read (it was there when the "
                             "run began)";
        const QString cameAndWent = "\"SRC/Protokolle/dienst.log.lock\" was added while the source was read (it was "
                                    "not there when the run began, nor is it now)";
        const QString grew
            = "the file \"SRC/Protokolle/dienst.log\" changed while it was read (it held 3000 bytes when "
              "the run began, 3021 now)";
        const QString becomesFolder = writing + "os.remove(LOG)\n    os.mkdir(LOG)\n";
        // A link to a folder outside the source stands in the folder's place while the writer
        // reads it, and the folder is back when the writer is done: genisoimage's words name
        // the folder, never a path of them as an entry that came.
        const QString linkedWhileWriting
            = writing
              + "import shutil, subprocess\n"
                "    real = shutil.which('genisoimage', path=os.pathsep.join("
                "os.environ['PATH'].split(os.pathsep)[1:]))\n"
                "    folder = SRC + '/Protokolle'\n"
                "    os.rename(folder, SRC + '/.away')\n"
                "    os.symlink('/', folder)\n"
                "    status = subprocess.run(['genisoimage'] + args, executable=real).returncode\n"
                "    os.remove(folder)\n"
                "    os.rename(SRC + '/.away', folder)\n"
                "    sys.exit(status)\n";
        const QString becameFolder = "the file \"SRC/Protokolle/dienst.log\" changed while it was read (it became a "
                                     "folder)";
        const QString added = "\"SRC/Protokolle/dienst.log.1\" was added while the source was read (it was not there "
                              "when the run began)";
        // clang-format off
        QTest::newRow("a log grows while xorriso writes") << QStringList{"-iso", "-joliet"} << "xorriso"
            << growsWhileWriting << grew;
        QTest::newRow("a log comes under xorriso") << QStringList{"-iso"} << "xorriso" << comes << added;
        QTest::newRow("a log comes under genisoimage") << QStringList{"-udf", "-iso", "-joliet"} << "genisoimage"
            << comes << added;
        QTest::newRow("a log becomes a folder under xorriso") << QStringList{"-iso", "-joliet"} << "xorriso"
            << becomesFolder << becameFolder;
        QTest::newRow("an empty folder goes before xorriso") << QStringList{"-iso"} << "xorriso" << goes << gone;
        QTest::newRow("an empty folder goes before genisoimage") << QStringList{"-udf", "-iso", "-joliet"}
            << "genisoimage" << goes << gone;
        // xorriso is handed the walk's entries one by one: one that came after the walk is
        // never in the image, which is made as the walk found the source.
        QTest::newRow("a lock file comes and goes under xorriso") << QStringList{"-iso", "-joliet"} << "xorriso"
            << comesAndGoes.arg("'xorriso'") << QString();
        QTest::newRow("a lock file comes and goes under genisoimage") << QStringList{"-udf", "-iso", "-joliet"}
            << "genisoimage" << comesAndGoes.arg("'genisoimage'") << cameAndWent;
        QTest::newRow("a lock file goes while xorriso writes") << QStringList{"-iso", "-joliet"} << "xorriso"
            << goesWhileWriting.arg("'xorriso'", "'-outdev'", "'stdio:'", "[real, args[0], '-fs', '64k'] + args[1:]")
            << QString();
        QTest::newRow("a lock file goes while genisoimage writes") << QStringList{"-udf", "-iso", "-joliet"}
            << "genisoimage" << goesWhileWriting.arg("'genisoimage'", "'-o'", "''", "[real] + args") << cameAndWent;
        QTest::newRow("a folder is a link while genisoimage reads it") << QStringList{"-udf"} << "genisoimage"
            << linkedWhileWriting << "the image would not hold everything: Symlink SRC/Protokolle ignored - continuing.";
        // clang-format on
    }

    // A file that grows or comes while the writer works fails the run naming it, on every
    // writer, whether the writer noticed (xorriso: "Size of file ... has changed") or only
    // the read-back tells; so does an entry that goes after the walk, or comes and goes
    // again (a lock file), which the trees then lack or hold beyond the walk. xorriso, handed
    // the walk's entries, never takes one that came: its image is the walk's.
    void sourceChangingWhileTheWriterRuns()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, program);
        QFETCH(QString, before);
        QFETCH(QString, failure);
        const QString src = m_out + "/Bürodienst";
        QVERIFY(QDir().mkpath(src + "/Belege") && QDir().mkpath(src + "/Protokolle/tmp"));
        QVERIFY(TestEnv::writeFile(src + "/Belege/Scan 2024-03.jpg", noise(6 << 20, 2024)));
        QVERIFY(TestEnv::writeFile(src + "/Protokolle/dienst.log", QByteArray("06:00:00 start\n").repeated(200)));
        const QString script = "SRC = " + pyString(src) + "\nLOG = SRC + '/Protokolle/dienst.log'\n" + before;
        if (!failure.isEmpty()) {
            failsUnderStandIn(program, script, flags, src, failure);
            return;
        }
        QVERIFY(putStandIn(program, script));
        auto restore = qScopeGuard([&] { qputenv("PATH", m_path); });
        const QString iso = m_out + "/Lost.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        COMPARE_STATUS(r, 0);
        QVERIFY2(r.has("created: " + iso), qPrintable(r.said()));
    }

    void entryBecomingALinkWhileTheWriterRuns_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("entry");   // below the source
        QTest::addColumn<QString>("said");    // SRC for the source
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &) {
            QTest::addRow("%s, a folder", qPrintable(name))
                << flags << "Protokolle"
                << "the folder \"SRC/Protokolle\" changed while the source was read (it became a symbolic link)";
            QTest::addRow("%s, a file", qPrintable(name))
                << flags << "Protokolle/dienst.log"
                << "the file \"SRC/Protokolle/dienst.log\" changed while it was read (it became a symbolic link)";
        });
    }

    // A folder or file that a link to one outside the source takes the place of once the walk
    // is done, before the writer reads it (its stand-in makes the change, then runs it), fails
    // the run on every row saying so, though what the link leads to holds the same names and
    // sizes: no image holds what lies outside the source.
    void entryBecomingALinkWhileTheWriterRuns()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, entry);
        QFETCH(QString, said);
        // ASCII names, which HFS beside UDF takes.
        const QString src = m_out + "/Buerodienst";
        const QString outside = m_env->makeDir(QStringLiteral("outside-%1").arg(m_count));
        for (const QString &top : {src, outside}) {
            QVERIFY(QDir().mkpath(top + "/Belege") && QDir().mkpath(top + "/Protokolle/tmp"));
            QVERIFY(TestEnv::writeFile(top + "/Belege/Scan 2024-03.jpg", "jpeg"));
            QVERIFY(TestEnv::writeFile(top + "/Protokolle/dienst.log", QByteArray("06:00:00 start\n").repeated(200)));
            // Alike to the file times too, so that only the link tells them apart.
            for (const char *file : {"/Belege/Scan 2024-03.jpg", "/Protokolle/dienst.log"}) {
                QFile f(top + file);
                QVERIFY(f.open(QIODevice::ReadWrite)
                        && f.setFileTime(QDateTime::fromSecsSinceEpoch(1717171717), QFileDevice::FileModificationTime));
            }
        }
        // The row's writer: genisoimage for the rows with UDF, xorriso for the others.
        const QString program = flags.isEmpty() || flags.contains("-udf") ? "genisoimage" : "xorriso";
        failsUnderStandIn(program,
                          "ENTRY = " + pyString(src + "/" + entry)
                              + "\nif '-o' in args or '-outdev' in args:\n"
                                "    import shutil\n"
                                "    shutil.rmtree(ENTRY) if os.path.isdir(ENTRY) else os.remove(ENTRY)\n"
                                "    os.symlink("
                              + pyString(outside + "/" + entry) + ", ENTRY)\n",
                          flags, src, said);
    }

    // A tool killed outright (SIGKILL, as by the out-of-memory killer) takes its writer with
    // it: the caller then gives the output's name back (a source renamed out of its way), and
    // a writer left running must not write to it.
    void killedToolTakesItsWriterWithIt()
    {
        const QString pidFile = m_out + "/writer.pid";
        const QString go = m_out + "/go";
        const QString iso = m_out + "/Fotos.iso";
        QVERIFY(putStandIn("xorriso", "import time\nif '-outdev' in args:\n"
                                      "    out = args[args.index('-outdev') + 1].split(':', 1)[1]\n"
                                      "    open(out, 'w').write('begun')\n"
                                      "    open("
                                          + pyString(pidFile + ".new")
                                          + ", 'w').write(str(os.getpid()))\n"
                                            "    os.rename("
                                          + pyString(pidFile + ".new") + ", " + pyString(pidFile)
                                          + ")\n"
                                            "    while not os.path.exists("
                                          + pyString(go)
                                          + "):\n"
                                            "        time.sleep(0.02)\n"
                                            "    open(out, 'w').write('late')\n"
                                            "    sys.exit(0)\n"));
        auto restore = qScopeGuard([&] { qputenv("PATH", m_path); });
        QProcess killed;
        killed.start(StandInTool::path(), {"makehybrid", "-o", iso, "-iso", "-joliet", m_src});
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(pidFile); }, 60000));
        const QByteArray writer = TestEnv::readFile(pidFile).trimmed();
        killed.kill();
        QVERIFY(killed.waitForFinished(10000));
        QVERIFY(QFile::remove(iso));
        QVERIFY(TestEnv::writeFile(iso, "the source, given its name back"));
        QVERIFY(TestEnv::writeFile(go, ""));
        // The writer ends, killed with the tool or (the fault) after writing.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QByteArray stat = TestEnv::readFile("/proc/" + writer + "/stat");
                return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
            },
            30000));
        QCOMPARE(TestEnv::readFile(iso), QByteArray("the source, given its name back"));
    }

    // A folder that holds the image being made of it (a home folder imaged to its Desktop):
    // the image holds what the folder held before the run, not the output or the working
    // folder beside it, on every row.
    // The source as typed, also with the slash that tab completion adds.
    void sourceHoldingItsOutput_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("trees");
        QTest::addColumn<QString>("typed");   // what follows the folder's path
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            for (const char *typed : {"", "/"})
                QTest::addRow("%s, \"home%s\"", qPrintable(name), typed)
                    << flags << QString::fromLatin1(t.trees) << QString::fromLatin1(typed);
        });
    }
    void sourceHoldingItsOutput()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, trees);
        QFETCH(QString, typed);
        const QString home = m_out + "/home";
        QVERIFY(QDir().mkpath(home + "/Documents"));
        QVERIFY(TestEnv::writeFile(home + "/Documents/Brief an Zoe.txt", "Liebe Zoe"));
        QVERIFY(QDir().mkpath(home + "/Desktop"));
        const QString iso = home + "/Desktop/home.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{home + typed, "-verbose"});
        QVERIFY2(r.status == 0, qPrintable(r.said()));
        const QStringList want{"/Desktop", "/Documents", "/Documents/Brief an Zoe.txt"};
        for (const auto &[letter, tree] : kReaders) {
            if (trees.contains(letter))
                QCOMPARE(IsoTrees::names(iso, tree), want);
        }
        QCOMPARE(QDir(home + "/Desktop").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"home.iso"});
    }

    // A source typed as "." or "home/." names the volume after the folder it stands for, in
    // an ISO image as in an image of the folder.
    void dotSourceNamesTheVolumeAfterItsFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("in");   // the folder the tool runs in, below the test's own
        QTest::newRow(".") << "."
                           << "Ferien Kreta";
        QTest::newRow("Ferien Kreta/.") << "Ferien Kreta/."
                                        << "";
        QTest::newRow("Ferien Kreta/Tag 1/..") << "Ferien Kreta/Tag 1/.."
                                               << "";
    }

    void dotSourceNamesTheVolumeAfterItsFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, in);
        QVERIFY(QDir().mkpath(m_out + "/Ferien Kreta/Tag 1"));
        QVERIFY(TestEnv::writeFile(m_out + "/Ferien Kreta/Tag 1/IMG_0001.JPG", "\xff\xd8\xff\xe0" + noise(5000, 1)));
        auto runIn = [&](const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(m_out + "/" + in);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(StandInTool::path(), args);
            return p.waitForFinished(60000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAll()) : QString();
        };
        QVERIFY(!runIn({"makehybrid", "-o", m_out + "/Kreta.iso", "-iso", "-joliet", typed}).isEmpty());
        QVERIFY(IsoTrees::output("isoinfo", {"-d", "-i", m_out + "/Kreta.iso"}).contains("Volume id: Ferien Kreta\n"));
        QVERIFY(!runIn({"create", "-fs", "HFS+", "-srcfolder", typed, "-format", "UDZO", "-o", m_out + "/Kreta.dmg"})
                     .isEmpty());
        QVERIFY(tool({"imageinfo", m_out + "/Kreta.dmg"}).has("Volume Name: Ferien Kreta"));
    }

    // Image to ISO unpacks the image beside its output, never in TMPDIR (here a folder that
    // does not exist, as a full one would fail): the run works and leaves only the image, and
    // one stopped by SIGTERM while it works leaves no working folder either.
    void imageToIsoWorksBesideTheOutput()
    {
        const QString image = m_out + "/Фото.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", image}), 0);
        const QString dest = m_env->makeDir("Destination é");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", m_out + "/no such folder");
        auto run = [&](const QString &iso, const QString &scenario) {
            QProcessEnvironment e = env;
            StandInTool::setScenario(e, scenario);
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(e);
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(StandInTool::path(), {"makehybrid", "-o", iso, "-iso", "-joliet", image, "-verbose"});
            return p;
        };
        auto finished = run(dest + "/Фото.iso", {});
        QVERIFY(finished->waitForFinished(60000));
        QVERIFY2(finished->exitCode() == 0, finished->readAll().constData());
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Фото.iso"});
        QVERIFY(IsoTrees::names(dest + "/Фото.iso", IsoTrees::Joliet).contains("/Trip/Day 1/photo.raw"));

        auto stopped = run(dest + "/Stopped.iso", "hang");
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                stopped->waitForReadyRead(50);
                output += stopped->readAll();
                return output.contains("waiting");
            },
            60000));
        const QStringList working = QDir(dest).entryList({".Stopped.iso.hdiutil-*"},
                                                         QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(working.size(), 1);   // where it works while it runs
        stopped->terminate();
        QVERIFY(stopped->waitForFinished(10000));
        QVERIFY(!QFileInfo::exists(dest + "/" + working.first()));
    }

    // A run killed outright (SIGKILL, as when the application is killed with it) leaves its
    // working folder and the output it began; the next run there takes both away and writes
    // the name asked for. A file put at that name since is not the run's and stays.
    void nextRunClearsWhatAKilledRunLeft_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("the killed run's output") << false;
        QTest::newRow("a file put there since") << true;
    }

    void nextRunClearsWhatAKilledRunLeft()
    {
        QFETCH(bool, replaced);
        const QString image = m_out + "/Фото.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", image}), 0);
        const QString dest = m_env->makeDir("Ziel " + QString::number(m_count));
        const QString iso = dest + "/Фото.iso";
        QProcess killed;
        QVERIFY(StandInTool::startHanging(killed, {"makehybrid", "-o", iso, "-iso", "-joliet", image, "-verbose"}));
        killed.kill();
        QVERIFY(killed.waitForFinished(10000));
        const QStringList hidden{".Фото.iso.hdiutil-*"};
        QCOMPARE(QDir(dest).entryList(hidden, QDir::Dirs | QDir::Hidden).size(), 1);
        if (replaced) {
            QVERIFY(QFile::remove(iso));
            QVERIFY(TestEnv::writeFile(iso, "mine"));
        }

        const ToolRun next = tool({"makehybrid", "-o", iso, "-iso", "-joliet", image});
        QCOMPARE(QDir(dest).entryList(hidden, QDir::Dirs | QDir::Hidden), QStringList());
        if (replaced) {
            QVERIFY(next.status != 0);
            QCOMPARE(TestEnv::readFile(iso), QByteArray("mine"));
        } else {
            QVERIFY2(next.status == 0, qPrintable(next.said()));
            QVERIFY(IsoTrees::names(iso, IsoTrees::Joliet).contains("/Trip/Day 1/photo.raw"));
        }
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Фото.iso"});
    }

    // A killed run's folder goes only where it is plainly the tool's own: given to another
    // owner since, or moved away with a link of its name put in its place, it stays with
    // what it holds, and so does the output it had begun.
    void killedRunsFolderNotPlainlyOursStays_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("of another owner") << false;
        QTest::newRow("a link in its place") << true;
    }

    void killedRunsFolderNotPlainlyOursStays()
    {
        QFETCH(bool, link);
        const QString dest = m_env->makeDir("Ziel " + QString::number(m_count));
        const QString iso = dest + "/Urlaub.iso";
        QProcess killed;
        QVERIFY(StandInTool::startHanging(killed, {"makehybrid", "-o", iso, "-iso", "-joliet", m_src, "-verbose"}));
        killed.kill();
        QVERIFY(killed.waitForFinished(10000));
        const QStringList left = QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left.filter(".hdiutil-").size(), 1);
        const QString working = dest + "/" + left.filter(".hdiutil-").first();
        QString folder = working;   // where the killed run's folder is now
        if (link) {
            folder = m_env->makeDir("Elsewhere " + QString::number(m_count)) + "/kept";
            QVERIFY(QFile::rename(working, folder));
            QVERIFY(QFile::link(folder, working));
        } else if (::chown(QFile::encodeName(working).constData(), 65534, 65534) != 0) {
            SKIP_NOT_FOR_X("giving the folder to another owner needs root");
        }
        const QByteArray record = TestEnv::readFile(folder + "/.output");
        QVERIFY(!record.isEmpty());
        QVERIFY(TestEnv::writeFile(folder + "/IMG_2041.jpg", noise(5000, 3)));

        const ToolRun next = tool({"makehybrid", "-o", iso, "-iso", "-joliet", m_src});
        // What stayed first: a folder taken away fails here, not as the run that then succeeds.
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System), left);
        QCOMPARE(QFileInfo(working).isSymLink(), link);
        QCOMPARE(TestEnv::readFile(folder + "/.output"), record);
        QCOMPARE(TestEnv::readFile(folder + "/IMG_2041.jpg"), noise(5000, 3));
        QVERIFY2(next.status != 0, qPrintable(next.said()));   // the output's name is still taken
    }

    // A run ended as the application ends it (SIGTERM during the unpacking, SIGKILL while the
    // working folder is still being cleared) leaves a folder still marked as its own, whether
    // the volume's name comes before or after the run's record in the folder's listing (the
    // order the removal meets them in): the next run there takes it away whole, with the
    // output the ended run had begun.
    void endedWhileClearingLeavesItsFolderMarked_data()
    {
        QTest::addColumn<bool>("recordFirst");
        QTest::newRow("the record listed first") << true;
        QTest::newRow("the record listed last") << false;
    }

    void endedWhileClearingLeavesItsFolderMarked()
    {
        QFETCH(bool, recordFirst);
        const QString volume = volumeListedBesideRecord(m_out, recordFirst);
        QVERIFY(!volume.isEmpty());
        const QString card = m_env->makeDir("Karte " + QString::number(m_count)) + "/" + volume;
        QVERIFY(QDir().mkpath(card));
        for (int i = 1; i <= 2000; ++i)
            QVERIFY(TestEnv::writeFile(card + QString::asprintf("/IMG_%04d.JPG", i),
                                       "\xff\xd8\xff\xe0" + noise(1000 + i % 7 * 500, quint32(i))));
        const QString image = m_out + "/Karte.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", card, "-format", "UDRO", "-o", image}), 0);
        const QString iso = m_out + "/Karte.iso";
        const StopBefore clearing = stopWhileClearing(iso);
        QProcess ended;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        StandInTool::setScenario(e, "makehybrid=slow:30");
        clearing.addTo(e);
        ended.setProcessEnvironment(e);
        ended.setProcessChannelMode(QProcess::MergedChannels);
        ended.start(StandInTool::path(), {"makehybrid", "-o", iso, "-iso", "-joliet", image, "-verbose"});
        auto kill = qScopeGuard([&] {
            ended.kill();
            ended.waitForFinished(10000);
        });
        QByteArray said;
        QVERIFY(QTest::qWaitFor(
            [&] {
                ended.waitForReadyRead(50);
                said += ended.readAll();
                const qsizetype unpacking = said.indexOf("Reading image");
                return unpacking >= 0 && said.indexOf("PERCENT:40", unpacking) > 0;
            },
            60000));
        const QStringList working = QDir(m_out).entryList({".Karte.iso.hdiutil-*"}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(working.size(), 1);
        ::kill(pid_t(ended.processId()), SIGTERM);
        QVERIFY2(clearing.waitStopped(ended.processId()),
                 qPrintable(clearing.seen(ended.processId()) + "\nthe tool said:\n"
                            + QString::fromUtf8(said + ended.readAll())));
        ended.kill();
        QVERIFY(ended.waitForFinished(10000));

        const ToolRun next = tool({"makehybrid", "-o", iso, "-iso", "-joliet", m_src});
        QVERIFY2(next.status == 0, qPrintable(next.said()));
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"Karte.dmg", "Karte.iso"}));
    }

    // Only a folder that a run of the tool made and marked goes: a person's folder named
    // like a working folder stays with its files, also when it holds a file named like the
    // run's record.
    void lookalikeFolderStays_data()
    {
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("photos only") << QByteArray();
        QTest::newRow("a note named like the record") << QByteArray("Sicherung vom 3. März\n");
    }

    void lookalikeFolderStays()
    {
        QFETCH(QByteArray, note);
        const QString dest = m_env->makeDir("Ziel " + QString::number(m_count));
        const QString mine = dest + "/.Fotos.iso.hdiutil-backup";
        const QByteArray photo = "\xff\xd8\xff\xe0" + noise(40000, 7);
        QVERIFY(QDir().mkpath(mine + "/Urlaub Köln"));
        QVERIFY(TestEnv::writeFile(mine + "/Urlaub Köln/IMG_0001.JPG", photo));
        if (!note.isEmpty())
            QVERIFY(TestEnv::writeFile(mine + "/.output", note));

        const ToolRun r = tool({"makehybrid", "-o", dest + "/Fotos.iso", "-iso", "-joliet", m_src});
        QVERIFY2(r.status == 0, qPrintable(r.said()));
        QCOMPARE(TestEnv::readFile(mine + "/Urlaub Köln/IMG_0001.JPG"), photo);
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({".Fotos.iso.hdiutil-backup", "Fotos.iso"}));
    }

    // A second run at the output a run still works at leaves that run alone: its working
    // folder and the output it has begun stay, and the second run fails on the name taken.
    void secondRunLeavesARunAtWorkAlone()
    {
        const QString dest = m_env->makeDir("Ziel " + QString::number(m_count));
        const QString iso = dest + "/Фото.iso";
        QProcess first;
        QVERIFY(StandInTool::startHanging(first, {"makehybrid", "-o", iso, "-iso", "-joliet", m_src, "-verbose"}));
        auto stop = qScopeGuard([&] {
            first.kill();
            first.waitForFinished(10000);
        });
        const QStringList hidden{".Фото.iso.hdiutil-*"};
        const QStringList working = QDir(dest).entryList(hidden, QDir::Dirs | QDir::Hidden);
        QCOMPARE(working.size(), 1);
        // The output begun, by its inode: the first run may still be writing it.
        auto inode = [&] {
            struct stat st = {};
            return ::stat(QFile::encodeName(iso).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t begun = inode();
        QVERIFY(begun != 0);

        const ToolRun second = tool({"makehybrid", "-o", iso, "-iso", "-joliet", m_src});
        QVERIFY2(second.status != 0, qPrintable(second.said()));
        QCOMPARE(QDir(dest).entryList(hidden, QDir::Dirs | QDir::Hidden), working);
        QCOMPARE(inode(), begun);
        QCOMPARE(first.state(), QProcess::Running);
    }

    // Image to ISO keeps each entry's mode as the image holds it, as folder to ISO does:
    // set-user-ID, set-group-ID, sticky, and a read-only folder with its file.
    void imageToIsoKeepsModes()
    {
        const QString src = m_out + "/Geteilt";
        QVERIFY(QDir().mkpath(src + "/Öffentlich"));
        QVERIFY(QDir().mkpath(src + "/Nur lesen"));
        QVERIFY(TestEnv::writeFile(src + "/Nur lesen/Vertrag.txt", "§ 1\n"));
        struct Mode
        {
            const char *path;
            mode_t mode;
            const char *shown;
        };
        const Mode modes[] = {{"/Öffentlich", 01777, "drwxrwxrwt"},
                              {"/Nur lesen", 0555, "dr-xr-xr-x"},
                              {"/Nur lesen/Vertrag.txt", 0444, "-r--r--r--"},
                              {"/setuid-tool", 04755, "-rwsr-xr-x"},
                              {"/setgid-tool", 02755, "-rwxr-sr-x"}};
        QVERIFY(TestEnv::writeFile(src + "/setuid-tool", "#!/bin/sh\n"));
        QVERIFY(TestEnv::writeFile(src + "/setgid-tool", "#!/bin/sh\n"));
        // Deepest first, so the read-only folder takes its file before it closes.
        for (auto it = std::rbegin(modes); it != std::rend(modes); ++it)
            QCOMPARE(::chmod(QFile::encodeName(src + it->path).constData(), it->mode), 0);
        auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(src + "/Nur lesen").constData(), 0755); });
        const QString image = m_out + "/Geteilt.dmg";
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", src, "-format", "UDZO", "-o", image}), 0);

        // Each entry's mode in the Rock Ridge tree, by its path.
        auto modesIn = [](const QString &iso) {
            QMap<QString, QString> out;
            const QByteArray listing = IsoTrees::output("xorriso",
                                                        {"-no_rc", "-indev", iso, "-find", "/", "-exec", "lsdl"});
            for (const QString &line : QString::fromUtf8(listing).split('\n')) {
                const qsizetype quote = line.indexOf('\'');
                if (quote > 0 && line.endsWith('\''))
                    out.insert(line.mid(quote + 1).chopped(1), line.section(' ', 0, 0));
            }
            return out;
        };
        for (const QString &from : {src, image}) {
            const QString iso = m_out + (from == src ? "/folder.iso" : "/image.iso");
            const ToolRun r = tool({"makehybrid", "-o", iso, "-iso", from});
            QVERIFY2(r.status == 0, qPrintable(r.said()));
            const QMap<QString, QString> got = modesIn(iso);
            for (const Mode &m : modes)
                QVERIFY2(got.value(m.path) == m.shown, qPrintable(iso + " " + m.path + ": " + got.value(m.path)));
        }
    }

    // Image to ISO meets each entry before it writes it. An image stored plain or compressed
    // with zlib has all its records read first: what the row cannot hold fails before
    // anything is unpacked. One compressed with bzip2 fails on the entry as it comes out,
    // before the entries after it are written, and says meanwhile how far it has unpacked. A file past the size limit set
    // here stands where unpacking must not reach: writing it would fail the run (EFBIG).
    void imageToIsoRefusesWhereTheEntryIsMet_data()
    {
        QTest::addColumn<QString>("format");   // UDTO: a DVD/CD master whose last file is grown to 5 GiB
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("bad");   // the refused entry, below the folder
        QTest::addColumn<QString>("failure");
        const QString emoji = "2020 Silvester/Feuerwerk 🎆.jpg";
        const QString plane = "the name of \"PATH\" holds a character beyond Unicode's basic plane";
        // clang-format off
        QTest::newRow("emoji, bzip2")        << "UDBZ" << QStringList{"-udf"} << emoji << plane;
        QTest::newRow("emoji, zlib")         << "UDZO" << QStringList{"-udf"} << emoji << plane;
        QTest::newRow("emoji, stored plain") << "UDRO" << QStringList{"-udf"} << emoji << plane;
        QTest::newRow("5 GiB file, DVD/CD master")
            << "UDTO" << QStringList{"-iso", "-joliet"} << "2020 Silvester/Die ganze Nacht.mov"
            << "the file \"PATH\" is too large for the chosen format: ISO 9660 and Joliet hold files under 4 GiB";
        // clang-format on
    }

    void imageToIsoRefusesWhereTheEntryIsMet()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, flags);
        QFETCH(QString, bad);
        QFETCH(QString, failure);
        const bool compressed = format == "UDBZ";
        const qint64 limit = 4 << 20;
        const QString src = m_out + "/Fotos";
        // The part before the refused entry, then a file past the limit: after it when the
        // entries before it are unpacked first, else before it.
        QVERIFY(QDir().mkpath(src + "/2019 Sommer"));
        for (int i = 1; i <= 24; ++i)
            QVERIFY(TestEnv::writeFile(src + QString("/2019 Sommer/IMG_%1.JPG").arg(i, 4, 10, QChar('0')),
                                       noise(90000 + 1000 * i, quint32(i))));
        const QString large = compressed ? "/2021 Winter/Schnee.mov" : "/2019 Sommer/Strand.mov";
        QVERIFY(QDir().mkpath(QFileInfo(src + large).path()));
        QVERIFY(TestEnv::writeFile(src + large, noise(limit + (2 << 20), 7)));
        QVERIFY(QDir().mkpath(QFileInfo(src + "/" + bad).path()));
        QVERIFY(TestEnv::writeFile(src + "/" + bad, noise(4000, 11)));
        const QString image = m_out + "/Fotos." + (format == "UDTO" ? "cdr" : "dmg");
        COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", src, "-format", format, "-o", image}), 0);
        if (format == "UDTO") {
            // The master ends with the last file's record (its name, mode, time and size),
            // its bytes and an end mark: the size grows to 5 GiB, the bytes left as a hole.
            QFile master(image);
            QVERIFY(master.open(QIODevice::ReadWrite));
            const QByteArray bytes = master.readAll();
            QVERIFY(master.resize(0));
            const qint64 sizeAt = bytes.lastIndexOf(bad.toUtf8()) + bad.toUtf8().size() + 12;
            const qint64 size = qint64(5) << 30;
            QByteArray field;
            for (int i = 0; i < 8; ++i)
                field += char(size >> (8 * i));
            if (!keepsHoles(image))
                SKIP_NOT_FOR_X(qPrintable("the file system of " + m_out + " keeps no sparse files"));
            QVERIFY(master.seek(0) && master.write(bytes.left(sizeAt) + field) == sizeAt + 8);
            QVERIFY(master.resize(sizeAt + 8 + size) && master.seek(sizeAt + 8 + size) && master.write("E") == 1);
        }
        QDir(src).removeRecursively();

        const QString iso = m_out + "/Fotos.iso";
        const FileSizeLimit full(limit);
        QVERIFY(full.ok());
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{image, "-verbose"});
        COMPARE_STATUS(r, 1);
        const QString said = "hdiutil: makehybrid failed - " + failure.replace("PATH", image + "/" + bad);
        const QStringList lines = r.out.split('\r');
        const auto failed = std::find_if(lines.begin(), lines.end(),
                                         [&](const QString &l) { return l.startsWith(said); });
        QVERIFY2(failed != lines.end(), qPrintable(r.said()));
        // How far the unpacking went before the failure: some way into the part before the
        // entry with bzip2; elsewhere it never began.
        const auto unpacking = std::find(lines.begin(), lines.end(), "Reading image \"" + image + "\"");
        QCOMPARE(unpacking != lines.end(), compressed);
        int furthest = 0;
        for (auto l = unpacking; compressed && l != failed; ++l) {
            if (l->startsWith("PERCENT:"))
                furthest = std::max(furthest, int(l->mid(8).toDouble()));
        }
        if (compressed)
            QVERIFY2(furthest > 0 && furthest < 100, qPrintable(r.said()));
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(image).fileName()});
    }

    // A destination whose file system is full: the failure names it (a small memory file
    // system, mounted as root only), and the run leaves nothing there.
    void fullDiskNamesTheFolder_data()
    {
        QTest::addColumn<bool>("fromImage");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("failure");
        const QString noRoom = "No space left on device: the file system of \"SMALL\" has no room ";
        QTest::newRow("image unpacked") << true << QStringList{"-iso"}
                                        << noRoom + "to unpack the image beside the output";
        QTest::newRow("folder, xorriso") << false << QStringList{"-iso", "-joliet"} << noRoom + "for the image";
        QTest::newRow("folder, genisoimage") << false << QStringList{"-udf"} << noRoom + "for the image";
        // HFS's image, reckoned before writing, names what it would take.
        QTest::newRow("folder, HFS") << false << QStringList{"-hfs", "-udf"}
                                     << noRoom
                                            + "for the image: with HFS it takes about 3.7 MB, as each of its 1 "
                                              "files with data takes allocation blocks of 2 KiB";
    }

    void fullDiskNamesTheFolder()
    {
        QFETCH(bool, fromImage);
        QFETCH(QStringList, flags);
        QFETCH(QString, failure);
        if (::geteuid() != 0 || QStandardPaths::findExecutable("mount").isEmpty())
            SKIP_NOT_FOR_X("mounting a small file system needs root");
        const QString small = m_out + "/Petit disque";
        QVERIFY(QDir().mkpath(small));
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", small}) != 0)
            SKIP_NOT_FOR_X("no memory file system can be mounted here");
        auto unmount = qScopeGuard([&] { QProcess::execute("umount", {small}); });
        const QString content = m_out + "/Gros";
        QVERIFY(QDir().mkpath(content));
        QByteArray noise(3 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 2654435761u) >> 13);
        QVERIFY(TestEnv::writeFile(content + "/Urlaub 2019.mov", noise));
        const QString source = fromImage ? StandInTool::makeImage(content, m_out + "/Gros.dmg", "UDRO") : content;
        QVERIFY(!source.isEmpty());
        const ToolRun r = tool(QStringList{"makehybrid", "-o", small + "/Gros.iso"} + flags
                               + QStringList{source, "-verbose"});
        COMPARE_STATUS(r, 1);
        QVERIFY2(r.has("hdiutil: makehybrid failed - " + failure.replace("SMALL", small)), qPrintable(r.said()));
        QCOMPARE(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void photosInOneFolderOnHfsPlus_data()
    {
        QTest::addColumn<QStringList>("flags");
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            if (QByteArray(t.trees).contains('P'))
                QTest::newRow(qPrintable(name)) << flags;
        });
    }

    // A phone's 60,000 photos copied into one folder. xorriso's trees took minutes over it,
    // time growing with the square of a folder's entries, and the run refused it: it is made,
    // every tree read back, and its progress shows while it writes. What keeps it quick: the
    // list xorriso reads hands the photos over from the last name to the first, so that each
    // goes to the front of its folder at once, and xorriso's report of each entry it adds
    // (two lines an entry) is not what the tool reads.
    void photosInOneFolderOnHfsPlus()
    {
        QFETCH(QStringList, flags);
        const QString src = m_out + "/Camera";
        QVERIFY(QDir().mkpath(src));
        auto remove = qScopeGuard([&] { QDir(src).removeRecursively(); });
        const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe1").repeated(400);
        for (int i = 0; i < 60000; ++i) {
            const QByteArray name = QFile::encodeName(src
                                                      + QString("/PXL_202406%1_%2.jpg")
                                                            .arg(1 + i / 2400, 2, 10, QChar('0'))
                                                            .arg(i % 2400 * 35, 9, 10, QChar('0')));
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const int size = 2 + i % 7 * 230;
            QVERIFY(fd >= 0 && ::write(fd, jpeg.constData(), size) == size && ::close(fd) == 0);
        }
        // The list xorriso was given, copied as it starts.
        const QString list = m_out + "/entries";
        QVERIFY(putStandIn("xorriso", "LIST = " + pyString(list)
                                          + "\nif '-options_from_file' in args:\n"
                                            "    import shutil\n"
                                            "    shutil.copyfile(args[args.index('-options_from_file') + 1], LIST)\n"));
        auto restore = qScopeGuard([&] { qputenv("PATH", m_path); });
        const QString iso = m_out + "/Camera.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags
                               + QStringList{src, "-puppetstrings", "-verbose"});
        COMPARE_STATUS(r, 0);
        QVERIFY2(r.has("created: " + iso), qPrintable(r.said()));
        QVERIFY2(r.out.contains(QRegularExpression("PERCENT:[1-9]")), qPrintable(r.said()));
        QVERIFY(QFile::remove(iso));
        QVERIFY2(r.out.count('\r') < 6000, qPrintable(QString("%1 lines").arg(r.out.count('\r'))));
        QFile handed(list);
        QVERIFY(handed.open(QIODevice::ReadOnly));
        QStringList photos;
        for (const QByteArray &line : handed.readAll().split('\n')) {
            // The entry's path in the image, or its name, last on the line.
            const QByteArray last = line.left(line.lastIndexOf('"'));
            const QByteArray name = last.mid(last.lastIndexOf('"') + 1).split('/').last();
            if (line.startsWith("-map_single ") && name.startsWith("PXL_"))
                photos << QString::fromUtf8(name);
        }
        QCOMPARE(photos.size(), 60000);
        for (qsizetype i = 1; i < photos.size(); ++i)
            QVERIFY2(photos.at(i) < photos.at(i - 1), qPrintable(photos.at(i - 1) + " before " + photos.at(i)));
    }

    // xorriso ends with its write: after it, it loaded the tree it had just written again
    // (half a second of 100,000 files), which the tool reads back itself.
    void xorrisoEndsWithItsWrite()
    {
        const QString src = m_out + "/Notes";
        QVERIFY(QDir().mkpath(src + "/Été"));
        QVERIFY(TestEnv::writeFile(src + "/Été/liste.txt", "lait\n"));
        const QString iso = m_out + "/Notes.iso";
        const ToolRun r = tool({"makehybrid", "-o", iso, "-iso", "-joliet", src, "-verbose"});
        COMPARE_STATUS(r, 0);
        QVERIFY2(r.has("created: " + iso), qPrintable(r.said()));
        QVERIFY2(r.out.contains("completed successfully"), qPrintable(r.said()));
        QVERIFY2(!r.out.contains("Loading ISO image tree"), qPrintable(r.said()));
    }

    // HFS+ keeps ':' in a name, and 7-Zip, its reader here, shows it as '_': "Notes 10:30.txt"
    // beside "Notes 10_30.txt" are two entries listed alike, which the read-back counts as two.
    void hfsPlusNamesListedAlike_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("HFS+") << QStringList{"-hfs"};
        QTest::newRow("HFS+ and ISO 9660") << QStringList{"-iso", "-hfs"};
    }

    void hfsPlusNamesListedAlike()
    {
        QFETCH(QStringList, options);
        const QString src = m_out + "/Besprechung";
        QVERIFY(QDir().mkpath(src));
        QVERIFY(TestEnv::writeFile(src + "/Notes 10:30.txt", "standup"));
        QVERIFY(TestEnv::writeFile(src + "/Notes 10_30.txt", "standup, or was it?"));
        const QString iso = m_out + "/Besprechung.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + options + QStringList{src});
        COMPARE_STATUS(r, 0);
        QVERIFY2(r.has("created: " + iso), qPrintable(r.said()));
    }

    // HFS beside UDF gives each file that holds data allocation blocks of its own, of 65,535
    // at most, and its writer makes the blocks larger the more such files there are: a photo
    // library of 65,536 or more files fails at once, naming the count, where the writer wrote
    // an empty image after minutes; one of 65,500, whose volume passes what the writer can
    // reckon with (it reckoned on without end), fails at once too.
    void tooManyFilesWithDataForHfs()
    {
        const QString src = m_out + "/Photo Library";
        auto remove = qScopeGuard([&] { QDir(src).removeRecursively(); });
        auto photo = [&](int i) {
            const QString folder = src + QString("/Roll %1").arg(i / 500, 3, 10, QChar('0'));
            if (i % 500 == 0)
                QVERIFY(QDir().mkpath(folder));
            const QByteArray name = QFile::encodeName(folder + QString("/IMG_%1.JPG").arg(i, 5, 10, QChar('0')));
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const QByteArray data = QByteArray("\xff\xd8\xff\xe0").repeated(1 + i % 5 * 60);
            QVERIFY(fd >= 0 && ::write(fd, data.constData(), data.size()) == data.size() && ::close(fd) == 0);
        };
        const QString blocks = "more than HFS can hold: its volume has at most 65,535 allocation blocks and each such "
                               "file needs blocks of its own, so ";
        const QList<std::pair<int, QString>> cases = {
            {65500, "the more of them, the larger its writer here makes each block, and with this many the volume "
                    "would pass the 1 TiB it can reckon with"},
            {65536, "its writer here takes fewer than 65,536 of them"},
        };
        int made = 0;
        for (const auto &[files, why] : cases) {
            while (made < files)
                photo(made++);
            forEachIsoRow([&](const QString &name, const QStringList &flags, const RowTrees &t) {
                if (!QByteArray(t.trees).contains('H'))
                    return;
                const QString iso = m_out + "/Library.iso";
                const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
                QVERIFY2(r.status == 1, qPrintable(name + ": " + r.said()));
                QVERIFY2(r.has("hdiutil: makehybrid failed - the folder \"" + src + "\" holds " + QString::number(files)
                               + " files with data, " + blocks + why
                               + ": image the folder in parts, or choose a format without HFS"),
                         qPrintable(name + ": " + r.said()));
                QVERIFY2(!r.out.contains("Creating hybrid image"), qPrintable(name));
                QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                         QStringList{"Photo Library"});
            });
        }
    }

    void phonePhotosInOneFolder_data()
    {
        QTest::addColumn<QStringList>("flags");
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            if (QByteArray(t.trees).contains('U'))
                QTest::newRow(qPrintable(name)) << flags;
        });
    }

    // A phone's camera roll copied flat: tens of thousands of names alike in their first
    // characters, for which genisoimage runs out of ISO 9660 short names after minutes of
    // writing. More of them than that start can make (36^3: 46,656 were made, 46,657 failed
    // after 688 s) fail at once, naming the folder.
    void phonePhotosInOneFolder()
    {
        QFETCH(QStringList, flags);
        const QString src = m_out + "/Camera Roll";
        auto remove = qScopeGuard([&] { QDir(src).removeRecursively(); });
        QVERIFY(writeCameraRoll(src, 46657));
        const QString iso = m_out + "/Roll.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        QVERIFY2(r.status == 1, qPrintable(r.said()));
        QVERIFY2(
            r.out.contains(QRegularExpression(
                "hdiutil: makehybrid failed - the folder \"" + QRegularExpression::escape(src)
                + "\" holds more than 46656 names alike in ISO 9660's short form \\(such as \"PXL_2024[0-9_]+\\.jpg\"\\), "
                  "more than the writer here can tell apart: split it into smaller folders")),
            qPrintable(r.said()));
        QVERIFY(!r.out.contains("Creating hybrid image"));
        QVERIFY(!QFileInfo::exists(iso));
    }

    void imageFolderLimitsBeforeUnpacking_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("limit");   // what the failure names
        for (const char *format : {"UDRO", "UDZO", "UDBZ"}) {
            QTest::addRow("%s, UDF", format) << format << QStringList{"-udf"} << "names alike";
            QTest::addRow("%s, HFS + UDF", format) << format << QStringList{"-hfs", "-udf"} << "HFS";
        }
    }

    // An image of a phone's camera roll copied flat, more photos than names alike in ISO
    // 9660's short form and than HFS's files with data: refused from the image's records
    // before anything is unpacked (the unpacking never begun), stored or compressed with zlib;
    // compressed with bzip2, as it is unpacked, once 65,536 of its 66,000 entries are met
    // (the unpacking never done).
    void imageFolderLimitsBeforeUnpacking()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, flags);
        QFETCH(QString, limit);
        static QString images;
        if (images.isEmpty()) {
            const QString dir = m_env->makeDir("Camera Roll images");
            const QString roll = dir + "/Camera Roll";
            QVERIFY(QDir().mkpath(roll));
            for (int i = 0; i < 66000; ++i) {
                const QByteArray name = QFile::encodeName(roll
                                                          + QString("/PXL_2024%1_%2.jpg")
                                                                .arg(601 + i / 2000, 4, 10, QChar('0'))
                                                                .arg(i % 2000 * 4111, 9, 10, QChar('0')));
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                QVERIFY(fd >= 0 && ::write(fd, "\xff\xd8\xff\xe1", 4) == 4 && ::close(fd) == 0);
            }
            for (const char *f : {"UDRO", "UDZO", "UDBZ"})
                COMPARE_STATUS(tool({"create", "-fs", "HFS+", "-srcfolder", roll, "-format", f, "-o",
                                     dir + "/Roll " + f + ".dmg"}),
                               0);
            QVERIFY(QDir(roll).removeRecursively());
            images = dir;
        }
        const QString image = images + "/Roll " + format + ".dmg";
        const QString iso = m_out + "/Roll.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{image, "-verbose"});
        COMPARE_STATUS(r, 1);
        const QString failure = r.out.split('\r').filter("hdiutil: makehybrid failed - ").value(0);
        QVERIFY2(failure.startsWith("hdiutil: makehybrid failed - the folder \"" + image + "\" holds ")
                     && failure.contains(limit),
                 qPrintable(r.said()));
        // The count of the image's files, or as many as were met when bzip2's refused.
        if (limit == "HFS")
            QVERIFY2(failure.contains(format == "UDBZ" ? " holds at least 65536 files with data, "
                                                       : " holds 66000 files with data, "),
                     qPrintable(failure));
        const bool unpacked = r.out.contains("Reading image \"" + image + "\"");
        if (format == "UDBZ")
            QVERIFY2(unpacked && r.out.contains("PERCENT:0.000000") && !r.out.contains("PERCENT:-1"),
                     qPrintable(r.said()));
        else
            QVERIFY2(!unpacked && r.out.contains("Checking the records of image \"" + image + "\""),
                     qPrintable(r.said()));
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void longNamesFitHfsCatalog_data()
    {
        QTest::addColumn<QStringList>("flags");
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            if (QByteArray(t.trees).contains('H'))
                QTest::newRow(qPrintable(name)) << flags;
        });
    }

    // Names longer than HFS's 31 characters fill its catalog faster than short ones (each
    // takes a node of its own there): 1,200 such files in one folder fill a catalog sized by
    // their count alone.
    void longNamesFitHfsCatalog()
    {
        QFETCH(QStringList, flags);
        const QString src = m_out + "/Minutes";
        QVERIFY(QDir().mkpath(src));
        for (int i = 1; i <= 1200; ++i)
            QVERIFY(TestEnv::writeFile(
                src + QString("/meeting notes from the weekly planning session number %1.txt").arg(i), {}));
        const QString iso = m_out + "/Minutes.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        QVERIFY2(r.status == 0, qPrintable(r.said()));
        QVERIFY(r.has("created: " + iso));
        QVERIFY(QDir(src).removeRecursively() && QFile::remove(iso));
    }

    void numberedLongNamesOnXorrisoRows_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("trees");
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            const QByteArray trees(t.trees);
            if (trees.contains('R') && !trees.contains('U'))
                QTest::newRow(qPrintable(name)) << flags << QString::fromLatin1(t.trees);
        });
    }

    // Saved articles named by number and title: names too long for their directory records
    // go to continuation areas, which xorriso miscounts in a folder of many of them. The rows
    // without HFS+ make such a folder all the same and read every tree back; HFS+, which
    // only xorriso writes, refuses it before writing, naming the folder. A few such names are
    // made on every row.
    void numberedLongNamesOnXorrisoRows()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, trees);
        const QString iso = m_out + "/Articles.iso";
        auto made = [&](const QString &src, int count) {
            const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
            QVERIFY2(r.status == 0 && r.has("created: " + iso), qPrintable(r.said()));
            for (const auto &[letter, tree] : kReaders) {
                if (!trees.contains(letter))
                    continue;
                const QStringList names = IsoTrees::names(iso, tree);
                QVERIFY2(names.size() == count, qPrintable(IsoTrees::treeName(tree)));
                if (tree == IsoTrees::RockRidge)
                    QVERIFY2(names.first().startsWith("/00000 the words") && names.first().endsWith(".html"),
                             qPrintable(names.first()));
            }
            QVERIFY(QFile::remove(iso));
        };

        const QString saved = m_out + "/Saved Articles";
        QVERIFY(writeSavedArticles(saved, 2000, 130, 200));
        if (trees.contains('P')) {
            const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{saved, "-verbose"});
            COMPARE_STATUS(r, 1);
            QVERIFY2(r.has("hdiutil: makehybrid failed - the folder \"" + saved
                           + "\" holds 2000 names longer than 121 bytes, more than the writer of HFS+ here can "
                             "lay out beside Rock Ridge in one folder: shorten them, split the folder into smaller "
                             "ones, or choose a format without HFS+"),
                     qPrintable(r.said()));
            QVERIFY(r.has("hdiutil: makehybrid: image writer failed: 36"));
            QVERIFY2(!r.out.contains("libisofs"), qPrintable(r.said()));
            QVERIFY(!QFileInfo::exists(iso));
        } else {
            made(saved, 2000);
        }
        if (QTest::currentTestFailed())
            return;
        // The writer such a folder goes to cannot write a name beyond Unicode's basic plane
        // in Joliet.
        if (trees.contains('J') && !trees.contains('P')) {
            const QString party = saved + "/Party 🎉 photos.html";
            QVERIFY(TestEnv::writeFile(party, "<html></html>"));
            const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{saved, "-verbose"});
            COMPARE_STATUS(r, 1);
            QVERIFY2(r.has("hdiutil: makehybrid failed - the folder \"" + saved
                           + "\" holds 2000 names longer than 121 bytes, more than the writer of Joliet here can "
                             "lay out beside Rock Ridge in one folder together with a name beyond Unicode's basic "
                             "plane, such as \""
                           + party + "\": shorten them, split the folder into smaller ones, or choose ISO 9660 alone"),
                     qPrintable(r.said()));
            QVERIFY(!QFileInfo::exists(iso));
        }
        const QString few = m_out + "/Reading List";
        QVERIFY(writeSavedArticles(few, 20, 200, 200));
        made(few, 20);
        QVERIFY(QDir(saved).removeRecursively() && QDir(few).removeRecursively());
    }

    void longNamesAndTheOtherWritersLimits_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("limit");   // what the other writer meets, SRC for the source; "" for none
        const QString camera = "the folder \"SRC/Camera\" holds more than 46656 names alike in ISO 9660's short form "
                               "(such as \"PXL_20240624_000028208.jpg\"), more than the writer here can tell apart: "
                               "split it into smaller folders";
        const QString notes = "the names of \"SRC/Notes/Notes 10:30.txt\" and \"SRC/Notes/Notes 10?30.txt\" are both "
                              "written \"Notes 10_30.txt\" in Joliet, which as written here holds \"_\" for \"*\", "
                              "\":\", \";\", \"?\" and \"\\\": rename one, or choose a format without Joliet";
        forEachIsoRow([&](const QString &name, const QStringList &flags, const RowTrees &t) {
            const QByteArray trees(t.trees);
            if (!trees.contains('R') || trees.contains('U') || trees.contains('P'))
                return;
            auto add = [&](const char *fixture, const QString &limit) {
                QTest::addRow("%s with %s", qPrintable(name), fixture) << flags << QString(fixture) << limit;
            };
            // As it was found; the camera roll meets the same check on the Joliet row.
            if (!trees.contains('J'))
                add("a camera roll", camera);
            add("notes Joliet writes alike", trees.contains('J') ? notes : QString());
            add("a file of 4 GiB - 1 byte", "the file \"SRC/Backup/disk.img\" is too large for the chosen format: "
                                                + QString(t.small) + (trees.contains('J') ? " hold" : " holds")
                                                + " files up to 4 GiB - 2 bytes here, UDF alone "
                                                  "holds it");
        });
    }

    // A folder of long names (saved web pages) sends the ISO 9660 rows to the writer of the
    // formats with UDF, whose limits then meet another folder that xorriso alone makes: the
    // refusal names both causes, each with its way out, before anything is written. What
    // the other writer can hold is made.
    void longNamesAndTheOtherWritersLimits()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, fixture);
        QFETCH(QString, limit);
        const QString src = m_out + "/Phone";
        auto remove = qScopeGuard([&] { QDir(src).removeRecursively(); });
        const QString pages = src + "/Saved Pages";
        QVERIFY(writeSavedArticles(pages, 2000, 130, 200));
        if (fixture == "a camera roll") {
            QVERIFY(writeCameraRoll(src + "/Camera", 46657));
        } else if (fixture == "notes Joliet writes alike") {
            QVERIFY(QDir().mkpath(src + "/Notes"));
            QVERIFY(TestEnv::writeFile(src + "/Notes/Notes 10:30.txt", "standup"));
            QVERIFY(TestEnv::writeFile(src + "/Notes/Notes 10?30.txt", "standup, or was it?"));
        } else {
            QVERIFY(QDir().mkpath(src + "/Backup"));
            QFile big(src + "/Backup/disk.img");
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(0xFFFFFFFFll));
        }
        const QString iso = m_out + "/Phone.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        if (limit.isEmpty()) {
            COMPARE_STATUS(r, 0);
            QVERIFY2(r.has("created: " + iso), qPrintable(r.said()));
            return;
        }
        COMPARE_STATUS(r, 1);
        // xorriso's Joliet writes such names alike too: refused before either writer is asked.
        if (fixture == "notes Joliet writes alike") {
            QVERIFY2(r.has("hdiutil: makehybrid failed - " + QString(limit).replace("SRC", src)), qPrintable(r.said()));
            QVERIFY(!QFileInfo::exists(iso));
            return;
        }
        QVERIFY2(r.has("hdiutil: makehybrid failed - the folder \"" + pages
                       + "\" holds 2000 names longer than 121 bytes, which the writer of ISO 9660 here lays out "
                         "wrongly, and the other writer meets a limit of its own: "
                       + QString(limit).replace("SRC", src)
                       + "; or shorten the long names, or split their folder into smaller ones"),
                 qPrintable(r.said()));
        QVERIFY2(!r.out.contains("Creating hybrid image"), qPrintable(r.said()));
        QVERIFY(!QFileInfo::exists(iso));
        // Without the long names, xorriso makes it.
        if (fixture != "a camera roll")
            return;
        QVERIFY(QDir(pages).removeRecursively());
        const ToolRun made = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        COMPARE_STATUS(made, 0);
        QVERIFY(QFile::remove(iso));
    }

    void entryListKeepsPathsModesAndTimes_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("trees");
        QTest::addColumn<QString>("fixture");
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            const QByteArray trees(t.trees);
            if (!trees.contains('R') || trees.contains('U'))
                return;
            for (const char *fixture : {"40 levels deep", "odd names 80 levels deep", "modes"})
                QTest::addRow("%s, %s", qPrintable(name), fixture) << flags << QString::fromLatin1(t.trees) << fixture;
        });
    }

    // The rows xorriso writes get the walk's entries from a list, which xorriso reads a line
    // of 4 KiB at a time, each quote, backslash or control character taking 4 bytes there.
    // A project tree 40 levels deep, and one of names full of such characters, are made on
    // each row, and the Rock Ridge tree holds every entry with its mode (set-user-ID,
    // set-group-ID, sticky, read-only) and its time as the source has them.
    void entryListKeepsPathsModesAndTimes()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, trees);
        QFETCH(QString, fixture);
        const QString src = m_out + "/Projekt";
        auto remove = qScopeGuard([&] {
            QDirIterator it(src, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                ::chmod(QFile::encodeName(it.next()).constData(), 0755);
            QDir(src).removeRecursively();
        });
        QVERIFY(QDir().mkpath(src));
        auto file = [&](const QString &path, mode_t mode = 0644) {
            QVERIFY(QDir().mkpath(QFileInfo(src + path).path()));
            QVERIFY(TestEnv::writeFile(src + path, "Inhalt von " + path.toUtf8()));
            QCOMPARE(::chmod(QFile::encodeName(src + path).constData(), mode), 0);
        };
        QString deep;
        if (fixture == "40 levels deep") {
            for (int i = 1; i <= 40; ++i)
                deep += QString("/Projekt Unterordner Nummer %1 mit etwas längerem Namen").arg(i, 2, 10, QChar('0'));
            file(deep + "/Bericht.txt");
            // A shared folder at the bottom, whose set-group-ID bit the list sets again.
            QCOMPARE(::chmod(QFile::encodeName(src + deep).constData(), 02775), 0);
        } else if (fixture == "odd names 80 levels deep") {
            for (int i = 1; i <= 80; ++i)
                deep += QString("/Kapitel %1 \"Anfang\" \\ \"Ende\" \\ *").arg(i);
            // Names that read as xorriso's own words.
            for (const char *name : {"/-map", "/--", "/-commit \"x\""})
                file(deep + name);
            if (!trees.contains('J'))
                file(deep + "/Zeile eins\nZeile zwei.txt");
            // Its path as xorriso reads it is over 4 KiB even alone.
            QCOMPARE(::chmod(QFile::encodeName(src + deep).constData(), 02775), 0);
        } else {
            file("/Werkzeuge/setuid-tool", 04755);
            file("/Werkzeuge/setgid-tool", 02755);
            file("/Geteilt/Projekt/Plan.txt");
            file("/Öffentlich/Notiz.txt", 0666);
            file("/Nur lesen/Vertrag.txt", 0444);
            const QList<std::pair<const char *, mode_t>> folders = {{"/Geteilt/Projekt", 02775},
                                                                    {"/Geteilt", 02775},
                                                                    {"/Öffentlich", 01777},
                                                                    {"/Nur lesen", 0555}};
            for (const auto &[path, mode] : folders)
                QCOMPARE(::chmod(QFile::encodeName(src + path).constData(), mode), 0);
        }
        // Every entry's time a day of its own in 2019, deepest first, so that a folder keeps
        // its own; and what the Rock Ridge tree must show of each.
        QStringList paths;
        QDirIterator it(src, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next().mid(src.size());
        std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
            return a.count('/') != b.count('/') ? a.count('/') > b.count('/') : a < b;
        });
        QVariantMap expected;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QByteArray path = QFile::encodeName(src + paths.at(i));
            const qint64 when = QDateTime(QDate(2019, 1, 1).addDays(i % 365), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
            const timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
            struct stat st = {};
            QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0
                    && ::lstat(path.constData(), &st) == 0);
            expected.insert(paths.at(i),
                            modeText(st.st_mode) + " "
                                + QLocale::c().toString(QDateTime::fromSecsSinceEpoch(when, Qt::UTC), "MMM d yyyy"));
        }

        const QString iso = m_out + "/Projekt.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        QVERIFY2(r.status == 0 && r.has("created: " + iso), qPrintable(r.said()));
        auto removeIso = qScopeGuard([&] { QFile::remove(iso); });
        // Its moves and -chmod through paths holding "*" are answered without warnings.
        const QStringList patterns = r.out.split('\r').filter("Pattern");
        QVERIFY2(patterns.isEmpty(), qPrintable(patterns.join('\n')));
        // xorriso's own listing of the Rock Ridge tree: mode, links, owner, group, size, date, path.
        QProcessEnvironment utc = QProcessEnvironment::systemEnvironment();
        utc.insert("TZ", "UTC");
        const QByteArray listing = IsoTrees::output("xorriso",
                                                    {"-no_rc", "-backslash_codes", "encode_output", "-indev", iso,
                                                     "-find", "/", "-exec", "lsdl"},
                                                    nullptr, utc);
        QVariantMap got;
        for (const QByteArray &line : listing.split('\n')) {
            const qsizetype quote = line.indexOf(" '/");
            const QList<QByteArray> words = line.left(quote).simplified().split(' ');
            const QString path = QString::fromUtf8(IsoTrees::xorrisoWord(line.mid(quote + 1)));
            if (quote > 0 && words.size() == 8 && path != "/")
                got.insert(path,
                           QString::fromUtf8(words.at(0) + " " + words.at(5) + " " + words.at(6) + " " + words.at(7)));
        }
        COMPARE_ENTRIES(got, expected);
        for (const auto &[letter, tree] : kReaders) {
            if (trees.contains(letter) && tree != IsoTrees::RockRidge)
                QVERIFY2(IsoTrees::names(iso, tree).size() == paths.size(), IsoTrees::treeName(tree));
        }
    }

    void deepBranchesKeepTheirOwnBytes_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("srcBytes");   // the source folder's own path
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            const QByteArray trees(t.trees);
            if (!trees.contains('R') || trees.contains('U'))
                return;
            for (int bytes = 16; bytes <= 20; ++bytes)
                QTest::addRow("%s, two deep branches, source path of %d bytes", qPrintable(name), bytes)
                    << flags << QString("two deep branches") << bytes;
            for (int bytes : {15, 20})
                QTest::addRow("%s, two copies of a project tree, source path of %d bytes", qPrintable(name), bytes)
                    << flags << QString("two copies of a project tree") << bytes;
        });
    }

    // xorriso's working folders move in the list it reads; a move that would pass its 4,095
    // bytes of a path is left undone without a word, and the files that follow would take
    // another folder's bytes under their own names. Two deep branches of the same names and
    // sizes but other bytes, under a source folder whose own path is of the lengths that
    // moved one working folder and not the other, come out with each file's own bytes.
    void deepBranchesKeepTheirOwnBytes()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, fixture);
        QFETCH(int, srcBytes);
        QTemporaryDir top("/tmp/hXXXXXX");
        QVERIFY(top.isValid());
        const QString src = top.path() + "/" + QString(srcBytes - top.path().size() - 1, 's');
        QCOMPARE(QFile::encodeName(src).size(), srcBytes);
        QStringList files;
        auto file = [&](const QString &path, const QByteArray &bytes) {
            QVERIFY(QDir().mkpath(QFileInfo(src + path).path()));
            QVERIFY(TestEnv::writeFile(src + path, bytes));
            files << path;
        };
        if (fixture == "two deep branches") {
            for (const auto &[branch, levels] : {std::pair{"A", 24}, std::pair{"C", 26}}) {
                QString deep = QString("/%1/").arg(branch) + QString(53, 'f');
                for (int i = 1; i <= levels; ++i) {
                    deep += "/" + QString("level %1 ").arg(i, 2, 10, QChar('0')).leftJustified(99, 'x');
                    file(deep + "/note.txt", QString("%1 %2").arg(branch).arg(i, 2, 10, QChar('0')).toUtf8());
                }
                file(deep + "/report.txt", QString("from %1 level %2\n").arg(branch).arg(levels).toUtf8());
            }
        } else {
            for (const QString copy : {"Kopie", "Original"}) {
                QString deep = "/" + copy;
                for (int i = 1; i <= 40; ++i) {
                    deep += QString("/Projekt Unterordner Nummer %1 mit etwas längerem Namen")
                                .arg(i, 2, 10, QChar('0'));
                    file(deep + "/Bericht.txt", QString("%1 %2").arg(copy.left(1)).arg(i, 2, 10, QChar('0')).toUtf8());
                }
            }
        }
        const QString iso = top.path() + "/Tief.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src});
        QVERIFY2(r.status == 0 && r.has("created: " + iso), qPrintable(r.said()));
        // Each file's bytes as the image holds them, taken out by xorriso itself.
        const QString out = top.path() + "/x";
        IsoTrees::output("xorriso", {"-no_rc", "-osirrox", "on", "-indev", iso, "-extract", "/", out});
        QStringList wrong;
        for (const QString &path : files) {
            QFile mine(src + path), theirs(out + path);
            if (!mine.open(QIODevice::ReadOnly) || !theirs.open(QIODevice::ReadOnly)
                || mine.readAll() != theirs.readAll())
                wrong << path;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 of %2 files hold other bytes, such as %3")
                                                 .arg(wrong.size())
                                                 .arg(files.size())
                                                 .arg(wrong.value(0))));
    }

    void pathsAtTheWritersLimit_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<bool>("fromDisk");   // the writer counts the source folder's own path
        QTest::addColumn<QString>("trees");   // as the refusal lists them
        QTest::addColumn<int>("bytes");       // of the path the writer counts
        QTest::addColumn<bool>("made");
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            const QByteArray letters(t.trees);
            const bool udf = letters.contains('U');
            QStringList names;
            const QList<std::pair<char, const char *>> all = {
                {'R', "Rock Ridge"}, {'J', "Joliet"}, {'U', "UDF"}, {'P', "HFS+"}, {'H', "HFS"}};
            for (const auto &[letter, tree] : all) {
                if (letters.contains(letter))
                    names << tree;
            }
            const QString trees = names.size() < 2 ? names.join(QString())
                                                   : names.mid(0, names.size() - 1).join(", ") + " and " + names.last();
            QTest::addRow("%s, 4095 bytes", qPrintable(name)) << flags << udf << trees << 4095 << true;
            QTest::addRow("%s, 4096 bytes", qPrintable(name)) << flags << udf << trees << 4096 << false;
        });
    }

    // Both writers join a path into 4,095 bytes: genisoimage the source folder's own path
    // and the path below it, xorriso (which reaches the disk's folder through a link) the
    // path in the image. A file at the limit is made; one a byte past it is refused before
    // anything is written, naming it.
    void pathsAtTheWritersLimit()
    {
        QFETCH(QStringList, flags);
        QFETCH(bool, fromDisk);
        QFETCH(QString, trees);
        QFETCH(int, bytes);
        QFETCH(bool, made);
        QTemporaryDir top("/tmp/hXXXXXX");
        QVERIFY(top.isValid());
        const QString src = top.path() + "/Tief";
        QVERIFY(QDir().mkpath(src));
        // The path below the source: folders of 200 bytes, then a file's name of 250 at most
        // (UDF alone takes 254 characters).
        const qsizetype below = bytes - 1 - (fromDisk ? QFile::encodeName(src).size() : 0);
        const qsizetype folders = (below - 250 + 200) / 201;
        const QByteArray name(below - folders * 201, 'n');
        int dir = ::open(QFile::encodeName(src).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(dir >= 0);
        QString rel;
        for (qsizetype i = 0; i < folders; ++i) {
            const QByteArray folder = QByteArray::number(i).leftJustified(200, 'd');
            QVERIFY(::mkdirat(dir, folder.constData(), 0755) == 0);
            const int next = ::openat(dir, folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(dir);
            dir = next;
            QVERIFY(dir >= 0);
            rel += "/" + QString::fromLatin1(folder);
        }
        const int fd = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ::close(dir);
        QVERIFY(fd >= 0 && ::write(fd, "deep", 4) == 4 && ::close(fd) == 0);
        rel += "/" + QString::fromLatin1(name);
        QCOMPARE(rel.size() + (fromDisk ? QFile::encodeName(src).size() : 0), bytes);
        auto clear = qScopeGuard([&] {
            // Deeper than the system's whole paths reach: removed from a folder open on it.
            QProcess::execute("rm", {"-rf", src});
        });

        const QString iso = top.path() + "/Tief.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src});
        if (made) {
            QVERIFY2(r.status == 0 && r.has("created: " + iso), qPrintable(r.said()));
            return;
        }
        COMPARE_STATUS(r, 1);
        QVERIFY2(r.has("hdiutil: makehybrid failed - the path of \"" + src + rel + "\" is too long for the writer of "
                       + trees + " here, which takes paths of up to 4095 bytes counted from the top of the "
                       + (fromDisk ? "disk" : "image") + ": this one is " + QString::number(bytes)
                       + "; shorten the names of its folders, or "
                       + (fromDisk ? "move the folder nearer the top of the disk"
                                   : "make the image of a folder further down")),
                 qPrintable(r.said()));
        QVERIFY2(!r.out.contains("Creating hybrid image"), qPrintable(r.said()));
        QVERIFY(!QFileInfo::exists(iso));
    }

    // xorriso puts the HFS+ volume after the ISO 9660 and Joliet trees, more than 8 MiB into
    // the image once they hold some 17,000 names of 90 characters (45,000 photos in folders of 500),
    // where 7-Zip no longer looks for it: such a library is made and its HFS+ tree read back.
    void hfsPlusVolumeDeepInTheImage()
    {
        const QString src = m_out + "/Sommer 2019";
        const QString lead = "Sommerurlaub an der Ostsee mit der ganzen Familie, Strandtag in Warnemünde ";
        for (int album = 0; album < 38; ++album) {
            const QString folder = src + QString("/Album %1").arg(album, 2, 10, QChar('0'));
            QVERIFY(QDir().mkpath(folder));
            for (int i = 0; i < 500; ++i) {
                const QByteArray name = QFile::encodeName(
                    folder + "/" + lead
                    + QString("IMG_2019%1%2.jpg").arg(album, 2, 10, QChar('0')).arg(i, 4, 10, QChar('0')));
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                QVERIFY(fd >= 0 && ::write(fd, "\xff\xd8", 2) == 2 && ::close(fd) == 0);
            }
        }
        forEachIsoRow([&](const QString &name, const QStringList &flags, const RowTrees &t) {
            if (!QByteArray(t.trees).contains('P'))
                return;
            const QString iso = m_out + "/Sommer.iso";
            const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
            QVERIFY2(r.status == 0, qPrintable(name + ": " + r.said()));
            QVERIFY(r.has("created: " + iso));
            QVERIFY(QFile::remove(iso));
        });
        QVERIFY(QDir(src).removeRecursively());
    }

    void unreadableEntriesFailTheRun_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("folder");   // the unreadable entry is a folder, else a file
        QTest::addColumn<int>("beside");    // readable files beside it
        QList<std::pair<QString, QStringList>> runs;
        forEachIsoRow([&](const QString &name, const QStringList &flags, const RowTrees &) {
            runs.append({name, QStringList{"makehybrid", "-o", "OUT.iso"} + flags + QStringList{"SRC"}});
        });
        runs.append({"create", {"create", "-srcfolder", "SRC", "-fs", "HFS+", "-format", "UDZO", "-o", "OUT.dmg"}});
        for (const auto &[name, args] : runs) {
            QTest::addRow("%s, file", qPrintable(name)) << args << false << 0;
            QTest::addRow("%s, folder", qPrintable(name)) << args << true << 0;
        }
        // A folder of many entries is looked through by several threads at once.
        QTest::addRow("%s, several files among 2000", qPrintable(runs.first().first))
            << runs.first().second << false << 2000;
    }

    // As it was found: an ordinary user's folder holding a root-owned file or folder. The
    // ISO writers only warn about what they cannot read and leave it out; the run fails
    // instead, naming it, and leaves nothing. Of several such entries the first in the walk's
    // order is named, also where a folder of many entries is looked through by several
    // threads at once: there the first lies at the end of the first thread's part, the
    // others at the start of the other threads' parts and in a later folder of many entries.
    void unreadableEntriesFailTheRun()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, folder);
        QFETCH(int, beside);
        const bool asRoot = ::geteuid() == 0;
        // Running as root, setpriv runs the tool as an ordinary user.
        if (asRoot)
            SKIP_WITHOUT_PROGRAM(QStringLiteral("setpriv"));
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        const passwd *nobody = ::getpwnam("nobody");
        if (asRoot && !nobody)
            SKIP_NOT_FOR_X("running as root with no user \"nobody\" to run the tool as");
        const uid_t user = asRoot ? nobody->pw_uid : ::geteuid();
        const gid_t group = asRoot ? nobody->pw_gid : ::getegid();

        // The user's home, in a folder every user can reach.
        QTemporaryDir base(QDir::tempPath() + "/quillow-unreadable-XXXXXX");
        QVERIFY(base.isValid());
        const QString home = base.path() + "/home";
        const QString src = home + "/Фото à Nice";
        QVERIFY(QDir().mkpath(src));
        QVERIFY(TestEnv::writeFile(src + "/readable.txt", "ok"));
        QStringList hidden;   // the first in the walk's order first
        if (beside > 0) {
            auto photos = [&](const QString &folder, int count, const QList<int> &unreadable) {
                QVERIFY(QDir().mkpath(folder));
                for (int i = 0; i < count; ++i) {
                    const QString photo = folder + QString("/Photo %1.jpg").arg(i, 4, 10, QChar('0'));
                    QVERIFY(TestEnv::writeFile(photo, "jpeg"));
                    if (unreadable.contains(i))
                        hidden << photo;
                }
            };
            // 2002 entries: four threads' parts begin at 0, 500, 1001 and 1501, two threads' at
            // 1001. The first lies at the end of the first part, where its thread comes last.
            photos(src, beside, {499, 500, 1001, 1501, 1990});
            photos(src + "/Zeit", 600, {5, 300, 590});
        } else {
            hidden << (folder ? src + "/Закрыто" : src + "/Тайна 秘密.txt");
            if (folder) {
                QVERIFY(QDir().mkpath(hidden.first()));
                QVERIFY(TestEnv::writeFile(hidden.first() + "/inside.txt", "secret"));
            } else {
                QVERIFY(TestEnv::writeFile(hidden.first(), "secret"));
            }
        }
        for (const QString &p : {base.path(), home, src, src + "/readable.txt"}) {
            QVERIFY(::chmod(QFile::encodeName(p).constData(), p.endsWith(".txt") ? 0644 : 0755) == 0);
            QVERIFY(::chown(QFile::encodeName(p).constData(), user, group) == 0 || !asRoot);
        }
        // Root's own entry; a user's own entry without any permission where no root is at hand.
        for (const QString &entry : std::as_const(hidden))
            QVERIFY(::chmod(QFile::encodeName(entry).constData(), asRoot ? (folder ? 0700 : 0600) : 0) == 0);

        const QString out = home + "/Out";
        for (QString &a : args)
            a.replace("SRC", src).replace("OUT", out);
        Shell sh;
        QStringList command = args << "-verbose";
        QString program = StandInTool::path();
        if (asRoot) {
            command = QStringList{QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(group),
                                  "--clear-groups", program}
                      + command;
            program = setpriv;
        }
        sh.execute(program, command);
        const QString output = QString::fromUtf8(sh.result());
        for (const QString &entry : std::as_const(hidden))
            ::chmod(QFile::encodeName(entry).constData(), 0700);   // so the folder can go
        const QStringList lines = output.split('\r');
        QCOMPARE(sh.errorCode(), 1);
        const QString verb = args.first();
        QVERIFY2(lines.contains("hdiutil: " + verb + " failed - Permission denied: \"" + hidden.first() + "\""),
                 qPrintable(output));
        QVERIFY2(lines.contains(verb == "create" ? "hdiutil: create: returning 13"
                                                 : "hdiutil: makehybrid: image writer failed: 13"),
                 qPrintable(output));
        QCOMPARE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"Фото à Nice"});
    }

    void folderChangedDuringTheWalk_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("entry");    // below the source
        QTest::addColumn<QString>("change");   // what takes its place
        QTest::addColumn<QString>("stopAt");   // the folder the walk is about to open then
        QTest::addColumn<QString>("said");     // %1: the entry
        const QStringList both{"-iso", "-joliet"};
        const QString becameLink = "the folder \"%1\" changed while the source was read (it became a symbolic link)";
        // clang-format off
        QTest::newRow("became a file") << both << "Album 2" << "file" << "Album 1" << "the folder \"%1\" changed while the source was read (it became a file)";
        QTest::newRow("removed") << both << "Album 2" << "removed" << "Album 1" << "\"%1\" was removed while the source was read (it was there when the run began)";
        // The link is not followed: nothing from outside the source comes into the image.
        QTest::newRow("became a link out of the source") << both << "Album 2" << "link" << "Album 1" << becameLink;
        QTest::newRow("became a link out of the source, UDF") << QStringList{"-udf"} << "Album 2" << "link" << "Album 1" << becameLink;
        // The walk is in the folder when it gives way: the folder below it is not taken either.
        QTest::newRow("the folder walked became a link out of the source") << both << "Album 2" << "link"
            << "Album 2/Tag 1" << becameLink;
        QTest::newRow("the folder walked became a link to one without the folder below") << both << "Album 2"
            << "link to an empty folder" << "Album 2/Tag 1" << becameLink;
        QTest::newRow("a file became a link out of the source") << both << "Titelbild.jpg" << "link" << "Album 1"
            << "the file \"%1\" changed while it was read (it became a symbolic link)";
        // clang-format on
    }

    // A folder of the source that gives way to a file (a download unpacked in its place), a
    // link to a folder outside the source, or goes, while the walk is in the folder before it
    // fails the run saying so, not with the error that searching a file meets ("Permission
    // denied") nor with what the link leads to in the image; so does a file the walk looked up
    // that a link takes the place of. Nothing is left.
    void folderChangedDuringTheWalk()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, entry);
        QFETCH(QString, change);
        QFETCH(QString, stopAt);
        QFETCH(QString, said);
        const QString src = m_out + "/Fotos";
        for (const char *album : {"/Album 1", "/Album 2"})
            QVERIFY(QDir().mkpath(src + album) && TestEnv::writeFile(src + album + "/IMG_0001.JPG", "jpeg"));
        QVERIFY(QDir().mkpath(src + "/Album 2/Tag 1")
                && TestEnv::writeFile(src + "/Album 2/Tag 1/IMG_0002.JPG", "jpeg"));
        QVERIFY(TestEnv::writeFile(src + "/Titelbild.jpg", "jpeg"));
        // Outside the source: what a link in an entry's place leads to, alike in names and sizes.
        const QString outside = m_env->makeDir(QStringLiteral("outside-%1").arg(m_count));
        QVERIFY(QDir().mkpath(outside + "/Album/Tag 1") && TestEnv::writeFile(outside + "/Album/IMG_0001.JPG", "JPEG")
                && TestEnv::writeFile(outside + "/Album/Tag 1/IMG_0002.JPG", "JPEG")
                && TestEnv::writeFile(outside + "/Titelbild.jpg", "JPEG"));
        const QString changed = src + "/" + entry;
        const bool folder = QFileInfo(changed).isDir();
        const QString iso = m_out + "/Fotos.iso";
        // The tool stops as it opens the folder: its parent's entries are looked up.
        const StopBefore atFirst = StopBefore::opening(src + "/" + stopAt);
        QProcess run;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        atFirst.addTo(e);
        run.setProcessEnvironment(e);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(StandInTool::path(), QStringList{"makehybrid", "-o", iso} + flags + QStringList{src});
        auto end = qScopeGuard([&] {
            run.kill();
            run.waitForFinished(10000);
        });
        QVERIFY2(atFirst.waitStopped(run.processId()),
                 qPrintable("the tool never stopped at \"" + stopAt + "\"; it said:\n"
                            + QString::fromUtf8(run.readAll())));
        QVERIFY(folder ? QDir(changed).removeRecursively() : QFile::remove(changed));
        if (change == "file")
            QVERIFY(TestEnv::writeFile(changed, "an archive unpacked in the folder's place"));
        if (change == "link")
            QVERIFY(QFile::link(outside + (folder ? "/Album" : "/Titelbild.jpg"), changed));
        if (change == "link to an empty folder")
            QVERIFY(QDir().mkpath(outside + "/Leer") && QFile::link(outside + "/Leer", changed));
        ::kill(pid_t(run.processId()), SIGCONT);
        QVERIFY(run.waitForFinished(60000));
        const QString output = QString::fromUtf8(run.readAll());
        QVERIFY2(run.exitCode() == 1, qPrintable(QStringLiteral("status %1, not 1:\n").arg(run.exitCode()) + output));
        QVERIFY2(output.split('\n').contains("hdiutil: makehybrid failed - " + said.arg(changed)), qPrintable(output));
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Fotos"});
    }

    void tooLargeFiles_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("small");    // the trees that cannot hold the file; "" for none
        QTest::addColumn<qint64>("largest");   // the largest file they take
        QTest::addColumn<QString>("trees");
        forEachIsoRow([](const QString &name, const QStringList &flags, const RowTrees &t) {
            const QList<qint64> sizes{(qint64(4) << 30) - 2, (qint64(4) << 30) - 1, (qint64(4) << 30) + 1};
            // Each taken file costs the writer 4 GiB of output: a row tries only the largest
            // size it takes, which no limit can take while refusing a smaller one.
            qint64 takenMost = -1;
            for (const qint64 size : sizes) {
                if (t.largest == 0 || size <= t.largest)
                    takenMost = size;
            }
            for (const qint64 size : sizes) {
                const bool taken = t.largest == 0 || size <= t.largest;
                if (!taken || size == takenMost)
                    QTest::addRow("%s, %lld", qPrintable(name), size)
                        << flags << size << QString::fromLatin1(taken ? "" : t.small) << t.largest
                        << QString::fromLatin1(t.trees);
            }
        });
    }

    // Both sides of the largest file each row takes: UDF alone takes any size, the others
    // refuse a larger file in the tool's own words before anything is written (genisoimage
    // takes 4 GiB - 2 bytes at most, xorriso 4 GiB - 1). The source file is sparse; a taken
    // one makes the writer write 4 GiB, removed once read back.
    void tooLargeFiles()
    {
        QFETCH(QStringList, flags);
        QFETCH(qint64, size);
        QFETCH(QString, small);
        QFETCH(qint64, largest);
        QFETCH(QString, trees);
        // HFS beside UDF takes ASCII names only (makehybridRows).
        const bool ascii = trees.contains('H') && trees.contains('U');
        const QString folder = ascii ? "Videos" : "Vidéos",
                      file = ascii ? "/Summer/Full film.mkv" : "/Été/Film complet.mkv";
        const QString src = m_out + "/" + folder;
        const QString iso = m_out + "/big.iso";
        auto removeBoth = qScopeGuard([&] {
            QDir(src).removeRecursively();
            QFile::remove(iso);
        });
        if (small.isEmpty() && qgetenv("QUILLOW_TEST_BIG_FILES") == "0")
            SKIP_NOT_FOR_X("QUILLOW_TEST_BIG_FILES=0: the 4 GiB images are made by this function run on its own "
                           "(CTest entry tools/tst_hdiutil_bigfiles)");
        QFile big(src + file);
        QVERIFY(QDir().mkpath(QFileInfo(big).path()));
        QVERIFY(big.open(QIODevice::WriteOnly));
        if (!keepsHoles(big.fileName()))
            SKIP_NOT_FOR_X(qPrintable("the file system of " + m_out
                                      + " keeps no sparse files: every file of 4 GiB here "
                                        "would take 4 GiB of disk"));
        QVERIFY(big.resize(size));
        big.close();
        if (small.isEmpty()) {
            // The image holds the file's bytes in full, plus the trees and some slack.
            const qint64 needed = size + (qint64(256) << 20);
            const qint64 free = QStorageInfo(m_out).bytesAvailable();
            if (free < needed)
                SKIP_NOT_FOR_X(
                    qPrintable(QStringLiteral("the file system of %1 has %2 MiB free, the image needs %3 MiB")
                                   .arg(m_out)
                                   .arg(free >> 20)
                                   .arg(needed >> 20)));
        }
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        const QByteArray said = r.out.split('\r').join('\n').toUtf8();
        if (!small.isEmpty()) {
            QVERIFY2(r.status == 1, said.constData());
            const QString verb = small.contains(" and ") || small.contains(',') ? "hold" : "holds";
            const QString limit = largest == 0xFFFFFFFFll ? "files under 4 GiB" : "files up to 4 GiB - 2 bytes here";
            QVERIFY2(r.has("hdiutil: makehybrid failed - the file \"" + src + file
                           + "\" is too large for the chosen format: " + small + " " + verb + " " + limit
                           + ", UDF alone holds it"),
                     said.constData());
            QVERIFY(r.has("hdiutil: makehybrid: image writer failed: 27"));
            QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{folder});
            return;
        }
        QVERIFY2(r.status == 0, said.constData());
        if (flags.contains("-udf")) {
            const QByteArray listing = IsoTrees::output("7zz", {"l", "-slt", "-tudf", iso});
            QVERIFY2(listing.contains("Path = " + file.mid(1).toUtf8()
                                      + "\nFolder = -\nSize = " + QByteArray::number(size) + "\n"),
                     listing.constData());
        } else {
            const QByteArray listing = IsoTrees::output("isoinfo", {"-R", "-l", "-i", iso});
            QVERIFY2(listing.contains(" " + QByteArray::number(size) + " "), listing.constData());
        }
    }

    // Every verb and option usage() lists is dispatched and read: one listed and never
    // handled fails here with the tool's message naming the step. The verbs are the ones
    // usage() lists: a verb added by the recipe needs no list here.
    void everyListedVerbAndOptionIsHandled()
    {
        const ToolRun help = tool({});
        QStringList verbs;
        for (const QString &line : help.out.split('\r')) {
            // "  VERB [OPTION VALUE] [FLAG] ...", and the options of every verb, tried with verify.
            const bool common = line.startsWith("every verb:");
            if (!line.startsWith("  ") && !common)
                continue;
            const QString verb = common ? QString("verify") : line.trimmed().section(' ', 0, 0);
            if (!common)
                verbs << verb;
            QList<QStringList> tries{{verb}};
            const QRegularExpression option("\\[(-[^ \\]]+)( [^\\]]+)?\\]");
            for (auto m = option.globalMatch(line); m.hasNext();) {
                const auto match = m.next();
                QStringList run{verb, match.captured(1)};
                if (!match.captured(2).isEmpty())
                    run << m_out + "/value";
                tries << run;
            }
            for (const QStringList &args : tries) {
                const ToolRun r = tool(args);
                QVERIFY2(!r.out.contains("tools/hdiutil/main.cpp") && !r.out.contains("unknown option"),
                         qPrintable(args.join(' ') + ": " + r.said()));
            }
        }
        // The lines were read, and what they leave out is no verb.
        QVERIFY2(!verbs.isEmpty() && verbs.removeDuplicates() == 0, qPrintable(help.said()));
        const QString unlisted = verbs.join('-');
        QVERIFY(tool({unlisted}).out.contains("unknown verb \"" + unlisted + "\""));
        QVERIFY(QDir(m_out).isEmpty());
    }

private:
    std::unique_ptr<TestEnv> m_env;
    QString m_src;
    QString m_iso;
    QString m_out;
    int m_count = 0;
    QByteArray m_path;   // PATH before the last stand-in was put on it

    // Makes an ISO image of `src` (the only entry of m_out) with `script` run before the real
    // `program` (see putStandIn): the run fails with `failure` (SRC for the source) and
    // leaves nothing beside the source.
    void failsUnderStandIn(const QString &program, const QString &script, const QStringList &flags, const QString &src,
                           QString failure)
    {
        QVERIFY(putStandIn(program, script));
        auto restore = qScopeGuard([&] { qputenv("PATH", m_path); });
        const QString iso = m_out + "/Lost.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        COMPARE_STATUS(r, 1);
        QVERIFY2(r.has("hdiutil: makehybrid failed - " + failure.replace("SRC", src)), qPrintable(r.said()));
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(src).fileName()});
    }

    // Puts a stand-in for `program` first on PATH (until PATH is set back to m_path): Python
    // that runs `before` with `args` the arguments, then the real program with `args`.
    bool putStandIn(const QString &program, const QString &before)
    {
        const QString bin = m_env->makeDir("stand-ins " + QString::number(m_count));
        const QString real = QStandardPaths::findExecutable(program);
        if (real.isEmpty())
            return false;
        const QString script = "#!/usr/bin/python3\nimport os, sys\nargs = sys.argv[1:]\n" + before + "os.execv("
                               + pyString(real) + ", [" + pyString(real) + "] + args)\n";
        if (!TestEnv::writeFile(bin + "/" + program, script.toUtf8())
            || !QFile::setPermissions(bin + "/" + program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":" + m_path);
        return true;
    }
};

QTEST_GUILESS_MAIN(TestHdiutil)
#include "tst_hdiutil.moc"
