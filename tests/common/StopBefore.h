#pragma once
// A program held at the step a test must catch it at, whatever the machine's load: right
// after it has removed its first entry under a path, or before it opens a folder. The
// program stops itself in the call that takes the step (StopBefore.c, preloaded), so it
// cannot run past the step as it can past a watcher that must wake first and stop it from
// outside; a note says where it stopped. A stopped program does not outlive the test's
// process: it is killed when that ends, however it ends. A walk in this very process is
// held the same way by HoldBeforeOpening (the program links qstopbefore_hold,
// tests/CMakeLists.txt).

#include "ProcessList.h"
#include "TestEnv.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

class StopBefore
{
public:
    // Right after the first removal of an entry whose path begins with `folder`/`namePrefix`
    // (the entry itself or one below it) has succeeded, so that the entry is gone when the
    // program stops; `folder` exists.
    static StopBefore afterRemoving(const QString &folder, const QString &namePrefix)
    {
        return StopBefore("removed:" + QFile::encodeName(QFileInfo(folder).canonicalFilePath() + '/' + namePrefix));
    }

    // The first opening of `folder`, which exists.
    static StopBefore opening(const QString &folder)
    {
        struct stat st = {};
        ::stat(QFile::encodeName(folder).constData(), &st);
        return StopBefore("open:" + QByteArray::number(qulonglong(st.st_dev)) + ':'
                          + QByteArray::number(qulonglong(st.st_ino)));
    }

    // The environment of a program started afterwards, which then stops at the step. An
    // AddressSanitizer runtime lets the preloaded library come before it.
    void addTo(QProcessEnvironment &e) const
    {
        for (const auto &[name, value] : variables(e.value(QStringLiteral("LD_PRELOAD")).toLocal8Bit(),
                                                   e.value(QStringLiteral("ASAN_OPTIONS")).toLocal8Bit()))
            e.insert(QString::fromLatin1(name), QFile::decodeName(value));
    }

    // The same for every program this process starts (the jobs' tool) while the guard
    // lives; the variables it changed are put back when it ends.
    class InThisProcess
    {
    public:
        explicit InThisProcess(const StopBefore &stop)
        {
            for (const auto &[name, value] : stop.variables(qgetenv("LD_PRELOAD"), qgetenv("ASAN_OPTIONS"))) {
                m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
                qputenv(name, value);
            }
        }
        ~InThisProcess()
        {
            for (const Saved &s : std::as_const(m_saved)) {
                if (s.set)
                    qputenv(s.name, s.value);
                else
                    qunsetenv(s.name);
            }
        }
        InThisProcess(const InThisProcess &) = delete;
        InThisProcess &operator=(const InThisProcess &) = delete;

    private:
        struct Saved
        {
            const char *name;
            QByteArray value;
            bool set;
        };
        QList<Saved> m_saved;
    };

    // Whether a program stopped at the step, and the path of the entry or folder it named.
    bool stopped() const { return QFileInfo::exists(note()); }
    QString where() const
    {
        QFile f(note());
        return f.open(QIODevice::ReadOnly) ? QFile::decodeName(f.readAll()) : QString();
    }

    // Waits until the process `pid` has stopped at the step. When it has not by then, says
    // (as a warning, and in seen()) which process and step it waited for and what it saw.
    bool waitStopped(qint64 pid, int msec = 60000) const
    {
        const bool stoppedThere = QTest::qWaitFor([&] { return stopped() && processState(pid) == 'T'; }, msec);
        if (!stoppedThere)
            qWarning("%s", qPrintable(seen(pid)));
        return stoppedThere;
    }

    // What waitStopped() waits for and what there is now: for a failure's message.
    QString seen(qint64 pid) const
    {
        const char now = processState(pid);
        const QString process
            = now ? QStringLiteral("process %1 (%2, state %3)")
                        .arg(pid)
                        .arg(QString::fromUtf8(TestEnv::readFile(QStringLiteral("/proc/%1/comm").arg(pid))).trimmed())
                        .arg(QLatin1Char(now))
                  : QStringLiteral("process %1 (gone)").arg(pid);
        return QStringLiteral("waited for %1 to stop at %2; %3")
            .arg(process, QString::fromLatin1(m_step),
                 stopped() ? QStringLiteral("a process stopped at %1").arg(where())
                           : QStringLiteral("no process of the run came to that step"));
    }

private:
    explicit StopBefore(const QByteArray &step) : m_step(step), m_dir(std::make_shared<QTemporaryDir>()) {}

    QString note() const { return m_dir->filePath(QStringLiteral("stopped")); }

    QList<QPair<const char *, QByteArray>> variables(const QByteArray &preload, const QByteArray &asan) const
    {
        const QByteArray library(QUILLOW_STOP_BEFORE_LIBRARY);
        return {{"LD_PRELOAD", preload.isEmpty() ? library : library + ' ' + preload},
                {"QUILLOW_STOP_BEFORE", m_step},
                {"QUILLOW_STOP_NOTE", QFile::encodeName(note())},
                {"QUILLOW_STOP_WATCH", QByteArray::number(QCoreApplication::applicationPid())},
                {"ASAN_OPTIONS",
                 asan.isEmpty() ? QByteArray("verify_asan_link_order=0") : asan + ":verify_asan_link_order=0"}};
    }

    QByteArray m_step;
    std::shared_ptr<QTemporaryDir> m_dir;
};

extern "C" {
void quillowHoldBeforeOpening(dev_t dev, ino_t ino);
int quillowWaitHeld(int msec);
void quillowRelease(void);
}

// In this process: the first thread that opens `folder` waits in that call until release()
// (or the end of the hold), so that a test acts while a walk of its own engine stands at that
// folder. One at a time; the program links qstopbefore_hold.
class HoldBeforeOpening
{
public:
    explicit HoldBeforeOpening(const QString &folder)
    {
        struct stat st = {};
        ::stat(QFile::encodeName(folder).constData(), &st);
        quillowHoldBeforeOpening(st.st_dev, st.st_ino);
    }
    ~HoldBeforeOpening() { release(); }
    HoldBeforeOpening(const HoldBeforeOpening &) = delete;
    HoldBeforeOpening &operator=(const HoldBeforeOpening &) = delete;

    // Whether a thread is held there, waiting for one up to `msec`.
    bool held(int msec = 60000) { return quillowWaitHeld(msec) != 0; }
    void release() { quillowRelease(); }
};
