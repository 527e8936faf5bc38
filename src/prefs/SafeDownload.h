#pragma once
// A download that may be trusted with a file: HTTPS only (plain HTTP to a loopback
// address is accepted, for tests), every redirect tested the same way, a time-out when
// nothing arrives for a while and one for the whole download, and a size cap. At most
// five redirects are followed; only a final 200 whose body arrived whole (its announced
// length, where it gave one) and as served (no content coding but identity, no transfer
// coding but chunked) is a success, any other final answer a failure. The bytes
// go to a temporary file beside the target that is renamed into place only when the
// whole download succeeded, so a failed one never replaces or leaves a file there. A
// target name that holds a symbolic link or anything but a regular file is refused: a
// download never writes through a link.

#include "FolderItem.h"

#include <QMutex>
#include <QString>
#include <functional>

class QObject;
class QUrl;

// True for an address that may be fetched: HTTPS with a host, or HTTP to a loopback address.
bool isSafeDownloadUrl(const QUrl &url);

class SafeDownload
{
public:
    enum Status {
        Done = 0,
        Refused = -1,   // not a safe address
        FileError = -2,
        NetworkError = -3,
        TimedOut = -4,
        TooLarge = -5,
        Cancelled = -6,
    };
    struct Limits
    {
        qint64 sizeCap = 0;       // bytes
        int stallTimeoutMs = 0;   // nothing received this long fails
        int totalTimeoutMs = 0;
    };

    // Downloads the address into `file`, replacing a regular file of that name only when
    // `replaceExisting`. Runs an event loop of its own on the calling thread; returns a Status.
    int fetch(const QString &url, const FolderItem &file, bool replaceExisting, const Limits &limits);
    // From any thread: ends the running fetch and every later one with Cancelled.
    void cancel();

private:
    QMutex m_lock;
    bool m_cancelled = false;
    QObject *m_loop = nullptr;       // the running fetch's event loop
    std::function<void()> m_abort;   // runs on that loop
};
