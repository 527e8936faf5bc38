// The trash's safety rules: which trash folder on another file system may take an item,
// and that an entry never takes the place of another one. The everyday moves are tried
// through the application's helper in app/tst_helpers.

#include "Skips.h"
#include "TestEnv.h"
#include "Trash.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A file system of its own (tmpfs), unmounted when it goes.
struct Mount
{
    QString path;
    QString error;
    explicit Mount(const QString &at) : path(at)
    {
        if (::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, "size=4m,mode=0755") != 0)
            error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~Mount()
    {
        if (error.isEmpty())
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};

// Makes a file right after the trash has created an info file and before the trash goes
// on: it holds every open in the watched folder until it has made `file` (a fanotify
// permission event, so the order is certain).
class OnInfoFileCreated
{
public:
    OnInfoFileCreated(const QString &infoFolder, const QByteArray &infoName, const QString &file)
    {
        m_fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (m_fan < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0
            || ::fanotify_mark(m_fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                               QFile::encodeName(infoFolder).constData())
                   != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_thread = std::thread([this, infoName, file] { listen(infoName, file); });
    }
    ~OnInfoFileCreated()
    {
        if (m_thread.joinable()) {
            const char c = 0;
            (void)::write(m_stop[1], &c, 1);
            m_thread.join();
        }
        for (int fd : {m_fan, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }
    QString error;
    std::atomic<bool> made{false};

private:
    void listen(const QByteArray &infoName, const QString &file)
    {
        for (;;) {
            pollfd fds[2] = {{m_fan, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            alignas(fanotify_event_metadata) char buf[4096];
            const ssize_t n = ::read(m_fan, buf, sizeof buf);
            if (n <= 0)
                continue;
            auto *event = reinterpret_cast<fanotify_event_metadata *>(buf);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                char target[4096] = {};
                const QByteArray link = "/proc/self/fd/" + QByteArray::number(event->fd);
                if (::readlink(link.constData(), target, sizeof target - 1) > 0 && !made
                    && QByteArray(target).endsWith('/' + infoName)) {
                    TestEnv::writeFile(file, "earlier entry");
                    made = true;
                }
                const fanotify_response allow{event->fd, FAN_ALLOW};
                (void)::write(m_fan, &allow, sizeof allow);
                ::close(event->fd);
            }
        }
    }

    int m_fan = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

QString homeTrash()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

}   // namespace

class TestTrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_env = std::make_unique<TestEnv>(); }

    // A trash on another file system: only a folder of our own and no link, and the
    // shared ".Trash" only when it is sticky; else the user's ".Trash-$uid".
    void otherFileSystem_data()
    {
        QTest::addColumn<QStringList>("layout");   // "dir PATH MODE", "link PATH TARGET", "owner PATH UID"
        QTest::addColumn<QString>("trash");        // the trash that takes the item; "" for none
        const QString uid = QString::number(::getuid());
        // clang-format off
        QTest::newRow("no trash yet") << QStringList() << ".Trash-" + uid;
        QTest::newRow("sticky .Trash") << QStringList{QStringLiteral("dir .Trash 1777")} << ".Trash/" + uid;
        QTest::newRow(".Trash not sticky") << QStringList{QStringLiteral("dir .Trash 0777")} << ".Trash-" + uid;
        QTest::newRow(".Trash a link to a sticky folder")
            << QStringList{QStringLiteral("dir sticky 1777"), QStringLiteral("link .Trash sticky")} << ".Trash-" + uid;
        QTest::newRow(".Trash/$uid a link")
            << QStringList{QStringLiteral("dir .Trash 1777"), QStringLiteral("dir elsewhere 0700"),
                           "link .Trash/" + uid + " ../elsewhere"}
            << ".Trash-" + uid;
        QTest::newRow(".Trash-$uid a link") << QStringList{QStringLiteral("dir elsewhere 0700"), "link .Trash-" + uid + " elsewhere"}
                                            << QString();
        QTest::newRow(".Trash-$uid/files a link")
            << QStringList{"dir .Trash-" + uid + " 0700", QStringLiteral("dir elsewhere 0700"),
                           "link .Trash-" + uid + "/files ../elsewhere"}
            << QString();
        QTest::newRow(".Trash-$uid of another user")
            << QStringList{"dir .Trash-" + uid + " 0700", "owner .Trash-" + uid + ' ' + QString::number(::getuid() + 1)}
            << QString();
        // clang-format on
    }

    void otherFileSystem()
    {
        QFETCH(QStringList, layout);
        QFETCH(QString, trash);
        const Mount fs(m_env->makeDir(QStringLiteral("fs-") + QString::number(++m_mounts)));
        if (!fs.error.isEmpty())
            SKIP_NOT_FOR_X(
                qPrintable(QStringLiteral("no file system of its own can be mounted here (needs root): ") + fs.error));
        const QString top = fs.path + QLatin1Char('/');
        for (const QString &step : layout) {
            const QStringList w = step.split(QLatin1Char(' '));
            const QByteArray path = QFile::encodeName(top + w[1]);
            if (w[0] == QLatin1String("dir")) {
                QVERIFY(QDir().mkpath(top + w[1]));
                QVERIFY(::chmod(path.constData(), mode_t(w[2].toUInt(nullptr, 8))) == 0);
            } else if (w[0] == QLatin1String("link")) {
                QVERIFY(::symlink(QFile::encodeName(w[2]).constData(), path.constData()) == 0);
            } else {
                QVERIFY2(::chown(path.constData(), uid_t(w[2].toUInt()), gid_t(-1)) == 0,
                         "changing the owner needs root");
            }
        }
        QVERIFY(QDir().mkpath(top + QStringLiteral("docs")));
        const QString item = top + QStringLiteral("docs/old image.dmg");
        QVERIFY(TestEnv::writeFile(item, "image"));

        QCOMPARE(Trash::moveToTrash(item), !trash.isEmpty());
        if (trash.isEmpty()) {
            QCOMPARE(TestEnv::readFile(item), QByteArray("image"));
            QVERIFY(QDir(top + QStringLiteral("elsewhere")).isEmpty());
            return;
        }
        QVERIFY(!QFileInfo::exists(item));
        QCOMPARE(TestEnv::readFile(top + trash + QStringLiteral("/files/old image.dmg")), QByteArray("image"));
        QVERIFY(TestEnv::readFile(top + trash + QStringLiteral("/info/old image.dmg.trashinfo"))
                    .contains("\nPath=docs/old%20image.dmg\n"));
        // Nowhere else: not in the home trash.
        QVERIFY(!QFileInfo::exists(homeTrash() + QStringLiteral("/files/old image.dmg")));
    }

    // An info file that stands without its entry (another program's move half done) is
    // not ours to overwrite: the entry takes the next free name.
    void infoFileOfAnotherEntryStays()
    {
        const QString trash = homeTrash();
        QDir(trash).removeRecursively();
        QVERIFY(QDir().mkpath(trash + QStringLiteral("/files")));
        QVERIFY(QDir().mkpath(trash + QStringLiteral("/info")));
        const QByteArray theirs = "[Trash Info]\nPath=/elsewhere/item.dmg\nDeletionDate=2020-01-01T00:00:00\n";
        QVERIFY(TestEnv::writeFile(trash + QStringLiteral("/info/item.dmg.trashinfo"), theirs));
        const QString item = m_env->makeDir(QStringLiteral("info-src")) + QStringLiteral("/item.dmg");
        QVERIFY(TestEnv::writeFile(item, "mine"));

        QVERIFY(Trash::moveToTrash(item));
        QCOMPARE(TestEnv::readFile(trash + QStringLiteral("/info/item.dmg.trashinfo")), theirs);
        QVERIFY(!QFileInfo::exists(trash + QStringLiteral("/files/item.dmg")));
        QCOMPARE(TestEnv::readFile(trash + QStringLiteral("/files/item 1.dmg")), QByteArray("mine"));
        QVERIFY(
            TestEnv::readFile(trash + QStringLiteral("/info/item 1.dmg.trashinfo")).contains(QFile::encodeName(item)));
    }

    // An entry that appears under the chosen name after it was found free (another
    // program trashing at the same moment) is never replaced: the item takes the next name.
    void entryMadeMeanwhileStays()
    {
        const QString trash = homeTrash();
        QDir(trash).removeRecursively();
        QVERIFY(QDir().mkpath(trash + QStringLiteral("/files")));
        QVERIFY(QDir().mkpath(trash + QStringLiteral("/info")));
        const QString item = m_env->makeDir(QStringLiteral("race-src")) + QStringLiteral("/item.dmg");
        QVERIFY(TestEnv::writeFile(item, "moved"));

        OnInfoFileCreated other(trash + QStringLiteral("/info"), "item.dmg.trashinfo",
                                trash + QStringLiteral("/files/item.dmg"));
        if (!other.error.isEmpty())
            SKIP_NOT_FOR_X(
                qPrintable(QStringLiteral("file access cannot be held here (fanotify needs root): ") + other.error));
        const bool moved = Trash::moveToTrash(item);
        QVERIFY(other.made);
        QVERIFY(moved);
        QCOMPARE(TestEnv::readFile(trash + QStringLiteral("/files/item.dmg")), QByteArray("earlier entry"));
        QCOMPARE(TestEnv::readFile(trash + QStringLiteral("/files/item 1.dmg")), QByteArray("moved"));
        QVERIFY(
            TestEnv::readFile(trash + QStringLiteral("/info/item 1.dmg.trashinfo")).contains(QFile::encodeName(item)));
        // The info file written for the name that was taken is gone again.
        QVERIFY(!QFileInfo::exists(trash + QStringLiteral("/info/item.dmg.trashinfo")));
    }

private:
    std::unique_ptr<TestEnv> m_env;
    int m_mounts = 0;
};

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
