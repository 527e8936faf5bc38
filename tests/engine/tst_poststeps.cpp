// The post-steps: which ones each job plans, gzip and bzip2 round trips checked by the
// system's own tools, chunking and the bar, the naming rules, cancel, a full disk (the
// image survives, no partial archive), and the resize command's units and outcomes.

#include "Compression.h"
#include "FileSizeLimit.h"
#include "JobTestKit.h"
#include "Localization.h"

#include <QtTest>

namespace {

// A plan in words: its record, then each step it runs.
QString describe(const PostSteps &plan)
{
    // A new member of PostSteps stops the build here: name it, describe it below and give
    // every plan of plans_data its value, ISO outputs included.
    const auto &[record, sizeCheck, resize, internetEnable, dates, mount, compression, created, modified, sizeCheckStep]
        = plan;
    // The record value comes first, then the name of each step that is on, in the order of the
    // table below. That order is what plans_data spells out.
    QStringList words{QStringLiteral("record %1").arg(record)};
    // Each entry pairs a step's on-flag with its word. The order here is the order the words
    // appear in.
    const std::pair<bool, const char *> steps[] = {
        {sizeCheck, "size-check"},
        {resize, "resize"},
        {internetEnable, "internet-enable"},
        {dates, "dates"},
        {mount, "mount"},
        {compression, "compression"},
        {created.isValid() && modified.isValid(), "source-dates"},
        {bool(sizeCheckStep), "size-check-step"},
    };
    // Steps that are off add no word, so a plan with no steps is just its record.
    for (const auto &[on, name] : steps) {
        if (on)
            words << QString::fromLatin1(name);
    }
    // The words are joined with single blanks, as in the plan column of plans_data.
    return words.join(QLatin1Char(' '));
}

// Runs the system's own gzip or bzip2 with -d -c, so the archive is checked by a tool independent
// of the one under test. A run that fails, times out after 60 s or exits non-zero gives a null
// array.
QByteArray systemDecompress(const QString &tool, const QString &file)
{
    QProcess p;
    p.start(tool, {QStringLiteral("-d"), QStringLiteral("-c"), file});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    QByteArray out = p.readAllStandardOutput();
    // A successful run with no output returns "" rather than null. That lets an empty round trip
    // match, while a failed run stays null and does not match.
    return out.isNull() ? QByteArray("") : out;
}

}   // namespace

// Tests the steps that follow a job's tool run. It drives the engine through the shared kit and
// reads the steps, bars and runs the kit recorded.
class TestPostSteps : public QObject
{
    Q_OBJECT
private:
    // Builds the engine and its view and records what they do. setUpCase, init and cleanup below
    // hand over to it.
    JobTestKit kit;

    // Runs the gzip or bzip2 post-step on one path and returns its result code.
    int compress(bool gzip, const QString &path)
    {
        return gzip ? kit.engine->GZComp(FolderItem(path)) : kit.engine->BZ2Comp(FolderItem(path));
    }
    // The archive suffix each compressor appends to the image's name.
    static QString ext(bool gzip) { return gzip ? QStringLiteral(".gz") : QStringLiteral(".bz2"); }
    // The system tool that systemDecompress uses for that suffix.
    static QString tool(bool gzip) { return gzip ? QStringLiteral("gzip") : QStringLiteral("bzip2"); }

private Q_SLOTS:
    // The kit is set up once for the whole case, and init and cleanup bracket every single test.
    void initTestCase() { kit.setUpCase(); }
    void init() { kit.init(); }
    void cleanup() { kit.cleanup(); }

    // The steps each job plans for its output. An ISO image takes no resize, internet-enable
    // or size check: the tool's commands for them take disk images only.
    void plans_data()
    {
        QTest::addColumn<bool>("convert");
        QTest::addColumn<bool>("iso");
        QTest::addColumn<bool>("setDate");
        QTest::addColumn<QString>("plan");
        // clang-format off
        QTest::newRow("new image") << false << false << false << "record 0 resize internet-enable mount compression";
        // Making an ISO from a folder plans only mount and compression, after record 0.
        QTest::newRow("folder to ISO") << false << true << false << "record 0 mount compression";
        // Converting uses record 1 and adds size-check and dates, which the new-image plan lacks.
        QTest::newRow("convert") << true << false << false << "record 1 size-check resize internet-enable dates mount compression";
        // SetDate on the convert settings adds source-dates. That needs both source dates to be
        // valid.
        QTest::newRow("convert, dates kept") << true << false << true << "record 1 size-check resize internet-enable dates mount compression source-dates";
        // An ISO output drops size-check, resize and internet-enable from the convert plan.
        QTest::newRow("image to ISO") << true << true << false << "record 1 dates mount compression";
        QTest::newRow("image to ISO, dates kept") << true << true << true << "record 1 dates mount compression source-dates";
        // clang-format on
    }

    // forConvert reads the source item, so an image is made first. forCreate takes the output kind
    // only.
    void plans()
    {
        QFETCH(bool, convert);
        QFETCH(bool, iso);
        QFETCH(bool, setDate);
        QFETCH(QString, plan);
        const QString image = kit.makeImage(QStringLiteral("Disk.dmg"));
        kxConv->SetDate = setDate;
        const PostSteps::Output output = iso ? PostSteps::Output::Iso : PostSteps::Output::DiskImage;
        // Each plan is compared as a sentence, so one wrong step shows in the failure text.
        QCOMPARE(describe(convert ? PostSteps::forConvert(output, FolderItem(image)) : PostSteps::forCreate(output)),
                 plan);
    }

    // The bar column lists the settings made during compression, each as "value/maximum". The
    // chunks are 1024000 bytes for gzip and 512000 for bzip2.
    void roundTrip_data()
    {
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("bars");   // the bar settings, in order
        // An empty image is compressed without a single bar setting.
        QTest::newRow("gzip, empty") << true << qint64(0) << "";
        // Exactly one chunk gives the single setting 0/0.
        QTest::newRow("gzip, one chunk") << true << qint64(1024000) << "0/0";
        // One byte past a chunk gives a maximum of 1 and three settings, 0 to 2.
        QTest::newRow("gzip, chunk + 1") << true << qint64(1024001) << "0/1 1/1 2/1";
        QTest::newRow("gzip, two chunks") << true << qint64(2048000) << "0/2 1/2 2/2";
        // 3.5 gzip chunks give a maximum of 3 and five settings, from 0 to 4.
        QTest::newRow("gzip, 3.5 chunks") << true << qint64(3584000) << "0/3 1/3 2/3 3/3 4/3";
        QTest::newRow("bzip2, empty") << false << qint64(0) << "";
        QTest::newRow("bzip2, one chunk") << false << qint64(512000) << "0/0";
        QTest::newRow("bzip2, chunk + 1") << false << qint64(512001) << "0/1 1/1 2/1";
        QTest::newRow("bzip2, three chunks") << false << qint64(1536000) << "0/3 1/3 2/3 3/3";
    }

    // Compresses an image of the row's length and checks four things: only the archive is left,
    // the system tool restores the bytes, the bar moved as the row says, and one step text was
    // shown.
    void roundTrip()
    {
        QFETCH(bool, gzip);
        QFETCH(qint64, length);
        QFETCH(QString, bars);
        const QString dir = kit.freshDir();
        const QString image = dir + QStringLiteral("/disk.dmg");
        // Half noise, half text: some of it compresses.
        QByteArray data = JobTestKit::randomBytes(length / 2)
                          + QByteArray("The quick brown fox. ").repeated(int(length)).left(length - length / 2);
        // The two halves add up exactly: 0 gives 0, and 1024001 gives 512000 random bytes plus
        // 512001 bytes of text.
        QCOMPARE(qint64(data.size()), length);
        QVERIFY(TestEnv::writeFile(image, data));

        QCOMPARE(compress(gzip, image), 0);
        // The image itself is gone, and its archive is the only entry left.
        QCOMPARE(JobTestKit::entries(dir), QStringList{QStringLiteral("disk.dmg") + ext(gzip)});
        // An empty image may yield null data, so the expected value becomes "" to match what
        // systemDecompress returns on success.
        QCOMPARE(systemDecompress(tool(gzip), image + ext(gzip)), data.isNull() ? QByteArray("") : data);
        // The view records every bar setting, and joining them gives the bars column's form.
        QCOMPARE(kit.view->values(QStringLiteral("proc")).join(QLatin1Char(' ')), bars);
        // Compressing is the only step text shown during the whole run.
        QCOMPARE(kit.view->values(QStringLiteral("step")),
                 QStringList{GetStr(QStringLiteral("String.Compressing"), QStringLiteral("Global"))});
    }

    void names_data()
    {
        QTest::addColumn<bool>("gzip");
        QTest::newRow("gzip") << true;
        QTest::newRow("bzip2") << false;
    }

    void names()
    {
        QFETCH(bool, gzip);
        // 252 + ".gz" and 251 + ".bz2" both come to 255 bytes, the longest archive name the test
        // expects to be made.
        const int firstKeep = gzip ? 252 : 251;
        const int altKeep = gzip ? 250 : 249;
        const QString dir = kit.freshDir();

        // The first name taken: the alternative name with its four-character tag.
        const QString image = dir + QStringLiteral("/disk.dmg");
        // An archive already holds the plain name, so compression must choose another.
        TestEnv::writeFile(image, "image data");
        TestEnv::writeFile(image + ext(gzip), "older archive");
        QCOMPARE(compress(gzip, image), 0);
        QStringList made = JobTestKit::entries(dir);
        // The entries are the old archive and the new tagged one, which shows the image was
        // removed after compressing.
        QCOMPARE(made.size(), 2);
        made.removeAll(QStringLiteral("disk.dmg") + ext(gzip));
        // The alternative name puts a four-character tag between the image name and the suffix.
        const QRegularExpression tagged(QStringLiteral("^disk\\.dmg\\.(.{4})") + QRegularExpression::escape(ext(gzip))
                                        + QLatin1Char('$'));
        QVERIFY2(tagged.match(made.value(0)).hasMatch(), qPrintable(made.value(0)));
        QCOMPARE(systemDecompress(tool(gzip), dir + QLatin1Char('/') + made.value(0)), QByteArray("image data"));
        // The older archive is left as it was.
        QCOMPARE(TestEnv::readFile(image + ext(gzip)), QByteArray("older archive"));

        // A long name is cut to its first bytes; a character the cut would split is dropped.
        const QString longName = QString(firstKeep - 1, QLatin1Char('a'))
                                 + QStringLiteral("é");   // firstKeep + 1 bytes
        const QString longImage = dir + QLatin1Char('/') + longName;
        TestEnv::writeFile(longImage, "long");
        QCOMPARE(compress(gzip, longImage), 0);
        // The name is 'a' repeated 251 (gzip) or 250 (bzip2) times, plus é, which is two bytes in
        // UTF-8, so firstKeep + 1 bytes in all. Cutting at firstKeep bytes would split the é, so
        // it is dropped, leaving firstKeep - 1 'a's before the suffix.
        QVERIFY(JobTestKit::exists(dir + QLatin1Char('/') + QString(firstKeep - 1, QLatin1Char('a')) + ext(gzip)));

        // Both names taken (the alternative one cannot be had): nothing made, nothing deleted.
        const QString name = QString(altKeep + 2, QLatin1Char('b'));
        // altKeep + 2 characters, with its plain archive name already taken. By the comment above,
        // the tagged alternative cannot be had either.
        const QString third = dir + QLatin1Char('/') + name;
        TestEnv::writeFile(third, "third");
        TestEnv::writeFile(dir + QLatin1Char('/') + name + ext(gzip), "x");
        const QStringList before = JobTestKit::entries(dir);
        const int r = compress(gzip, third);
        // A failure here must leave the folder exactly as it was, and the source image must keep
        // its contents.
        QVERIFY(r != 0);
        QCOMPARE(JobTestKit::entries(dir), before);
        QCOMPARE(TestEnv::readFile(third), QByteArray("third"));
    }

    void unreadableImages_data()
    {
        QTest::addColumn<bool>("gzip");
        QTest::newRow("gzip") << true;
        QTest::newRow("bzip2") << false;
    }

    void unreadableImages()
    {
        QFETCH(bool, gzip);
        // A folder (a sparse bundle) is no byte stream: 4, and no archive is left.
        const QString dir = kit.freshDir();
        QDir().mkpath(dir + QStringLiteral("/Disk.sparsebundle/bands"));
        // Compressing a folder fails with CompCantRead, and nothing is added beside it.
        QCOMPARE(compress(gzip, dir + QStringLiteral("/Disk.sparsebundle")), int(CompCantRead));
        QCOMPARE(JobTestKit::entries(dir), QStringList{QStringLiteral("Disk.sparsebundle")});
        // An empty path fails with CompNoImage before anything is read.
        QCOMPARE(compress(gzip, QString()), int(CompNoImage));
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("gzip");
        QTest::newRow("gzip") << true;
        QTest::newRow("bzip2") << false;
    }

    // Compression is cancelled from the bar, and the image must be kept whole with no archive left
    // behind.
    void cancel()
    {
        QFETCH(bool, gzip);
        const QString dir = kit.freshDir();
        const QString image = dir + QStringLiteral("/disk.dmg");
        // At 3 MiB the image spans several chunks for both tools, so the bar reaches 1.
        const QByteArray data = JobTestKit::randomBytes(3 * 1024 * 1024);
        TestEnv::writeFile(image, data);
        // Cancel pressed after the first chunk.
        kit.view->onProcBar = [](int, int v) {
            if (v == 1)
                gUserCancel = true;
        };
        QCOMPARE(compress(gzip, image), int(CompCancelled));
        // Only the image is left, and its bytes are unchanged.
        QCOMPARE(JobTestKit::entries(dir), QStringList{QStringLiteral("disk.dmg")});
        QCOMPARE(TestEnv::readFile(image), data);
        QVERIFY(gUserCancel);   // left for the batch to clear
    }

    void fullDisk_data()
    {
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<qint64>("length");
        // Each row sets the image length so that the 64 KiB limit is hit at a different point in
        // the write. Random bytes barely compress, so 3 MiB overflows in the middle of a chunk.
        QTest::newRow("gzip, fails in a chunk") << true << qint64(3 * 1024 * 1024);
        // 200 KiB of random bytes still exceed 64 KiB once compressed, and this row's name places
        // the failure at gzip's final flush.
        QTest::newRow("gzip, fails at the final flush") << true << qint64(200 * 1024);
        QTest::newRow("bzip2, fails in a chunk") << false << qint64(3 * 1024 * 1024);
        // 150 KiB with bzip2, placed by its name at the close.
        QTest::newRow("bzip2, fails at the close") << false << qint64(150 * 1024);
    }

    void fullDisk()
    {
        QFETCH(bool, gzip);
        QFETCH(qint64, length);
        const QString dir = kit.freshDir();
        const QString image = dir + QStringLiteral("/disk.dmg");
        const QByteArray data = JobTestKit::randomBytes(length);
        TestEnv::writeFile(image, data);
        int result;
        {
            // The limit lives only in this block, so it is gone again before the folder and the
            // image are read back.
            FileSizeLimit limit(64 * 1024);
            QVERIFY(limit.ok());
            result = compress(gzip, image);
        }
        // Every failure point gives the same code, with no partial archive and the image
        // unchanged.
        QCOMPARE(result, int(CompWriteFailed));
        QCOMPARE(JobTestKit::entries(dir), QStringList{QStringLiteral("disk.dmg")});
        QCOMPARE(TestEnv::readFile(image), data);
    }

    void jobOutcomes_data()
    {
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<int>("result");
        // The codes come from the result text table: 25003 is UserCancelled, 25006 GzipCompError
        // and 25007 Bzip2CompError.
        QTest::newRow("gzip cancelled") << true << false << 25003;
        QTest::newRow("bzip2 cancelled") << false << false << 25003;
        QTest::newRow("gzip on a full disk") << true << true << 25006;
        QTest::newRow("bzip2 on a full disk") << false << true << 25007;
    }

    // Through the convert job: the image stays, no partial archive, and the source (in its
    // own folder, under its ".old" name) is not thrown away.
    void jobOutcomes()
    {
        QFETCH(bool, gzip);
        QFETCH(bool, fullDisk);
        QFETCH(int, result);
        const QString dir = kit.freshDir();
        // A 3 MiB read-write source in its own fresh folder, so the folder's entries show every
        // file the job leaves.
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 3 * 1024 * 1024, dir);
        kxApp->ExtDirMode = 2;
        // Moving to the trash is on, so the trash check below proves the source was kept after the
        // compression failed.
        kxApp->MoveTrash = true;
        kxConv->Format = FormatRow::ReadWrite;
        // Exactly one of the two compressors follows the convert.
        kxConv->GZAfterConvert = gzip;
        kxConv->BZ2AfterConvert = !gzip;
        // The limit is set only when the compressing step begins, and only on full-disk rows, so
        // the convert itself writes without it.
        std::unique_ptr<FileSizeLimit> limit;
        const QString compressing = GetStr(QStringLiteral("String.Compressing"), QStringLiteral("Global"));
        kit.view->onStep = [&](const QString &step) {
            if (step == compressing && fullDisk)
                limit = std::make_unique<FileSizeLimit>(64 * 1024);
        };
        // In cancel rows, the flag is raised at bar value 1, during compression.
        kit.view->onProcBar = [&](int, int v) {
            if (v == 1 && !fullDisk)
                gUserCancel = true;
        };
        QString message;
        int code = 0;
        const int r = kit.engine->ConvertDMG(FolderItem(src), message, code);
        // The limit is lifted before the folder and the sizes are read.
        limit.reset();
        QCOMPARE(r, result);
        // The converted image keeps the source's name, and the source is renamed with ".old" in
        // the same folder.
        QCOMPARE(JobTestKit::entries(dir), (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("Disk.old.dmg")}));
        // The converted image is still over 3 MiB, so it was not replaced by an archive.
        QVERIFY(QFileInfo(src).size() > 3 * 1024 * 1024);
        QVERIFY(!JobTestKit::exists(kit.trashFiles()));
    }

    void resizeUnits_data()
    {
        // Each row gives the size, the unit number, the size argument the tool must receive and
        // whether the run succeeds.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("argument");   // the size argument; "@" stands for the path
        QTest::addColumn<bool>("ok");
        // Units 0, 1 and 2 append k, m and g to the size.
        QTest::newRow("500 KB") << 500 << 0 << "500k" << true;
        QTest::newRow("20 MB") << 20 << 1 << "20m" << true;
        QTest::newRow("1 GB") << 1 << 2 << "1g" << true;
        // With unit 5, the size is joined straight to the path, and the path is not passed as a
        // separate argument.
        QTest::newRow("unit 5: no letter, no blank") << 500 << 5 << "500@" << false;
    }

    void resizeUnits()
    {
        QFETCH(int, size);
        QFETCH(int, unit);
        QFETCH(QString, argument);
        QFETCH(bool, ok);
        const QString image = kit.makeImage(QStringLiteral("Grow.dmg"));
        // The batch shell's address is taken before the run, so it can be checked afterwards.
        Shell *batch = &JobEngineProbe::batchShell(*kit.engine);
        const int r = kit.engine->ResizeDMG(FolderItem(image), size, unit);
        argument.replace(QLatin1Char('@'), image);
        QStringList expected{QStringLiteral("resize"), QStringLiteral("-size"), argument};
        // Only the successful rows pass the image path as a separate last argument.
        if (ok)
            expected << image;
        QCOMPARE(kit.lastRun(), expected);
        const QString resizing = GetStr(QStringLiteral("String.ResizingDiskImage"), QStringLiteral("Global"));
        QVERIFY(kit.view->values(QStringLiteral("step")).contains(resizing));
        if (ok) {
            QCOMPARE(r, 0);
            // On success the step text is cleared at the end. On failure it is left at the
            // resizing text.
            QCOMPARE(kit.view->values(QStringLiteral("step")).last(), QString());
        } else {
            QVERIFY(r > 0 && r < 1000);
            QCOMPARE(kit.view->values(QStringLiteral("step")).last(), resizing);
        }
        QCOMPARE(&JobEngineProbe::batchShell(*kit.engine), batch);   // the step runs on a shell of its own
        // The resize step never sets a progress bar.
        QVERIFY(!kit.view->has(QStringLiteral("proc")));
    }

    void resizeOutcomes()
    {
        const QString image = kit.makeImage(QStringLiteral("Grow.dmg"));
        // An empty item and a missing file both give -1000, and a size of 0 gives -1001. None of
        // them runs the tool.
        QCOMPARE(kit.engine->ResizeDMG(FolderItem(), 10, 1), -1000);
        QCOMPARE(kit.engine->ResizeDMG(FolderItem(kit.env->home() + QStringLiteral("/none.dmg")), 10, 1), -1000);
        QCOMPARE(kit.engine->ResizeDMG(FolderItem(image), 0, 1), -1001);
        QVERIFY(kit.runs().isEmpty());

        // The tool is set to fail the resize, and ResizeDMG returns the 3 given in the scenario.
        StandInTool::setScenario("resize=fail:3:5:Resource busy");
        QCOMPARE(kit.engine->ResizeDMG(FolderItem(image), 10, 1), 3);

        // Cancel while the tool runs: it is stopped, -1003, and the flag stays for the batch.
        StandInTool::setScenario("resize=hang");
        const QString resizing = GetStr(QStringLiteral("String.ResizingDiskImage"), QStringLiteral("Global"));
        QElapsedTimer sinceCancel;
        // The cancel flag is raised as soon as the resizing step is shown, and the timer starts
        // there to measure how long the stop takes.
        kit.view->onStep = [&](const QString &s) {
            if (s == resizing) {
                gUserCancel = true;
                sinceCancel.start();
            }
        };
        // A cancel during the run gives -1003.
        QCOMPARE(kit.engine->ResizeDMG(FolderItem(image), 10, 1), -1003);
        // Cancel ends the run within about a second; the margin is for a busy, sanitized machine.
        QVERIFY2(sinceCancel.isValid() && sinceCancel.elapsed() < 30000,
                 qPrintable(QString::number(sinceCancel.elapsed())));
        QVERIFY(gUserCancel);
    }
};

QTEST_GUILESS_MAIN(TestPostSteps)
#include "tst_poststeps.moc"
