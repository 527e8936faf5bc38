// End-to-end faults through the jobs and the stand-in tool: the tool killed, failing after
// half an output or meeting a full disk; Cancel and quit at the steps of each job; a
// destination folder that goes away between items. Every case checks what a user counts on
// afterwards: the source whole, under its own name or under the ".old" name a failed
// post-step keeps, nothing half-made beside it (segment pieces aside), no tool left running
// and no scratch data of the tool left behind.

#include "Bundle.h"
#include "DMGModule.h"
#include "FileSizeLimit.h"
#include "JobTestKit.h"
#include "Localization.h"
#include "ProcessList.h"
#ifdef QUILLOW_TEST_APPLICATION_END
#include "AppClass.h"
#endif

#include <QDirIterator>
#include <QMap>
#include <QtTest>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

enum Job { NewImage, Convert, Segment, FolderIso, ImageIso };
const char *const kJobNames[] = {"new image", "convert", "segment", "folder to ISO", "image to ISO"};

enum Fault { Killed, HalfWritten, FullDisk };

QString global(const char *key) { return GetStr(QLatin1String(key), QStringLiteral("Global")); }

// How long a Cancel or a quit may take before the job counts as waiting for its tool. A job
// that heeds them ends within seconds: the quit's grace time, then a close that gives the
// tool 3 s to end on SIGTERM and 3 s more after SIGKILL. A busy machine stretches that, so
// the bound is what tells such a job from one that waits for ever, not a measure of speed.
constexpr int kPromptMsec = 30000;

// Runs of the stand-in tool that this process started: process id and verb.
struct ToolRun
{
    pid_t pid;
    QString verb;
};

QList<ToolRun> toolChildren()
{
    static const QString tool = QFileInfo(StandInTool::path()).canonicalFilePath();
    QList<ToolRun> out;
    for (const ProcessEntry &p : runningProcesses()) {
        if (p.parent == ::getpid() && p.program == tool)
            out << ToolRun{pid_t(p.pid), p.argument(1)};
    }
    return out;
}

// Kills the run of `verb` with SIGKILL, from a thread of its own, once `output` holds data
// and `alsoThere` (the source's ".old" name, when the output takes the source's name)
// exists: the tool dies mid-run without a chance to tidy up, as under an out-of-memory kill.
// Without that moment after a minute every run is killed all the same (done() stays false),
// so that a hung tool fails the test instead of holding it.
class KillTool
{
public:
    KillTool(const QString &verb, const QString &output, const QString &alsoThere = QString())
        : m_thread([this, verb, output, alsoThere] {
              QElapsedTimer t;
              t.start();
              while (t.elapsed() < 60000) {
                  if (QFileInfo(output).size() > 0 && (alsoThere.isEmpty() || JobTestKit::exists(alsoThere))) {
                      for (const ToolRun &r : toolChildren()) {
                          if (r.verb == verb && ::kill(r.pid, SIGKILL) == 0) {
                              killed = true;
                              return;
                          }
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              for (const ToolRun &r : toolChildren())
                  ::kill(r.pid, SIGKILL);
          })
    {
    }
    ~KillTool()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Whether the tool was killed; waits for the killer, which may still be returning
    // from its kill when the job has already seen the tool die.
    bool done()
    {
        if (m_thread.joinable())
            m_thread.join();
        return killed;
    }
    std::atomic<bool> killed{false};

private:
    std::thread m_thread;
};

// Runs `action` once, from a thread of its own, as soon as a run of `verb` by this process
// is under way: the moment of a step that shows no text of its own.
class OnToolRun
{
public:
    OnToolRun(const QString &verb, std::function<void()> action)
        : m_thread([verb, action] {
              QElapsedTimer t;
              t.start();
              while (t.elapsed() < 60000) {
                  for (const ToolRun &r : toolChildren()) {
                      if (r.verb == verb) {
                          action();
                          return;
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~OnToolRun() { m_thread.join(); }

private:
    std::thread m_thread;
};

// Kills every run of the stand-in tool by this process while the guarded call has not
// returned `msec` after it began: a job that waits for ever on its tool then fails the test
// instead of holding it, and fired() says so.
class Watchdog
{
public:
    explicit Watchdog(int msec)
        : m_thread([this, msec] {
              QElapsedTimer t;
              t.start();
              std::unique_lock<std::mutex> l(m_mutex);
              while (!m_cv.wait_for(l, std::chrono::milliseconds(200), [this] { return m_done; })) {
                  if (t.elapsed() >= msec) {
                      m_fired = true;
                      for (const ToolRun &r : toolChildren())
                          ::kill(r.pid, SIGKILL);
                  }
              }
          })
    {
    }
    bool fired() const { return m_fired; }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// A file's bytes, or every entry of a folder tree with its bytes.
QMap<QString, QByteArray> contentOf(const QString &path)
{
    QMap<QString, QByteArray> out;
    const QFileInfo fi(path);
    if (!fi.exists())
        return out;
    if (!fi.isDir()) {
        out.insert(QString(), TestEnv::readFile(path));
        return out;
    }
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(p.mid(path.size()), it.fileInfo().isDir() ? QByteArray("<folder>") : TestEnv::readFile(p));
    }
    return out;
}

// Blocks the batch thread (from a view hook) until the test has pressed Cancel or quit.
void holdUntilCancelled()
{
    QElapsedTimer t;
    t.start();
    while (!gUserCancel && t.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The recording view, also acting when the item bar moves (after each item of a batch).
class FaultView : public HookView
{
public:
    std::function<void(int, int)> onItemBar;
    void setItemBar(int m, int v) override
    {
        HookView::setItemBar(m, v);
        if (onItemBar)
            onItemBar(m, v);
    }
};

}   // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private:
    JobTestKit kit;
    std::shared_ptr<FaultView> view;
    QString scratch;   // the tool's temporary folder (TMPDIR)

    // One source in a folder of its own, which is also the output folder (mode 2), so that
    // the convert jobs give way under their ".old" names.
    struct Case
    {
        Job job = NewImage;
        QString dir;
        QString name;      // the source's name
        QString oldName;   // its ".old" name; "" where the job has no ".old" rule
        QString image;     // the job's output name
        QString verb;      // the tool run of the job
        QMap<QString, QByteArray> content;
        QString source() const { return dir + QLatin1Char('/') + name; }
        QString output() const { return dir + QLatin1Char('/') + image; }
    };

    Case prepare(Job job, qsizetype bytes = 600 * 1024, const QString &stem = QString())
    {
        Case c;
        c.job = job;
        kxApp->ExtDirMode = 2;
        if (job == NewImage || job == FolderIso) {
            c.name = stem.isEmpty() ? QStringLiteral("Data") : stem;
            c.dir = QFileInfo(kit.makeFolder(c.name, bytes)).path();
            c.image = c.name + (job == NewImage ? QStringLiteral(".dmg") : QStringLiteral(".iso"));
            c.verb = job == NewImage ? QStringLiteral("create") : QStringLiteral("makehybrid");
            kxMake->Format = job == NewImage ? FormatRow::ReadWrite : FormatRow::ISO9660;
        } else {
            const QString base = stem.isEmpty() ? QStringLiteral("Disk") : stem;
            const QString suffix = job == ImageIso ? QStringLiteral(".iso") : QStringLiteral(".dmg");
            c.dir = kit.freshDir();
            c.name = base + suffix;
            c.oldName = base + QStringLiteral(".old") + suffix;
            c.image = c.name;
            [&] { QVERIFY(!kit.makeImage(c.name, QStringLiteral("UDRW"), bytes, c.dir).isEmpty()); }();
            c.verb = job == Convert   ? QStringLiteral("convert")
                     : job == Segment ? QStringLiteral("segment")
                                      : QStringLiteral("makehybrid");
            kxConv->Format = job == ImageIso ? FormatRow::ISO9660 : FormatRow::ReadWrite;
            kxSegm->SegmentMode = 0;
            kxSegm->SegmentSize = QStringLiteral("256");
            kxSegm->SegmentSizeMode = 0;
        }
        c.content = contentOf(c.source());
        return c;
    }

    int run(Job job, const QString &path, QString *message = nullptr)
    {
        static const JobCall jobs[] = {&JobEngine::CreateDMG, &JobEngine::ConvertDMG, &JobEngine::SegmentDMG,
                                       &JobEngine::CreateISO, &JobEngine::ConvertISO};
        return callJob(*kit.engine, jobs[job], path, message);
    }

    // The source is whole under its own name (or its ".old" name with `oldKept`), and its
    // folder holds nothing else but `alsoThere`; the segment job may leave pieces, and its
    // source then keeps whichever of its two names the pieces left free.
    void verifySource(const Case &c, bool oldKept, const QStringList &alsoThere = {})
    {
        QStringList left = JobTestKit::entries(c.dir);
        if (c.job == Segment) {
            const bool underOld = JobTestKit::exists(c.dir + QLatin1Char('/') + c.oldName);
            QCOMPARE(contentOf(c.dir + QLatin1Char('/') + (underOld ? c.oldName : c.name)), c.content);
            left.removeAll(underOld ? c.oldName : c.name);
            for (const QString &e : left)
                QVERIFY2(e == c.name || e.endsWith(QLatin1String(".dmgpart")), qPrintable(e));
            return;
        }
        const QString kept = oldKept ? c.oldName : c.name;
        QCOMPARE(contentOf(c.dir + QLatin1Char('/') + kept), c.content);
        QStringList expected = alsoThere;
        expected << kept;
        expected.sort();
        QCOMPARE(left, expected);
    }

    // Nothing else anywhere: no tool left running, nothing on the Desktop or in the trash,
    // no scratch folder of the tool.
    void verifyNothingElse()
    {
        QVERIFY(toolChildren().isEmpty());
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList());
        QVERIFY(!JobTestKit::exists(kit.trashFiles()) || JobTestKit::entries(kit.trashFiles()).isEmpty());
        QStringList leftovers = JobTestKit::entries(scratch);
        leftovers.removeIf([](const QString &e) { return e.startsWith(QLatin1String("quillow-")); });
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));
    }

    // The tool's own check of a finished image.
    static bool verifiesWhole(const QString &image) { return StandInTool::run({QStringLiteral("verify"), image}) == 0; }

private Q_SLOTS:
    void initTestCase()
    {
        kit.setUpCase();
        scratch = kit.env->makeDir(QStringLiteral("scratch"));
        qputenv("TMPDIR", QFile::encodeName(scratch));
    }
    void init()
    {
        kit.init();
        QDir(scratch).removeRecursively();
        QDir().mkpath(scratch);
        view = std::make_shared<FaultView>();
        kit.view = view;
        kit.engine->setView(view);
        // Every case may throw the source away on success: a fault must keep it.
        kxApp->MoveTrash = true;
    }
    void cleanup()
    {
        kit.cleanup();
        view.reset();
    }

    // The tool dies mid-run, fails after writing half its output, or meets a full disk.
    void toolDies_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<int>("fault");
        const char *faults[] = {"killed", "half written then failed", "full disk"};
        for (int job = NewImage; job <= ImageIso; ++job)
            for (int fault = Killed; fault <= FullDisk; ++fault)
                QTest::addRow("%s, %s", kJobNames[job], faults[fault]) << job << fault;
    }

    void toolDies()
    {
        QFETCH(int, job);
        QFETCH(int, fault);
        const Case c = prepare(Job(job));
        int result = 0;
        QString message;
        if (fault == Killed) {
            StandInTool::setScenario((c.verb + QStringLiteral("=hang")).toUtf8());
            KillTool kill(c.verb, c.output(), c.oldName.isEmpty() ? QString() : c.dir + QLatin1Char('/') + c.oldName);
            result = run(c.job, c.source(), &message);
            QVERIFY(kill.done());
        } else if (fault == HalfWritten) {
            StandInTool::setScenario((c.verb + QStringLiteral("=halfwrite-fail")).toUtf8());
            result = run(c.job, c.source(), &message);
            QCOMPARE(message, QStringLiteral("No space left on device"));
        } else {
            FileSizeLimit limit(128 * 1024);
            QVERIFY(limit.ok());
            result = run(c.job, c.source(), &message);
            QVERIFY2(message.startsWith(QLatin1String("File too large")), qPrintable(message));
        }
        QVERIFY2(result != 0 && result != JobUserCancelled, qPrintable(QString::number(result)));
        verifySource(c, false);
        // A killed tool cannot tidy up its working folder beside the output: the job does.
        verifyNothingElse();
        QVERIFY(toolChildren().isEmpty());
    }

    // The tool of a post-step killed: the finished image stays whole, the source is kept.
    void postStepToolKilled_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<int>("result");
        QTest::newRow("new image, resize") << int(NewImage) << "resize" << 25010;
        QTest::newRow("convert, resize") << int(Convert) << "resize" << 25010;
        QTest::newRow("new image, internet-enable") << int(NewImage) << "internet-enable" << 25005;
        QTest::newRow("convert, internet-enable") << int(Convert) << "internet-enable" << 25005;
    }

    void postStepToolKilled()
    {
        QFETCH(int, job);
        QFETCH(QString, verb);
        QFETCH(int, result);
        const Case c = prepare(Job(job));
        const bool resize = verb == QLatin1String("resize");
        kxMake->SetImageSize = kxConv->SetImageSize = resize;
        kxMake->ImageSize = kxConv->ImageSize = 10;
        kxMake->SizeMode = kxConv->SizeMode = 1;
        kxMake->InternetEnabled = kxConv->InternetEnabled = !resize;
        StandInTool::setScenario((verb + QStringLiteral("=hang")).toUtf8());
        int r;
        {
            KillTool kill(verb, c.output());
            r = run(c.job, c.source());
            QVERIFY(kill.done());
        }
        QCOMPARE(r, result);
        verifySource(c, !c.oldName.isEmpty(), {c.image});
        QVERIFY(verifiesWhole(c.output()));
        verifyNothingElse();
    }

    // A cancelled compression and a full disk during compression, for the jobs the
    // post-step test does not run: the image stays whole, no partial archive, the source kept.
    void compressionFaults_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<bool>("fullDisk");
        for (int job : {int(NewImage), int(FolderIso), int(ImageIso)}) {
            for (bool gzip : {true, false}) {
                QTest::addRow("%s, %s cancelled", kJobNames[job], gzip ? "gzip" : "bzip2") << job << gzip << false;
                QTest::addRow("%s, %s on a full disk", kJobNames[job], gzip ? "gzip" : "bzip2") << job << gzip << true;
            }
        }
    }

    void compressionFaults()
    {
        QFETCH(int, job);
        QFETCH(bool, gzip);
        QFETCH(bool, fullDisk);
        const Case c = prepare(Job(job), 1536 * 1024);
        kxMake->GZAfterConvert = kxConv->GZAfterConvert = gzip;
        kxMake->BZ2AfterConvert = kxConv->BZ2AfterConvert = !gzip;
        std::unique_ptr<FileSizeLimit> limit;
        bool compressing = false;
        kit.view->onStep = [&](const QString &step) {
            compressing = step == global("String.Compressing");
            if (compressing && fullDisk)
                limit = std::make_unique<FileSizeLimit>(64 * 1024);
        };
        kit.view->onProcBar = [&](int, int v) {
            if (compressing && v == 1 && !fullDisk)
                gUserCancel = true;
        };
        const int result = run(c.job, c.source());
        limit.reset();
        QCOMPARE(result, fullDisk ? (gzip ? int(JobGzipError) : int(JobBzip2Error)) : int(JobUserCancelled));
        QVERIFY(compressing);
        // The image-to-ISO image holds the source's name: the source keeps its ".old" name.
        const bool oldKept = c.job == ImageIso;
        verifySource(c, oldKept, {c.image});
        if (c.job == NewImage)
            QVERIFY(verifiesWhole(c.output()));
        else
            QVERIFY(QFileInfo(c.output()).size() > 1024 * 1024);
        verifyNothingElse();
    }

    // Cancel during the steps of a job that the job tests leave out.
    void cancelAtEachStep_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("step");        // the step text at which Cancel is pressed, or "tool:VERB"
        QTest::addColumn<QString>("postSteps");   // "resize", "internet", "gzip"
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("imageKept");
        // clang-format off
        QTest::newRow("image to ISO, during the run") << int(ImageIso) << QByteArray("makehybrid=hang")
                                                      << "String.CreatingImage" << "" << 25003 << false;
        QTest::newRow("image to ISO, during the format query") << int(ImageIso) << QByteArray("imageinfo=hang")
                                                               << "tool:imageinfo" << "" << 25003 << false;
        QTest::newRow("segment in its own folder, during the run")
            << int(Segment) << QByteArray("segment=hang") << "String.ConvertingImage" << "" << 25003 << false;
        QTest::newRow("new image, during the resize") << int(NewImage) << QByteArray("resize=hang")
                                                      << "String.ResizingDiskImage" << "resize" << 25010 << true;
        QTest::newRow("convert, during the resize") << int(Convert) << QByteArray("resize=hang")
                                                    << "String.ResizingDiskImage" << "resize" << 25010 << true;
        // The internet-enable wait does not look at the flag; the compression after it does.
        QTest::newRow("convert, during internet-enable, then gzip")
            << int(Convert) << QByteArray() << "String.InternetEnabled" << "internet gzip" << 25003 << true;
        // clang-format on
    }

    void cancelAtEachStep()
    {
        QFETCH(int, job);
        QFETCH(QByteArray, scenario);
        QFETCH(QString, step);
        QFETCH(QString, postSteps);
        QFETCH(int, result);
        QFETCH(bool, imageKept);
        const Case c = prepare(Job(job), 1536 * 1024);
        kxMake->SetImageSize = kxConv->SetImageSize = postSteps.contains(QLatin1String("resize"));
        kxMake->ImageSize = kxConv->ImageSize = 10;
        kxMake->SizeMode = kxConv->SizeMode = 1;
        kxMake->InternetEnabled = kxConv->InternetEnabled = postSteps.contains(QLatin1String("internet"));
        kxMake->GZAfterConvert = kxConv->GZAfterConvert = postSteps.contains(QLatin1String("gzip"));
        if (!scenario.isEmpty())
            StandInTool::setScenario(scenario);
        QElapsedTimer t;
        t.start();
        std::atomic<qint64> cancelledAt{-1};
        auto cancel = [&] {
            qint64 none = -1;
            if (cancelledAt.compare_exchange_strong(none, t.elapsed()))
                gUserCancel = true;
        };
        // "tool:VERB": a step that shows no text, reached when the tool runs it.
        const bool atTool = step.startsWith(QLatin1String("tool:"));
        const QString text = atTool ? QString() : global(step.toLatin1().constData());
        kit.view->onStep = [&](const QString &s) {
            if (!atTool && s.startsWith(text))
                cancel();
        };
        std::optional<OnToolRun> onTool;
        if (atTool)
            onTool.emplace(step.mid(5), cancel);
        bool waitedForTheTool = false;
        {
            Watchdog watchdog(60000);
            QCOMPARE(run(c.job, c.source()), result);
            waitedForTheTool = watchdog.fired();
        }
        onTool.reset();
        QVERIFY(cancelledAt >= 0);
        // Cancel ends every step by itself, without the watchdog's kill.
        const qint64 ending = t.elapsed() - cancelledAt;
        QVERIFY2(!waitedForTheTool && ending < kPromptMsec,
                 qPrintable(QStringLiteral("the job ended %1 ms after the cancel%2")
                                .arg(ending)
                                .arg(waitedForTheTool ? QStringLiteral(", once its tool was killed") : QString())));
        // After a failed post-step a converted image keeps the source's place.
        const bool oldKept = imageKept && !c.oldName.isEmpty();
        verifySource(c, oldKept, imageKept ? QStringList{c.image} : QStringList());
        if (imageKept)
            QVERIFY(verifiesWhole(c.output()));
        verifyNothingElse();
    }

    // Another program takes the output name after the job chose it, just before the tool
    // starts: the tool refuses it (or is cancelled), and that file is not the job's to delete.
    void outputTakenBeforeTheRun_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<bool>("cancel");
        for (int job : {int(NewImage), int(Convert), int(FolderIso), int(ImageIso)}) {
            QTest::addRow("%s, failed", kJobNames[job]) << job << false;
            QTest::addRow("%s, cancelled", kJobNames[job]) << job << true;
        }
    }

    void outputTakenBeforeTheRun()
    {
        QFETCH(int, job);
        QFETCH(bool, cancel);
        const Case c = prepare(Job(job));
        kxApp->ExtDirMode = 0;
        const QString taken = kit.desktop() + QLatin1Char('/') + c.image;
        const QByteArray theirs("not made by this job\n");
        // Every job sets its bar up right before its tool run.
        bool planted = false;
        kit.view->onProcBar = [&](int, int) {
            if (planted)
                return;
            planted = TestEnv::writeFile(taken, theirs);
            if (cancel)
                gUserCancel = true;
        };
        const int result = run(c.job, c.source());
        QVERIFY(planted);
        if (cancel)
            QCOMPARE(result, int(JobUserCancelled));
        else
            QVERIFY2(result != 0 && result < 25000, qPrintable(QString::number(result)));
        QCOMPARE(TestEnv::readFile(taken), theirs);
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList{c.image});
        verifySource(c, false);
        QVERIFY(toolChildren().isEmpty());
    }

    // Another program takes the output name after the job's last look and before the tool
    // looks (the stand-in makes that file itself): the tool fails with "File exists", and
    // the job deletes nothing.
    void outputTakenAfterTheLastLook_data()
    {
        QTest::addColumn<int>("job");
        for (int job : {int(NewImage), int(Convert), int(FolderIso), int(ImageIso)})
            QTest::addRow("%s", kJobNames[job]) << job;
    }

    void outputTakenAfterTheLastLook()
    {
        QFETCH(int, job);
        const Case c = prepare(Job(job));
        kxApp->ExtDirMode = 0;
        const StandInTool::Scenario scenario("taken");
        QString message;
        const int result = run(c.job, c.source(), &message);
        QCOMPARE(result, 1);
        QCOMPARE(message, QStringLiteral("File exists"));
        const QString taken = kit.desktop() + QLatin1Char('/') + c.image;
        QCOMPARE(TestEnv::readFile(taken), QByteArray("taken by another program\n"));
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList{c.image});
        verifySource(c, false);
    }

    // Cancel after the first item of a batch: the others are neither run nor recorded.
    void cancelBetweenItems_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("new image") << int(JobEngine::NewImageTab);
        QTest::newRow("convert") << int(JobEngine::ConvertTab);
        QTest::newRow("segment") << int(JobEngine::SegmentTab);
    }

    void cancelBetweenItems()
    {
        QFETCH(int, tab);
        const Job job = tab == JobEngine::NewImageTab ? NewImage : tab == JobEngine::ConvertTab ? Convert : Segment;
        QList<Case> cases;
        for (const char *stem : {"One", "Two", "Three"})
            cases << prepare(job, 3000, QLatin1String(stem));
        view->onItemBar = [](int, int v) {
            if (v == 1)
                gUserCancel = true;
        };
        QList<FolderItem> items;
        for (const Case &c : cases)
            items << FolderItem(c.source());
        auto v = view;
        kit.engine->startBatch(tab, items, [v] { return v; });
        QVERIFY(kit.engine->waitForIdle(120000));
        QCOMPARE(kit.runsOf(cases[0].verb).size(), 1);
        QCOMPARE(ErrorLists::count(), 0);
        QVERIFY(!gUserCancel);
        QVERIFY(JobTestKit::exists(cases[0].output()));
        for (int i = 1; i < cases.size(); ++i)
            verifySource(cases[i], false);
        QVERIFY(!view->values(QStringLiteral("name")).contains(QStringLiteral("Two")));
    }

    // The application quits (JobEngine::cancelAndWait) while a batch runs: the running job
    // finishes its clean-up, the next item is never started.
    void quitDuringABatch_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("at");   // step text key, "tool:VERB", or "items" for between items
        QTest::addColumn<QString>("postSteps");
        QTest::addColumn<bool>("imageKept");
        // clang-format off
        QTest::newRow("convert in its own folder, during the run")
            << int(Convert) << QByteArray("convert=hang") << "String.ConvertingImage" << "" << false;
        QTest::newRow("image to ISO in its own folder, during the run")
            << int(ImageIso) << QByteArray("makehybrid=hang") << "String.CreatingImage" << "" << false;
        QTest::newRow("segment in its own folder, during the run")
            << int(Segment) << QByteArray("segment=hang") << "String.ConvertingImage" << "" << false;
        QTest::newRow("new image, during the resize")
            << int(NewImage) << QByteArray("resize=hang") << "String.ResizingDiskImage" << "resize" << true;
        // Steps that Cancel does not reach, or that a tool never answers: closed after the grace time.
        QTest::newRow("new image, during internet-enable")
            << int(NewImage) << QByteArray("internet-enable=hang") << "String.InternetEnabled" << "internet" << true;
        QTest::newRow("image to ISO in its own folder, during the format query")
            << int(ImageIso) << QByteArray("imageinfo=hang") << "tool:imageinfo" << "" << false;
        QTest::newRow("convert, during the compression")
            << int(Convert) << QByteArray() << "String.Compressing" << "gzip" << true;
        QTest::newRow("new image, between items") << int(NewImage) << QByteArray() << "items" << "" << true;
        // clang-format on
    }

    void quitDuringABatch()
    {
        QFETCH(int, job);
        QFETCH(QByteArray, scenario);
        QFETCH(QString, at);
        QFETCH(QString, postSteps);
        QFETCH(bool, imageKept);
        const Case c = prepare(Job(job), 1536 * 1024);
        const Case next = prepare(Job(job), 3000, QStringLiteral("Next"));
        kxMake->SetImageSize = postSteps == QLatin1String("resize");
        kxMake->ImageSize = 10;
        kxMake->SizeMode = 1;
        kxConv->GZAfterConvert = postSteps == QLatin1String("gzip");
        kxMake->InternetEnabled = postSteps == QLatin1String("internet");
        // A finished first item would go to the trash.
        const bool betweenItems = at == QLatin1String("items");
        kxApp->MoveTrash = !betweenItems;
        if (!scenario.isEmpty())
            StandInTool::setScenario(scenario);

        std::atomic<bool> reached{false};
        const bool atTool = at.startsWith(QLatin1String("tool:"));
        const QString text = betweenItems || atTool ? QString() : global(at.toLatin1().constData());
        std::optional<OnToolRun> onTool;
        if (atTool)
            onTool.emplace(at.mid(5), [&reached] { reached = true; });
        std::atomic<bool> compressing{false};
        kit.view->onStep = [&](const QString &s) {
            if (text.isEmpty() || !s.startsWith(text))
                return;
            if (text == global("String.Compressing"))
                compressing = true;
            else
                reached = true;
        };
        kit.view->onProcBar = [&](int, int v) {
            if (compressing && v == 1) {
                reached = true;
                holdUntilCancelled();
            }
        };
        view->onItemBar = [&](int, int v) {
            if (betweenItems && v == 1) {
                reached = true;
                holdUntilCancelled();
            }
        };
        auto v = view;
        kit.engine->startBatch(tabOf(Job(job)), {FolderItem(c.source()), FolderItem(next.source())}, [v] { return v; });
        QTRY_VERIFY_WITH_TIMEOUT(reached, 60000);
        onTool.reset();
        // A hung step's text can show before its tool has started: quit once the tool runs.
        if (scenario.endsWith("=hang")) {
            const QString verb = QString::fromLatin1(scenario.left(scenario.indexOf('=')));
            QTRY_VERIFY_WITH_TIMEOUT(!kit.runsOf(verb).isEmpty(), 60000);
        }
        bool waitedForTheTool = false;
        {
            Watchdog watchdog(kPromptMsec);
            kit.engine->cancelAndWait();
            waitedForTheTool = watchdog.fired();
        }
        // Quit ends by itself, whatever the tool does, without the watchdog's kill.
        QVERIFY2(!waitedForTheTool, "the quit ended only when the tool was killed");
        QVERIFY(!kit.engine->isRunning());
        QVERIFY(!gUserCancel);

        // A converted image that stands at the source's name leaves the source its ".old" name.
        const bool oldKept = imageKept && !c.oldName.isEmpty();
        verifySource(c, oldKept, imageKept ? QStringList{c.image} : QStringList());
        if (imageKept && c.job == NewImage)
            QVERIFY(verifiesWhole(c.output()));
        verifySource(next, false);
        // The next item never ran; a job stopped at its format query never ran its own command.
        QCOMPARE(kit.runsOf(c.verb).size(), atTool ? 0 : 1);
        if (atTool)
            QCOMPARE(kit.runsOf(at.mid(5)).size(), 1);
        verifyNothingElse();
    }

    // Quit while the job waits for the user's answer on the GUI thread (the size question):
    // the question is served during the wait, answered as a dismissed one, and the job ends.
    void quitWhileTheJobAsks()
    {
        struct AskingView : FaultView
        {
            std::atomic<bool> asking{false};
            bool askKeepLargerImage(const QString &t, const QString &m, const QString &s, const QString &d) override
            {
                asking = true;
                return askOnGui([&] { return FaultView::askKeepLargerImage(t, m, s, d); });
            }
        };
        auto asker = std::make_shared<AskingView>();
        asker->keepLarger = false;
        const Case c = prepare(Convert);
        kxConv->CheckSize = true;
        StandInTool::setScenario("convert=larger");
        kit.engine->startBatch(JobEngine::ConvertTab, {FolderItem(c.source())}, [asker] { return asker; });
        // No events are served here, as none are while the application quits.
        QElapsedTimer t;
        t.start();
        while (!asker->asking && t.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(asker->asking);
        std::atomic<bool> done{false};
        std::thread watchdog([&done] {
            for (int i = 0; i < 1200 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!done)
                qFatal("cancelAndWait waits for ever for a job that waits for the GUI thread");
        });
        kit.engine->cancelAndWait();
        done = true;
        watchdog.join();
        QVERIFY(asker->has(QStringLiteral("askLarger")));
        verifySource(c, false);
        verifyNothingElse();
    }

#ifdef QUILLOW_TEST_APPLICATION_END
    // The application's last step after its event loop (_Finalize), with a batch of the
    // shared engine still running: the batch is cancelled and has tidied up before the
    // settings records it reads are released. The application layer is above the engine,
    // so this case runs in a build of the suite that links it (tests/CMakeLists.txt).
    void applicationEndStopsTheBatch()
    {
        const Case c = prepare(Convert);
        StandInTool::setScenario("convert=hang");
        auto v = view;
        JobEngine::instance().startBatch(JobEngine::ConvertTab, {FolderItem(c.source())}, [v] { return v; });
        QTRY_VERIFY_WITH_TIMEOUT(!toolChildren().isEmpty() && JobTestKit::exists(c.output())
                                     && JobTestKit::exists(c.dir + QLatin1Char('/') + c.oldName),
                                 60000);
        _Finalize();
        const bool stopped = !JobEngine::instance().isRunning() && toolChildren().isEmpty();
        const QStringList left = JobTestKit::entries(c.dir);
        // What the next cases need of the application; and no batch left behind.
        kxBndl = &Bundle::main();
        LoadSettingsRecords();
        JobEngine::instance().cancelAndWait();
        QVERIFY(stopped);
        QCOMPARE(left, QStringList{c.name});
        verifySource(c, false);
        verifyNothingElse();
    }
#endif

    // Mode 3 with the chosen folder gone after the first item: the next output goes to the
    // Desktop and the mode falls back to 0.
    void destinationGoesAway_data() { cancelBetweenItems_data(); }

    void destinationGoesAway()
    {
        QFETCH(int, tab);
        const Job job = tab == JobEngine::NewImageTab ? NewImage : tab == JobEngine::ConvertTab ? Convert : Segment;
        const Case one = prepare(job, 3000, QStringLiteral("One"));
        const Case two = prepare(job, 3000, QStringLiteral("Two"));
        const QString chosen = kit.freshDir();
        const QString moved = chosen + QStringLiteral(" moved");
        kxApp->ExtDirMode = 3;
        kxApp->ExtDir = FolderItem(chosen);
        kxConv->Format = FormatRow::ReadOnly;
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        view->onItemBar = [&](int, int v) {
            if (v == 1)
                QDir().rename(chosen, moved);
        };
        auto v = view;
        kit.engine->startBatch(tab, {FolderItem(one.source()), FolderItem(two.source())}, [v] { return v; });
        QVERIFY(kit.engine->waitForIdle(120000));
        QCOMPARE(ErrorLists::count(), 0);
        QVERIFY(JobTestKit::exists(moved + QLatin1Char('/') + one.image));
        QVERIFY(JobTestKit::exists(kit.desktop() + QLatin1Char('/') + two.image));
        QVERIFY(!JobTestKit::exists(chosen));
        QCOMPARE(sharedSettingsValue([] { return kxApp->ExtDirMode; }), 0);
        QCOMPARE(kit.lastRun().value(kit.lastRun().indexOf(QStringLiteral("-o")) + 1),
                 kit.desktop() + QLatin1Char('/') + two.image);
    }

private:
    static int tabOf(Job job)
    {
        return job == NewImage || job == FolderIso ? JobEngine::NewImageTab
               : job == Segment                    ? JobEngine::SegmentTab
                                                   : JobEngine::ConvertTab;
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
