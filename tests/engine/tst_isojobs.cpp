// The two ISO jobs through the stand-in tool: the make-hybrid flags of every row with and
// without the keep option, real ISO images, the size-based bar, the format probe, names,
// cancel and the post-steps.

#include "BigFolder.h"
#include "Differences.h"
#include "IsoRows.h"
#include "IsoTrees.h"
#include "JobTestKit.h"
#include "Localization.h"
#include "OwnEntries.h"
#include "StopWhileClearing.h"

#include <QtTest>

#include <thread>

namespace {
// What `isoinfo -d -i` says about an image, or "" when it cannot read it.
QString isoInfo(const QString &image)
{
    QProcess p;
    p.start(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), image});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The file systems beside ISO 9660 that an image holds: "J" Joliet, "U" UDF, "H" HFS or
// HFS+ (IsoTrees.h).
QString fileSystemsOf(const QString &image)
{
    QString found;
    if (IsoTrees::holds(image, IsoTrees::Joliet))
        found += QLatin1Char('J');
    if (IsoTrees::holds(image, IsoTrees::Udf))
        found += QLatin1Char('U');
    if (IsoTrees::holds(image, IsoTrees::Hfs) || IsoTrees::holds(image, IsoTrees::HfsPlus))
        found += QLatin1Char('H');
    return found;
}

QStringList flagsOf(const QString &flags) { return flags.isEmpty() ? QStringList() : flags.split(QLatin1Char(' ')); }
}   // namespace

class TestIsoJobs : public QObject
{
    Q_OBJECT
private:
    JobTestKit kit;

    int createIso(const QString &path, QString *message = nullptr, int *code = nullptr)
    {
        return callJob(*kit.engine, &JobEngine::CreateISO, path, message, code);
    }
    int convertIso(const QString &path, QString *message = nullptr, int *code = nullptr)
    {
        return callJob(*kit.engine, &JobEngine::ConvertISO, path, message, code);
    }

    static void rowTable()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("systems");   // beside ISO 9660: Joliet, UDF, HFS (see fileSystemsOf)
        for (const IsoRow &r : kIsoRows) {
            const QString flags = QString::fromLatin1(r.flags), systems = QString::fromLatin1(r.systems);
            QTest::addRow("%s", r.name) << r.row << false << flags << systems;
            QString withKeep = flags;
            if (r.takesKeep)
                withKeep = (withKeep.isEmpty() ? QString() : withKeep + QLatin1Char(' '))
                           + QStringLiteral("-keep-mac-specific");
            QTest::addRow("%s, keep", r.name) << r.row << true << withKeep << systems;
        }
    }

private Q_SLOTS:
    void initTestCase() { kit.setUpCase(); }
    void init()
    {
        SKIP_WHEN_OWN_ENTRY();
        kit.init();
    }
    void cleanup() { kit.cleanup(); }

    // An ISO row added without its line in kIsoRows (IsoRows.h) fails here, and so does a
    // line that is not an ISO row or whose flags are not the row's: every table of the ISO
    // tests reads it.
    void everyIsoRowIsInTheTable()
    {
        QSet<int> listed;
        for (const IsoRow &r : kIsoRows) {
            listed.insert(r.row);
            QVERIFY2(DMGModule::IsISORow(r.row), r.name);
            QCOMPARE(flagsOf(DMGModule::GetHybridFormatCmd(r.row).trimmed()), flagsOf(QString::fromLatin1(r.flags)));
            QCOMPARE(DMGModule::TakesKeepMacSpecific(r.row), r.takesKeep);
        }
        for (int row = 0; row < DMGModule::kFormatRowCount; ++row) {
            if (DMGModule::IsISORow(row))
                QVERIFY2(listed.contains(row), qPrintable(QStringLiteral("ISO row %1 has no line in kIsoRows "
                                                                         "(tests/common/IsoRows.h): add one")
                                                              .arg(row)));
        }
    }

    void folderRows_data() { rowTable(); }
    void folderRows()
    {
        QFETCH(int, row);
        QFETCH(bool, keep);
        QFETCH(QString, flags);
        QFETCH(QString, systems);
        const QString src = kit.makeFolder(QStringLiteral("Photos"));
        kxMake->Format = row;
        kxMake->KeepMacSpecific = keep;
        kxConv->KeepMacSpecific = !keep;   // the other record plays no part
        QCOMPARE(createIso(src), 0);
        const QString out = kit.desktop() + QStringLiteral("/Photos.iso");
        QStringList expected{QStringLiteral("makehybrid"), QStringLiteral("-o"), out};
        expected += flagsOf(flags);
        expected += {src, QStringLiteral("-verbose")};
        COMPARE_ENTRIES(kit.lastRun(), expected);
        const QString info = isoInfo(out);
        QVERIFY2(info.contains(QLatin1String("ISO 9660")), qPrintable(info));
        QCOMPARE(fileSystemsOf(out), systems);
        QCOMPARE(kit.view->values(QStringLiteral("step")).last(), QString());
        QVERIFY(JobTestKit::exists(src));
    }

    void imageRows_data() { rowTable(); }
    void imageRows()
    {
        QFETCH(int, row);
        QFETCH(bool, keep);
        QFETCH(QString, flags);
        QFETCH(QString, systems);
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDZO"));
        kxConv->Format = row;
        kxConv->KeepMacSpecific = keep;
        kxMake->KeepMacSpecific = !keep;
        QCOMPARE(convertIso(src), 0);
        const QString out = kit.desktop() + QStringLiteral("/Disk.iso");
        const QList<QStringList> runs = kit.runs();
        QCOMPARE(runs.size(), 2);
        // The format probe runs first, then the make-hybrid run.
        COMPARE_ENTRIES(runs.at(0), (QStringList{QStringLiteral("imageinfo"), QStringLiteral("-format"), src}));
        QStringList expected{QStringLiteral("makehybrid"), QStringLiteral("-o"), out};
        expected += flagsOf(flags);
        expected += {src, QStringLiteral("-verbose")};
        COMPARE_ENTRIES(runs.at(1), expected);
        QVERIFY(isoInfo(out).contains(QLatin1String("ISO 9660")));
        QCOMPARE(fileSystemsOf(out), systems);
    }

    void namesReadBack_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("trees");   // R Rock Ridge, J Joliet, U UDF, P HFS+, H HFS
        QTest::addColumn<bool>("fromFolder");
        for (const IsoRow &r : kIsoRows) {
            QTest::addRow("%s, folder", r.name) << r.row << QString::fromLatin1(r.trees) << true;
            QTest::addRow("%s, image", r.name) << r.row << QString::fromLatin1(r.trees) << false;
        }
    }

    // Both jobs give every tree of the image each name as it is; where no writer gets the
    // names right (HFS beside UDF), the item fails with a message naming the file.
    void namesReadBack()
    {
        QFETCH(int, row);
        QFETCH(QString, trees);
        QFETCH(bool, fromFolder);
        const QString folder = kit.freshDir() + QStringLiteral("/Фото à Nice");
        // A source tree ten folders deep, a phone's names, an apostrophe (which a listing
        // quotes) and hundreds of empty files.
        QStringList files{QStringLiteral("/Plage à Nice.jpg"),
                          QStringLiteral("/Москва/Кремль.txt"),
                          QStringLiteral("/Tom's photo.txt"),
                          QStringLiteral("/写真 2024.txt"),
                          QStringLiteral("/Projects/shop/src/main/java/com/example/shop/web/Cart.java"),
                          QStringLiteral("/DCIM/100APPLE/IMG_20240612_153012.HEIC")};
        for (int i = 1; i <= 300; ++i)
            files << QStringLiteral("/DCIM/Vides/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        QStringList expected;
        for (int i = 0; i < files.size(); ++i) {
            const QString &f = files.at(i);
            QVERIFY(QDir().mkpath(QFileInfo(folder + f).path()));
            QVERIFY(TestEnv::writeFile(folder + f, f.contains(QLatin1String("Vides"))
                                                       ? QByteArray()
                                                       : TestEnv::randomBytes(TestEnv::dataSize(i), i)));
            for (QString p = f; p.size() > 1 && !expected.contains(p); p = QFileInfo(p).path())
                expected << p;
        }
        expected.sort();
        QString src = folder;
        QString message;
        int code = 0;
        int result = 0;
        QString out;
        if (fromFolder) {
            kxMake->Format = row;
            result = createIso(src, &message, &code);
            out = kit.desktop() + QStringLiteral("/Фото à Nice.iso");
        } else {
            src = StandInTool::makeImage(folder, kit.freshDir() + QStringLiteral("/Диск.dmg"), QStringLiteral("UDZO"));
            QVERIFY(!src.isEmpty());
            kxConv->Format = row;
            result = convertIso(src, &message, &code);
            out = kit.desktop() + QStringLiteral("/Диск.iso");
        }
        if (trees.contains(QLatin1Char('U')) && trees.contains(QLatin1Char('H'))) {
            QCOMPARE(result, 1);
            QCOMPARE(message, QStringLiteral("the name of \"%1\" cannot be written in HFS together with UDF (only "
                                             "ASCII names can): choose a format without one of them")
                                  .arg(src));
            QCOMPARE(code, 84);
            QVERIFY(JobTestKit::entries(kit.desktop()).isEmpty());
            return;
        }
        QVERIFY2(result == 0, qPrintable(QStringLiteral("%1 (%2): %3").arg(result).arg(code).arg(message)));
        const QList<std::pair<char, IsoTrees::Tree>> readers = {{'R', IsoTrees::RockRidge},
                                                                {'J', IsoTrees::Joliet},
                                                                {'U', IsoTrees::Udf},
                                                                {'P', IsoTrees::HfsPlus}};
        for (const auto &[letter, tree] : readers) {
            const QStringList names = IsoTrees::names(out, tree);
            const QStringList want = trees.contains(QLatin1Char(letter)) ? expected : QStringList();
            QVERIFY2(names == want, qPrintable(QLatin1String(IsoTrees::treeName(tree)) + QStringLiteral(": ")
                                               + Differences::of(names, want)));
        }
    }

    void folderBarFollowsTheImage()
    {
        // 3 MB of data: the bar's maximum is 3; the values are whole MB of the growing image.
        const QString src = kit.makeFolder(QStringLiteral("Big"), 3 * 1024 * 1024 + 1000);
        kxMake->Format = FormatRow::ISO9660;
        QCOMPARE(createIso(src), 0);
        const QStringList bars = kit.view->values(QStringLiteral("proc"));
        QCOMPARE(bars.first(), QStringLiteral("0/3"));
        for (const QString &b : bars.mid(0, bars.size() - 1))
            QVERIFY2(b.endsWith(QLatin1String("/3")), qPrintable(b));
        QCOMPARE(bars.last(), QStringLiteral("0/0"));
        const QString creating = GetStr(QStringLiteral("String.CreatingImage"), QStringLiteral("Global"));
        const QStringList steps = kit.view->values(QStringLiteral("step"));
        QVERIFY(std::any_of(steps.begin(), steps.end(),
                            [&](const QString &s) { return s.startsWith(creating) && s != creating; }));

        // A folder under one MB shows a bar without percentage throughout.
        kit.init();
        kxMake->Format = FormatRow::ISO9660;
        QCOMPARE(createIso(kit.makeFolder(QStringLiteral("Small"))), 0);
        for (const QString &b : kit.view->values(QStringLiteral("proc")))
            QVERIFY(b.endsWith(QLatin1String("/0")));
    }

    void probeScalesTheBar_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("factor");
        QTest::newRow("UDRW: its own size") << "UDRW" << QByteArray() << 1;
        QTest::newRow("UDZO: three times") << "UDZO" << QByteArray() << 3;
        QTest::newRow("failed probe: three times") << "UDRW" << QByteArray("imageinfo=fail") << 3;
    }

    void probeScalesTheBar()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, scenario);
        QFETCH(int, factor);
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), format, 2 * 1024 * 1024 + 5000);
        if (!scenario.isEmpty())
            StandInTool::setScenario(scenario);
        kxConv->Format = FormatRow::ISO9660;
        QCOMPARE(convertIso(src), 0);
        const int expected = int(quint64(factor) * quint64(QFileInfo(src).size()) / 1024 / 1024);
        QCOMPARE(kit.view->values(QStringLiteral("proc")).first(), QStringLiteral("0/%1").arg(expected));
    }

    // While the tool reads the image, before its output grows, the sheet shows how far it has
    // got: first in its pass over the image's records (a zlib image's is unpacked in memory
    // then, seconds for a large one), then unpacking it; then the growing image as before.
    void unpackingShowsOnTheSheet()
    {
        const QString src = kit.makeImage(QStringLiteral("Urlaub.dmg"), QStringLiteral("UDZO"), 2 * 1024 * 1024);
        // Each progress line of the tool waits a while, so the sheet's passes see them.
        StandInTool::Scenario slow("makehybrid=slow:150");
        kxConv->Format = FormatRow::ISO9660;
        QCOMPARE(convertIso(src), 0);
        const QStringList steps = kit.view->values(QStringLiteral("step"));
        // The places of the steps that show `key` with a percentage below 100.
        const auto shownAt = [&](const char *key) {
            const QString text = GetStr(QString::fromLatin1(key), QStringLiteral("Global"))
                                 + GetStr(QStringLiteral("String.PercentCompletion"), QStringLiteral("Global"));
            const QStringList around = text.split(QLatin1String("%1"));
            const QRegularExpression shown(QLatin1Char('^') + QRegularExpression::escape(around.at(0))
                                           + QLatin1String("(\\d+)") + QRegularExpression::escape(around.value(1))
                                           + QLatin1Char('$'));
            QList<qsizetype> at;
            for (qsizetype i = 0; i < steps.size(); ++i) {
                const QRegularExpressionMatch m = shown.match(steps.at(i));
                if (m.hasMatch() && m.captured(1).toInt() < 100)
                    at << i;
            }
            return at;
        };
        const QList<qsizetype> checking = shownAt("String.CheckingImage");
        const QList<qsizetype> unpacking = shownAt("String.UnpackingImage");
        const QString all = steps.join(QLatin1String(" | "));
        QVERIFY2(!checking.isEmpty() && !unpacking.isEmpty(), qPrintable(all));
        QVERIFY2(checking.last() < unpacking.first(), qPrintable(all));
        const QString creating = GetStr(QStringLiteral("String.CreatingImage"), QStringLiteral("Global"));
        QVERIFY2(std::none_of(steps.begin() + checking.first(), steps.begin() + unpacking.first(),
                              [&](const QString &s) { return s.startsWith(creating); }),
                 qPrintable(all));
        QVERIFY2(std::any_of(steps.begin() + unpacking.last(), steps.end(),
                             [&](const QString &s) { return s.startsWith(creating); }),
                 qPrintable(all));
        const QStringList bars = kit.view->values(QStringLiteral("proc"));
        QVERIFY2(std::any_of(bars.begin(), bars.end(),
                             [](const QString &b) {
                                 return b.endsWith(QLatin1String("/100")) && b != QLatin1String("0/100");
                             }),
                 qPrintable(bars.join(QLatin1String(" | "))));
    }

    void names()
    {
        // The folder's whole name first, then the numbered names from its base.
        const QString app = kit.makeFolder(QStringLiteral("Photos.app"));
        kxMake->Format = FormatRow::Joliet;
        QCOMPARE(createIso(app), 0);
        QCOMPARE(createIso(app), 0);
        QCOMPARE(createIso(app), 0);
        COMPARE_ENTRIES(JobTestKit::entries(kit.desktop()),
                        (QStringList{QStringLiteral("Photos 1.iso"), QStringLiteral("Photos 2.iso"),
                                     QStringLiteral("Photos.app.iso")}));

        // An image: its base; Disk.iso and Disk 1.iso taken.
        const QString disk = kit.makeImage(QStringLiteral("Disk.dmg"));
        TestEnv::writeFile(kit.desktop() + QStringLiteral("/Disk.iso"), "a");
        TestEnv::writeFile(kit.desktop() + QStringLiteral("/Disk 1.iso"), "b");
        kxConv->Format = FormatRow::ISO9660;
        QCOMPARE(convertIso(disk), 0);
        QVERIFY(JobTestKit::exists(kit.desktop() + QStringLiteral("/Disk 2.iso")));
        QCOMPARE(TestEnv::readFile(kit.desktop() + QStringLiteral("/Disk.iso")), QByteArray("a"));

        // A source without a suffix.
        const QString bare = kit.makeImage(QStringLiteral("Plain"));
        QCOMPARE(convertIso(bare), 0);
        QVERIFY(JobTestKit::exists(kit.desktop() + QStringLiteral("/Plain.iso")));
    }

    void oldRuleRoundTrip()
    {
        // An image named Disk.iso converted in its own folder gives way as Disk.old.iso,
        // or Disk.old1.iso when that is taken.
        const QString dir = kit.freshDir();
        const QString iso = kit.makeImage(QStringLiteral("Disk.iso"), QStringLiteral("UDRW"), 3000, dir);
        const QByteArray original = TestEnv::readFile(iso);
        TestEnv::writeFile(dir + QStringLiteral("/Disk.old.iso"), "taken");
        kxConv->Format = FormatRow::ISO9660;
        kxApp->ExtDirMode = 2;
        QCOMPARE(convertIso(iso), 0);
        QCOMPARE(kit.lastRun().value(4), dir + QStringLiteral("/Disk.old1.iso"));
        QCOMPARE(TestEnv::readFile(dir + QStringLiteral("/Disk.old1.iso")), original);
        QCOMPARE(TestEnv::readFile(dir + QStringLiteral("/Disk.old.iso")), QByteArray("taken"));
        QVERIFY(isoInfo(iso).contains(QLatin1String("ISO 9660")));

        // Again on the new Disk.iso, a real ISO image, which the tool does not read: the run
        // fails, the source has its name back, and the message (naming the source by that
        // name, not the one the run gave it) and code are read.
        const QByteArray before = TestEnv::readFile(iso);
        QString message;
        int code = 0;
        QCOMPARE(convertIso(iso, &message, &code), 1);
        QCOMPARE(message,
                 QStringLiteral("only images this tool made from a folder can be read for an ISO image; \"%1\" "
                                "is an ISO 9660 image")
                     .arg(iso));
        QCOMPARE(code, 22);
        QCOMPARE(TestEnv::readFile(iso), before);
        QVERIFY(!JobTestKit::exists(dir + QStringLiteral("/Disk.old2.iso")));
    }

    void cancelDeletesThePartialImage_data()
    {
        QTest::addColumn<bool>("fromFolder");
        QTest::newRow("folder") << true;
        QTest::newRow("image") << false;
    }

    void cancelDeletesThePartialImage()
    {
        QFETCH(bool, fromFolder);
        const QString src = fromFolder ? kit.makeFolder(QStringLiteral("Data"), 500000)
                                       : kit.makeImage(QStringLiteral("Data.dmg"), QStringLiteral("UDRW"), 500000);
        kxMake->Format = FormatRow::ISO9660;
        kxConv->Format = FormatRow::ISO9660;
        StandInTool::setScenario("makehybrid=hang");
        CancelWhen cancel([this] { return !kit.runsOf(QStringLiteral("makehybrid")).isEmpty(); });
        const int result = fromFolder ? createIso(src) : convertIso(src);
        QVERIFY(cancel.inTime());
        QCOMPARE(result, 25003);
        QVERIFY(JobTestKit::entries(kit.desktop()).isEmpty());
        QVERIFY(JobTestKit::exists(src));
    }

    // The tool unpacks an image beside its output; one killed on the way (here it aborts)
    // cannot take that folder away, so the job does. A person's folder named like it, which
    // the tool never marked, stays with its photos, as does another program's hidden folder.
    void killedToolLeavesNoWorkingFolder()
    {
        const QString src = kit.makeImage(QStringLiteral("Vacances été.dmg"), QStringLiteral("UDZO"), 500000);
        kxConv->Format = FormatRow::ISO9660;
        const QString mine = kit.desktop() + QStringLiteral("/.Vacances été.iso.hdiutil-backup");
        const QString others = kit.desktop() + QStringLiteral("/.Autre.iso.hdiutil-Ab12Cd");
        QByteArray photo("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
        for (int i = 0; i < 30000; ++i)
            photo += char((i * 7919 + i / 13) & 0xff);
        for (const QString &dir : {mine, others}) {
            QVERIFY(QDir().mkpath(dir + QStringLiteral("/Vacances été")));
            QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/Vacances été/IMG_0001.JPG"), photo));
        }
        StandInTool::setScenario("makehybrid=crash");
        QVERIFY(convertIso(src) != 0);
        COMPARE_ENTRIES(JobTestKit::entries(kit.desktop()),
                        QStringList({QStringLiteral(".Autre.iso.hdiutil-Ab12Cd"),
                                     QStringLiteral(".Vacances été.iso.hdiutil-backup")}));
        QCOMPARE(TestEnv::readFile(mine + QStringLiteral("/Vacances été/IMG_0001.JPG")), photo);
        QVERIFY(JobTestKit::exists(src));
    }

    // Cancel or Quit while the tool unpacks a camera card: the tool gets SIGTERM, and SIGKILL
    // three seconds on while it still clears its working folder (it stops itself right after
    // its first removal there, as a big card's clearing outlasts the grace). The job's clean-up
    // takes the folder away whole, whether the volume's name comes before or after the
    // tool's record in the folder's listing.
    void cancelOrQuitWhileTheToolClears_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("recordFirst");
        for (const bool quit : {false, true}) {
            const char *how = quit ? "Quit" : "Cancel";
            QTest::addRow("%s, the record listed first", how) << quit << true;
            QTest::addRow("%s, the record listed last", how) << quit << false;
        }
    }

    void cancelOrQuitWhileTheToolClears()
    {
        QFETCH(bool, quit);
        QFETCH(bool, recordFirst);
        const QString volume = volumeListedBesideRecord(kit.desktop(), recordFirst);
        QVERIFY(!volume.isEmpty());
        const QString card = kit.freshDir() + QLatin1Char('/') + volume;
        QVERIFY(QDir().mkpath(card));
        for (int i = 1; i <= 1500; ++i)
            QVERIFY(TestEnv::writeFile(card + QString::asprintf("/IMG_%04d.JPG", i),
                                       JobTestKit::randomBytes(1000 + i % 7 * 500, quint32(i))));
        const QString image = StandInTool::makeImage(card, kit.freshDir() + QStringLiteral("/Karte.dmg"),
                                                     QStringLiteral("UDRO"));
        QVERIFY(!image.isEmpty());
        kxConv->Format = FormatRow::UDF;
        StandInTool::setScenario("makehybrid=slow:30");
        const QString iso = kit.desktop() + QStringLiteral("/Karte.iso");
        const StopBefore clearing = stopWhileClearing(iso);
        const StopBefore::InThisProcess preloaded(clearing);
        // The ending comes once a third of the card is unpacked.
        const auto unpacking = [&] {
            const QStringList working
                = QDir(kit.desktop()).entryList({QStringLiteral(".Karte.iso.hdiutil-*")}, QDir::Dirs | QDir::Hidden);
            return working.size() == 1
                   && QDir(kit.desktop() + QLatin1Char('/') + working.first() + QLatin1Char('/') + volume)
                              .entryList(QDir::Files)
                              .size()
                          >= 500;
        };
        if (quit) {
            auto view = kit.view;
            kit.engine->startBatch(JobEngine::ConvertTab, {FolderItem(image)}, [view] { return view; });
            QTRY_VERIFY_WITH_TIMEOUT(unpacking(), 60000);
            kit.engine->cancelAndWait();
        } else {
            CancelWhen cancel(unpacking);
            QCOMPARE(convertIso(image), 25003);
            QVERIFY(cancel.inTime());
        }
        QVERIFY2(clearing.where().contains(QStringLiteral("/.Karte.iso.hdiutil-")),
                 "the tool was never stopped while it cleared its working folder");
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList());
        QVERIFY(JobTestKit::exists(image));
    }

    // The application and the tool both killed outright leave the tool's working folder and
    // the output it began: the next run there takes both away and writes the same name, not
    // "Vacances été 1.iso". A file put at that name since is not the killed run's and stays,
    // and a run still at work there keeps its folder and its output.
    void killedRunGivesItsNameBack_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QStringList>("after");
        const QStringList both{QStringLiteral("Vacances été 1.iso"), QStringLiteral("Vacances été.iso")};
        QTest::newRow("the killed run's output") << true << false << QStringList{QStringLiteral("Vacances été.iso")};
        QTest::newRow("a file put there since") << true << true << both;
        QTest::newRow("a run still at work") << false << false << both;
    }

    void killedRunGivesItsNameBack()
    {
        QFETCH(bool, killed);
        QFETCH(bool, replaced);
        QFETCH(QStringList, after);
        const QString src = kit.makeImage(QStringLiteral("Vacances été.dmg"), QStringLiteral("UDZO"), 500000);
        const QString iso = kit.desktop() + QStringLiteral("/Vacances été.iso");
        QProcess first;
        QVERIFY(StandInTool::startHanging(first, {QStringLiteral("makehybrid"), QStringLiteral("-o"), iso,
                                                  QStringLiteral("-iso"), src, QStringLiteral("-verbose")}));
        auto stop = qScopeGuard([&] {
            first.kill();
            first.waitForFinished(10000);
        });
        if (killed) {
            first.kill();
            QVERIFY(first.waitForFinished(10000));
        }
        const QStringList left = JobTestKit::entries(kit.desktop());
        const QStringList working = left.filter(QStringLiteral(".hdiutil-"));
        // The output and the working folder.
        QVERIFY2(working.size() == 1 && left.size() == 2, qPrintable(left.join(QLatin1String(" | "))));
        if (replaced) {
            QVERIFY(QFile::remove(iso));
            QVERIFY(TestEnv::writeFile(iso, "mine"));
        }
        kxConv->Format = FormatRow::ISO9660;
        QCOMPARE(convertIso(src), 0);
        const QString made = after.first();
        if (!killed)
            after.prepend(working.first());
        COMPARE_ENTRIES(JobTestKit::entries(kit.desktop()), after);
        QVERIFY(isoInfo(kit.desktop() + QLatin1Char('/') + made).contains(QStringLiteral("Volume id")));
        if (replaced)
            QCOMPARE(TestEnv::readFile(iso), QByteArray("mine"));
    }

    // A cancel while a big folder is measured for the bar ends the walk at once: held where
    // it comes to the 10,000 folders at the bottom of the tree until the cancel is set, a
    // walk that heeds the cancel opens few of them, one that goes on opens them all. The
    // cancel result, the tool never started, nothing made.
    void cancelDuringTheFolderSize()
    {
        const QString parent = kit.freshDir();
        const QString src = parent + QStringLiteral("/Fotos Ärchiv");
        const int folders = 10000;
        QVERIFY(BigFolder::make(src, folders, 2));
        auto removeTree = qScopeGuard([&] { BigFolder::remove(src); });
        kxMake->Format = FormatRow::Joliet;
        StandInTool::setScenario("makehybrid=hang");
        BigFolder::WalkWatch walk(src);
        HoldBeforeOpening hold(BigFolder::bottom(src));
        int openedAtCancel = -1;
        std::thread cancel([&] {
            if (hold.held()) {
                openedAtCancel = walk.foldersOpened();
                gUserCancel = true;
            }
            hold.release();
        });
        const int result = createIso(src);
        cancel.join();
        QVERIFY2(openedAtCancel >= 0, "the walk never came to the bottom of the tree");
        const int openedAfter = walk.foldersOpened();
        QCOMPARE(result, 25003);
        QVERIFY2(openedAfter - openedAtCancel < folders / 4,
                 qPrintable(QStringLiteral("the walk went on after the cancel: it had opened %1 of the %2 folders "
                                           "then, %3 at its end")
                                .arg(openedAtCancel)
                                .arg(folders)
                                .arg(openedAfter == INT_MAX ? QStringLiteral("all") : QString::number(openedAfter))));
        QVERIFY(kit.runs().isEmpty());
        COMPARE_ENTRIES(JobTestKit::entries(kit.desktop()), QStringList());
        COMPARE_ENTRIES(JobTestKit::entries(parent), QStringList{QStringLiteral("Fotos Ärchiv")});
    }

    void postSteps()
    {
        // Mount when nothing compresses; then the source folder goes to the trash.
        const QString a = kit.makeFolder(QStringLiteral("MountMe"));
        kxMake->Format = FormatRow::UDF;
        kxApp->MountImage = true;
        kxApp->MoveTrash = true;
        QCOMPARE(createIso(a), 0);
        QCOMPARE(kit.view->values(QStringLiteral("open")), QStringList{kit.desktop() + QStringLiteral("/MountMe.iso")});
        QVERIFY(!JobTestKit::exists(a));
        QVERIFY(JobTestKit::exists(kit.trashFiles() + QStringLiteral("/MountMe")));

        // bzip2 after the image, no mount; the source image is deleted after it.
        const QString b = kit.makeImage(QStringLiteral("Zip.dmg"));
        kxConv->Format = FormatRow::ISO9660;
        kxConv->BZ2AfterConvert = true;
        kxApp->MoveTrash = false;
        kxApp->DelItem = true;
        QCOMPARE(convertIso(b), 0);
        QVERIFY(JobTestKit::exists(kit.desktop() + QStringLiteral("/Zip.iso.bz2")));
        QVERIFY(!JobTestKit::exists(kit.desktop() + QStringLiteral("/Zip.iso")));
        QCOMPARE(kit.view->values(QStringLiteral("open")).size(), 1);
        QVERIFY(!JobTestKit::exists(b));

        // The dates step: the image gets the source's modification time.
        const QString c = kit.makeImage(QStringLiteral("Dated.dmg"));
        const QDateTime when = QDateTime::fromString(QStringLiteral("2003-04-05T06:07:08Z"), Qt::ISODate);
        QVERIFY(FolderItem(c).setModificationDate(when));
        kxConv->BZ2AfterConvert = false;
        kxConv->SetDate = true;
        kxApp->MountImage = false;
        kxApp->DelItem = false;
        QCOMPARE(convertIso(c), 0);
        QCOMPARE(QFileInfo(kit.desktop() + QStringLiteral("/Dated.iso")).lastModified().toUTC(), when);
    }

    // Resize, internet-enable and the size check are disk-image steps. With every one of
    // them switched on and inputs they act on (a size to resize to, an output larger than
    // its compressed source, the larger output not kept), a disk-image output runs them;
    // an ISO job runs the make-hybrid command (after its format probe) and nothing else,
    // asks nothing and keeps its image. This catches a step that runs on an ISO image
    // (internet-enable planned for it, an ISO job planned as a disk image); resize or the
    // size check merely planned for an ISO output do nothing here (resize runs for
    // writable rows only, and the ISO jobs give no size check), and fail `plans`
    // (tst_poststeps) instead.
    void isoTakesNoDiskImageSteps_data()
    {
        QTest::addColumn<bool>("fromFolder");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("verbs");
        QTest::addColumn<bool>("asked");
        // clang-format off
        QTest::newRow("folder to ISO") << true << int(FormatRow::UDF) << QStringList{"makehybrid"} << false;
        QTest::newRow("image to ISO") << false << int(FormatRow::UDF) << QStringList{"imageinfo", "makehybrid"} << false;
        QTest::newRow("folder to disk image") << true << int(FormatRow::ReadWrite) << QStringList{"create", "resize", "internet-enable"} << false;
        QTest::newRow("image to disk image") << false << int(FormatRow::ReadWrite) << QStringList{"convert"} << true;
        // clang-format on
    }

    void isoTakesNoDiskImageSteps()
    {
        QFETCH(bool, fromFolder);
        QFETCH(int, format);
        QFETCH(QStringList, verbs);
        QFETCH(bool, asked);
        const QString src = fromFolder ? kit.makeFolder(QStringLiteral("Photos"))
                                       : kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDZO"));
        kxMake->Format = kxConv->Format = format;
        kxMake->InternetEnabled = kxConv->InternetEnabled = true;
        kxMake->SetImageSize = kxConv->SetImageSize = true;
        kxMake->ImageSize = kxConv->ImageSize = 20;
        kxConv->CheckSize = true;
        kit.view->keepLarger = false;
        const bool iso = DMGModule::IsISORow(format);
        const auto job = fromFolder ? (iso ? &JobEngine::CreateISO : &JobEngine::CreateDMG)
                                    : (iso ? &JobEngine::ConvertISO : &JobEngine::ConvertDMG);
        QString message;
        int code = 0;
        const int result = callJob(*kit.engine, job, src, &message, &code);
        QVERIFY2(result == 0, qPrintable(QStringLiteral("%1 (%2): %3").arg(result).arg(code).arg(message)));
        QStringList ran;
        for (const QStringList &run : kit.runs())
            ran << run.value(0);
        QCOMPARE(ran, verbs);
        QCOMPARE(kit.view->has(QStringLiteral("askLarger")), asked);
        const QString output = kit.desktop() + (fromFolder ? QStringLiteral("/Photos") : QStringLiteral("/Disk"))
                               + DMGModule::FormatSuffix(format);
        QCOMPARE(JobTestKit::exists(output), !asked);
        if (iso) {
            QVERIFY(!kit.view->values(QStringLiteral("step"))
                         .contains(GetStr(QStringLiteral("String.InternetEnabled"), QStringLiteral("Global"))));
            // The size check would have found the ISO larger than its source.
            QVERIFY(fromFolder || QFileInfo(output).size() / 1024 > QFileInfo(src).size() / 1024);
        }
    }

    // The make-hybrid command cannot encrypt: with encryption on, each item fails with
    // its own text before the tool runs, and nothing is made or renamed.
    void encryptionAskedMakesNoIso()
    {
        const QString dir = kit.freshDir();
        const QString folder = kit.makeFolder(QStringLiteral("Photos"));
        const QString iso = kit.makeImage(QStringLiteral("Disk.iso"), QStringLiteral("UDRW"), 3000, dir);
        kxMake->Format = FormatRow::ISO9660;
        kxConv->Format = FormatRow::JolietUDF;
        kxApp->ExtDirMode = 2;
        kxApp->Encrypt = true;
        kxApp->Pass = QStringLiteral("secret");
        ErrorLists::clear();
        QVERIFY(kit.runBatch(JobEngine::NewImageTab, {FolderItem(folder)}));
        QVERIFY(kit.runBatch(JobEngine::ConvertTab, {FolderItem(iso)}));
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, (QStringList{QStringLiteral("Photos"), QStringLiteral("Disk.iso")}));
        const QString text = GetStr(QStringLiteral("String.ISOEncryptionError"), QStringLiteral("Global"));
        QVERIFY(text.contains(QLatin1String("ISO images cannot be encrypted")));
        QCOMPARE(texts, (QStringList{text, text}));
        QVERIFY(kit.runs().isEmpty());
        COMPARE_ENTRIES(JobTestKit::entries(dir), QStringList{QStringLiteral("Disk.iso")});
        QVERIFY(!JobTestKit::exists(folder + QStringLiteral(".iso")));
        ErrorLists::clear();
    }

    void missingSources()
    {
        QCOMPARE(createIso(kit.env->home() + QStringLiteral("/missing")), 25001);
        QCOMPARE(convertIso(kit.env->home() + QStringLiteral("/missing.dmg")), 25001);
        QVERIFY(kit.runs().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIsoJobs)
#include "tst_isojobs.moc"
