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

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxRedirects = 5;

bool isLoopbackUrl(const QUrl &url)
{
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

}   // namespace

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

    // Redirects are followed here, one request per hop, each address tested before it is
    // asked for; Qt's own following can end a chain with neither an error nor a body.
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    QNetworkReply *reply = nullptr;   // the hop in progress
    enum class Hop { Pending, Final, Followed };
    Hop hop = Hop::Pending;
    int redirects = 0;
    int status = 0;
    qint64 received = 0;
    QTimer stall;
    QTimer total;
    QEventLoop loop;   // declared last: events posted to it die with it, before the replies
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
    std::function<void(const QUrl &)> ask;
    // Once the headers of a hop are in: a redirect is followed, a 200 is the file, and any
    // other answer is a failure.
    auto settle = [&] {
        if (hop != Hop::Pending || status != 0)
            return;
        const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (http == 301 || http == 302 || http == 303 || http == 307 || http == 308) {
            hop = Hop::Followed;
            const QByteArray location = reply->rawHeader("Location").trimmed();
            const QUrl next = reply->url().resolved(QUrl::fromEncoded(location));
            if (location.isEmpty() || ++redirects > kMaxRedirects)
                fail(NetworkError);
            else if (!isSafeDownloadUrl(next))
                fail(Refused);
            else
                ask(next);
            return;
        }
        if (http != 200) {
            // Qt may have failed this reply itself (an error status); it ends when it is freed.
            QObject::disconnect(reply, nullptr, &loop, nullptr);
            status = NetworkError;
            loop.quit();
            return;
        }
        hop = Hop::Final;
        // Identity was asked for: coded bytes are not the file, whatever their name.
        const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed();
        if (reply->hasRawHeader("Content-Encoding") && coding.compare("identity", Qt::CaseInsensitive) != 0) {
            fail(NetworkError);
            return;
        }
        // Qt takes the chunks apart and hands on whatever else the bytes are coded in.
        const QList<QByteArray> transfer = reply->rawHeader("Transfer-Encoding").split(',');
        for (const QByteArray &step : transfer) {
            const QByteArray name = step.trimmed();
            if (!name.isEmpty() && name.compare("chunked", Qt::CaseInsensitive) != 0) {
                fail(NetworkError);
                return;
            }
        }
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > limits.sizeCap)
            fail(TooLarge);
    };
    ask = [&](const QUrl &to) {
        if (reply) {
            QObject::disconnect(reply, nullptr, &loop, nullptr);
            if (!reply->isFinished())
                reply->abort();
        }
        QNetworkRequest request(to);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The bytes as served, so an announced length is the length of what we keep.
        request.setRawHeader("Accept-Encoding", "identity");
        replies.emplace_back(manager.get(request));
        reply = replies.back().get();
        hop = Hop::Pending;
        stall.start();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            stall.start();
            settle();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            stall.start();
            settle();
            if (hop == Hop::Final && status == 0)
                take();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, asked = reply] {
            settle();
            if (reply == asked)   // not followed to a next hop
                loop.quit();
        });
    };

    stall.setSingleShot(true);
    stall.setInterval(limits.stallTimeoutMs);
    total.setSingleShot(true);
    total.setInterval(limits.totalTimeoutMs);
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] { fail(TimedOut); });
    QObject::connect(&total, &QTimer::timeout, &loop, [&] { fail(TimedOut); });
    ask(address);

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
        total.start();
        loop.exec();
    }
    {
        QMutexLocker l(&m_lock);
        m_loop = nullptr;
        m_abort = nullptr;
    }
    if (status == 0)
        settle();
    // Only a 200 that arrived whole counts: its announced length, where it gave one.
    if (status == 0 && (!reply->isFinished() || hop != Hop::Final))
        fail(NetworkError);
    if (status == 0)
        take();
    if (status == 0 && reply->error() != QNetworkReply::NoError)
        status = NetworkError;
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (status == 0 && known && received != announced)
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
