/*
 * Runs batches of image jobs, one at a time. startBatch queues a batch under m_lock, and startNext
 * takes the first waiting one: it resets the shared batch state (item list, error count, settings,
 * view) and starts that tab's thread, whose handler is runBatch. runBatch picks a job for each
 * item from its tab and format row and sends it through runJob, which catches runtime errors and
 * gives a renamed source its name back. At its end it queues onto the GUI thread the release of
 * the view, the clearing of m_running and the start of the next batch.
 */
#include "JobEngine.h"

#include "DMGModule.h"
#include "DropIntake.h"
#include "GlobalModule.h"
#include "ImageSteps.h"
#include "JobFrame.h"
#include "Localization.h"
#include "OutputScan.h"
#include "PluginBinding.h"
#include "ToolRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

using namespace DMGModule;

namespace {
// How long a tool run that a cancel does not reach may go on at quit before it is closed.
constexpr int kQuitGraceMsec = 2000;
}   // namespace

JobEngine::JobEngine()
{
    // One thread per tab, indexed by Tab; each handler is fixed here and only started by
    // startNext.
    for (auto &t : m_threads)
        t = std::make_unique<ThreadClass>();
    m_threads[NewImageTab]->setHandler([this] { thrd_CreateDMG_Run(); });
    m_threads[ConvertTab]->setHandler([this] { thrd_ConvertDMG_Run(); });
    m_threads[SegmentTab]->setHandler([this] { thrd_SegmentDMG_Run(); });
}

JobEngine::~JobEngine() { cancelAndWait(); }

JobEngine &JobEngine::instance()
{
    static JobEngine engine;
    return engine;
}

void JobEngine::startBatch(int tab, const QList<FolderItem> &items, ViewFactory makeView)
{
    // The shared records are copied as a snapshot at this call, so later edits do not reach a
    // batch already queued.
    startBatch(tab, items, std::move(makeView), sharedSettings());
}

void JobEngine::startBatch(int tab, const QList<FolderItem> &items, ViewFactory makeView, SettingsSnapshot settings)
{
    // A tab outside 0..2 or an empty list queues nothing and starts nothing.
    if (tab < 0 || tab > 2 || items.isEmpty())
        return;
    {
        QMutexLocker l(&m_lock);
        m_waiting.append(Batch{tab, items, std::move(makeView), std::move(settings)});
        if (m_running)
            return;   // starts when the running batch has ended
    }
    startNext();
}

void JobEngine::startNext()
{
    Batch b;
    {
        QMutexLocker l(&m_lock);
        // Checked again under the lock: two startBatch calls may both reach startNext, and only
        // the first may start a batch.
        if (m_running || m_waiting.isEmpty())
            return;
        b = m_waiting.takeFirst();
        m_running = true;
    }
    // The thread of a finished batch may still be returning from its handler.
    m_threads[b.tab]->wait();
    // The batch state below is shared by all three tabs; it is replaced only here, while m_running
    // holds back any other start.
    ItemList = std::make_unique<ItemListClass>();
    ItemList->item = b.items;
    ErrNum = 0;
    m_settings = std::move(b.settings);
    // A null factory leaves the batch without a view; every later use of m_view checks it first.
    m_view = b.makeView ? b.makeView() : nullptr;
    m_threads[b.tab]->start();
}

bool JobEngine::isRunning() const
{
    QMutexLocker l(&m_lock);
    return m_running;
}

int JobEngine::pendingBatches() const
{
    QMutexLocker l(&m_lock);
    return int(m_waiting.size());
}

void JobEngine::cancelAndWait()
{
    {
        QMutexLocker l(&m_lock);
        m_waiting.clear();
    }
    bool running = false;
    // The cancel flag and the grace timer are armed only when some thread is really running;
    // runBatch clears the flag again.
    for (auto &t : m_threads)
        running = running || t->isRunning();
    if (running) {
        gUserCancel = true;
        ToolRun::closeAllAfter(kQuitGraceMsec);
    }
    // A job may be waiting for an answer from the GUI thread (askOnGui): called there, serve
    // it while waiting, or both would wait for ever.
    QCoreApplication *app = QCoreApplication::instance();
    const bool serve = app && onGuiThread();
    for (auto &t : m_threads) {
        // Waits in 20 ms slices. The end-of-batch call that runBatch queues can be delivered here
        // too; the waiting list is already empty, so its startNext starts nothing.
        while (!t->wait(20)) {
            if (serve)
                QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
        }
    }
    if (running)
        ToolRun::endQuitting();
    QMutexLocker l(&m_lock);
    // Cleared here as well, since the queued end-of-batch call may not have run yet.
    m_running = false;
}

bool JobEngine::waitForIdle(int msec)
{
    QElapsedTimer t;
    t.start();
    // Polls about every 25 ms, processing events so the queued end-of-batch call can clear
    // m_running; a msec of 0 or less returns false without looking.
    while (t.elapsed() < msec) {
        {
            QMutexLocker l(&m_lock);
            if (!m_running && m_waiting.isEmpty())
                return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return false;
}

Shell &JobEngine::batchShell()
{
    // Made on first use and kept for the rest of the batch's jobs; runBatch drops it at the end or
    // on error.
    if (!sl)
        sl = std::make_unique<Shell>();
    return *sl;
}

void JobEngine::dropBatchShell()
{
    if (sl)
        sl->close();
    sl.reset();
}

int JobEngine::runTool(JobState &job, Shell &shell, const Command &command, const JobMarkers &markers, bool percentages,
                       std::function<void()> eachPass, std::function<void(const QByteArray &)> onOutput)
{
    QStringList kept;
    ToolRun run(shell, ToolRun::StopsOnCancel);
    run.eachPass = std::move(eachPass);
    // Every chunk is split into lines and added to the log; the kept lines are scanned once the
    // run has finished.
    run.onOutput = [&kept, &onOutput](const QByteArray &chunk) {
        AddhdiutilLog(SplitLines(QString::fromUtf8(chunk)), kept);
        if (onOutput)
            onOutput(chunk);
    };
    if (percentages)
        run.percentBar = m_view.get();
    // Taken at the last moment: another program may take the chosen name meanwhile.
    job.outputWasThere = job.out.item.exists();
    run.start(command);
    const int status = run.finish();
    // The scan fills the job's message and detail code from the markers found in the kept lines.
    scanResult(kept, markers, &job.message, &job.detailCode);
    if (m_view)
        m_view->setProcBar(0, 0);
    // Read after the scan, so a cancel also counts when the tool happened to exit normally.
    job.cancelled = run.cancelled();
    return status;
}

int JobEngine::countPieces(JobState &job, const FolderItem &folder, const QString &firstName, bool oldRule, int *pieces)
{
    *pieces = 0;
    // Nothing to count: pieces stays 0 and the job goes on.
    if (!piecesToCount(job.source, folder, firstName, oldRule))
        return 0;
    const QString path = GetXPath(job.source);
    if (IsPathFailure(path))
        return JobCantAcquirePath;
    QByteArray info;
    const int status = runTool(job, batchShell(), ImageSteps::segmentsQuery(path), JobMarkers::imageinfo(), false, {},
                               [&info](const QByteArray &chunk) { info += chunk; });
    if (job.cancelled)
        return JobUserCancelled;
    if (status != 0)
        return status;
    *pieces = std::max(0, segmentCountOf(info) - 1);
    return 0;
}

JobEngine::JobOutcome JobEngine::runJob(Job job, const FolderItem &source, const QString &message, int detailCode)
{
    JobState state;
    state.source = source;
    state.out.source = source;
    state.message = message;
    state.detailCode = detailCode;
    // The given message and code come back unchanged; no job is run and nothing is renamed.
    if (source.isNull() || !source.exists())
        return JobOutcome{JobFileNotFound, message, detailCode, source};
    int result = JobOK;
    try {
        switch (job) {
        case Job::CreateDMG: result = createImage(state); break;
        case Job::ConvertDMG: result = convertImage(state); break;
        case Job::SegmentDMG: result = segmentImage(state); break;
        case Job::CreateISO: result = createIso(state); break;
        case Job::ConvertISO: result = convertIso(state); break;
        }
        // Any exit without a standing output, failure or cancel, gives an ".old" source its former
        // name back; an exception skips this.
        if (!state.outputStands)
            restoreSource(state.out, &state.message);
    } catch (...) {
        // The folder-to-ISO job runs on a shell of its own, which its end has closed.
        if (job != Job::CreateISO)
            dropBatchShell();
        result = JobRuntimeError;
    }
    return JobOutcome{result, state.message, state.detailCode, state.out.source};
}

namespace {
// The jobs' calls hand the message and the detail code back through their arguments.
int handBack(const JobEngine::JobOutcome &o, QString &message, int &detailCode)
{
    // The outcome's message and code overwrite the caller's, even when the job left them
    // unchanged.
    message = o.message;
    detailCode = o.detailCode;
    return o.result;
}
}   // namespace

int JobEngine::CreateDMG(const FolderItem &source, QString &message, int &detailCode)
{
    return handBack(runJob(Job::CreateDMG, source, message, detailCode), message, detailCode);
}

int JobEngine::ConvertDMG(const FolderItem &source, QString &message, int &detailCode)
{
    return handBack(runJob(Job::ConvertDMG, source, message, detailCode), message, detailCode);
}

int JobEngine::SegmentDMG(const FolderItem &source, QString &message, int &detailCode)
{
    return handBack(runJob(Job::SegmentDMG, source, message, detailCode), message, detailCode);
}

int JobEngine::CreateISO(const FolderItem &source, QString &message, int &detailCode)
{
    return handBack(runJob(Job::CreateISO, source, message, detailCode), message, detailCode);
}

int JobEngine::ConvertISO(const FolderItem &source, QString &message, int &detailCode)
{
    return handBack(runJob(Job::ConvertISO, source, message, detailCode), message, detailCode);
}

QString JobEngine::GetSize(const FolderItem &item) { return GetSize(item.length()); }

void JobEngine::showGrowingOutput(const QString &stepText, const FolderItem &output)
{
    if (!m_view)
        return;
    // A negative length means no output yet; the step text is left as it was.
    const qint64 length = output.lengthIfExists();
    if (length >= 0)
        m_view->setStep(stepText + GetSize(length));
}

int JobEngine::runGrowingImage(JobState &job, const Command &command, const JobMarkers &markers,
                               const QString &stepText)
{
    // The tool's percentages drive this bar (runTool is asked for percentages), so its maximum is
    // 100.
    if (m_view)
        m_view->setProcBar(100, 0);
    return runTool(job, batchShell(), command, markers, true, [&] { showGrowingOutput(stepText, job.out.item); });
}

QString JobEngine::GetSize(qint64 length)
{
    // Only the first "%1" of the localized text is replaced by the number.
    auto fill = [](const QString &key, qint64 n) {
        QString t = GetStr(key, QStringLiteral("Global"));
        const qsizetype at = t.indexOf(QLatin1String("%1"));
        if (at >= 0)
            t.replace(at, 2, QString::number(n));
        return t;
    };
    // Example: 1024 bytes stays in bytes; 20 000 bytes gives 19 KB; 10 485 760 bytes is 10240 KB
    // and still shown in KB; 20 971 520 bytes gives 20 MB.
    if (length <= 1024)
        return fill(QStringLiteral("String.ByteCompletion"), length);
    const qint64 kb = length / 1024;
    if (kb <= 10240)
        return fill(QStringLiteral("String.KBCompletion"), kb);
    return fill(QStringLiteral("String.MBCompletion"), kb / 1024);
}

void JobEngine::InitFileList()
{
    if (m_view) {
        m_view->setRemaining(GetStr(QStringLiteral("String.Done"), QStringLiteral("Global")));
        m_view->setItemName(QString());
    }
    // Dropping the list marks the batch as ended; the result page follows.
    ItemList.reset();
    if (m_view)
        m_view->showResultPage();
}

void JobEngine::runBatch(int tab)
{
    // m_settings is put in scope for the whole run, so every job reads the same settings.
    const BatchSettingsScope settings(&m_settings);
    try {
        // n is used as the last index: n + 1 items are shown as remaining and the loop goes from 0
        // to n; with no list, n is -1 and no pass runs.
        const int n = ItemList ? ItemList->Count() : -1;
        if (m_view) {
            m_view->setRemaining(QString::number(n + 1));
            m_view->setItemBar(n, 0);
        }
        int itemBarValue = 0;
        for (int i = 0; i <= n; ++i) {
            if (gUserCancel) {
                // The flag is consumed here so the next batch does not start cancelled.
                gUserCancel = false;
                break;
            }
            const FolderItem item = ItemList->item.value(i);
            if (!item.isNull() && item.exists()) {
                if (m_view)
                    m_view->setItemName(item.name());
                // The new-image tab takes only folders, the others only image files; any other
                // item is passed over without an error.
                const bool fits = tab == NewImageTab ? item.isDirectory() : DropIntake::isImageFile(item);
                if (fits) {
                    // The default covers the segment tab; the other two choose by whether their
                    // format row is an ISO row.
                    Job job = Job::SegmentDMG;
                    if (tab == NewImageTab)
                        job = IsISORow(settingsValue([](const SettingsSnapshot &s) { return s.make.Format; }))
                                  ? Job::CreateISO
                                  : Job::CreateDMG;
                    else if (tab == ConvertTab)
                        job = IsISORow(settingsValue([](const SettingsSnapshot &s) { return s.conv.Format; }))
                                  ? Job::ConvertISO
                                  : Job::ConvertDMG;
                    const JobOutcome o = runJob(job, item);
                    if (o.result != 0) {
                        // The outcome's source carries the name it has now; when it is gone, the
                        // dropped item's name is reported.
                        FolderItem now = o.source.exists() ? o.source : item;
                        // A failed segment job may leave the source under an ".old" name (in any
                        // case); the last four bytes are cut, so "disk.dmg.old" becomes "disk.dmg"
                        // again.
                        if (tab == SegmentTab
                            && GetSuffix(now).compare(QLatin1String(".old"), Qt::CaseInsensitive) == 0) {
                            const QByteArray name = now.name().toUtf8();
                            const QString back = QString::fromUtf8(name.left(name.size() - 4));
                            if (now.renameTo(back))
                                now = now.parent().child(back);
                        }
                        ++ErrNum;
                        // The error list shows the source under the name it ends with.
                        ErrorLists::append(now.name(), ErrorEntryText(o.result, o.detailCode, o.message));
                    }
                }
            }
            if (m_view) {
                // After item i, n - i items remain: with n = 4, the first item leaves 4.
                m_view->setRemaining(QString::number(n - i));
                m_view->setItemBar(n, ++itemBarValue);
            }
            QThread::yieldCurrentThread();
        }
        if (m_view)
            m_view->showWithinOwner();
        InitFileList();
        // The view closes by itself only when no item failed.
        if (ErrNum == 0 && m_view)
            m_view->armAutoClose();
        dropBatchShell();
        gUserCancel = false;
    } catch (...) {
        // On a runtime error the batch ends at once: the remaining items are not run and no
        // auto-close is armed.
        if (m_view)
            m_view->showResultPage();
        dropBatchShell();
        ItemList.reset();
        gUserCancel = false;
    }
    // The view is released, and the next waiting batch starts, on the GUI thread.
    std::shared_ptr<BatchView> finishedView = std::move(m_view);
    QMetaObject::invokeMethod(
        this,
        [this, finishedView]() mutable {
            finishedView.reset();
            {
                QMutexLocker l(&m_lock);
                m_running = false;
            }
            Q_EMIT batchFinished();
            // Runs on the GUI thread after m_running is cleared, so a batch queued meanwhile
            // starts here.
            startNext();
        },
        Qt::QueuedConnection);
}

// Each tab's handler runs the same loop; the tab only chooses which job each item gets.
void JobEngine::thrd_CreateDMG_Run() { runBatch(NewImageTab); }
void JobEngine::thrd_ConvertDMG_Run() { runBatch(ConvertTab); }
void JobEngine::thrd_SegmentDMG_Run() { runBatch(SegmentTab); }
