// The stand-in disk-image tool, driven as the application drives it: through Shell,
// with argument lists, output lines ending in carriage returns.

#include "IsoTrees.h"
#include "Shell.h"
#include "StandInTool.h"
#include "TestEnv.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ToolRun
{
    int status = 0;
    QString out;
    bool has(const QString &line) const { return out.split('\r').contains(line); }
};

ToolRun tool(const QStringList &args, const QByteArray &secret = QByteArray())
{
    Shell sh;
    sh.setSecret(secret);
    sh.execute(StandInTool::path(), args);
    return {sh.errorCode(), QString::fromUtf8(sh.result())};
}

qint64 sizeOf(const QString &path) { return QFileInfo(path).size(); }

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
    }

    void init() { m_out = m_env->makeDir(QStringLiteral("out-%1").arg(++m_count)); }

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
        QCOMPARE(r.status, 0);
        QVERIFY(r.has("PERCENT:-1.000000"));
        QVERIFY(r.has("PERCENT:100.000000"));
        QVERIFY(r.has("create: image writer returned 0"));
        QVERIFY(r.has("hdiutil: create: returning 0"));
        QVERIFY(r.out.contains(QLatin1String("\rTotal written")));
        QVERIFY(QFileInfo::exists(image));

        const ToolRun f = tool({"imageinfo", "-format", image});
        QCOMPARE(f.status, 0);
        QCOMPARE(f.out, reported + "\r");
        const ToolRun c = tool({"imageinfo", "-checksum", image});
        const ToolRun v = tool({"verify", image, "-puppetstrings"});
        if (format == "UDTO") {
            // A master is the disk data alone, so it carries no checksum.
            QVERIFY(!c.out.contains('$'));
            return;
        }
        QVERIFY2(QRegularExpression("^CRC32 \\$[0-9A-F]{8}\r$").match(c.out).hasMatch(), qPrintable(c.out));
        QCOMPARE(v.status, 0);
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
        QCOMPARE(tool({"create", "-srcfolder", m_src, "-fs", "HFS+", "-format", "UDZO", "-o", m_out + "/x.dmg",
                       "-imagekey", "zlib-level=12"})
                     .status,
                 1);
    }

    void convertKeepsContents()
    {
        // Folder -> UDZO -> UDBZ -> sparse bundle -> UDTO -> ISO: the files survive every step.
        QString previous = m_out + "/a.dmg";
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", previous}).status, 0);
        const QStringList chain = {"UDBZ", "UDSB", "UDTO"};
        for (const QString &format : chain) {
            const QString next = m_out + "/" + format + (format == "UDSB" ? ".sparsebundle" : ".img");
            const ToolRun r = tool({"convert", previous, "-format", format, "-o", next, "-puppetstrings", "-verbose"});
            QCOMPARE(r.status, 0);
            QVERIFY(r.has("hdiutil: convert: result: 0"));
            QVERIFY(r.out.contains("PERCENT:100"));
            previous = next;
        }
        // A sparse bundle is a folder, but an ISO of it holds its file system, not its bands.
        const QString bundleIso = m_out + "/bundle.iso";
        QCOMPARE(tool({"makehybrid", "-o", bundleIso, "-iso", "-joliet", m_out + "/UDSB.sparsebundle"}).status, 0);
        QCOMPARE(IsoTrees::names(bundleIso, IsoTrees::RockRidge),
                 (QStringList{"/Trip", "/Trip/Day 1", "/Trip/Day 1/photo.raw", "/Trip/noise.bin", "/readme.txt"}));
        QVERIFY(IsoTrees::output("isoinfo", {"-d", "-i", bundleIso}).contains("Volume id: Photos"));
        const QString iso = m_out + "/final.iso";
        const ToolRun h = tool({"makehybrid", "-o", iso, "-iso", "-joliet", previous, "-verbose"});
        QCOMPARE(h.status, 0);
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
        QCOMPARE(r.status, 0);
        QVERIFY(tool({"imageinfo", image}).has("Encrypted: true"));
        QVERIFY(tool({"imageinfo", "-plist", image}).out.contains("<key>Encrypted</key>\r\t<true/>"));

        // Without a passphrase, or with the wrong one, nothing is made.
        r = tool(
            {"convert", image, "-format", "UDRO", "-o", m_out + "/b.dmg", "-encryption", "-stdinpass", "-verbose"});
        QCOMPARE(r.status, 1);
        QVERIFY(r.has("hdiutil: convert failed - no passphrase was given (use -stdinpass)"));
        {
            StandInTool::Scenario s("expectpass:right");
            r = tool({"segment", "-o", m_out + "/s.dmg", "-segmentCount", "2", "-encryption", "-stdinpass", image},
                     "wrong");
            QCOMPARE(r.status, 1);
            QVERIFY(r.has("hdiutil: segment failed - Authentication error"));
            r = tool({"segment", "-o", m_out + "/s.dmg", "-segmentCount", "2", "-encryption", "-stdinpass", image},
                     "right");
            QCOMPARE(r.status, 0);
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
        QCOMPARE(r.status, 1);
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
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", image}).status, 0);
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
        QCOMPARE(r.status, 1);
        QVERIFY2(r.has(QStringLiteral("hdiutil: %1 failed - File exists").arg(args.first())), qPrintable(r.out));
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
                                                  << "hdiutil: makehybrid failed - the image holds no file system "
                                                     "that can be read"
                                                  << "hdiutil: makehybrid: image writer failed: 22";
        // clang-format on
    }

    void failuresGiveLinesAndStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        QFETCH(QString, codeLine);
        const QString image = m_out + "/src.dmg";
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", image}).status, 0);
        QVERIFY(TestEnv::writeFile(m_out + "/junk.bin", "not an image"));
        for (QString &a : args) {
            a.replace("OUT", m_out);
            a.replace("SRC", image);
            a.replace("FOLDER", m_src);
            a.replace("JUNK", m_out + "/junk.bin");
        }
        line.replace("SRC", image);
        const ToolRun r = tool(args);
        QVERIFY(r.status != 0);
        QVERIFY2(r.has(line), qPrintable(r.out));
        if (!codeLine.isEmpty())
            QVERIFY2(r.has(codeLine), qPrintable(r.out));
        QVERIFY(!QFileInfo::exists(m_out + "/x.dmg") && !QFileInfo::exists(m_out + "/x.iso"));
        QVERIFY(!QFileInfo::exists(m_out + "/s.dmg"));
    }

    void segmentPieces()
    {
        const QString image = m_out + "/Backup.dmg";
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}).status, 0);
        const qint64 total = sizeOf(image);
        QDir().mkpath(m_out + "/seg");
        ToolRun r = tool(
            {"segment", "-o", m_out + "/seg/Backup.dmg", "-segmentSize", "100k", image, "-puppetstrings", "-verbose"});
        QCOMPARE(r.status, 0);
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
        QCOMPARE(tool({"verify", m_out + "/seg/Backup.dmg"}).status, 0);
        QVERIFY(tool({"imageinfo", m_out + "/seg/Backup.dmg"}).has(QStringLiteral("Segments: %1").arg(pieces)));

        // By count: a later piece name already taken stops the run before anything is written.
        QVERIFY(TestEnv::writeFile(m_out + "/Two.002.dmgpart", "keep"));
        r = tool({"segment", "-o", m_out + "/Two.dmg", "-segmentCount", "2", image});
        QCOMPARE(r.status, 1);
        QVERIFY(!QFileInfo::exists(m_out + "/Two.dmg"));
        QCOMPARE(TestEnv::readFile(m_out + "/Two.002.dmgpart"), QByteArray("keep"));
        r = tool({"segment", "-o", m_out + "/Three.dmg", "-segmentCount", "3", image});
        QCOMPARE(r.status, 0);
        QVERIFY(QFileInfo::exists(m_out + "/Three.003.dmgpart"));
        QVERIFY(!QFileInfo::exists(m_out + "/Three.004.dmgpart"));
    }

    void resizeInternetEnableAndInfo()
    {
        const QString rw = m_out + "/rw.dmg";
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRW", "-o", rw}).status, 0);
        QCOMPARE(tool({"resize", "-size", "20m", rw}).status, 0);
        QCOMPARE(sizeOf(rw), 512 + 20 * 1024 * 1024);
        QVERIFY(tool({"imageinfo", rw}).has(QStringLiteral("Capacity: %1").arg(20 * 1024 * 1024)));
        QCOMPARE(tool({"resize", "-size", "1k", rw}).status, 1);   // smaller than the data
        QCOMPARE(tool({"verify", rw}).status, 0);

        const QString bundle = m_out + "/b.sparsebundle";
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDSB", "-o", bundle}).status, 0);
        QCOMPARE(tool({"resize", "-size", "4g", bundle}).status, 0);
        QVERIFY(tool({"imageinfo", bundle}).has(QStringLiteral("Capacity: %1").arg(4ll << 30)));

        const QString zo = m_out + "/zo.dmg";
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDZO", "-o", zo}).status, 0);
        QVERIFY(tool({"imageinfo", zo}).has("Internet Enabled: false"));
        ToolRun r = tool({"internet-enable", "-yes", zo});
        QCOMPARE(r.status, 0);
        QVERIFY(tool({"imageinfo", zo}).has("Internet Enabled: true"));
        QCOMPARE(tool({"verify", zo}).status, 0);
        r = tool({"internet-enable", "-yes", bundle});
        QCOMPARE(r.status, 1);
        QVERIFY(r.has("hdiutil: internet-enable failed - only UDIF images can be internet-enabled"));

        // The property list is well-formed XML with the format under its key.
        const ToolRun p = tool({"imageinfo", "-plist", zo});
        QCOMPARE(p.status, 0);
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
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}).status, 0);
        QVERIFY(StandInTool::damage(image, 100000));
        const ToolRun r = tool({"verify", image, "-puppetstrings"});
        QCOMPARE(r.status, 1);
        const QStringList verdicts = r.out.split('\r').filter("hdiutil: verify: ");
        QCOMPARE(verdicts, QStringList{QStringLiteral("hdiutil: verify: checksum of \"%1\" is INVALID").arg(image)});
        QVERIFY(r.out.endsWith('\r'));   // the verdict is a whole line, not the text after the last line end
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
        QCOMPARE(r.status, 0);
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
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}).status, 0);
        const QStringList convert = {"convert",        image,     "-format", "UDRO", "-o", m_out + "/c.dmg",
                                     "-puppetstrings", "-verbose"};
        {
            StandInTool::Scenario s("fail:3:35:Resource busy");
            const ToolRun r = tool(convert);
            QCOMPARE(r.status, 3);
            QVERIFY(r.has("hdiutil: convert: result: 35"));
            QVERIFY(r.has("hdiutil: convert failed - Resource busy"));
            QVERIFY(!QFileInfo::exists(m_out + "/c.dmg"));
        }
        {
            StandInTool::Scenario s("halfwrite-fail");
            const ToolRun r = tool(convert);
            QCOMPARE(r.status, 1);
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
            QCOMPARE(r.status, 0);
            QVERIFY(r.has("UDRO"));
        }
        {
            StandInTool::Scenario s("crash");
            const ToolRun r = tool(convert);
            QCOMPARE(r.status, 128 + SIGABRT);
            QFile::remove(m_out + "/c.dmg");
        }
        {
            StandInTool::Scenario s("nooutput");
            const ToolRun r = tool(convert);
            QCOMPARE(r.status, 0);
            QVERIFY(r.has("hdiutil: convert: result: 0"));
            QVERIFY(!QFileInfo::exists(m_out + "/c.dmg"));
        }
        {
            StandInTool::Scenario s("larger");
            QCOMPARE(tool(convert).status, 0);
            QVERIFY(sizeOf(m_out + "/c.dmg") > sizeOf(image) + 1024);
            QCOMPARE(tool({"verify", m_out + "/c.dmg"}).status, 0);
            QFile::remove(m_out + "/c.dmg");
        }
        {
            // Selectors: the entry for another verb, or for other arguments, does not apply.
            StandInTool::Scenario s("internet-enable=fail:1:5:Input/output error;@Nothing=crash");
            QCOMPARE(tool(convert).status, 0);
            const ToolRun r = tool({"internet-enable", "-yes", m_out + "/c.dmg"});
            QCOMPARE(r.status, 1);
            QVERIFY(r.has("hdiutil: internet-enable failed - Input/output error"));
        }
        {
            StandInTool::Scenario s("flood");
            QCOMPARE(tool({"imageinfo", image}).status, 2);
        }
    }

    void slowRunGrowsItsOutput()
    {
        const QString image = m_out + "/src.dmg";
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}).status, 0);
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
        QCOMPARE(tool({"create", "-fs", "HFS+", "-srcfolder", m_src, "-format", "UDRO", "-o", image}).status, 0);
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
        QElapsedTimer t;
        t.start();
        sh.close();
        QVERIFY2(t.elapsed() < 2000, "the tool did not stop on SIGTERM");
        QVERIFY(sh.errorCode() != 0);
        // What it wrote stays: the caller decides.
        QVERIFY(sizeOf(out) > 0);
        QVERIFY(QFileInfo::exists(image));
    }

    void makehybridRows_data()
    {
        QTest::addColumn<QStringList>("flags");
        // The trees the row makes: R Rock Ridge, J Joliet, U UDF, P HFS+, H HFS.
        QTest::addColumn<QString>("trees");

        QTest::newRow("15 ISO9660") << QStringList{"-iso"} << "R";
        QTest::newRow("16 Joliet") << QStringList{"-iso", "-joliet"} << "RJ";
        QTest::newRow("17 UDF") << QStringList{"-udf"} << "U";
        QTest::newRow("18 Hybrid") << QStringList{} << "RJUH";
        QTest::newRow("19 MacOSJoliet") << QStringList{"-hfs", "-iso", "-joliet"} << "RJP";
        QTest::newRow("20 MacOSUDF") << QStringList{"-hfs", "-udf"} << "UH";
        QTest::newRow("21 JolietUDF") << QStringList{"-udf", "-iso", "-joliet"} << "RJU";
    }

    // Every tree of the image reads back every name as it is. HFS beside UDF has no writer
    // here that gets names outside ASCII right: such a source fails, naming the file.
    void makehybridRows()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, trees);

        const QString longName = QStringLiteral("A file name well beyond thirty-one characters.txt");
        const QStringList plain{"/Sub", "/Sub/" + longName};
        const QStringList unicode{"/Plage à Nice.jpg", "/Фото", "/Фото/Москва.txt", "/写真.txt", "/Ünïcødé – 写真.txt"};
        auto makeSource = [&](const QString &name, const QStringList &paths) {
            const QString folder = m_out + "/" + name;
            for (const QString &p : paths) {
                if (p.endsWith(".txt") || p.endsWith(".jpg"))
                    TestEnv::writeFile(folder + p, p.toUtf8());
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
            QCOMPARE(r.status, 1);
            QVERIFY2(r.has("hdiutil: makehybrid failed - the name of \"" + folder
                           + "/Plage à Nice.jpg\" cannot be written in HFS together with UDF (only ASCII names "
                             "can): choose a format without one of them"),
                     qPrintable(r.out));
            QVERIFY(r.has("hdiutil: makehybrid: image writer failed: 84"));
            QVERIFY(!QFileInfo::exists(iso));
        }
        const QStringList content = namesFail ? plain : plain + unicode;
        const QString folder = makeSource("Hybrid Source", content);
        const QString iso = m_out + "/out.iso";
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags
                               + QStringList{"-keep-mac-specific", folder, "-verbose"});
        QCOMPARE(r.status, 0);
        QVERIFY(r.has("created: " + iso));
        QVERIFY(IsoTrees::output("isoinfo", {"-d", "-i", iso}).contains("Volume id: Hybrid Source"));

        QStringList expected = content;
        for (QString &p : expected)
            p = p.normalized(QString::NormalizationForm_C);
        expected.sort();
        const QList<std::pair<char, IsoTrees::Tree>> readers = {{'R', IsoTrees::RockRidge},
                                                                {'J', IsoTrees::Joliet},
                                                                {'U', IsoTrees::Udf},
                                                                {'P', IsoTrees::HfsPlus},
                                                                {'H', IsoTrees::Hfs}};
        for (const auto &[letter, tree] : readers) {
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

    void unreadableEntriesFailTheRun_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("folder");   // the unreadable entry is a folder, else a file
        const QList<std::pair<const char *, QStringList>> runs = {
            {"15 ISO9660", {"makehybrid", "-o", "OUT.iso", "-iso", "SRC"}},
            {"16 Joliet", {"makehybrid", "-o", "OUT.iso", "-iso", "-joliet", "SRC"}},
            {"17 UDF", {"makehybrid", "-o", "OUT.iso", "-udf", "SRC"}},
            {"18 Hybrid", {"makehybrid", "-o", "OUT.iso", "SRC"}},
            {"19 MacOSJoliet", {"makehybrid", "-o", "OUT.iso", "-hfs", "-iso", "-joliet", "SRC"}},
            {"20 MacOSUDF", {"makehybrid", "-o", "OUT.iso", "-hfs", "-udf", "SRC"}},
            {"21 JolietUDF", {"makehybrid", "-o", "OUT.iso", "-udf", "-iso", "-joliet", "SRC"}},
            {"create", {"create", "-srcfolder", "SRC", "-fs", "HFS+", "-format", "UDZO", "-o", "OUT.dmg"}}};
        for (const auto &[name, args] : runs) {
            QTest::addRow("%s, file", name) << args << false;
            QTest::addRow("%s, folder", name) << args << true;
        }
    }

    // As it was found: an ordinary user's folder holding a root-owned file or folder. The
    // ISO writers only warn about what they cannot read and leave it out; the run fails
    // instead, naming it, and leaves nothing.
    void unreadableEntriesFailTheRun()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, folder);
        const bool asRoot = ::geteuid() == 0;
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (asRoot && setpriv.isEmpty())
            QSKIP("running as root without setpriv: no way to run the tool as an ordinary user");
        const passwd *nobody = ::getpwnam("nobody");
        if (asRoot && !nobody)
            QSKIP("running as root with no user \"nobody\" to run the tool as");
        const uid_t user = asRoot ? nobody->pw_uid : ::geteuid();
        const gid_t group = asRoot ? nobody->pw_gid : ::getegid();

        // The user's home, in a folder every user can reach.
        QTemporaryDir base(QDir::tempPath() + "/quillow-unreadable-XXXXXX");
        QVERIFY(base.isValid());
        const QString home = base.path() + "/home";
        const QString src = home + "/Фото à Nice";
        QVERIFY(QDir().mkpath(src));
        QVERIFY(TestEnv::writeFile(src + "/readable.txt", "ok"));
        const QString hidden = folder ? src + "/Закрыто" : src + "/Тайна 秘密.txt";
        if (folder) {
            QVERIFY(QDir().mkpath(hidden));
            QVERIFY(TestEnv::writeFile(hidden + "/inside.txt", "secret"));
        } else {
            QVERIFY(TestEnv::writeFile(hidden, "secret"));
        }
        for (const QString &p : {base.path(), home, src, src + "/readable.txt"}) {
            QVERIFY(::chmod(QFile::encodeName(p).constData(), p.endsWith(".txt") ? 0644 : 0755) == 0);
            QVERIFY(::chown(QFile::encodeName(p).constData(), user, group) == 0 || !asRoot);
        }
        // Root's own entry; a user's own entry without any permission where no root is at hand.
        QVERIFY(::chmod(QFile::encodeName(hidden).constData(), asRoot ? (folder ? 0700 : 0600) : 0) == 0);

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
        ::chmod(QFile::encodeName(hidden).constData(), 0700);   // so the folder can go
        const QStringList lines = output.split('\r');
        QCOMPARE(sh.errorCode(), 1);
        const QString verb = args.first();
        QVERIFY2(lines.contains("hdiutil: " + verb + " failed - Permission denied: \"" + hidden + "\""),
                 qPrintable(output));
        QVERIFY2(lines.contains(verb == "create" ? "hdiutil: create: returning 13"
                                                 : "hdiutil: makehybrid: image writer failed: 13"),
                 qPrintable(output));
        QCOMPARE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"Фото à Nice"});
    }

    void tooLargeFiles_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("small");   // the trees that cannot hold the file; "" for none
        QTest::newRow("15 ISO9660") << QStringList{"-iso"} << "ISO 9660";
        QTest::newRow("16 Joliet") << QStringList{"-iso", "-joliet"} << "ISO 9660 and Joliet";
        QTest::newRow("17 UDF") << QStringList{"-udf"} << "";
        QTest::newRow("18 Hybrid") << QStringList{} << "ISO 9660, Joliet and HFS";
        QTest::newRow("19 MacOSJoliet") << QStringList{"-hfs", "-iso", "-joliet"} << "ISO 9660, Joliet and HFS";
        QTest::newRow("20 MacOSUDF") << QStringList{"-hfs", "-udf"} << "HFS";
        QTest::newRow("21 JolietUDF") << QStringList{"-udf", "-iso", "-joliet"} << "ISO 9660 and Joliet";
    }

    // A file of 4 GiB and more: only UDF holds it. The file is sparse, and a refused run
    // writes nothing, so this costs neither disk nor time.
    void tooLargeFiles()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, small);
        const QString src = m_out + "/Vidéos";
        QVERIFY(QDir().mkpath(src + "/Été"));
        QFile big(src + "/Été/Film complet.mkv");
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize((qint64(4) << 30) + 1));
        big.close();
        const QString iso = m_out + "/big.iso";
        if (small.isEmpty() && qEnvironmentVariableIsEmpty("QUILLOW_TEST_BIG_FILES"))
            QSKIP("writes 4 GiB and takes about a minute: set QUILLOW_TEST_BIG_FILES=1 to run it");
        const ToolRun r = tool(QStringList{"makehybrid", "-o", iso} + flags + QStringList{src, "-verbose"});
        if (!small.isEmpty()) {
            QCOMPARE(r.status, 1);
            const QString verb = small.contains(" and ") || small.contains(',') ? "hold" : "holds";
            QVERIFY2(r.has("hdiutil: makehybrid failed - the file \"" + src
                           + "/Été/Film complet.mkv\" is too large for the chosen format: " + small + " " + verb
                           + " files under 4 GiB, UDF alone holds it"),
                     qPrintable(r.out));
            QVERIFY(r.has("hdiutil: makehybrid: image writer failed: 27"));
            QVERIFY(!QFileInfo::exists(iso));
            return;
        }
        QCOMPARE(r.status, 0);
        const QByteArray listing = IsoTrees::output("7zz", {"l", "-slt", "-tudf", iso});
        QVERIFY2(listing.contains("Path = Été/Film complet.mkv\nFolder = -\nSize = 4294967297\n"), listing.constData());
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
                         qPrintable(args.join(' ') + ": " + r.out));
            }
        }
        // The lines were read, and what they leave out is no verb.
        QVERIFY2(!verbs.isEmpty() && verbs.removeDuplicates() == 0, qPrintable(help.out));
        const QString unlisted = verbs.join('-');
        QVERIFY(tool({unlisted}).out.contains("unknown verb \"" + unlisted + "\""));
        QVERIFY(QDir(m_out).isEmpty());
    }

private:
    std::unique_ptr<TestEnv> m_env;
    QString m_src;
    QString m_out;
    int m_count = 0;
};

QTEST_GUILESS_MAIN(TestHdiutil)
#include "tst_hdiutil.moc"
