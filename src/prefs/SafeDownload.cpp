#include "SafeDownload.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

constexpr int kMaxRedirects = 5;

bool isLoopbackUrl(const QUrl &url)
{
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

} // namespace

bool isSafeDownloadUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackUrl(url);
}

void SafeDownload::cancel()
{
    QMutexLocker l(&m_lock);
    m_cancelled = true;
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, m_abort, Qt::QueuedConnection);
}

int SafeDownload::fetch(const QString &url, const FolderItem &file, bool replaceExisting, const Limits &limits)
{
    const QUrl address(url);
    if (!isSafeDownloadUrl(address))
        return Refused;
    // QSaveFile would write to the target of a link found at the name.
    auto takenByOther = [&file] { return file.exists() && !file.isPlainFile(); };
    if (file.isNull() || takenByOther() || (!replaceExisting && file.exists()))
        return FileError;
    QSaveFile out(file.path());
    if (!out.open(QIODevice::WriteOnly))
        return FileError;

    QNetworkAccessManager manager;
    if (isLoopbackUrl(address))
        manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));

    int status = 0;
    qint64 received = 0;
    QTimer stall;
    QTimer total;
    QEventLoop loop;   // declared last: events posted to it die with it, before the reply
    auto fail = [&](int why) {
        if (status == 0)
            status = why;
        if (!reply->isFinished())
            reply->abort();
        loop.quit();
    };
    auto take = [&] {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        received += chunk.size();
        if (received > limits.sizeCap)
            fail(TooLarge);
        else if (out.write(chunk) != chunk.size())
            fail(FileError);
    };

    stall.setSingleShot(true);
    stall.setInterval(limits.stallTimeoutMs);
    total.setSingleShot(true);
    total.setInterval(limits.totalTimeoutMs);
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] { fail(TimedOut); });
    QObject::connect(&total, &QTimer::timeout, &loop, [&] { fail(TimedOut); });
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl &to) {
        if (isSafeDownloadUrl(to))
            emit reply->redirectAllowed();
        else
            fail(Refused);
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        stall.start();
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (known && announced > limits.sizeCap && (http < 300 || http >= 400))
            fail(TooLarge);
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        stall.start();
        take();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    bool stop = false;
    {
        QMutexLocker l(&m_lock);
        m_loop = &loop;
        m_abort = [&] { fail(Cancelled); };
        stop = m_cancelled;
    }
    if (stop) {
        fail(Cancelled);
    } else if (!reply->isFinished()) {
        stall.start();
        total.start();
        loop.exec();
    }
    {
        QMutexLocker l(&m_lock);
        m_loop = nullptr;
        m_abort = nullptr;
    }
    if (status == 0 && !reply->isFinished())
        fail(NetworkError);
    if (status == 0)
        take();
    if (status == 0 && reply->error() != QNetworkReply::NoError)
        status = NetworkError;
    // Nor is a link that was put at the name while the bytes arrived replaced.
    if (status == 0 && takenByOther())
        status = FileError;
    if (status == 0 && !out.commit())
        status = FileError;
    if (status != 0)
        out.cancelWriting();
    return status;
}
