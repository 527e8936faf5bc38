#include "SecretStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

Q_LOGGING_CATEGORY(lcSecretStore, "quillow.secretstore")

namespace SecretStore {

namespace {

std::atomic<bool> gUnavailable{false};
// Long enough for the user to answer a keyring's unlock prompt.
constexpr int kTimeoutMs = 30000;
// A store that fails sooner than this is not there (no service, no bus): it is not asked
// again. One that fails later was held up (a time-out, a keyring waiting to be unlocked), and
// is asked again at the next change.
constexpr int kAnswersAtOnceMs = 5000;

// The status a finished job gives.
Status statusOf(QKeychain::Job *job, QString *readBack)
{
    switch (job->error()) {
    case QKeychain::NoError:
        if (readBack)
            *readBack = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
        return Status::Ok;
    case QKeychain::EntryNotFound: return Status::NotFound;
    default: qCWarning(lcSecretStore) << "secret store unavailable:" << job->errorString(); return Status::Unavailable;
    }
}

// Jobs run one at a time, in the order they were asked for: a password stored without
// waiting must not land after one stored later. The jobs waiting their turn, each as its
// start; whether one is at work.
QList<std::function<void()>> gQueued;
bool gBusy = false;
// The writes and deletes asked for and not yet answered: what the end of the run waits for.
int gChanges = 0;
// The wait of finishPending, ended when the last change has answered, and its time-out.
QEventLoop *gIdleWait = nullptr;
QTimer *gIdleTimer = nullptr;
// No wait of finishPending lasts past this (a quit signal's).
QDeadlineTimer gCutOff(QDeadlineTimer::Forever);

void startNext()
{
    gBusy = !gQueued.isEmpty();
    if (gBusy)
        gQueued.takeFirst()();
}

// Starts the job in its turn (it deletes itself when it finishes); `done` gets its status
// once it has finished or the time-out has passed, on the application's thread.
void runLater(QKeychain::Job *job, std::function<void(Status)> done)
{
    if (gUnavailable || !QCoreApplication::instance()) {
        delete job;
        done(Status::Unavailable);
        return;
    }
    // Every job but a read changes what the store holds.
    const bool change = !qobject_cast<QKeychain::ReadPasswordJob *>(job);
    if (change)
        ++gChanges;
    gQueued.append([job, change, done = std::move(done)] {
        // Whichever comes first, the answer or the time-out, ends the turn; the other finds
        // it ended.
        auto ended = std::make_shared<bool>(false);
        auto asked = std::make_shared<QElapsedTimer>();
        asked->start();
        const auto end = [ended, asked, change, done](Status status) {
            if (*ended)
                return;
            *ended = true;
            if (status == Status::Unavailable && asked->elapsed() < kAnswersAtOnceMs)
                gUnavailable = true;
            if (change)
                --gChanges;
            // The next turn starts first: the callback may ask the store and wait.
            startNext();
            done(status);
            if (gChanges == 0 && gIdleWait)
                gIdleWait->quit();
        };
        // A store that failed meanwhile is not asked again.
        if (gUnavailable) {
            delete job;
            end(Status::Unavailable);
            return;
        }
        QObject::connect(job, &QKeychain::Job::finished, QCoreApplication::instance(),
                         [end](QKeychain::Job *j) { end(statusOf(j, nullptr)); });
        QTimer::singleShot(kTimeoutMs, QCoreApplication::instance(), [end, ended] {
            if (*ended)
                return;
            qCWarning(lcSecretStore) << "secret store did not answer in time";
            end(Status::Unavailable);
        });
        job->start();
    });
    if (!gBusy)
        startNext();
}

// Starts the job (which deletes itself when it finishes) and waits for it, after the jobs
// asked for before it.
Status run(QKeychain::Job *job, QString *readBack)
{
    if (gUnavailable || !QCoreApplication::instance()) {
        delete job;
        return Status::Unavailable;
    }
    QEventLoop loop;
    // The answer may come after the wait has ended otherwise (a quit ends every loop).
    struct Wait
    {
        bool done = false;
        Status status = Status::Unavailable;
        QEventLoop *loop = nullptr;
    };
    const auto wait = std::make_shared<Wait>();
    wait->loop = &loop;
    if (readBack) {
        // The read's text is taken when it finishes: the job is gone after.
        QObject::connect(job, &QKeychain::Job::finished, &loop, [readBack](QKeychain::Job *j) {
            if (j->error() == QKeychain::NoError)
                *readBack = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
        });
    }
    runLater(job, [wait](Status s) {
        wait->done = true;
        wait->status = s;
        if (wait->loop)
            wait->loop->quit();
    });
    // The turn's own time-out ends the wait.
    if (!wait->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    wait->loop = nullptr;
    return wait->done ? wait->status : Status::Unavailable;
}

template <typename J>
J *newJob()
{
    auto *job = new J(serviceName());
    job->setKey(passwordKey());
    // Never a plain-text copy when no secret store is there.
    job->setInsecureFallback(false);
    return job;
}

}   // namespace

QString serviceName() { return QStringLiteral("com.varnelt.quillow"); }
QString passwordKey() { return QStringLiteral("kxApp.Pass"); }

void readPasswordLater(std::function<void(Status, const QString &)> done)
{
    auto *job = newJob<QKeychain::ReadPasswordJob>();
    // The read's text is taken when it finishes: the job is gone after.
    auto text = std::make_shared<QString>();
    QObject::connect(job, &QKeychain::Job::finished, QCoreApplication::instance(), [text](QKeychain::Job *j) {
        if (j->error() == QKeychain::NoError)
            *text = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
    });
    runLater(job, [text, done = std::move(done)](Status s) { done(s, s == Status::Ok ? *text : QString()); });
}

Status readPassword(QString *password)
{
    QString value;
    const Status s = run(newJob<QKeychain::ReadPasswordJob>(), &value);
    if (password)
        *password = s == Status::Ok ? value : QString();
    return s;
}

Status writePassword(const QString &password)
{
    auto *job = newJob<QKeychain::WritePasswordJob>();
    job->setTextData(password);
    return run(job, nullptr);
}

Status deletePassword() { return run(newJob<QKeychain::DeletePasswordJob>(), nullptr); }

void writePasswordLater(const QString &password, std::function<void(Status)> done)
{
    auto *job = newJob<QKeychain::WritePasswordJob>();
    job->setTextData(password);
    runLater(job, std::move(done));
}

void deletePasswordLater(std::function<void(Status)> done)
{
    runLater(newJob<QKeychain::DeletePasswordJob>(), std::move(done));
}

bool available() { return !gUnavailable; }

bool finishPending(int msec)
{
    QDeadlineTimer deadline(msec);
    if (gCutOff < deadline)
        deadline = gCutOff;
    if (gChanges == 0 || !QCoreApplication::instance() || gIdleWait || deadline.hasExpired())
        return gChanges == 0;
    QEventLoop loop;
    QTimer timeOut;
    timeOut.setSingleShot(true);
    QObject::connect(&timeOut, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeOut.start(int(deadline.remainingTime()));
    gIdleWait = &loop;
    gIdleTimer = &timeOut;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    gIdleWait = nullptr;
    gIdleTimer = nullptr;
    return gChanges == 0;
}

void cutWaitsShort(int msec)
{
    const QDeadlineTimer cutOff(msec);
    if (cutOff < gCutOff)
        gCutOff = cutOff;
    if (gIdleTimer)
        gIdleTimer->start(int(std::min<qint64>(gIdleTimer->remainingTime(), gCutOff.remainingTime())));
}

int answerTimeMs() { return kTimeoutMs; }

}   // namespace SecretStore
