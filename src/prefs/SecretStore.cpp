#include "SecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <qt6keychain/keychain.h>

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
// The wait of finishPending, ended when the last job has answered.
QEventLoop *gIdleWait = nullptr;

void startNext()
{
    gBusy = !gQueued.isEmpty();
    if (gBusy)
        gQueued.takeFirst()();
    else if (gIdleWait)
        gIdleWait->quit();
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
    gQueued.append([job, done = std::move(done)] {
        // Whichever comes first, the answer or the time-out, ends the turn; the other finds
        // it ended.
        auto ended = std::make_shared<bool>(false);
        auto asked = std::make_shared<QElapsedTimer>();
        asked->start();
        const auto end = [ended, asked, done](Status status) {
            if (*ended)
                return;
            *ended = true;
            if (status == Status::Unavailable && asked->elapsed() < kAnswersAtOnceMs)
                gUnavailable = true;
            // The next turn starts first: the callback may ask the store and wait.
            startNext();
            done(status);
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
    if (!gBusy || !QCoreApplication::instance() || gIdleWait)
        return !gBusy;
    QEventLoop loop;
    gIdleWait = &loop;
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    gIdleWait = nullptr;
    return !gBusy;
}

int answerTimeMs() { return kTimeoutMs; }

}   // namespace SecretStore
