/*
 * Runs an update check on a worker thread: it downloads a version file into the temporary folder,
 * reads the newest release number and up to three addresses from it, and, when a newer release
 * exists and the user agrees, downloads that release to the Desktop and reveals it. A
 * mutex-guarded registry holds each running check under a serial number, together with the random
 * tags that name their temporary files. A check is deleted either by reap, queued from the
 * thread's finished signal, or by StopVersChecks, which also runs at application quit. A Shared
 * block, held by shared pointer, links the worker, the lambdas it posts to the GUI thread, and
 * cancel().
 */
#include "VersCheck.h"

#include "Alerts.h"
#include "Helpers.h"
#include "Installed.h"
#include "Localization.h"
#include "PluginBinding.h"
#include "SpecialFolder.h"
#include "Threads.h"
#include "XMLDictionary.h"
#include "vqPrefsClass.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <QWaitCondition>

#include <map>
#include <optional>

namespace {

constexpr quint32 kAddressFieldLimit = 1280000;
// The bit of URLDownload's flags that becomes the download's replaceExisting.
constexpr int kReplaceExisting = 1;

// The installed host's options, or default options when no host is installed.
VersCheckOptions optionsNow()
{
    VersCheckHost *host = installed<VersCheckHost>();
    return host ? host->options() : VersCheckOptions();
}

// The running checks, by serial number, and the tags of their temporary files.
struct Registry
{
    QMutex lock;
    std::map<quint64, VersCheck *> running;
    QSet<QString> tags;
    quint64 nextId = 1;
    // A QPointer turns null once the application object is destroyed, so a later application
    // object is hooked again.
    QPointer<QCoreApplication> hookedApp;
};

Registry &registry()
{
    static Registry r;
    return r;
}

void stopAtExit() { StopVersChecks(); }

// Checks end before the application does: at aboutToQuit when the event loop ran, and
// otherwise when the application object is destroyed.
void hookQuit()
{
    QCoreApplication *app = QCoreApplication::instance();
    Registry &r = registry();
    QMutexLocker l(&r.lock);
    // One hook per application object, so the connection and the post routine are not added twice.
    if (r.hookedApp == app)
        return;
    r.hookedApp = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { StopVersChecks(); });
    // Covers a run whose event loop never emitted aboutToQuit.
    qAddPostRoutine(stopAtExit);
}

// Releases a check whose thread has ended, unless StopVersChecks took it already.
void reap(quint64 id)
{
    // The entry is taken under the lock and then waited for outside it. Because StopVersChecks
    // empties the same map, only one of the two deletes a given check.
    VersCheck *check = nullptr;
    {
        Registry &r = registry();
        QMutexLocker l(&r.lock);
        auto it = r.running.find(id);
        if (it == r.running.end())
            return;
        check = it->second;
        r.running.erase(it);
    }
    // The queued finished signal can arrive before run() has fully returned, so the thread is
    // joined before deletion.
    check->wait();
    delete check;
}

QString drawTag()
{
    Registry &r = registry();
    QMutexLocker l(&r.lock);
    QString tag;
    do {
        // The tag is a number below 10000, zero-padded to five digits: 42 becomes "00042", giving
        // "update00042.xml". A tag already held by another check is drawn again.
        tag = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(10000), 5, 10, QLatin1Char('0'));
    } while (r.tags.contains(tag));
    r.tags.insert(tag);
    return tag;
}

void releaseTag(const QString &tag)
{
    // An empty tag means drawTag never ran for this check.
    if (tag.isEmpty())
        return;
    Registry &r = registry();
    QMutexLocker l(&r.lock);
    r.tags.remove(tag);
}

QSet<QString> tagsInUse()
{
    Registry &r = registry();
    QMutexLocker l(&r.lock);
    // Returns a copy, so the caller can iterate without holding the lock.
    return r.tags;
}

// The release's place on the Desktop: its own name when that is free or a regular file
// (which the release replaces), otherwise the first free "name N.suffix". A link or a
// folder of that name is left alone. Nil when no name is free.
FolderItem releaseTarget(const FolderItem &desktop, const QString &name)
{
    const FolderItem first = desktop.child(name);
    // A null item is returned as is, and the caller treats null as "no name free". A missing file
    // is created; a plain file is replaced, because callers pass kReplaceExisting.
    if (first.isNull() || !first.exists() || first.isPlainFile())
        return first;
    const QString suffix = GetSuffix(first);
    const QString base = name.left(name.size() - suffix.size());
    // At most 9999 numbered names are tried.
    for (int n = 1; n <= 9999; ++n) {
        const FolderItem other = desktop.child(base + QLatin1Char(' ') + QString::number(n) + suffix);
        if (!other.isNull() && !other.exists())
            return other;
    }
    return {};
}

}   // namespace

// What a check shares with the lambdas it posts to the GUI thread and with cancel();
// those may outlive the check object.
struct VersCheck::Shared
{
    // lock guards cancelled and the alert answers; wake ends alert's wait.
    QMutex lock;
    QWaitCondition wake;
    bool cancelled = false;
    // Cancelling this ends the running fetch and every later one.
    SafeDownload download;
};

void StartVersCheck(int mode)
{
    // Without an application there is no event loop to post alerts to or to reap on.
    if (!QCoreApplication::instance())
        return;
    auto *check = new VersCheck(mode);
    check->Run();
}

void StopVersChecks()
{
    std::map<quint64, VersCheck *> taken;
    {
        Registry &r = registry();
        QMutexLocker l(&r.lock);
        // Emptying the map under the lock makes reap find nothing for these checks, so they are
        // deleted here.
        taken.swap(r.running);
    }
    // All checks are cancelled before any is waited for, so they wind down together instead of one
    // after another.
    for (auto &entry : taken)
        entry.second->cancel();
    for (auto &entry : taken) {
        entry.second->wait();
        delete entry.second;
    }
}

int RunningVersChecks()
{
    Registry &r = registry();
    QMutexLocker l(&r.lock);
    return int(r.running.size());
}

// Strips whitespace, decodes strict Base64, uncompresses with kAddressFieldLimit as the limit, and
// reads the result as UTF-16: big-endian when it starts with FE FF, little-endian otherwise. Any
// failed step gives an empty string.
QString DecodeAddressField(const QString &field)
{
    QString base64 = field;
    base64.remove(QRegularExpression(QStringLiteral("\\s")));   // line breaks of a wrapped text
    if (base64.isEmpty())
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    const QByteArray utf16 = vqzlibUncompress(decoded.decoded, kAddressFieldLimit);
    // An odd byte count cannot hold whole UTF-16 code units.
    if (utf16.isEmpty() || utf16.size() % 2 != 0)
        return {};
    const bool bigEndian = utf16.startsWith("\xFE\xFF");
    QStringDecoder decoder(bigEndian ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
    const QString text = decoder.decode(utf16);   // drops a leading byte-order mark
    return decoder.hasError() ? QString() : text;
}

// Options are copied once, on the creating thread, so the worker reads only its own copy.
VersCheck::VersCheck(int mode) : mode(mode), m_options(optionsNow()), m_shared(std::make_shared<Shared>()) {}

// The thread never outlives the object.
VersCheck::~VersCheck()
{
    cancel();
    wait();
}

// The check is registered before it starts, so StopVersChecks can see it from its first
// instruction. reap is queued onto the application object so that it runs on the application's
// thread.
void VersCheck::Run()
{
    hookQuit();
    quint64 id = 0;
    {
        Registry &r = registry();
        QMutexLocker l(&r.lock);
        id = r.nextId++;
        r.running.emplace(id, this);
    }
    connect(
        this, &QThread::finished, QCoreApplication::instance(), [id] { reap(id); }, Qt::QueuedConnection);
    start();
}

// Callable from any thread. It sets the flag, stops downloads, and wakes a waiting alert.
void VersCheck::cancel()
{
    Shared &s = *m_shared;
    QMutexLocker l(&s.lock);
    s.cancelled = true;
    s.download.cancel();
    s.wake.wakeAll();
}

bool VersCheck::cancelled() const
{
    QMutexLocker l(&m_shared->lock);
    return m_shared->cancelled;
}

// The tag is released on every path, including after an exception.
void VersCheck::run()
{
    try {
        Event_Run();
    } catch (...) {
        // A failed text lookup or file step ends the check; the worker must not throw.
        try {
            DeleteOldFile();
        } catch (...) {
        }
    }
    releaseTag(m_tag);
}

// Removes "update*.xml" and "update*.htm" files from the temporary folder: this check's own files
// and any whose tag no other running check holds. For example, "update00042.htm" yields the tag
// via mid(6, 15 - 10) = "00042".
void VersCheck::DeleteOldFile()
{
    const FolderItem temp = SpecialFolder::Temporary();
    if (temp.isNull())
        return;
    // Another running check's files are its own business; it removes them when it ends.
    QSet<QString> others = tagsInUse();
    others.remove(m_tag);
    for (const FolderItem &item : temp.children()) {
        if (!item.exists() || item.isDirectory())
            continue;
        const QString name = item.name();
        if (!name.startsWith(QLatin1String("update"))
            || !(name.endsWith(QLatin1String(".xml")) || name.endsWith(QLatin1String(".htm"))))
            continue;
        if (others.contains(name.mid(6, name.size() - 10)))
            continue;
        item.remove();
    }
}

// The texts are looked up on the worker thread, the alert is shown on the GUI thread, and the
// worker blocks until there is an answer or a cancel. Cancelling gives 0. The answer sits in a
// shared slot, so a lambda that runs after the wait has ended still writes into live memory.
int VersCheck::alert(int kind, int icon, const char *titleKey, const char *messageKey)
{
    const QString table = QStringLiteral("Global");
    const QString title = GetStr(QLatin1String(titleKey), table);
    const QString message = GetStr(QLatin1String(messageKey), table);
    auto shared = m_shared;
    auto answer = std::make_shared<std::optional<int>>();
    if (cancelled())
        return 0;
    runOnGui([shared, answer, kind, icon, title, message] {
        {
            QMutexLocker l(&shared->lock);
            if (shared->cancelled) {
                *answer = 0;
                shared->wake.wakeAll();
                return;
            }
        }
        int result = 0;
        try {
            result = StdAlert(kind, icon, title, message, nullptr);
        } catch (...) {
        }
        QMutexLocker l(&shared->lock);
        *answer = result;
        shared->wake.wakeAll();
    });
    QMutexLocker l(&shared->lock);
    // The loop also absorbs spurious wake-ups.
    while (!answer->has_value() && !shared->cancelled)
        shared->wake.wait(&shared->lock);
    return shared->cancelled ? 0 : answer->value_or(0);
}

// Returns the fetch Status, where 0 is Done. The stall time-out comes from the options; the cap
// and total time-out are set per call.
int VersCheck::URLDownload(const QString &url, const FolderItem &file, int flags, qint64 sizeCap, int totalTimeoutMs)
{
    return m_shared->download.fetch(url, file, flags & kReplaceExisting,
                                    {sizeCap, m_options.stallTimeoutMs, totalTimeoutMs});
}

void VersCheck::Event_Run()
{
    enum { NetworkError, CantConfirm, NoUpdate, NewerVersion };
    auto show = [this](int which) {
        switch (which) {
        case NetworkError: return alert(1, 1, "String.NetworkError.Title", "String.NetworkError.Message");
        case CantConfirm: return alert(1, 1, "String.CantConfirmed.Title", "String.CantConfirmed.Message");
        case NoUpdate: return alert(1, 0, "String.NoUpdateFound.Title", "String.NoUpdateFound.Message");
        default: return alert(2, 0, "String.NewerVersAvailable.Title", "String.NewerVersAvailable.Message");
        }
    };
    // Mode 1 is a manual check. Only a manual check reports failures before the user has accepted
    // a newer release.
    const bool manual = mode == 1;

    DeleteOldFile();
    m_tag = drawTag();
    const FolderItem temp = SpecialFolder::Temporary();
    const FolderItem versionFile = temp.child(QStringLiteral("update") + m_tag + QStringLiteral(".xml"));

    // Any status but Done counts as failure, including Cancelled.
    if (URLDownload(m_options.versionFileUrl, versionFile, kReplaceExisting, m_options.smallSizeCap,
                    m_options.smallTimeoutMs)
        != 0) {
        if (manual)
            show(NetworkError);
        DeleteOldFile();
        return;
    }

    QString version;
    QString address[3];
    {
        vqPrefsClass store(versionFile);
        if (store.ReadPrefs() == -1) {
            // What arrived is no version file (an error page, say): to the user that is
            // the same as not reaching the server.
            versionFile.remove();
            if (manual)
                show(NetworkError);
            DeleteOldFile();
            return;
        }
        // A missing version defaults to the current release number, which leads to NoUpdate.
        version = store.Read(QStringLiteral("UpdateCheck:Version"), QString::number(kAppReleaseNumber));
        const QString server = DecodeAddressField(store.Read(QStringLiteral("UpdateCheck:DownloadServer"), QString()));
        // Each address is the decoded server followed by the decoded field.
        for (int i = 0; i < 3; ++i)
            address[i] = server
                         + DecodeAddressField(
                             store.Read(QStringLiteral("UpdateCheck:DownloadURL%1").arg(i), QString()));
    }
    versionFile.remove();
    // An address we may not fetch counts as a missing one.
    for (QString &a : address)
        if (!a.isEmpty() && !isSafeDownloadUrl(QUrl(a)))
            a.clear();

    const FolderItem pageFile = temp.child(QStringLiteral("update") + m_tag + QStringLiteral(".htm"));
    // The page is fetched and then discarded; its status is never looked at.
    auto fetchPage = [&](const QString &url) {
        URLDownload(url, pageFile, kReplaceExisting, m_options.smallSizeCap, m_options.smallTimeoutMs);
        if (pageFile.exists())
            pageFile.remove();
    };

    if (address[0].isEmpty()) {
        if (manual)
            show(CantConfirm);
        DeleteOldFile();
        return;
    }
    fetchPage(address[0]);

    // For example, version "120" against release 121 means there is no update.
    if (XMLDictionary::textToInt32(version) <= kAppReleaseNumber) {
        if (manual)
            show(NoUpdate);
        DeleteOldFile();
        return;
    }
    // Only an answer of 1 goes on to the release download.
    if (show(NewerVersion) != 1 || cancelled()) {
        DeleteOldFile();
        return;
    }
    if (address[1].isEmpty()) {
        show(CantConfirm);
        DeleteOldFile();
        return;
    }
    fetchPage(address[1]);

    // The Desktop name comes from the server: only a plain file name is taken.
    const QString name = address[2].mid(address[2].lastIndexOf(QLatin1Char('/')) + 1);
    const FolderItem target = releaseTarget(SpecialFolder::Desktop(), name);
    if (address[2].isEmpty() || name.contains(QChar(0)) || target.isNull()) {
        show(CantConfirm);
        DeleteOldFile();
        return;
    }
    if (cancelled()) {
        DeleteOldFile();
        return;
    }
    // Once the user has accepted, a failure is shown even for an automatic check, unless the check
    // was cancelled.
    if (URLDownload(address[2], target, kReplaceExisting, m_options.releaseSizeCap, m_options.releaseTimeoutMs) != 0) {
        if (!cancelled())
            show(NetworkError);
        DeleteOldFile();
        return;
    }

    // Type and creator codes have no meaning here. The release is shown, never opened.
    auto shared = m_shared;
    // target is captured by value, and the reveal is skipped if a cancel came in meanwhile.
    runOnGui([shared, target] {
        {
            QMutexLocker l(&shared->lock);
            if (shared->cancelled)
                return;
        }
        if (VersCheckHost *host = installed<VersCheckHost>())
            host->revealRelease(target);
        if (AlertPresenter *p = installed<AlertPresenter>())
            p->beep();
    });
    DeleteOldFile();
}
