#include "SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <atomic>

Q_LOGGING_CATEGORY(lcSecretStore, "quillow.secretstore")

namespace SecretStore {

namespace {

std::atomic<bool> gUnavailable{false};
// Long enough for the user to answer a keyring's unlock prompt.
constexpr int kTimeoutMs = 30000;

// Starts the job (which deletes itself when it finishes) and waits for it.
Status run(QKeychain::Job *job, QString *readBack)
{
    if (gUnavailable || !QCoreApplication::instance()) {
        delete job;
        return Status::Unavailable;
    }
    QEventLoop loop;
    bool done = false;
    Status status = Status::Unavailable;
    // The loop is the context: a job finishing after the timeout reaches nothing here.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *j) {
        done = true;
        switch (j->error()) {
        case QKeychain::NoError:
            status = Status::Ok;
            if (readBack)
                *readBack = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
            break;
        case QKeychain::EntryNotFound: status = Status::NotFound; break;
        default:
            qCWarning(lcSecretStore) << "secret store unavailable:" << j->errorString();
            status = Status::Unavailable;
            break;
        }
        loop.quit();
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done)
        qCWarning(lcSecretStore) << "secret store did not answer in time";
    if (status == Status::Unavailable)
        gUnavailable = true;
    return status;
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

bool available() { return !gUnavailable; }

}   // namespace SecretStore
