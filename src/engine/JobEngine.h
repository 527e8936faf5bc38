#pragma once
// The batch engine: the jobs that turn one item into an image through the disk-image
// tool, and the three batch threads that work through a dropped item list. One batch
// runs at a time; a batch started while another runs waits and starts after it.

#include "BatchView.h"
#include "Command.h"
#include "FolderItem.h"
#include "Helpers.h"
#include "JobFrame.h"
#include "PostSteps.h"
#include "SettingsRecords.h"
#include "Shell.h"
#include "Threads.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

struct JobMarkers;

class JobEngine : public QObject
{
    Q_OBJECT
public:
    enum Tab { NewImageTab = 0, ConvertTab = 1, SegmentTab = 2 };
    // Makes the batch's progress view; called on the GUI thread when the batch starts.
    using ViewFactory = std::function<std::shared_ptr<BatchView>()>;

    JobEngine();
    ~JobEngine() override;   // cancels a running batch and waits for its clean-up
    static JobEngine &instance();

    // Starts a batch on the thread of `tab` (0, 1 or 2). Call on the GUI thread. Its jobs read
    // `settings` from its first item to its last; without them, the shared records as they
    // are at this call.
    void startBatch(int tab, const QList<FolderItem> &items, ViewFactory makeView);
    void startBatch(int tab, const QList<FolderItem> &items, ViewFactory makeView, SettingsSnapshot settings);
    bool isRunning() const;
    int pendingBatches() const;
    // Cancels the running batch, drops the waiting ones and waits for the clean-up. A tool
    // run still going after a short grace time (one that Cancel does not reach, or a tool
    // that does not end) is closed, so this returns within a few seconds.
    void cancelAndWait();
    // Waits (processing events) until no batch runs or waits; false on timeout.
    bool waitForIdle(int msec);
    int errorCount() const { return ErrNum; }

    // The batch thread handlers (run on the batch thread).
    void thrd_CreateDMG_Run();
    void thrd_ConvertDMG_Run();
    void thrd_SegmentDMG_Run();

    // What a job leaves: its result, the message and detail code the result scan found (or
    // those it was given), and the source under the name it bears now.
    struct JobOutcome
    {
        int result = JobOK;
        QString message;
        int detailCode = 0;
        FolderItem source;
    };

    // The jobs. Each takes the source item, the failure message and the detail code (filled
    // only from the tool's own output lines) and returns the result: 0, the tool's exit
    // status, a JobResult code, or 25999 for a runtime error inside the job.
    int CreateDMG(const FolderItem &source, QString &message, int &detailCode);
    int ConvertDMG(const FolderItem &source, QString &message, int &detailCode);
    int SegmentDMG(const FolderItem &source, QString &message, int &detailCode);
    int CreateISO(const FolderItem &source, QString &message, int &detailCode);
    int ConvertISO(const FolderItem &source, QString &message, int &detailCode);

    // Post-steps: resize (0 or the tool's status, -1000, -1001, -1003, -9999) and compression
    // (a CompressionResult: 0 done, 1 cancelled with the image kept, 2..99 failures).
    int ResizeDMG(const FolderItem &image, int size, int unit);
    int GZComp(const FolderItem &image);
    int BZ2Comp(const FolderItem &image);

    // The size of a growing output as a "Global" text.
    static QString GetSize(const FolderItem &item);
    static QString GetSize(qint64 length);

    // For tests: the view of the running job (normally made by the batch's factory).
    void setView(std::shared_ptr<BatchView> view) { m_view = std::move(view); }
    BatchView *view() const { return m_view.get(); }

Q_SIGNALS:
    void batchFinished();

private:
    friend struct JobEngineProbe;   // tests: a look at the batch shell

    struct Batch
    {
        int tab = 0;
        QList<FolderItem> items;
        ViewFactory makeView;
        SettingsSnapshot settings;
    };

    enum class Job { CreateDMG, ConvertDMG, SegmentDMG, CreateISO, ConvertISO };
    // One call of a job, from its source check to its exit.
    struct JobState
    {
        FolderItem source;
        OutputChoice out;              // the output name and the source under its current name
        bool cancelled = false;        // the run counts as cancelled (read after the result scan)
        bool outputStands = false;     // the run made its output and no later step took it away
        bool outputWasThere = false;   // something held the output name when the tool started
        QString message;               // what the result scan found
        int detailCode = 0;
    };
    // Runs a job and ends it, the one exit of every job. A missing source gives 25001 with
    // nothing touched. A job that ends without its output
    // standing gives the source its former name back; a runtime error (25999) leaves
    // everything as it is, an ".old" name and a partial output included, and drops the
    // batch shell.
    JobOutcome runJob(Job job, const FolderItem &source, const QString &message = QString(), int detailCode = 0);
    int createImage(JobState &job);
    int convertImage(JobState &job);
    int segmentImage(JobState &job);
    int createIso(JobState &job);
    int convertIso(JobState &job);

    // The outcome of a run (cancelled, exit status, no output) and the post-steps.
    int finishImageJob(JobState &job, int status, const PostSteps &steps);
    // A pass of the new-image and convert runs: the step text with the output's size once
    // the output exists, from one look at the file.
    void showGrowingOutput(const QString &stepText, const FolderItem &output);
    // The new-image and convert runs on the batch shell: the tool's percentages move the
    // bar, every pass shows `stepText` with the output's size. Returns the exit status.
    int runGrowingImage(JobState &job, const Command &command, const JobMarkers &markers, const QString &stepText);
    // The batch shell, created when missing.
    Shell &batchShell();
    void dropBatchShell();
    // A job's tool run on `shell` and its result scan with `markers`: the cancel flag stops
    // it, `eachPass` shows the step and, with `percentages`, the tool's percentages move the
    // command bar, which is left without percentage afterwards; `onOutput` sees each chunk
    // of output as it comes. Notes whether the output name was held when the tool started.
    // Returns the exit status.
    int runTool(JobState &job, Shell &shell, const Command &command, const JobMarkers &markers, bool percentages,
                std::function<void()> eachPass, std::function<void(const QByteArray &)> onOutput = {});

    // How many pieces the source has after its first, by the tool's count, asked only when
    // piecesToCount says the job must know: 0, or the job's result (a cancel, or the tool's
    // refusal of a source it cannot read whole, in its words) before anything is named.
    int countPieces(JobState &job, const FolderItem &folder, const QString &firstName, bool oldRule, int *pieces);

    void startNext();
    void runBatch(int tab);
    void InitFileList();

    mutable QMutex m_lock;
    QList<Batch> m_waiting;
    bool m_running = false;
    std::unique_ptr<ThreadClass> m_threads[3];
    std::shared_ptr<BatchView> m_view;

    // Batch state.
    SettingsSnapshot m_settings;   // what the running batch's jobs read
    std::unique_ptr<ItemListClass> ItemList;
    std::unique_ptr<Shell> sl;
    int ErrNum = 0;
};
