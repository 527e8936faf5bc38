// The update check against a local HTTP server on 127.0.0.1: what it tells the user in
// each mode, what it downloads and where, what it refuses, and how it ends.
#include "FakeVersCheckHost.h"
#include "Localization.h"
#include "PluginBinding.h"
#include "RecordingAlerts.h"
#include "SpecialFolder.h"
#include "TestEnv.h"
#include "VersCheck.h"
#include "tst_verscheck_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>

namespace {

// An address field as the maker's tools write it: UTF-16LE, zlib, Base64.
QByteArray field(const QString &text, bool bigEndianWithMark = false)
{
    QByteArray utf16;
    // With the flag set, the text is written as the byte-order mark FE FF and then each UTF-16
    // unit high byte first. For example, "é" (U+00E9) becomes the bytes 00 E9.
    if (bigEndianWithMark) {
        utf16 = "\xFE\xFF";
        for (QChar c : text)
            utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    } else {
        // Otherwise the QString's UTF-16 buffer is copied as it lies in memory, two bytes per
        // unit, so a 3-character text gives 6 bytes.
        utf16 = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    // qCompress puts a 4-byte length before the zlib stream. Dropping it leaves the bare stream
    // that the decoder under test is expected to take.
    return qCompress(utf16).mid(4).toBase64();   // qCompress prefixes a length
}

// Builds a property-list document. It holds the version element under "UpdateCheck:Version"
// (omitted when empty, for the "no version" rows) and one "UpdateCheck:<name>" string per field,
// each encoded by field(). QMap iterates in key order, so the fields come out sorted by name.
QByteArray versionFile(const QByteArray &versionElement, const QMap<QString, QString> &fields)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    if (!versionElement.isEmpty())
        body += "<key>UpdateCheck:Version</key>" + versionElement + "\n";
    for (auto it = fields.begin(); it != fields.end(); ++it)
        body += "<key>UpdateCheck:" + it.key().toLatin1() + "</key><string>" + field(it.value()) + "</string>\n";
    return body + "</dict>\n</plist>\n";
}

// Random content makes a byte-for-byte comparison of the downloaded release meaningful.
// bounded(256) yields 0 to 255, so every byte value can occur.
QByteArray randomBytes(int size)
{
    // Uninitialized is fine here because the loop below overwrites every byte.
    QByteArray b(size, Qt::Uninitialized);
    for (char &c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// Stands in for real alerts. It records each request through the base class, flags any request
// made off the application's main thread, and counts beeps instead of sounding them. cleanup()
// fails a test if the flag was ever set.
class GuiThreadAlerts : public RecordingAlerts
{
public:
    int present(const AlertRequest &r) override
    {
        // The comparison runs on whatever thread presents the alert. The flag is atomic because
        // the write may come from a worker thread while the test thread reads it.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offGuiThread = true;
        return RecordingAlerts::present(r);
    }
    // The count is read by checkBehindRedirects, which expects one beep per alert plus one for a
    // release that arrived.
    void beep() override { ++beeps; }
    std::atomic<bool> offGuiThread{false};
    std::atomic<int> beeps{0};
};

// The release's file name. It is served under "dl/" and expected on the Desktop under the same
// name.
const QString kRelease = QStringLiteral("Quillow-5.3.dmg");
using Paths = QMap<QString, QString>;

}   // namespace

// Lets Route be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(Route)

class tst_verscheck : public QObject
{
    Q_OBJECT
private:
    // Created once in initTestCase and kept for every test, so folders it makes, such as
    // "outside", persist between rows unless a test removes them.
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<GuiThreadAlerts> alerts;
    // The host the checks read their options and revealer from. checkOptions is reset in init()
    // because several tests overwrite it.
    FakeVersCheckHost host;
    // Replaced in every init() so that requests() lists only the current test's requests. It is
    // destroyed in cleanup() only after the checks are stopped.
    std::unique_ptr<TestHttpServer> server;
    // Paths the host's revealer received, in order; cleared in init().
    QStringList revealed;
    // 204,800 random bytes. This is below the 1 MiB release cap and above the 64 KiB cap for small
    // files.
    QByteArray release;

    // Short limits make failing rows end quickly. A stall of 400 ms ends a silent server. The
    // small-file cap of 65,536 bytes is below the 70,000-byte padding in versionFileFailures, and
    // the release cap of 1,048,576 bytes is one byte under the oversized release in
    // releaseFailures.
    VersCheckOptions testOptions() const
    {
        VersCheckOptions o;
        o.versionFileUrl = server->url(QStringLiteral("quillow_vers.xml"));
        o.stallTimeoutMs = 400;
        o.smallTimeoutMs = 4000;
        o.releaseTimeoutMs = 4000;
        o.smallSizeCap = 64 * 1024;
        o.releaseSizeCap = 1024 * 1024;
        return o;
    }

    // A version file announcing `version` with the usual addresses on the local server.
    // `paths` replaces fields (a null text removes one; "@/" stands for the server).
    Route serve(const QByteArray &versionElement, const Paths &paths = {}, int holdUntil = 0)
    {
        // The default fields: the server's root as DownloadServer and three paths relative to it.
        // Address 0 and address 1 are pages; address 2 is the release under "dl/".
        QMap<QString, QString> fields{{QStringLiteral("DownloadServer"), server->url()},
                                      {QStringLiteral("DownloadURL0"), QStringLiteral("ping0.html")},
                                      {QStringLiteral("DownloadURL1"), QStringLiteral("ping1.html")},
                                      {QStringLiteral("DownloadURL2"), QStringLiteral("dl/") + kRelease}};
        for (auto it = paths.begin(); it != paths.end(); ++it) {
            // A null QString removes the field. An empty but non-null one, as in releaseFailures,
            // keeps the field with empty text.
            if (it.value().isNull())
                fields.remove(it.key());
            else
                fields.insert(it.key(), QString(it.value()).replace(QStringLiteral("@/"), server->url()));
        }
        // The route is returned as well, so a caller can serve the same version file at the end of
        // a redirect chain.
        Route r{200, versionFile(versionElement, fields)};
        r.holdUntil = holdUntil;
        server->route(QStringLiteral("quillow_vers.xml"), r);
        return r;
    }

    // Polls every 10 ms with qWait, which also runs queued events, so alerts and the revealer can
    // reach the main thread meanwhile. Returns true only when the running count reached zero
    // before the deadline.
    static bool waitForChecks(int msecs = 20000)
    {
        QDeadlineTimer deadline(msecs);
        while (RunningVersChecks() > 0 && !deadline.hasExpired())
            QTest::qWait(10);
        return RunningVersChecks() == 0;
    }

    // The alerts shown, by the base of their keys; each must carry its own texts,
    // buttons and icon.
    QStringList shownAlerts()
    {
        // The expected form of each known alert. An alert whose kind is 2 is the only kind that
        // must carry a Cancel caption, per the check below.
        static const struct
        {
            const char *base;
            int kind;
            int icon;
        } known[] = {{"NetworkError", 1, 1},
                     {"CantConfirmed", 1, 1},
                     {"NoUpdateFound", 1, 0},
                     {"NewerVersAvailable", 2, 0}};
        QStringList out;
        for (const AlertRequest &r : alerts->taken()) {
            // An alert matching no known title is listed as "?" followed by its message, so an
            // unexpected alert shows up in a failed comparison.
            QString name = QStringLiteral("?") + r.message;
            for (const auto &k : known) {
                const QString base = QStringLiteral("String.") + QLatin1String(k.base);
                // Alerts are matched by their localized title from the "Global" table, not by a
                // key they carry.
                const QString title = GetStr(base + QStringLiteral(".Title"), QStringLiteral("Global"));
                if (r.message != title)
                    continue;
                name = QLatin1String(k.base);
                // "(wrong form)" is appended when any of these hold: the lookup returned the key
                // itself, meaning no localized text exists; the message text differs; the kind or
                // icon differs; a parent is set; the OK caption is not "OK"; or a Cancel caption
                // is present or absent contrary to the kind. For example, a NoUpdateFound alert
                // with a Cancel button is listed as "NoUpdateFound(wrong form)".
                if (title == base + QStringLiteral(".Title")
                    || r.explanation != GetStr(base + QStringLiteral(".Message"), QStringLiteral("Global"))
                    || r.kind != k.kind || r.icon != k.icon || r.parent || r.okCaption != QStringLiteral("OK")
                    || (k.kind == 2) != !r.cancelCaption.isEmpty())
                    name += QStringLiteral("(wrong form)");
            }
            out << name;
        }
        return out;
    }

    // Serves `last` at the end of `hops` redirects (`redirect` is their status) that start
    // at `first`; the hops "hop1/", "hop2/", ... keep its file name. A location that begins
    // with "@/" is on the server; with `relative`, the hops' locations are relative
    // references ("hop1/f", "../hop2/f").
    void chain(const QString &first, int hops, const Route &last, int redirect = 302, bool relative = false)
    {
        // Only a "@/" prefix is rewritten to the server's root URL. Any other location, including
        // a relative one, is used as given.
        const auto onServer = [this](QByteArray location) {
            return location.startsWith("@/") ? server->url().toUtf8() + location.mid(2) : location;
        };
        QString from = first;
        for (int i = 1; i <= hops; ++i) {
            // Hop names keep the last path segment of the start. For first = "f.dmg" and two hops,
            // the chain is "f.dmg" → "hop1/f.dmg" → "hop2/f.dmg", and the final route is served at
            // "hop2/f.dmg".
            const QString to = QStringLiteral("hop%1/").arg(i) + first.section(QLatin1Char('/'), -1);
            // The relative locations resolve against the previous hop. "hop1/f.dmg" against
            // "/f.dmg" gives "/hop1/f.dmg", and "../hop2/f.dmg" against that gives "/hop2/f.dmg".
            const QByteArray location = relative ? (i == 1 ? "" : "../") + to.toUtf8() : onServer("@/" + to.toUtf8());
            Route hop{redirect, {}, Route::Redirect, location};
            // The hops take the final answer's keep-alive setting, so a kept-alive row uses one
            // connection mode along the whole chain.
            hop.keepAlive = last.keepAlive;
            server->route(from, hop);
            from = to;
        }
        Route r = last;
        // The final route's own location is expanded too. This lets a "loop" row end in a redirect
        // back to "@/f.dmg", the start of the chain.
        r.location = onServer(r.location);
        server->route(from, r);
    }

    // Temporary items whose names begin with "update". downloadsRelease shows which of these the
    // check removes and which it leaves.
    static QStringList tempLeftovers()
    {
        QStringList out;
        for (const FolderItem &f : SpecialFolder::Temporary().children())
            if (f.name().startsWith(QLatin1String("update")))
                out << f.name();
        return out;
    }

    static QStringList desktopNames()
    {
        // Hidden and System bring in hidden files, FIFOs and broken links as well, so every item a
        // row leaves on the Desktop is counted.
        return QDir(SpecialFolder::Desktop().path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static QString desktopPath(const QString &name)
    {
        return SpecialFolder::Desktop().path() + QLatin1Char('/') + name;
    }

private slots:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        QString missing;
        // Every check depends on the plugin entry points. When they cannot be bound, the names
        // reported in `missing` become the failure message.
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
        alerts = std::make_unique<GuiThreadAlerts>();
        // The revealer must be called on the main thread. The paths it gets are kept for the tests
        // to compare.
        host.revealer = [this](const FolderItem &item) {
            QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
            revealed << item.path();
        };
        release = randomBytes(200 * 1024);
    }

    void init()
    {
        // Each test starts a new server, which has only the routes added below and by the test
        // itself.
        server = std::make_unique<TestHttpServer>();
        QVERIFY(server->start());
        host.checkOptions = testOptions();
        server->route(QStringLiteral("ping0.html"), Route{200, "<html>0</html>"});
        server->route(QStringLiteral("ping1.html"), Route{200, "<html>1</html>"});
        server->route(QStringLiteral("dl/") + kRelease, Route{200, release});
        // The Desktop and the temporary folder are emptied so the listings the tests compare hold
        // only what the current test created.
        QDir(SpecialFolder::Desktop().path()).removeRecursively();
        SpecialFolder::Desktop();
        for (const FolderItem &f : SpecialFolder::Temporary().children())
            f.removeRecursively();
        revealed.clear();
        // The result is discarded so that shownAlerts() in a test does not report alerts from an
        // earlier one.
        alerts->taken();
        // Answer 1 is what the tests treat as OK. announcement() sets 2 for Cancel.
        alerts->answer = 1;
    }

    void cleanup()
    {
        // Checks are stopped before the server goes, so none is still talking to it. The
        // off-thread flag is checked only after they have ended.
        StopVersChecks();
        QVERIFY(!alerts->offGuiThread);
        server.reset();
    }

    void safeAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("safe");
        QTest::newRow("https") << "https://quillow.varnelt.example/quillow_vers.xml" << true;
        QTest::newRow("HTTPS upper case") << "HTTPS://quillow.varnelt.example/x" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/x" << true;
        QTest::newRow("http loopback v6") << "http://[::1]/x" << true;
        QTest::newRow("http elsewhere") << "http://quillow.varnelt.example/x" << false;
        QTest::newRow("http by address") << "http://192.0.2.10/x" << false;
        QTest::newRow("http localhost name") << "http://localhost/x" << false;
        QTest::newRow("ftp loopback") << "ftp://127.0.0.1/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///x" << false;
        QTest::newRow("relative") << "quillow_vers.xml" << false;
        QTest::newRow("empty") << "" << false;
    }

    void safeAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, safe);
        QCOMPARE(isSafeDownloadUrl(QUrl(url)), safe);
    }

    // Each row gives a field encoding and the text expected back from DecodeAddressField. An empty
    // result stands for refusal.
    void addressFields_data()
    {
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("decoded");
        const QString addr = QStringLiteral("https://quillow.varnelt.example/dl/Quillow 5.3 \u00e9.dmg");
        // The address includes a space and "é", so the decoder's UTF-16 handling and its
        // byte-order handling are both exercised.
        QTest::newRow("little-endian") << QString::fromLatin1(field(addr)) << addr;
        QTest::newRow("big-endian with mark") << QString::fromLatin1(field(addr, true)) << addr;
        QByteArray wrapped = field(addr);
        // A newline and a tab inside the Base64 text must be skipped by the decoder.
        wrapped.insert(20, "\n\t");
        QTest::newRow("wrapped text") << QString::fromLatin1(wrapped) << addr;
        QTest::newRow("empty") << QString() << QString();
        // Valid Base64 that is not zlib and zlib output of odd length are both refused. "abc"
        // gives 3 bytes, which is no whole number of UTF-16 units.
        QTest::newRow("not Base64") << "***" << QString();
        QTest::newRow("not zlib") << QString::fromLatin1(QByteArray("plain text").toBase64()) << QString();
        QTest::newRow("odd byte count") << QString::fromLatin1(qCompress("abc").mid(4).toBase64()) << QString();
        // 1,280,000 bytes decode; one character more is over the limit.
        const QString atLimit(640000, QLatin1Char('a'));
        QTest::newRow("at the limit") << QString::fromLatin1(field(atLimit)) << atLimit;
        // 640,001 characters decode to 1,280,002 bytes, two over the limit, so the result is
        // empty.
        QTest::newRow("over the limit") << QString::fromLatin1(field(atLimit + QLatin1Char('a'))) << QString();
    }

    void addressFields()
    {
        QFETCH(QString, encoded);
        QFETCH(QString, decoded);
        QCOMPARE(DecodeAddressField(encoded), decoded);
    }

    // The version file's number against ours, in both modes. The newer-version alert is
    // answered with Cancel, so nothing further is fetched.
    void announcement_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        const QStringList newer{QStringLiteral("NewerVersAvailable")};
        const QStringList noUpdate{QStringLiteral("NoUpdateFound")};
        QTest::newRow("newer, manual") << QByteArray("<string>5207</string>") << 1 << newer;
        QTest::newRow("newer, automatic") << QByteArray("<string>5207</string>") << 0 << newer;
        QTest::newRow("same, manual") << QByteArray("<string>5206</string>") << 1 << noUpdate;
        QTest::newRow("same, automatic") << QByteArray("<string>5206</string>") << 0 << none;
        QTest::newRow("older, manual") << QByteArray("<string>5100</string>") << 1 << noUpdate;
        QTest::newRow("older, automatic") << QByteArray("<string>5100</string>") << 0 << none;
        QTest::newRow("dotted text, manual") << QByteArray("<string>5.3.0.0</string>") << 1 << noUpdate;
        QTest::newRow("signed text, manual") << QByteArray("<string>+5207 beta</string>") << 1 << newer;
        QTest::newRow("inf text, manual") << QByteArray("<string>inf</string>") << 1 << noUpdate;
        QTest::newRow("exponent text, manual") << QByteArray("<string>1e9</string>") << 1 << noUpdate;
        // A version given in an integer element counts as not newer even at 9999.
        QTest::newRow("integer element, manual") << QByteArray("<integer>9999</integer>") << 1 << noUpdate;
        QTest::newRow("no version, manual") << QByteArray() << 1 << noUpdate;
    }

    void announcement()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, mode);
        QFETCH(QStringList, expected);
        serve(version);
        // Cancel keeps the check from fetching address 1 and the release.
        alerts->answer = 2;
        StartVersCheck(mode);
        QVERIFY(waitForChecks());
        QCOMPARE(shownAlerts(), expected);
        // Address 0 is fetched on every check that read the version file.
        QCOMPARE(server->requests(), QStringList({QStringLiteral("quillow_vers.xml"), QStringLiteral("ping0.html")}));
        // No temporary files, Desktop items or revealed paths remain whichever alert was shown.
        QCOMPARE(tempLeftovers(), QStringList());
        QCOMPARE(desktopNames(), QStringList());
        QVERIFY(revealed.isEmpty());
    }

    // OK in the automatic check: the release replaces the file of its name on the
    // Desktop, is shown in its folder and nothing else remains.
    void downloadsRelease()
    {
        serve("<string>5207</string>");
        // An old file of the release's name must be replaced in place, not left with the release
        // saved beside it.
        QVERIFY(TestEnv::writeFile(desktopPath(kRelease), "old release"));
        const QString temp = SpecialFolder::Temporary().path();
        // The expected leftovers show the cleanup's reach. The "update" files ending in .htm and
        // .xml are removed. "update.txt" and the folder "update1.xml" are kept, and so is
        // "myupdate.xml", whose name does not begin with "update".
        QVERIFY(TestEnv::writeFile(temp + QStringLiteral("/update12345.htm"), "left over"));
        QVERIFY(TestEnv::writeFile(temp + QStringLiteral("/update.xml"), "left over"));
        QVERIFY(TestEnv::writeFile(temp + QStringLiteral("/myupdate.xml"), "someone else's"));
        QVERIFY(TestEnv::writeFile(temp + QStringLiteral("/update.txt"), "someone else's"));
        QVERIFY(QDir().mkpath(temp + QStringLiteral("/update1.xml")));

        StartVersCheck(0);
        QVERIFY(waitForChecks());
        QCOMPARE(shownAlerts(), QStringList{QStringLiteral("NewerVersAvailable")});
        // The requests come in a fixed order: the version file, address 0, address 1 after OK,
        // then the release.
        QCOMPARE(server->requests(), QStringList({QStringLiteral("quillow_vers.xml"), QStringLiteral("ping0.html"),
                                                  QStringLiteral("ping1.html"), QStringLiteral("dl/") + kRelease}));
        QCOMPARE(desktopNames(), QStringList{kRelease});
        QCOMPARE(TestEnv::readFile(desktopPath(kRelease)), release);
        // The downloaded file must carry no execute permission for anyone.
        QVERIFY(
            !(QFileInfo(desktopPath(kRelease)).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        QCOMPARE(revealed, QStringList{desktopPath(kRelease)});
        QCOMPARE(tempLeftovers(), QStringList({QStringLiteral("update.txt"), QStringLiteral("update1.xml")}));
        QVERIFY(QFileInfo::exists(temp + QStringLiteral("/myupdate.xml")));
    }

    // An item of the release's name that is a link or no regular file is neither
    // written through nor replaced: the release takes the first free name beside it.
    void releaseBesideLinksAndFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("alsoTaken");
        QTest::addColumn<QString>("landsAt");
        // Free names are formed by putting " 1", " 2" and so on before the extension.
        const QString one = QStringLiteral("Quillow-5.3 1.dmg");
        // clang-format off
        QTest::newRow("link to a file outside") << "file link" << QStringList() << one;
        QTest::newRow("dangling link outside") << "dangling link" << QStringList() << one;
        QTest::newRow("link to a folder outside") << "folder link" << QStringList() << one;
        QTest::newRow("folder") << "folder" << QStringList() << one;
        QTest::newRow("fifo") << "fifo" << QStringList() << one;
        // With " 1" already taken by a regular file, the release lands at " 2", and the taken file
        // keeps its content.
        QTest::newRow("link, first number taken") << "file link" << QStringList{one} << QStringLiteral("Quillow-5.3 2.dmg");
        // clang-format on
    }

    void releaseBesideLinksAndFolders()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, alsoTaken);
        QFETCH(QString, landsAt);
        serve("<string>5207</string>");
        // "outside" survives from earlier rows because env lives for the whole run, so it is
        // removed before being made again.
        QDir(env->home() + QStringLiteral("/outside")).removeRecursively();
        const QString outside = env->makeDir(QStringLiteral("outside"));
        const QString outsideFile = outside + QStringLiteral("/victim");
        const QString at = desktopPath(kRelease);
        if (kind == QLatin1String("file link")) {
            QVERIFY(TestEnv::writeFile(outsideFile, "not yours"));
            QVERIFY(QFile::link(outsideFile, at));
        } else if (kind == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(outsideFile, at));
        } else if (kind == QLatin1String("folder link")) {
            QVERIFY(QFile::link(outside, at));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(at));
        } else {
            // mkfifo returns 0 on success. The FIFO is an item that exists but is neither a
            // regular file nor a folder.
            QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
        }
        for (const QString &taken : alsoTaken)
            QVERIFY(TestEnv::writeFile(desktopPath(taken), "someone's"));

        StartVersCheck(0);
        QVERIFY(waitForChecks());
        QCOMPARE(shownAlerts(), QStringList{QStringLiteral("NewerVersAvailable")});
        QCOMPARE(TestEnv::readFile(desktopPath(landsAt)), release);
        QCOMPARE(revealed, QStringList{desktopPath(landsAt)});
        // The Desktop holds the item found at the release's name, the release itself and each
        // pre-taken name. For example, the last row has 2 + 1 = 3 items.
        QCOMPARE(desktopNames().size(), 2 + alsoTaken.size());
        for (const QString &taken : alsoTaken)
            QCOMPARE(TestEnv::readFile(desktopPath(taken)), QByteArray("someone's"));
        // The item found there and everything outside the Desktop are as they were.
        const QFileInfo found(at);
        // Links must still point where they pointed. A folder stays a folder, and the FIFO still
        // exists without being a regular file.
        if (kind.endsWith(QLatin1String("link")))
            QCOMPARE(found.symLinkTarget(), kind == QLatin1String("folder link") ? outside : outsideFile);
        else
            QVERIFY(kind == QLatin1String("folder") ? found.isDir() : !found.isFile() && found.exists());
        // Nothing may be created through a link. "outside" holds only "victim" in the file-link
        // row and is empty in every other row.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 kind == QLatin1String("file link") ? QStringList{QStringLiteral("victim")} : QStringList());
        if (kind == QLatin1String("file link"))
            QCOMPARE(TestEnv::readFile(outsideFile), QByteArray("not yours"));
    }

    // The download itself refuses a link at its file's name, whoever chose the name.
    void downloadRefusesLink()
    {
        QDir(env->home() + QStringLiteral("/outside")).removeRecursively();
        const QString outside = env->makeDir(QStringLiteral("outside"));
        const QString victim = outside + QStringLiteral("/victim");
        QVERIFY(TestEnv::writeFile(victim, "not yours"));
        const QString at = desktopPath(kRelease);
        QVERIFY(QFile::link(victim, at));
        // The download is driven directly here, without a version check, so the refusal is shown
        // to belong to the download and not to the choice of name.
        SafeDownload download;
        // The limits repeat the release cap, stall time-out and release time-out of testOptions().
        QCOMPARE(download.fetch(server->url(QStringLiteral("dl/") + kRelease), FolderItem(at), true,
                                {1024 * 1024, 400, 4000}),
                 int(SafeDownload::FileError));
        QCOMPARE(TestEnv::readFile(victim), QByteArray("not yours"));
        QCOMPARE(QFileInfo(at).symLinkTarget(), victim);
        QCOMPARE(desktopNames(), QStringList{kRelease});
        QCOMPARE(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("victim")});

        // A link put at a free name while the bytes arrive is neither followed nor replaced.
        const QString late = desktopPath(QStringLiteral("late.dmg"));
        Route held{200, release};
        // With holdUntil at 2, per the comment in serve's caller, the answer waits until a second
        // request has arrived.
        held.holdUntil = 2;   // the answer waits for the link to be in place
        server->route(QStringLiteral("late.dmg"), held);
        QTcpSocket poke;
        // Runs inside the fetch's own wait; the answer is held for the request sent here.
        QTimer::singleShot(0, [&] {
            QVERIFY(QFile::link(victim, late));
            poke.connectToHost(QHostAddress::LocalHost, server->port());
            poke.write("GET /late.dmg HTTP/1.1\r\nHost: x\r\n\r\n");
        });
        // A stall time-out of 2000 ms rather than 400 ms leaves room for the held answer to be
        // released.
        QCOMPARE(download.fetch(server->url(QStringLiteral("late.dmg")), FolderItem(late), true,
                                {1024 * 1024, 2000, 4000}),
                 int(SafeDownload::FileError));
        QCOMPARE(TestEnv::readFile(victim), QByteArray("not yours"));
        QCOMPARE(QFileInfo(late).symLinkTarget(), victim);
        // The listing is sorted by name without regard to case, so "late.dmg" comes before the
        // release.
        QCOMPARE(desktopNames(), QStringList({QStringLiteral("late.dmg"), kRelease}));
    }

    // Redirects are followed up to five; only a final 200 that arrived whole is the file.
    // A failed download keeps an old file of the name and leaves none where there was none.
    void downloadCountsOnlyAWhole200_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<int>("redirect");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<Route>("last");
        QTest::addColumn<bool>("done");
        const Route file{200, "the release"};
        for (int hops = 0; hops <= 6; ++hops)
            QTest::addRow("%d redirects", hops) << hops << 302 << false << file << (hops <= 5);
        for (int redirect : {301, 303, 307, 308})
            QTest::addRow("two %d redirects", redirect) << 2 << redirect << false << file << true;
        QTest::newRow("relative locations") << 3 << 302 << true << file << true;
        // The final answer redirects to the chain's start, so the redirects never end on their
        // own.
        QTest::newRow("loop") << 2 << 302 << false << Route{302, {}, Route::Redirect, "@/f.dmg"} << false;
        QTest::newRow("redirect without a location") << 2 << 302 << false << Route{302, {}, Route::Redirect} << false;
        // 204 and 304 carry no body and 300 is a choice page. None of them is a file, even after
        // redirects.
        for (int final : {204, 304, 300}) {
            QTest::addRow("%d", final) << 0 << 302 << false << Route{final, {}} << false;
            QTest::addRow("%d after two redirects", final) << 2 << 302 << false << Route{final, {}} << false;
        }
        QTest::newRow("300 with a page") << 0 << 302 << false << Route{300, "<html>choose</html>"} << false;
        // The body ends before its announced length, so the answer did not arrive whole.
        QTest::newRow("cut short after two redirects")
            << 2 << 302 << false << Route{200, "the release", Route::CutShort} << false;
        QTest::newRow("404 after two redirects") << 2 << 302 << false << Route{404, "gone"} << false;
        // The bytes as served: chunked or ended by the close, and with no coding but identity.
        const Route chunked{200, "the release", Route::Chunked};
        QTest::newRow("chunked") << 0 << 302 << false << chunked << true;
        QTest::newRow("chunked after two redirects") << 2 << 302 << false << chunked << true;
        QTest::newRow("no length") << 0 << 302 << false << Route{200, "the release", Route::NoLength} << true;
        // "identity" is accepted in either letter case. Any other content coding fails the
        // download, and so does identity followed by gzip.
        QTest::newRow("identity") << 0 << 302 << false << file.withHeaders("Content-Encoding: identity\r\n") << true;
        QTest::newRow("Identity") << 0 << 302 << false << file.withHeaders("Content-Encoding: Identity\r\n") << true;
        const QByteArray gzip = "Content-Encoding: gzip\r\n";
        QTest::newRow("gzip") << 0 << 302 << false << file.withHeaders(gzip) << false;
        QTest::newRow("gzip after two redirects") << 2 << 302 << false << file.withHeaders(gzip) << false;
        QTest::newRow("gzip, chunked") << 0 << 302 << false << chunked.withHeaders(gzip) << false;
        QTest::newRow("deflate") << 0 << 302 << false << file.withHeaders("Content-Encoding: deflate\r\n") << false;
        QTest::newRow("identity, then gzip")
            << 0 << 302 << false << file.withHeaders("Content-Encoding: identity\r\n" + gzip) << false;
        // The connection kept open: each answer ends where its length or its last chunk says.
        QTest::newRow("kept alive") << 0 << 302 << false << file.keptAlive() << true;
        QTest::newRow("kept alive after two redirects") << 2 << 302 << false << file.keptAlive() << true;
        QTest::newRow("chunked, kept alive") << 2 << 302 << false << chunked.keptAlive() << true;
        // A transfer coding other than chunked, never asked for: Qt takes the chunks apart
        // and hands on the coded bytes.
        const Route gzipChunks = chunked.withTransferCodings("gzip");
        QTest::newRow("gzip, chunked transfer") << 0 << 302 << false << gzipChunks << false;
        QTest::newRow("gzip, chunked transfer, kept alive") << 0 << 302 << false << gzipChunks.keptAlive() << false;
        QTest::newRow("gzip, chunked transfer after two redirects, kept alive")
            << 2 << 302 << false << gzipChunks.keptAlive() << false;
        QTest::newRow("x-gzip, deflate, chunked transfer")
            << 0 << 302 << false << chunked.withTransferCodings("x-gzip, deflate") << false;
        QTest::newRow("gzip transfer, ended by the close")
            << 0 << 302 << false << Route{200, "the release", Route::NoLength}.withTransferCodings("gzip") << false;
    }

    void downloadCountsOnlyAWhole200()
    {
        QFETCH(int, hops);
        QFETCH(int, redirect);
        QFETCH(bool, relative);
        QFETCH(Route, last);
        QFETCH(bool, done);
        // The chain is routed once and serves both passes below.
        chain(QStringLiteral("f.dmg"), hops, last, redirect, relative);
        const QString at = desktopPath(QStringLiteral("f.dmg"));
        // Each row runs twice: first with no file at the name, then with an old file there.
        for (const bool oldFile : {false, true}) {
            if (oldFile)
                QVERIFY(TestEnv::writeFile(at, "old release"));
            SafeDownload download;
            // No row waits for a time-out: these only keep a fault from holding the test.
            const int status = download.fetch(server->url(QStringLiteral("f.dmg")), FolderItem(at), true,
                                              {1024 * 1024, 20000, 60000});
            // On failure the old file keeps its content, and with no old file nothing may be
            // created. The listing after the comparison checks both cases.
            QCOMPARE(status == SafeDownload::Done, done);
            if (done)
                QCOMPARE(TestEnv::readFile(at), QByteArray("the release"));
            else if (oldFile)
                QCOMPARE(TestEnv::readFile(at), QByteArray("old release"));
            QCOMPARE(desktopNames(), done || oldFile ? QStringList{QStringLiteral("f.dmg")} : QStringList());
            // Whatever landed is removed, so each pass sees only what it wrote itself.
            QFile::remove(at);
        }
    }

    // The check behind redirect chains: the version file and the release arrive through
    // several redirects; an answer that is no file is a failure the user is told of, and an
    // old release on the Desktop stays as it was, not shown, without the success sound.
    void checkBehindRedirects_data()
    {
        QTest::addColumn<bool>("release");   // the chain leads to the release, else to the version file
        QTest::addColumn<int>("hops");
        // 0 stands for a final redirect back to the start of the chain, a loop.
        QTest::addColumn<int>("finalStatus");   // 0: a loop
        QTest::addColumn<QStringList>("expected");
        const QString newer = QStringLiteral("NewerVersAvailable");
        const QString network = QStringLiteral("NetworkError");
        // A version file reached through three redirects is read normally: 5206 is not newer, so
        // this manual check reports no update.
        QTest::newRow("version file") << false << 3 << 200 << QStringList{QStringLiteral("NoUpdateFound")};
        QTest::newRow("version file, then 204") << false << 2 << 204 << QStringList{network};
        QTest::newRow("release") << true << 3 << 200 << QStringList{newer};
        for (int final : {204, 304, 300})
            QTest::addRow("release, then %d", final) << true << 2 << final << QStringList{newer, network};
        // Six redirects are one over the limit of five.
        QTest::newRow("release, six redirects") << true << 6 << 200 << QStringList{newer, network};
        QTest::newRow("release, loop") << true << 2 << 0 << QStringList{newer, network};
    }

    void checkBehindRedirects()
    {
        QFETCH(bool, release);
        QFETCH(int, hops);
        QFETCH(int, finalStatus);
        QFETCH(QStringList, expected);
        const QString first = release ? QStringLiteral("dl/") + kRelease : QStringLiteral("quillow_vers.xml");
        // The chain leading to the release needs a newer number, so that OK starts the download.
        // The chain leading to the version file uses 5206, so the check ends with no update.
        const Route versions = serve(release ? "<string>5207</string>" : "<string>5206</string>");
        // When the chain leads to the version file, the route serve() set for it is replaced by
        // the chain's first hop. The version file is then served at the chain's end.
        const Route file = release ? Route{200, this->release} : versions;
        chain(first, hops,
              finalStatus == 0     ? Route{302, {}, Route::Redirect, "@/" + first.toUtf8()}
              : finalStatus == 200 ? file
                                   : Route{finalStatus, {}});
        // The old release must survive every failure and be replaced only by a download that
        // arrived.
        QVERIFY(TestEnv::writeFile(desktopPath(kRelease), "old release"));
        // The beep count is reset because GuiThreadAlerts lives for the whole run.
        alerts->beeps = 0;
        VersCheckOptions o = testOptions();   // no row waits for a time-out
        o.stallTimeoutMs = 20000;
        o.smallTimeoutMs = o.releaseTimeoutMs = 60000;
        host.checkOptions = o;

        StartVersCheck(1);
        QVERIFY(waitForChecks());
        QCOMPARE(shownAlerts(), expected);
        // Only the release row with a single alert downloads anything; every other release row
        // shows a second alert for the failure.
        const bool downloaded = release && expected.size() == 1;
        QCOMPARE(desktopNames(), QStringList{kRelease});
        QCOMPARE(TestEnv::readFile(desktopPath(kRelease)), downloaded ? this->release : QByteArray("old release"));
        QCOMPARE(revealed, downloaded ? QStringList{desktopPath(kRelease)} : QStringList());
        // Each alert beeps as it opens; a release that arrived beeps once more.
        QCOMPARE(alerts->beeps.load(), int(expected.size()) + (downloaded ? 1 : 0));
        QCOMPARE(tempLeftovers(), QStringList());
    }

    // Version files that do not arrive or do not read: manual checks say so, automatic
    // ones stay silent, and nothing is left behind.
    void versionFileFailures_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("expected");
        const QStringList network{QStringLiteral("NetworkError")};
        // The padding of 70,000 bytes puts the big file over the small-file cap of 65,536 bytes,
        // with or without a length header.
        const QByteArray small = versionFile("<string>5207</string>", {});
        const QByteArray big = versionFile("<string>5207</string><key>Padding</key><string>" + QByteArray(70000, 'x')
                                               + "</string>",
                                           {});
        // A case gives the alerts a manual check must show. The automatic row of each case expects
        // none.
        struct Case
        {
            const char *name;
            Route route;
            bool down;
            QStringList manual;
        };
        const Case cases[] = {
            {"server down", Route{}, true, network},
            {"not found", Route{404, "missing"}, false, network},
            {"not a property list", Route{200, "Service unavailable"}, false, network},
            {"over the size cap", Route{200, big}, false, network},
            {"over the size cap, no length", Route{200, big, Route::NoLength}, false, network},
            {"never answers", Route{200, {}, Route::Silent}, false, network},
            {"stalls", Route{200, small, Route::Stalls}, false, network},
            {"content coding", Route{200, small}.withHeaders("Content-Encoding: gzip\r\n"), false, network},
            {"transfer coding", Route{200, small, Route::Chunked}.withTransferCodings("gzip").keptAlive(), false,
             network},
            // An HTML page parses as a dictionary without our keys: no address to confirm.
            {"an HTML page", Route{200, "<html><body>Moved</body></html>"}, false, {QStringLiteral("CantConfirmed")}},
        };
        for (const Case &c : cases) {
            QTest::addRow("%s, manual", c.name) << c.route << c.down << 1 << c.manual;
            QTest::addRow("%s, automatic", c.name) << c.route << c.down << 0 << QStringList();
        }
    }

    void versionFileFailures()
    {
        QFETCH(Route, route);
        QFETCH(bool, serverDown);
        QFETCH(int, mode);
        QFETCH(QStringList, expected);
        // Only the stall time-out (0.4 s) may end a silent or stalling server here: the
        // whole-download time-outs are put far beyond the bound, which a busy machine meets.
        host.checkOptions.smallTimeoutMs = host.checkOptions.releaseTimeoutMs = 120000;
        server->route(QStringLiteral("quillow_vers.xml"), route);
        // The server is stopped before the check starts, so the connection is refused.
        if (serverDown)
            server->stop();
        QElapsedTimer clock;
        clock.start();
        StartVersCheck(mode);
        QVERIFY(waitForChecks(60000));
        QVERIFY2(clock.elapsed() < 30000,
                 qPrintable(QStringLiteral("the stall time-out did not end the download: %1 ms").arg(clock.elapsed())));
        QCOMPARE(shownAlerts(), expected);
        // Address 0 is never fetched when the version file failed, unlike in announcement().
        QVERIFY(!server->requests().contains(QStringLiteral("ping0.html")));
        QCOMPARE(tempLeftovers(), QStringList());
        QCOMPARE(desktopNames(), QStringList());
    }

    // After OK: the release or its addresses fail. The Desktop keeps exactly what it had.
    void releaseFailures_data()
    {
        QTest::addColumn<Paths>("paths");
        QTest::addColumn<Route>("releaseRoute");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");
        const QString vers = QStringLiteral("quillow_vers.xml");
        const QString p0 = QStringLiteral("ping0.html");
        const QString p1 = QStringLiteral("ping1.html");
        const QString dl = QStringLiteral("dl/") + kRelease;
        // 1,048,577 bytes, one over the release cap of 1,048,576.
        const QByteArray big(1024 * 1024 + 1, 'x');
        const Route ok{200, release};
        const QString network = QStringLiteral("NetworkError");
        const QString cantConfirm = QStringLiteral("CantConfirmed");
        const QString url2 = QStringLiteral("DownloadURL2");

        // clang-format off
        QTest::newRow("over the size cap") << Paths() << Route{200, big} << network << QStringList{vers, p0, p1, dl};
        QTest::newRow("over the size cap, no length") << Paths() << Route{200, big, Route::NoLength} << network
                                                      << QStringList{vers, p0, p1, dl};
        QTest::newRow("stalls") << Paths() << Route{200, release, Route::Stalls} << network << QStringList{vers, p0, p1, dl};
        QTest::newRow("not found") << Paths() << Route{404, "gone"} << network << QStringList{vers, p0, p1, dl};
        QTest::newRow("content coding") << Paths() << ok.withHeaders("Content-Encoding: gzip\r\n") << network
                                        << QStringList{vers, p0, p1, dl};
        QTest::newRow("transfer coding") << Paths() << Route{200, release, Route::Chunked}.withTransferCodings("gzip")
                                         << network << QStringList{vers, p0, p1, dl};
        // The redirect points to plain HTTP on a host other than the loopback, which
        // isSafeDownloadUrl refuses, so the target is never requested.
        QTest::newRow("redirect to plain HTTP")
            << Paths() << Route{302, {}, Route::Redirect, "http://192.0.2.10/evil.dmg"} << network
            << QStringList{vers, p0, p1, dl};
        // A release path ending in an empty name, "." or ".." gives no file name. The check
        // reports CantConfirmed without requesting the release.
        QTest::newRow("empty name") << Paths{{url2, QStringLiteral("dl/")}} << ok << cantConfirm << QStringList{vers, p0, p1};
        QTest::newRow("dot") << Paths{{url2, QStringLiteral("dl/.")}} << ok << cantConfirm << QStringList{vers, p0, p1};
        QTest::newRow("dot dot") << Paths{{url2, QStringLiteral("dl/..")}} << ok << cantConfirm << QStringList{vers, p0, p1};
        // clang-format on
        // Without a server field each path field is a whole address.
        const Paths whole{{QStringLiteral("DownloadServer"), QStringLiteral("")},
                          {QStringLiteral("DownloadURL0"), QStringLiteral("@/ping0.html")},
                          {QStringLiteral("DownloadURL1"), QStringLiteral("@/ping1.html")},
                          {url2, QStringLiteral("@/dl/") + kRelease}};
        // A null text removes the field in serve(), so no release address exists.
        Paths noRelease = whole;
        noRelease.insert(url2, QString());
        QTest::newRow("no release address") << noRelease << ok << cantConfirm << QStringList{vers, p0, p1};
        Paths noAddress1 = whole;
        noAddress1.insert(QStringLiteral("DownloadURL1"), QString());
        // Without address 1 the check stops after address 0 and never reaches the release.
        QTest::newRow("no address 1") << noAddress1 << ok << cantConfirm << QStringList{vers, p0};
        Paths plainRelease = whole;
        plainRelease.insert(url2, QStringLiteral("http://192.0.2.10/") + kRelease);
        QTest::newRow("release over plain HTTP") << plainRelease << ok << cantConfirm << QStringList{vers, p0, p1};
    }

    void releaseFailures()
    {
        QFETCH(Paths, paths);
        QFETCH(Route, releaseRoute);
        QFETCH(QString, expected);
        QFETCH(QStringList, requests);
        serve("<string>5207</string>", paths);
        // This replaces the release route that init() set.
        server->route(QStringLiteral("dl/") + kRelease, releaseRoute);
        QVERIFY(TestEnv::writeFile(desktopPath(kRelease), "old release"));

        StartVersCheck(0);
        QVERIFY(waitForChecks());
        // After OK is given to the newer-version alert, each failure adds exactly one second
        // alert.
        QCOMPARE(shownAlerts(), QStringList({QStringLiteral("NewerVersAvailable"), expected}));
        QCOMPARE(server->requests(), requests);
        QCOMPARE(desktopNames(), QStringList{kRelease});
        QCOMPARE(TestEnv::readFile(desktopPath(kRelease)), QByteArray("old release"));
        QVERIFY(revealed.isEmpty());
        QCOMPARE(tempLeftovers(), QStringList());
    }

    // Every address of the version file is plain HTTP to another host: none is fetched.
    void plainHttpAddressesRefused()
    {
        // Only the server field changes, so every relative path would resolve to plain HTTP on
        // another host.
        serve("<string>5207</string>", {{QStringLiteral("DownloadServer"), QStringLiteral("http://192.0.2.10/")}});
        StartVersCheck(1);
        QVERIFY(waitForChecks());
        QCOMPARE(shownAlerts(), QStringList{QStringLiteral("CantConfirmed")});
        // Only the version file is fetched; neither address is pinged.
        QCOMPARE(server->requests(), QStringList{QStringLiteral("quillow_vers.xml")});
        QCOMPARE(desktopNames(), QStringList());

        // The version file's own address must be safe as well.
        VersCheckOptions o = testOptions();
        // Plain HTTP to a non-loopback host is refused for the version file too, and this manual
        // check reports a network error.
        o.versionFileUrl = QStringLiteral("http://192.0.2.10/quillow_vers.xml");
        host.checkOptions = o;
        StartVersCheck(1);
        QVERIFY(waitForChecks());
        QCOMPARE(shownAlerts(), QStringList{QStringLiteral("NetworkError")});
    }

    // Two checks whose version files arrive together: neither disturbs the other's
    // temporary files, both downloads land as one whole file.
    void twoChecksAtOnce()
    {
        // The version file is held until both checks' requests are in, so the two answers arrive
        // together.
        serve("<string>5207</string>", {}, 2);
        StartVersCheck(1);
        StartVersCheck(0);
        // Both checks count as running as soon as they are started.
        QCOMPARE(RunningVersChecks(), 2);
        QVERIFY(waitForChecks());
        QCOMPARE(shownAlerts(),
                 QStringList({QStringLiteral("NewerVersAvailable"), QStringLiteral("NewerVersAvailable")}));
        QStringList requests = server->requests();
        // The two checks interleave their requests in no fixed order, so the requests are sorted
        // before comparing.
        requests.sort();
        QCOMPARE(requests, QStringList({QStringLiteral("dl/") + kRelease, QStringLiteral("dl/") + kRelease,
                                        QStringLiteral("ping0.html"), QStringLiteral("ping0.html"),
                                        QStringLiteral("ping1.html"), QStringLiteral("ping1.html"),
                                        QStringLiteral("quillow_vers.xml"), QStringLiteral("quillow_vers.xml")}));
        // Both downloads target the same name. The Desktop ends with that one name holding the
        // full release, not two names.
        QCOMPARE(desktopNames(), QStringList{kRelease});
        QCOMPARE(TestEnv::readFile(desktopPath(kRelease)), release);
        // Each check reveals its own download.
        QCOMPARE(revealed.size(), 2);
        QCOMPARE(tempLeftovers(), QStringList());
    }

    // At quit, running checks end promptly: a download in progress is aborted and an
    // alert still waiting for the GUI thread is dropped.
    void stopEndsRunningChecks()
    {
        VersCheckOptions o = testOptions();
        // Minute-long time-outs make a stop that merely waited for a time-out easy to tell apart
        // by its duration.
        o.stallTimeoutMs = 60000;
        o.smallTimeoutMs = 60000;
        host.checkOptions = o;
        // The server never answers, so the check stays inside its download.
        server->route(QStringLiteral("quillow_vers.xml"), Route{200, {}, Route::Silent});
        StartVersCheck(1);
        // Waiting until the server has seen the request makes sure the stop hits a download in
        // progress.
        QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 30000);
        QElapsedTimer clock;
        clock.start();
        StopVersChecks();
        // The time-outs are a minute: a stop that waited for one would take far longer.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(RunningVersChecks(), 0);

        // Server down: the network-error alert is asked for while the GUI thread is busy.
        server->stop();
        StartVersCheck(1);
        QThread::msleep(500);   // a fixed while with no events served, as when the GUI thread is busy
        clock.restart();
        StopVersChecks();
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(100);   // a fixed while of events, in which a dropped alert must not come
        QCOMPARE(shownAlerts(), QStringList());
        QCOMPARE(tempLeftovers(), QStringList());
    }
};

// A QCoreApplication without widgets runs the tests, so alerts go only through GuiThreadAlerts and
// the "GUI thread" is the application's main thread.
QTEST_GUILESS_MAIN(tst_verscheck)
#include "tst_verscheck.moc"
