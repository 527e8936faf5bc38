// The segment job through the stand-in tool: by size and by count with the pieces on disk,
// the segment folder, the checks of its own, the ".old" rule, and failures that leave the
// source as it was.

#include "DeletingFolder.h"
#include "Differences.h"
#include "JobTestKit.h"
#include "KilledDeletion.h"
#include "Localization.h"
#include "Skips.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

class TestSegmentJob : public QObject
{
    Q_OBJECT
private:
    JobTestKit kit;

    int segment(const QString &path, QString *message = nullptr, int *code = nullptr)
    {
        return callJob(*kit.engine, &JobEngine::SegmentDMG, path, message, code);
    }

    // The pieces of the segmented source, by name.
    const QStringList sourcePieces{QStringLiteral("Séance.002.dmgpart"), QStringLiteral("Séance.003.dmgpart"),
                                   QStringLiteral("Séance.dmg")};

    // "Séance.dmg" in `dir` with its `sourcePieces`, each holding part of the photos it was made
    // of; `before` takes each piece's bytes by its name. "" when it could not be made.
    QString segmentedSource(const QString &dir, QHash<QString, QByteArray> *before)
    {
        const QString photos = kit.makeFolder(QStringLiteral("Photos été"), 300 * 1024);
        const QString first = StandInTool::segmentedImage(photos, dir + QStringLiteral("/Séance.dmg"), 3);
        if (first.isEmpty() || JobTestKit::entries(dir) != sourcePieces)
            return {};
        for (const QString &name : sourcePieces)
            before->insert(name, TestEnv::readFile(dir + QLatin1Char('/') + name));
        return first;
    }

    // "Trip.dmg" in `dir`, made for it, an image of photos in three pieces; "" when it could not be made.
    QString tripInPieces(const QString &dir)
    {
        if (!QDir().mkpath(dir))
            return {};
        const QString photos = kit.makeFolder(QStringLiteral("Photos"), 300 * 1024);
        return StandInTool::segmentedImage(photos, dir + QStringLiteral("/Trip.dmg"), 3);
    }

    // Keeps the file at `path` where it is while it lives: a file mounted on itself can be
    // neither renamed nor deleted (EBUSY). `error` says why it could not be mounted.
    struct Pinned
    {
        QByteArray path;
        QString error;
        explicit Pinned(const QString &file) : path(QFile::encodeName(file))
        {
            if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
                error = QString::fromLocal8Bit(std::strerror(errno));
        }
        ~Pinned()
        {
            if (error.isEmpty())
                ::umount2(path.constData(), MNT_DETACH);
        }
    };

private Q_SLOTS:
    void initTestCase() { kit.setUpCase(); }
    void init() { kit.init(); }
    void cleanup() { kit.cleanup(); }

    void pieces_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("options");     // the logged arguments between output and source
        QTest::addColumn<qint64>("pieceBytes");   // 0: by count
        // clang-format off
        QTest::newRow("100 KB") << 0 << "100" << 0 << "9" << "-segmentSize|100k" << qint64(100 * 1024);
        QTest::newRow("leading zero kept") << 0 << "0100" << 0 << "" << "-segmentSize|0100k" << qint64(100 * 1024);
        QTest::newRow("1 MB") << 0 << "1" << 1 << "" << "-segmentSize|1m" << qint64(1024 * 1024);
        // Values outside the rows read as the window shows them: unit MB, split by size.
        QTest::newRow("unit 9 reads as MB") << 0 << "1" << 9 << "" << "-segmentSize|1m" << qint64(1024 * 1024);
        QTest::newRow("mode 2 splits by size") << 2 << "100" << 0 << "4" << "-segmentSize|100k" << qint64(100 * 1024);
        QTest::newRow("4 pieces") << 1 << "0" << 0 << "4" << "-segmentCount|4" << qint64(0);
        QTest::newRow("2 pieces") << 1 << "" << 2 << "2" << "-segmentCount|2" << qint64(0);
        // clang-format on
    }

    void pieces()
    {
        QFETCH(int, mode);
        QFETCH(QString, size);
        QFETCH(int, unit);
        QFETCH(QString, count);
        QFETCH(QString, options);
        QFETCH(qint64, pieceBytes);
        const QString src = kit.makeImage(QStringLiteral("Backup.dmg"), QStringLiteral("UDRW"), 600 * 1024);
        const qint64 total = QFileInfo(src).size();
        kxSegm->SegmentMode = mode;
        kxSegm->SegmentSize = size;
        kxSegm->SegmentSizeMode = unit;
        kxSegm->SegmentCnt = count;
        QCOMPARE(segment(src), 0);

        const QString out = kit.desktop() + QStringLiteral("/Backup.dmg");
        QStringList expected{QStringLiteral("segment"), QStringLiteral("-o"), out};
        expected += options.split(QLatin1Char('|'));
        expected += {src, QStringLiteral("-puppetstrings"), QStringLiteral("-verbose")};
        QCOMPARE(kit.lastRun(), expected);

        const qint64 n = pieceBytes ? (total + pieceBytes - 1) / pieceBytes : count.toLongLong();
        const QStringList made = JobTestKit::entries(kit.desktop());
        QCOMPARE(made.size(), int(n));
        QVERIFY(made.contains(QStringLiteral("Backup.dmg")));
        if (n > 1)
            QVERIFY(made.contains(QStringLiteral("Backup.%1.dmgpart").arg(n, 3, 10, QLatin1Char('0'))));
        qint64 sum = 0;
        for (const QString &p : made)
            sum += QFileInfo(kit.desktop() + QLatin1Char('/') + p).size();
        QCOMPARE(sum, total);
        QVERIFY(JobTestKit::exists(src));
        QCOMPARE(kit.view->values(QStringLiteral("step")).first(),
                 GetStr(QStringLiteral("String.ConvertingImage"), QStringLiteral("Global")));
        QCOMPARE(kit.view->values(QStringLiteral("step")).last(), QString());
    }

    void valuesAreSingleArguments()
    {
        const QString src = kit.makeImage(QStringLiteral("Backup.dmg"));
        QDir::setCurrent(kit.env->home());
        kxSegm->SegmentMode = 0;
        kxSegm->SegmentSize = QStringLiteral("1 0;$(touch pwned)`touch pwned`");
        kxSegm->SegmentSizeMode = 1;
        segment(src);
        QCOMPARE(kit.lastRun().mid(3, 2),
                 (QStringList{QStringLiteral("-segmentSize"), QStringLiteral("1 0;$(touch pwned)`touch pwned`m")}));
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("3 -o /tmp/x");
        segment(src);
        QCOMPARE(kit.lastRun().mid(3, 2),
                 (QStringList{QStringLiteral("-segmentCount"), QStringLiteral("3 -o /tmp/x")}));
        QVERIFY(!JobTestKit::exists(kit.env->home() + QStringLiteral("/pwned")));
        QVERIFY(JobTestKit::exists(src));
    }

    void encryptionHasNoMethod_data()
    {
        QTest::addColumn<bool>("sys1050");
        QTest::addColumn<int>("method");
        QTest::newRow("10.5, AES-256 chosen") << true << 1;
        QTest::newRow("older system") << false << 0;
        QTest::newRow("method outside the rows") << true << 5;
    }

    void encryptionHasNoMethod()
    {
        QFETCH(bool, sys1050);
        QFETCH(int, method);
        const QString src = kit.makeImage(QStringLiteral("Backup.dmg"));
        gIsSys1050 = sys1050;
        kxApp->Encrypt = true;
        kxApp->Pass = QStringLiteral("my pass $HOME");
        kxApp->CryptoMethod = method;
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        StandInTool::setScenario("expectpass:my pass $HOME");
        QCOMPARE(segment(src), 0);
        QCOMPARE(kit.lastRun().mid(3, 4), (QStringList{QStringLiteral("-segmentCount"), QStringLiteral("2"),
                                                       QStringLiteral("-encryption"), QStringLiteral("-stdinpass")}));
        QVERIFY(!TestEnv::readFile(kit.logPath).contains("my pass"));
    }

    // Encryption with no password fails the item in its own words before the segment folder
    // is made, the source gives way or the tool runs.
    void noPasswordFailsFirst()
    {
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Backup.dmg"), QStringLiteral("UDRW"), 3000, dir);
        const QByteArray original = TestEnv::readFile(src);
        QFile::remove(kit.logPath);
        kxApp->ExtDirMode = 2;
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        JobTestKit::encryptWithoutPassword();
        QCOMPARE(segment(src), 25014);
        kxSegm->MakeFolder = true;
        QVERIFY(kit.runBatch(JobEngine::SegmentTab, {FolderItem(src)}));
        kit.verifyNoPasswordFailure(QStringLiteral("Backup.dmg"));
        COMPARE_ENTRIES(JobTestKit::entries(dir), QStringList{QStringLiteral("Backup.dmg")});
        QCOMPARE(TestEnv::readFile(src), original);
    }

    void ownChecks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("result");
        // clang-format off
        QTest::newRow("size 0") << 0 << "0" << "5" << 25008;
        QTest::newRow("empty size") << 0 << "" << "5" << 25008;
        QTest::newRow("size abc") << 0 << "abc" << "5" << 25008;
        QTest::newRow("empty count") << 1 << "5" << "" << 25009;
        QTest::newRow("count, size 0 not tested") << 1 << "0" << "2" << 0;
        QTest::newRow("size, empty count not tested") << 0 << "200" << "" << 0;
        // clang-format on
    }

    void ownChecks()
    {
        QFETCH(int, mode);
        QFETCH(QString, size);
        QFETCH(QString, count);
        QFETCH(int, result);
        // In the source's own folder with a segment folder: the check comes after both.
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Backup.dmg"), QStringLiteral("UDRW"), 3000, dir);
        kxApp->ExtDirMode = 2;
        kxSegm->MakeFolder = true;
        kxSegm->SegmentMode = mode;
        kxSegm->SegmentSize = size;
        kxSegm->SegmentSizeMode = 0;
        kxSegm->SegmentCnt = count;
        QCOMPARE(segment(src), result);
        QVERIFY(QFileInfo(dir + QStringLiteral("/Segment of Backup")).isDir());
        if (result != 0) {
            QVERIFY(kit.runs().isEmpty());
            QVERIFY(JobTestKit::entries(dir + QStringLiteral("/Segment of Backup")).isEmpty());
        } else {
            QVERIFY(JobTestKit::exists(dir + QStringLiteral("/Segment of Backup/Backup.dmg")));
        }
        QVERIFY(JobTestKit::exists(src));
    }

    void oldRuleAndTrash()
    {
        const QString src = kit.makeImage(QStringLiteral("Backup.dmg"), QStringLiteral("UDRW"), 3000, kit.desktop());
        TestEnv::writeFile(kit.desktop() + QStringLiteral("/Backup.old.dmg"), "older");
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        kxApp->MoveTrash = true;
        QString message;
        COMPARE_JOB(segment(src, &message), 0, message);
        const QList<QStringList> runs = kit.runs();
        QCOMPARE(runs.last().value(2), src);
        QCOMPARE(runs.last().value(5), kit.desktop() + QStringLiteral("/Backup.old1.dmg"));
        COMPARE_ENTRIES(JobTestKit::entries(kit.desktop()),
                        (QStringList{QStringLiteral("Backup.002.dmgpart"), QStringLiteral("Backup.dmg"),
                                     QStringLiteral("Backup.old.dmg")}));
        QVERIFY(JobTestKit::exists(kit.trashFiles() + QStringLiteral("/Backup.old1.dmg")));
    }

    void segmentFolderInUse()
    {
        const QString src = kit.makeImage(QStringLiteral("Backup.dmg"));
        const QString folder = kit.desktop() + QStringLiteral("/Segment of Backup");
        QDir().mkpath(folder);
        TestEnv::writeFile(folder + QStringLiteral("/Backup.dmg"), "earlier run");
        kxSegm->MakeFolder = true;
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        QCOMPARE(segment(src), 0);
        QCOMPARE(kit.lastRun().value(2), folder + QStringLiteral("/Backup 1.dmg"));
        QCOMPARE(TestEnv::readFile(folder + QStringLiteral("/Backup.dmg")), QByteArray("earlier run"));
        QVERIFY(JobTestKit::exists(src));

        // A file that holds the folder's name: no place for pieces, nothing renamed or deleted.
        const QString other = kit.makeImage(QStringLiteral("Other.dmg"));
        TestEnv::writeFile(kit.desktop() + QStringLiteral("/Segment of Other"), "a file");
        QCOMPARE(segment(other), 25002);
        QCOMPARE(TestEnv::readFile(kit.desktop() + QStringLiteral("/Segment of Other")), QByteArray("a file"));
        QVERIFY(JobTestKit::exists(other));
    }

    void strayPieceNamesAreLeftAlone_data()
    {
        QTest::addColumn<bool>("makeFolder");    // into "Segment of Trip", else beside the source
        QTest::addColumn<bool>("bySize");        // 100 KB pieces (three), else two pieces
        QTest::addColumn<QString>("stray");      // a file there before, holding a piece's name
        QTest::addColumn<QString>("output");     // the new image's first piece
        QTest::addColumn<QStringList>("left");   // the output's folder afterwards
        // clang-format off
        QTest::newRow("beside, its second piece's name") << false << false << "Trip.002.dmgpart" << "Trip 1.dmg"
            << QStringList{"Trip 1.002.dmgpart", "Trip 1.dmg", "Trip.002.dmgpart", "Trip.dmg"};
        QTest::newRow("by size, its last piece's name") << false << true << "Trip.003.dmgpart" << "Trip 1.dmg"
            << QStringList{"Trip 1.002.dmgpart", "Trip 1.003.dmgpart", "Trip 1.dmg", "Trip.003.dmgpart", "Trip.dmg"};
        QTest::newRow("in the segment folder") << true << false << "Trip.002.dmgpart" << "Trip 1.dmg"
            << QStringList{"Trip 1.002.dmgpart", "Trip 1.dmg", "Trip.002.dmgpart"};
        QTest::newRow("after its last piece, not in the way") << false << false << "Trip.003.dmgpart" << "Trip.dmg"
            << QStringList{"Trip.002.dmgpart", "Trip.003.dmgpart", "Trip.dmg", "Trip.old.dmg"};
        // clang-format on
    }

    // A whole image beside a stray file that bears the name of one of the pieces it is to be
    // cut into: the new image takes a name whose pieces' names are all free, the stray stays.
    void strayPieceNamesAreLeftAlone()
    {
        QFETCH(bool, makeFolder);
        QFETCH(bool, bySize);
        QFETCH(QString, stray);
        QFETCH(QString, output);
        QFETCH(QStringList, left);
        const QString dir = kit.freshDir();
        // Compressed photos: about 250 KB, three pieces of 100 KB.
        const QString src = kit.makeImage(QStringLiteral("Trip.dmg"), QStringLiteral("UDZO"), 250 * 1024, dir);
        const QByteArray original = TestEnv::readFile(src);
        const QString out = makeFolder ? dir + QStringLiteral("/Segment of Trip") : dir;
        QVERIFY(QDir().mkpath(out));
        QVERIFY(TestEnv::writeFile(out + QLatin1Char('/') + stray, "a piece of nothing we know"));
        kxApp->ExtDirMode = 2;
        kxSegm->MakeFolder = makeFolder;
        kxSegm->SegmentMode = bySize ? 0 : 1;
        kxSegm->SegmentSize = QStringLiteral("100");
        kxSegm->SegmentSizeMode = 0;
        kxSegm->SegmentCnt = QStringLiteral("2");
        QString message;
        COMPARE_JOB(segment(src, &message), 0, message);
        QCOMPARE(kit.lastRun().value(2), out + QLatin1Char('/') + output);
        COMPARE_ENTRIES(JobTestKit::entries(out), left);
        QCOMPARE(TestEnv::readFile(out + QLatin1Char('/') + stray), QByteArray("a piece of nothing we know"));
        QVERIFY(StandInTool::verifies(out + QLatin1Char('/') + output));
        const QString kept = output == QLatin1String("Trip.dmg") ? dir + QStringLiteral("/Trip.old.dmg") : src;
        QCOMPARE(TestEnv::readFile(kept), original);
    }

    void failuresLeaveTheSourceAsItWas_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<bool>("makeFolder");
        QTest::addColumn<int>("result");
        // clang-format off
        QTest::newRow("tool failure") << QByteArray("halfwrite-fail") << false << 1;
        QTest::newRow("cancel") << QByteArray("hang") << false << 25003;
        QTest::newRow("tool failure, segment folder") << QByteArray("halfwrite-fail") << true << 1;
        // clang-format on
    }

    // Into the source's own folder, or a segment folder made for the run: a failed or
    // cancelled run removes the pieces it wrote, the first one under the source's own name
    // included, and the source takes its name back, whole. A piece that was there before
    // the run stays, and so does the segment folder.
    void failuresLeaveTheSourceAsItWas()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(bool, makeFolder);
        QFETCH(int, result);
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 400 * 1024, dir);
        const QByteArray original = TestEnv::readFile(src);
        QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/Disk.004.dmgpart"), "from an earlier run"));
        kxApp->ExtDirMode = 2;
        kxSegm->MakeFolder = makeFolder;
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("3");
        const QString out = makeFolder ? dir + QStringLiteral("/Segment of Disk") : dir;
        StandInTool::setScenario("segment=" + scenario);
        // Cancelled once the tool has gone past its first piece (then it hangs).
        std::optional<CancelWhen> cancel;
        if (result == JobUserCancelled)
            cancel.emplace([&] { return QFileInfo(out + QStringLiteral("/Disk.002.dmgpart")).size() > 0; });
        QString message;
        int code = 0;
        COMPARE_JOB(segment(src, &message, &code), result, message);
        QVERIFY(!cancel || cancel->inTime());
        if (result == 1) {
            QCOMPARE(message, QStringLiteral("No space left on device"));
            QCOMPARE(code, 28);
        }
        QVERIFY(kit.runsOf(QStringLiteral("segment")).value(0).contains(out + QStringLiteral("/Disk.dmg")));
        QStringList left{QStringLiteral("Disk.004.dmgpart"), QStringLiteral("Disk.dmg")};
        if (makeFolder) {
            left << QStringLiteral("Segment of Disk");
            COMPARE_ENTRIES(JobTestKit::entries(out), QStringList());
        }
        COMPARE_ENTRIES(JobTestKit::entries(dir), left);
        QCOMPARE(TestEnv::readFile(src), original);
        QCOMPARE(TestEnv::readFile(dir + QStringLiteral("/Disk.004.dmgpart")), QByteArray("from an earlier run"));
    }

    void segmentedSourceMovesWhole_data()
    {
        QTest::addColumn<bool>("convert");   // else segment
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("stray");     // a file there before, holding an ".old" piece's name
        QTest::addColumn<QString>("oldStem");   // the source's ".old" name after a success, no suffix
        // clang-format off
        QTest::newRow("convert") << true << QByteArray() << 0 << "" << "Séance.old";
        QTest::newRow("convert, failure") << true << QByteArray("halfwrite-fail") << 1 << "" << "";
        QTest::newRow("convert, cancel") << true << QByteArray("hang") << 25003 << "" << "";
        QTest::newRow("convert, a piece's .old name taken") << true << QByteArray() << 0 << "Séance.old.003.dmgpart" << "Séance.old1";
        QTest::newRow("convert, the next piece's .old name taken") << true << QByteArray() << 0 << "Séance.old.004.dmgpart" << "Séance.old1";
        QTest::newRow("segment") << false << QByteArray() << 0 << "" << "Séance.old";
        QTest::newRow("segment, failure") << false << QByteArray("halfwrite-fail") << 1 << "" << "";
        QTest::newRow("segment, cancel") << false << QByteArray("hang") << 25003 << "" << "";
        // clang-format on
    }

    // A segmented image converted or segmented beside itself: every piece gives way with its
    // first under the ".old" name, so the tool reads the source whole, and after a failure or a
    // cancel every piece has its own name back. The new image is whole (convert) or pieces of
    // its own (segment).
    void segmentedSourceMovesWhole()
    {
        QFETCH(bool, convert);
        QFETCH(QByteArray, scenario);
        QFETCH(int, result);
        QFETCH(QString, stray);
        QFETCH(QString, oldStem);
        const QString dir = kit.freshDir();
        QHash<QString, QByteArray> before;
        const QString src = segmentedSource(dir, &before);
        QVERIFY(!src.isEmpty());
        if (!stray.isEmpty())
            QVERIFY(TestEnv::writeFile(dir + QLatin1Char('/') + stray, "not a piece of it"));
        kxApp->ExtDirMode = 2;
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        // The job's own run, not its question of how many pieces the source has.
        if (!scenario.isEmpty())
            StandInTool::setScenario((convert ? "convert=" : "segment=") + scenario);
        std::optional<CancelWhen> cancel;
        if (result == JobUserCancelled) {
            cancel.emplace([&] {
                return JobTestKit::exists(dir + QStringLiteral("/Séance.old.dmg"))
                       && QFileInfo(dir + QStringLiteral("/Séance.dmg")).size() > 0;
            });
        }
        const JobCall job = convert ? &JobEngine::ConvertDMG : &JobEngine::SegmentDMG;
        QString message;
        COMPARE_JOB(callJob(*kit.engine, job, src, &message), result, message);
        QVERIFY(!cancel || cancel->inTime());

        QStringList expected = stray.isEmpty() ? QStringList() : QStringList{stray};
        if (result != 0) {
            expected += sourcePieces;
            expected.sort();
            COMPARE_ENTRIES(JobTestKit::entries(dir), expected);
            for (const QString &name : sourcePieces)
                QCOMPARE(TestEnv::readFile(dir + QLatin1Char('/') + name), before.value(name));
            QVERIFY(StandInTool::verifies(src));
            return;
        }
        QVERIFY2(message.isEmpty(), qPrintable(message));
        const QString old = dir + QLatin1Char('/') + oldStem;
        QCOMPARE(kit.runsOf(convert ? QStringLiteral("convert") : QStringLiteral("segment"))
                     .value(0)
                     .contains(old + QStringLiteral(".dmg")),
                 true);
        QCOMPARE(TestEnv::readFile(old + QStringLiteral(".dmg")), before.value(QStringLiteral("Séance.dmg")));
        QCOMPARE(TestEnv::readFile(old + QStringLiteral(".002.dmgpart")), before.value(sourcePieces[0]));
        QCOMPARE(TestEnv::readFile(old + QStringLiteral(".003.dmgpart")), before.value(sourcePieces[1]));
        QVERIFY(StandInTool::verifies(old + QStringLiteral(".dmg")));
        QVERIFY(StandInTool::verifies(src));
        expected << oldStem + QStringLiteral(".002.dmgpart") << oldStem + QStringLiteral(".003.dmgpart")
                 << oldStem + QStringLiteral(".dmg") << QStringLiteral("Séance.dmg");
        if (!convert)
            expected << QStringLiteral("Séance.002.dmgpart");
        expected.sort();
        COMPARE_ENTRIES(JobTestKit::entries(dir), expected);
    }

    void segmentedSourceDisposedOfWhole_data()
    {
        QTest::addColumn<bool>("convert");   // else segment
        QTest::addColumn<bool>("beside");    // the destination is the source's folder, else the Desktop
        QTest::addColumn<bool>("trash");     // else delete
        QTest::addColumn<bool>("pinned");    // its last piece cannot leave its place
        // clang-format off
        QTest::newRow("convert beside, trash") << true << true << true << false;
        QTest::newRow("convert elsewhere, trash") << true << false << true << false;
        QTest::newRow("convert elsewhere, delete") << true << false << false << false;
        QTest::newRow("segment beside, delete") << false << true << false << false;
        QTest::newRow("segment elsewhere, trash") << false << false << true << false;
        QTest::newRow("convert, trash, last piece cannot go") << true << false << true << true;
        QTest::newRow("segment, delete, last piece cannot go") << false << false << false << true;
        // clang-format on
    }

    // A segmented source is trashed or deleted whole after a success: every piece goes, each
    // its own entry in the trash that comes back whole when restored. When one piece cannot
    // go, none does.
    void segmentedSourceDisposedOfWhole()
    {
        QFETCH(bool, convert);
        QFETCH(bool, beside);
        QFETCH(bool, trash);
        QFETCH(bool, pinned);
        const QString dir = kit.freshDir();
        QHash<QString, QByteArray> before;
        const QString src = segmentedSource(dir, &before);
        QVERIFY(!src.isEmpty());
        std::optional<Pinned> pin;
        if (pinned) {
            pin.emplace(dir + QStringLiteral("/Séance.003.dmgpart"));
            if (!pin->error.isEmpty())
                SKIP_NOT_FOR_X(
                    qPrintable(QStringLiteral("a file cannot be mounted on itself here (needs root): ") + pin->error));
        }
        kxApp->ExtDirMode = beside ? 2 : 0;
        kxApp->MoveTrash = trash;
        kxApp->DelItem = !trash;
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        QString message;
        COMPARE_JOB(callJob(*kit.engine, convert ? &JobEngine::ConvertDMG : &JobEngine::SegmentDMG, src, &message), 0,
                    message);
        QVERIFY2(message.isEmpty(), qPrintable(message));

        const QString trashDir = kit.env->home() + QStringLiteral("/.local/share/Trash");
        if (pinned) {
            COMPARE_ENTRIES(JobTestKit::entries(dir), sourcePieces);
            for (const QString &name : sourcePieces)
                QCOMPARE(TestEnv::readFile(dir + QLatin1Char('/') + name), before.value(name));
            QVERIFY(StandInTool::verifies(src));
            COMPARE_ENTRIES(JobTestKit::entries(trashDir + QStringLiteral("/files")), QStringList());
            COMPARE_ENTRIES(JobTestKit::entries(trashDir + QStringLiteral("/info")), QStringList());
            return;
        }
        // Only the new image stays: beside its source it takes the source's name.
        QStringList left;
        if (beside) {
            left << QStringLiteral("Séance.dmg");
            if (!convert)
                left << QStringLiteral("Séance.002.dmgpart");
        }
        left.sort();
        COMPARE_ENTRIES(JobTestKit::entries(dir), left);
        if (!trash) {
            COMPARE_ENTRIES(JobTestKit::entries(trashDir + QStringLiteral("/files")), QStringList());
            return;
        }
        // Each piece is an entry of its own, restored to the name it had when trashed.
        const QString stem = beside ? QStringLiteral("Séance.old") : QStringLiteral("Séance");
        const QStringList trashed{stem + QStringLiteral(".002.dmgpart"), stem + QStringLiteral(".003.dmgpart"),
                                  stem + QStringLiteral(".dmg")};
        COMPARE_ENTRIES(JobTestKit::entries(trashDir + QStringLiteral("/files")), trashed);
        const QString restored = kit.freshDir();
        for (qsizetype i = 0; i < trashed.size(); ++i) {
            const QByteArray info = TestEnv::readFile(trashDir + QStringLiteral("/info/") + trashed[i]
                                                      + QStringLiteral(".trashinfo"));
            const QString path = dir + QLatin1Char('/') + trashed[i];
            QVERIFY2(info.contains("\nPath=" + QFile::encodeName(path).toPercentEncoding("/") + '\n'),
                     info.constData());
            QCOMPARE(TestEnv::readFile(trashDir + QStringLiteral("/files/") + trashed[i]),
                     before.value(sourcePieces[i]));
            QVERIFY(QFile::rename(trashDir + QStringLiteral("/files/") + trashed[i],
                                  restored + QLatin1Char('/') + trashed[i]));
        }
        QVERIFY(StandInTool::verifies(restored + QLatin1Char('/') + stem + QStringLiteral(".dmg")));
    }

    void anotherImagesPiecesStay_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("format");            // the row it is converted to
        QTest::addColumn<bool>("beside");           // the destination is its folder, else the Desktop
        QTest::addColumn<int>("dispose");           // 0 keep, 1 trash, 2 delete
        QTest::addColumn<QStringList>("left");      // the folder afterwards, besides "Trip.dmg" and its pieces
        QTest::addColumn<QStringList>("trashed");   // the trash afterwards
        const QStringList none;
        // clang-format off
        QTest::newRow("master deleted") << "Trip.cdr" << int(FormatRow::ReadOnly) << true << 2 << QStringList{"Trip 1.dmg"} << none;
        QTest::newRow("master trashed") << "Trip.cdr" << int(FormatRow::ReadOnly) << true << 1 << QStringList{"Trip 1.dmg"} << QStringList{"Trip.cdr"};
        QTest::newRow("master renamed beside itself") << "Trip.cdr" << int(FormatRow::DVDCDMaster) << true << 0 << QStringList{"Trip.cdr", "Trip.old.cdr"} << none;
        QTest::newRow("master renamed, then deleted") << "Trip.cdr" << int(FormatRow::DVDCDMaster) << true << 2 << QStringList{"Trip.cdr"} << none;
        QTest::newRow("image deleted, a stranger after its pieces") << "Trip.dmg" << int(FormatRow::ReadOnly) << false << 2 << QStringList{"Trip.004.dmgpart", "Trip.cdr"} << none;
        QTest::newRow("image trashed, a stranger after its pieces") << "Trip.dmg" << int(FormatRow::ReadOnly) << false << 1 << QStringList{"Trip.004.dmgpart", "Trip.cdr"} << QStringList{"Trip.002.dmgpart", "Trip.003.dmgpart", "Trip.dmg"};
        // clang-format on
    }

    // "Voyage" holds Trip.dmg, an image in three pieces, and Trip.cdr, a master made from it.
    // The pieces bear the names Trip.cdr's own would have, but the tool counts Trip.cdr whole:
    // deleted, trashed or renamed beside itself it goes alone, and Trip.dmg stays whole. A
    // segmented image takes only as many pieces as it has, not a stranger's after them.
    void anotherImagesPiecesStay()
    {
        QFETCH(QString, source);
        QFETCH(int, format);
        QFETCH(bool, beside);
        QFETCH(int, dispose);
        QFETCH(QStringList, left);
        QFETCH(QStringList, trashed);
        const QString dir = kit.freshDir() + QStringLiteral("/Voyage");
        const QString trip = tripInPieces(dir);
        QVERIFY(!trip.isEmpty());
        const QStringList tripPieces{QStringLiteral("Trip.002.dmgpart"), QStringLiteral("Trip.003.dmgpart"),
                                     QStringLiteral("Trip.dmg")};
        QHash<QString, QByteArray> before;
        for (const QString &name : tripPieces)
            before.insert(name, TestEnv::readFile(dir + QLatin1Char('/') + name));
        QCOMPARE(StandInTool::run({QStringLiteral("convert"), trip, QStringLiteral("-format"), QStringLiteral("UDTO"),
                                   QStringLiteral("-o"), dir + QStringLiteral("/Trip.cdr")}),
                 0);
        if (source == QLatin1String("Trip.dmg"))
            QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/Trip.004.dmgpart"), "a piece of nothing we know"));
        else
            left += tripPieces;
        kxApp->ExtDirMode = beside ? 2 : 0;
        kxApp->MoveTrash = dispose == 1;
        kxApp->DelItem = dispose == 2;
        kxConv->Format = format;
        QString message;
        COMPARE_JOB(callJob(*kit.engine, &JobEngine::ConvertDMG, dir + QLatin1Char('/') + source, &message), 0,
                    message);
        QVERIFY2(message.isEmpty(), qPrintable(message));

        left.sort();
        COMPARE_ENTRIES(JobTestKit::entries(dir), left);
        COMPARE_ENTRIES(JobTestKit::entries(kit.trashFiles()), trashed);
        if (source == QLatin1String("Trip.cdr")) {
            for (const QString &name : tripPieces)
                QCOMPARE(TestEnv::readFile(dir + QLatin1Char('/') + name), before.value(name));
            QVERIFY(StandInTool::verifies(trip));
        }
    }

    void olderImageLeavesAStrangerAlone_data()
    {
        QTest::addColumn<int>("count");             // the count of pieces its header reads
        QTest::addColumn<int>("dispose");           // 0 keep, 1 trash, 2 delete
        QTest::addColumn<bool>("beside");           // the destination is its folder, else the Desktop
        QTest::addColumn<QStringList>("left");      // the folder afterwards
        QTest::addColumn<QStringList>("trashed");   // the trash afterwards
        const QStringList none;
        // clang-format off
        QTest::newRow("deleted") << 0 << 2 << false << QStringList{"Trip.004.dmgpart"} << none;
        QTest::newRow("trashed") << 0 << 1 << false << QStringList{"Trip.004.dmgpart"} << QStringList{"Trip.002.dmgpart", "Trip.003.dmgpart", "Trip.dmg"};
        QTest::newRow("renamed beside itself") << 0 << 0 << true << QStringList{"Trip.004.dmgpart", "Trip.dmg", "Trip.old.002.dmgpart", "Trip.old.003.dmgpart", "Trip.old.dmg"} << none;
        // A whole image whose count reads 2, one byte of it damaged.
        QTest::newRow("whole, its count damaged, deleted") << 2 << 2 << false << QStringList{"Trip.002.dmgpart"} << none;
        QTest::newRow("whole, its count damaged, trashed") << 2 << 1 << false << QStringList{"Trip.002.dmgpart"} << QStringList{"Trip.dmg"};
        // clang-format on
    }

    // An image segmented before its first piece recorded how many there are, beside a text
    // file that bears its next piece's name: deleted, trashed or given its ".old" name after a
    // conversion, it takes its own three pieces along and leaves the stranger as it was. So
    // does a whole image whose header's count of pieces is damaged, beside a text file that
    // bears the name of the piece the count names.
    void olderImageLeavesAStrangerAlone()
    {
        QFETCH(int, count);
        QFETCH(int, dispose);
        QFETCH(bool, beside);
        QFETCH(QStringList, left);
        QFETCH(QStringList, trashed);
        const QString dir = kit.freshDir() + QStringLiteral("/Voyage");
        QString trip;
        if (count == 0) {
            trip = tripInPieces(dir);
        } else {
            QVERIFY(QDir().mkpath(dir));
            trip = StandInTool::makeImage(kit.makeFolder(QStringLiteral("Photos"), 300 * 1024),
                                          dir + QStringLiteral("/Trip.dmg"), QStringLiteral("UDZO"));
        }
        QVERIFY(!trip.isEmpty());
        {
            // Its header as it was before it held the count, or with the count damaged.
            QFile first(trip);
            QVERIFY(first.open(QIODevice::ReadWrite) && first.seek(120)
                    && first.write(QByteArray(1, char(count)) + QByteArray(3, '\0')) == 4);
        }
        const QString stranger = dir
                                 + (count == 0 ? QStringLiteral("/Trip.004.dmgpart")
                                               : QStringLiteral("/Trip.002.dmgpart"));
        const QByteArray note("Packliste: Pass, Ladekabel, Sonnencreme\n");
        QVERIFY(TestEnv::writeFile(stranger, note));
        kxApp->ExtDirMode = beside ? 2 : 0;
        kxApp->MoveTrash = dispose == 1;
        kxApp->DelItem = dispose == 2;
        kxConv->Format = FormatRow::ReadOnly;
        QString message;
        QCOMPARE(callJob(*kit.engine, &JobEngine::ConvertDMG, trip, &message), 0);
        QVERIFY2(message.isEmpty(), qPrintable(message));

        COMPARE_ENTRIES(JobTestKit::entries(dir), left);
        COMPARE_ENTRIES(JobTestKit::entries(kit.trashFiles()), trashed);
        QCOMPARE(TestEnv::readFile(stranger), note);
        if (beside)
            QVERIFY(StandInTool::verifies(dir + QStringLiteral("/Trip.old.dmg")));
    }

    void missingPieceFailsBeforeAnyRename_data()
    {
        QTest::addColumn<bool>("convert");   // else segment
        QTest::addColumn<QStringList>("lost");
        QTest::addColumn<QString>("named");   // the piece the failure names
        // clang-format off
        QTest::newRow("convert, third piece lost") << true << QStringList{"Backup.003.dmgpart"} << "Backup.003.dmgpart";
        QTest::newRow("segment, third piece lost") << false << QStringList{"Backup.003.dmgpart"} << "Backup.003.dmgpart";
        QTest::newRow("convert, every later piece lost") << true << QStringList{"Backup.002.dmgpart", "Backup.003.dmgpart"} << "Backup.002.dmgpart";
        // clang-format on
    }

    // A segmented image that lacks a piece, converted or segmented beside itself, fails
    // before it gives way to its output, naming the piece by the name the person has it
    // under; nothing is renamed, and the tool never runs on it under an ".old" name.
    void missingPieceFailsBeforeAnyRename()
    {
        QFETCH(bool, convert);
        QFETCH(QStringList, lost);
        QFETCH(QString, named);
        const QString dir = kit.freshDir();
        const QString photos = kit.makeFolder(QStringLiteral("Photos"), 300 * 1024);
        const QString src = StandInTool::segmentedImage(photos, dir + QStringLiteral("/Backup.dmg"), 3);
        QVERIFY(!src.isEmpty());
        for (const QString &name : lost)
            QVERIFY(QFile::remove(dir + QLatin1Char('/') + name));
        const QStringList there = JobTestKit::entries(dir);
        kxApp->ExtDirMode = 2;
        kxApp->DelItem = true;
        kxConv->Format = FormatRow::ReadWrite;
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        QString message;
        int code = 0;
        QCOMPARE(callJob(*kit.engine, convert ? &JobEngine::ConvertDMG : &JobEngine::SegmentDMG, src, &message, &code),
                 1);
        QCOMPARE(message, QStringLiteral("image not recognized: its piece \"%1\" is missing").arg(named));
        QCOMPARE(code, 22);
        COMPARE_ENTRIES(JobTestKit::entries(dir), there);
        for (const QStringList &run : kit.runs())
            QCOMPARE(run.value(0), QStringLiteral("imageinfo"));
    }

    void killedDeletionLeavesNothingHidden_data()
    {
        QTest::addColumn<int>("killAt");     // the step: moves in 1 to 3, removals 4 to 6
        QTest::addColumn<bool>("restart");   // found by the next start, else by the next deletion there
        // clang-format off
        QTest::newRow("before the first move, next start") << 1 << true;
        QTest::newRow("after one move, next start") << 2 << true;
        QTest::newRow("after two moves, next deletion there") << 3 << false;
        QTest::newRow("every piece moved, next start") << 4 << true;
        QTest::newRow("every piece moved, next deletion there") << 4 << false;
        QTest::newRow("one piece left to remove, next start") << 6 << true;
        // clang-format on
    }

    // Killed between the steps of deleting a segmented image, the application leaves pieces
    // in a hidden folder beside it. The next start, or the next deletion in that folder, gives
    // them back to their names when not every piece had moved (the image whole, as before the
    // delete), and finishes the delete when every one had. A folder of the person's that
    // looks alike is left as it is.
    void killedDeletionLeavesNothingHidden()
    {
        QFETCH(int, killAt);
        QFETCH(bool, restart);
        const QString dir = kit.freshDir();
        QHash<QString, QByteArray> before;
        const QString src = segmentedSource(dir, &before);
        QVERIFY(!src.isEmpty());
        const QString own = dir + QStringLiteral("/.deleting-backup");
        QVERIFY(QDir().mkpath(own));
        QVERIFY(TestEnv::writeFile(own + QStringLiteral("/keep.txt"), "the person's own"));

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            killAtDeletionStep(killAt);
            disposeOfSource(FolderItem(src), 2, false);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QStringList hidden;
        for (const QString &name : JobTestKit::entries(dir)) {
            if (name.startsWith(QLatin1String(".deleting-")) && dir + QLatin1Char('/') + name != own)
                hidden << name;
        }
        QCOMPARE(hidden.size(), 1);
        // Pieces are hidden there once one has moved in.
        const QStringList inside = JobTestKit::entries(dir + QLatin1Char('/') + hidden[0]);
        QCOMPARE(std::any_of(sourcePieces.begin(), sourcePieces.end(),
                             [&](const QString &piece) { return inside.contains(piece); }),
                 killAt > 1);

        QStringList left{QFileInfo(own).fileName()};
        if (restart) {
            DeletingFolder::recoverNoted();
        } else {
            const QString notes = kit.makeImage(QStringLiteral("Notes.dmg"), QStringLiteral("UDRW"), 3000, dir);
            kxApp->DelItem = true;
            kxConv->Format = FormatRow::ReadOnly;
            QCOMPARE(callJob(*kit.engine, &JobEngine::ConvertDMG, notes), 0);
            QVERIFY(JobTestKit::exists(kit.desktop() + QStringLiteral("/Notes.dmg")));
        }
        if (killAt <= 3) {
            left += sourcePieces;
            for (const QString &name : sourcePieces)
                QCOMPARE(TestEnv::readFile(dir + QLatin1Char('/') + name), before.value(name));
            QVERIFY(StandInTool::verifies(src));
        }
        left.sort();
        COMPARE_ENTRIES(JobTestKit::entries(dir), left);
        COMPARE_ENTRIES(JobTestKit::entries(own), QStringList{QStringLiteral("keep.txt")});
        if (restart)
            COMPARE_ENTRIES(JobTestKit::entries(kit.env->home() + QStringLiteral("/.local/share/Quillow/Deleting")),
                            QStringList());
    }

    void batchOfImages()
    {
        const QString a = kit.makeImage(QStringLiteral("One.dmg"), QStringLiteral("UDRW"), 300 * 1024);
        const QString b = kit.makeImage(QStringLiteral("Two.sparseimage"), QStringLiteral("SPARSE"), 300 * 1024);
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        kxSegm->MakeFolder = true;
        auto view = kit.view;
        kit.engine->startBatch(JobEngine::SegmentTab, {FolderItem(a), FolderItem(b)}, [view] { return view; });
        QVERIFY(kit.engine->waitForIdle(30000));
        COMPARE_ENTRIES(JobTestKit::entries(kit.desktop() + QStringLiteral("/Segment of One")),
                        (QStringList{QStringLiteral("One.002.dmgpart"), QStringLiteral("One.dmg")}));
        QVERIFY(JobTestKit::exists(kit.desktop() + QStringLiteral("/Segment of Two/Two.sparseimage")));
        QCOMPARE(ErrorLists::count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSegmentJob)
#include "tst_segmentjob.moc"
