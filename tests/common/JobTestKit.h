#pragma once
// Shared set-up of the job tests: a private home with the plug-ins bound, the stand-in
// tool's argument log, fresh settings records per test, an engine with a recording view,
// and source folders and images made by the stand-in tool itself (StandInTool).

#include "DMGModule.h"
#include "FolderItem.h"
#include "GlobalModule.h"
#include "JobEngine.h"
#include "JobResult.h"
#include "Localization.h"
#include "PluginBinding.h"
#include "RecordingView.h"
#include "Skips.h"
#include "SpecialFolder.h"
#include "StandInTool.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// A recording view that can also act when a job shows something (cancel at a step, ...).
class HookView : public RecordingView
{
public:
    std::function<void(const QString &)> onStep;
    std::function<void(int, int)> onProcBar;
    void setStep(const QString &t) override
    {
        RecordingView::setStep(t);
        if (onStep)
            onStep(t);
    }
    void setProcBar(int m, int v) override
    {
        RecordingView::setProcBar(m, v);
        if (onProcBar)
            onProcBar(m, v);
    }
};

// One call of a job (&JobEngine::CreateDMG, ...) on `engine` for the item at `path`: its
// result, and its failure message and detail code where asked for.
using JobCall = int (JobEngine::*)(const FolderItem &, QString &, int &);
inline int callJob(JobEngine &engine, JobCall job, const QString &path, QString *message = nullptr, int *code = nullptr)
{
    QString m;
    int c = 0;
    const int r = (engine.*job)(FolderItem(path), m, c);
    if (message)
        *message = m;
    if (code)
        *code = c;
    return r;
}

// What a job's failure shows: its result, the result's text where it has one, and the job's
// message.
inline QString jobSaid(int result, const QString &message)
{
    const QString text = GetErrorString(result);
    return QString::number(result) + (text.isEmpty() ? QString() : QStringLiteral(" (") + text + QLatin1Char(')'))
           + QStringLiteral(": \"") + message + QLatin1Char('"');
}

// QCOMPARE of a job's result whose failure says why the job ended so (jobSaid), with the
// message the call put in `message`.
#define COMPARE_JOB(call, expected, message)                                                                           \
    do {                                                                                                               \
        const int result_ = (call);                                                                                    \
        QVERIFY2(result_ == (expected),                                                                                \
                 qPrintable(                                                                                           \
                     QStringLiteral("the job gave %1, expected %2").arg(jobSaid(result_, message)).arg(expected)));    \
    } while (false)

// The tests' one look inside the engine: its batch shell, to show that a step leaves it alone.
struct JobEngineProbe
{
    static Shell &batchShell(JobEngine &engine) { return engine.batchShell(); }
};

// Sets the cancel flag from another thread, as the sheet's button would, once `ready` holds
// (the tool runs, say). Without it after a minute the flag is set all the same, so that a
// hung tool cannot hold the test; inTime() then says so.
class CancelWhen
{
public:
    explicit CancelWhen(std::function<bool()> ready)
        : m_thread([this, ready = std::move(ready)] {
              QElapsedTimer waited;
              waited.start();
              bool now = ready();
              while (!now && waited.elapsed() < 60000) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  now = ready();
              }
              m_inTime = now;
              m_cancelledAt.start();
              gUserCancel = true;
          })
    {
    }
    ~CancelWhen() { join(); }
    bool inTime()
    {
        join();
        return m_inTime;
    }
    // Milliseconds since the flag was set.
    qint64 sinceCancel()
    {
        join();
        return m_cancelledAt.elapsed();
    }

private:
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool m_inTime = false;
    QElapsedTimer m_cancelledAt;
    std::thread m_thread;
};

class JobTestKit
{
public:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<JobEngine> engine;
    std::shared_ptr<HookView> view;
    QString logPath;

    bool initCase(QString *missing)
    {
        env = std::make_unique<TestEnv>();
        logPath = env->home() + QStringLiteral("/hdiutil.log");
        StandInTool::logTo(logPath);
        return InitPluginEntrypoints(missing);
    }

    // initCase for a test's initTestCase: a plug-in that cannot be bound fails it, and so
    // the whole test.
    void setUpCase()
    {
        QString missing;
        QVERIFY2(initCase(&missing), qPrintable(missing));
    }

    void init()
    {
        LoadSettingsRecords();
        gIsSys1050 = true;
        gUserCancel = false;
        ErrorLists::clear();
        StandInTool::setScenario({});
        QFile::remove(logPath);
        engine = std::make_unique<JobEngine>();
        view = std::make_shared<HookView>();
        engine->setView(view);
        QDir(desktop()).removeRecursively();
        QDir().mkpath(desktop());
        QDir(env->home() + QStringLiteral("/.local/share/Trash")).removeRecursively();
    }

    void cleanup()
    {
        engine.reset();
        gUserCancel = false;
        StandInTool::setScenario({});
    }

    // Runs a batch on the kit's engine, shown on the kit's view; false when it has not
    // ended within `msec`.
    bool runBatch(int tab, const QList<FolderItem> &items, int msec = 120000)
    {
        auto v = view;
        engine->startBatch(tab, items, [v] { return v; });
        return engine->waitForIdle(msec);
    }

    QString desktop() const { return SpecialFolder::Desktop().path(); }
    QString documents() const { return SpecialFolder::Documents().path(); }
    QString trashFiles() const { return env->home() + QStringLiteral("/.local/share/Trash/files"); }

    // A new, empty folder of its own.
    QString freshDir()
    {
        static int n = 0;
        return env->makeDir(QStringLiteral("work%1").arg(++n));
    }

    static QByteArray randomBytes(qsizetype size, quint32 seed = 7) { return TestEnv::randomBytes(size, seed); }

    // A folder `name` in a fresh parent, holding `bytes` of random data and a short text.
    QString makeFolder(const QString &name, qsizetype bytes = 3000)
    {
        const QString dir = freshDir() + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        TestEnv::writeFile(dir + QStringLiteral("/data.bin"), randomBytes(bytes));
        TestEnv::writeFile(dir + QStringLiteral("/note.txt"), "hello\n");
        return dir;
    }

    // An image `name` of the given format in `dir` (a fresh folder when empty), made from
    // a folder holding `bytes` of random data.
    QString makeImage(const QString &name, const QString &format = QStringLiteral("UDRW"), qsizetype bytes = 3000,
                      const QString &dir = QString())
    {
        const QString src = makeFolder(QStringLiteral("content"), bytes);
        const QString where = dir.isEmpty() ? freshDir() : dir;
        return StandInTool::makeImage(src, where + QLatin1Char('/') + name, format);
    }

    // Every run the tool logged, as argument lists.
    QList<QStringList> runs() const { return StandInTool::runs(logPath); }
    QStringList lastRun() const { return runs().value(runs().size() - 1); }
    // The runs of one verb ("convert", "resize", ...).
    QList<QStringList> runsOf(const QString &verb) const
    {
        QList<QStringList> out;
        for (const QStringList &r : runs())
            if (r.value(0) == verb)
                out << r;
        return out;
    }

    // A "stored" column of format values that read as a separator row, which names no format.
    // The format rows a job's commandLine test ran.
    QSet<int> commandLineRows;

    // Run after commandLine: every row that names a format had a line in `table`.
    void verifyEveryFormatRowHadALine(const char *table) const
    {
        if (commandLineRows.isEmpty())
            SKIP_NOT_FOR_X("runs after commandLine");
        for (int row = 0; row < DMGModule::kFormatRowCount; ++row) {
            if (DMGModule::NamesImageFormat(row) && !commandLineRows.contains(row))
                QFAIL(qPrintable(QStringLiteral("format row %1 has no line in %2: add one with its code")
                                     .arg(row)
                                     .arg(QLatin1String(table))));
        }
    }

    static void noFormatRows()
    {
        QTest::addColumn<int>("stored");
        for (int row = 0; row < DMGModule::kFormatRowCount; ++row) {
            if (DMGModule::IsSeparatorRow(row))
                QTest::addRow("separator %d", row) << row;
        }
        // Stored values past the rows read as the first separator (DMGModule::FormatRowOf).
        for (int stored : {int(DMGModule::kFormatRowCount), 99, -1})
            QTest::addRow("%d reads as row %d", stored, int(FormatRow::Sep1)) << stored;
    }

    // After a batch of the one item `name`: it failed with the text of `key`, which begins
    // with `ask` (what the user should do, seen first in a narrow list), and the tool never ran.
    void verifyFailedFirst(const QString &name, const QString &key, const QString &ask) const
    {
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        QCOMPARE(names, QStringList{name});
        const QString text = GetStr(key, QStringLiteral("Global"));
        QVERIFY2(text.startsWith(ask), qPrintable(text));
        QCOMPARE(texts, QStringList{text});
        QVERIFY(runs().isEmpty());
    }
    void verifyNoFormatFailure(const QString &name) const
    {
        verifyFailedFirst(name, QStringLiteral("String.NoFormatError"), QStringLiteral("Choose an image format"));
    }
    void verifyNoPasswordFailure(const QString &name) const
    {
        verifyFailedFirst(name, QStringLiteral("String.NoPasswordError"), QStringLiteral("Enter a password"));
    }

    // Encryption on with no password, as after a restart with no secret store to keep it.
    static void encryptWithoutPassword()
    {
        kxApp->Encrypt = true;
        kxApp->Pass.clear();
    }

    static bool exists(const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }
    static QStringList entries(const QString &dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};
