#include "Shell.h"

#include "Bundle.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

Shell::Shell() = default;

Shell::~Shell() { close(); }

QString Shell::render(const QString &program, const QStringList &arguments)
{
    auto plain = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
               || QStringView(u"_./=:+,@%-").contains(c);
    };
    auto quote = [&](const QString &a) {
        if (!a.isEmpty() && std::all_of(a.begin(), a.end(), plain))
            return a;
        QString q = a;
        q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        return QLatin1Char('\'') + q + QLatin1Char('\'');
    };
    QStringList parts{quote(program)};
    for (const QString &a : arguments)
        parts << quote(a);
    return parts.join(QLatin1Char(' '));
}

QString Shell::findTool(const QString &name)
{
    // Every tool run asks; the answer changes only with PATH or the bundle.
    static QMutex lock;
    static QHash<QString, QString> cache;
    const QString key = name + QLatin1Char('\n') + qEnvironmentVariable("PATH") + QLatin1Char('\n')
                        + Bundle::main().binPath();
    {
        QMutexLocker l(&lock);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd() && QFileInfo(it.value()).isExecutable())
            return it.value();
    }
    const QString found = lookUpTool(name);
    QMutexLocker l(&lock);
    cache.insert(key, found);
    return found;
}

QString Shell::lookUpTool(const QString &name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    const QString inBundle = Bundle::main().binPath() + QLatin1Char('/') + name;
    if (QFileInfo(inBundle).isExecutable())
        return inBundle;
    return name;
}

void Shell::execute(const QString &program, const QStringList &arguments)
{
    close();
    m_rendered = render(program, arguments);
    m_result.clear();
    m_raw.clear();
    m_pending.clear();
    m_exitCode = 0;
    m_lastWasCR = false;
    m_finished = false;
    m_abandoned = false;
    m_proc = std::make_unique<QProcess>();
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so that close() reaches whatever the command starts.
    m_proc->setChildProcessModifier([] { ::setsid(); });
    m_proc->start(program, arguments, QIODevice::ReadWrite);
    if (!m_proc->waitForStarted(10000)) {
        m_exitCode = 127;
        m_finished = true;
        m_proc.reset();
        return;
    }
    m_pid = m_proc->processId();
    if (!m_secret.isEmpty())
        m_proc->write(m_secret);
    m_proc->closeWriteChannel();

    if (m_mode == Asynchronous)
        return;

    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        waitOnGuiThread();
    else
        m_proc->waitForFinished(-1);
    collect();
    finish();
    m_result = m_pending;
    m_pending.clear();
}

void Shell::waitOnGuiThread()
{
    // Keep the windows painting while the command runs.
    QEventLoop loop;
    QObject::connect(m_proc.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    m_waitLoop = &loop;
    if (m_proc->state() != QProcess::NotRunning && !m_abandoned)
        loop.exec(m_inputDuringWait ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    m_waitLoop = nullptr;
    if (m_proc->state() == QProcess::NotRunning)
        return;
    // Cut short: nobody waits for the answer any more, and a partial one is no answer.
    close();
    if (m_exitCode == 0)
        m_exitCode = 128 + SIGTERM;
}

void Shell::abandon()
{
    m_abandoned = true;
    if (!m_waitLoop)
        return;
    m_waitLoop->quit();
    // The loop returns only once the waits nested in it (another window's query) have
    // ended; the command must not run on meanwhile.
    if (m_proc && m_pid > 0 && m_proc->state() != QProcess::NotRunning) {
        const pid_t group = pid_t(m_pid);
        ::kill(-group, SIGTERM);
        QProcess *proc = m_proc.get();
        QTimer::singleShot(3000, proc, [proc, group] {
            if (proc->state() != QProcess::NotRunning)
                ::kill(-group, SIGKILL);
        });
    }
}

namespace {

// Every line end becomes one carriage return: "\n" and "\r\n" alike. `lastWasCR` carries
// over from the bytes before.
QByteArray turnLineEnds(const QByteArray &raw, bool &lastWasCR)
{
    QByteArray out;
    out.reserve(raw.size());
    for (char c : raw) {
        if (c == '\n') {
            if (!lastWasCR)
                out.append('\r');
            lastWasCR = false;
        } else {
            out.append(c);
            lastWasCR = (c == '\r');
        }
    }
    return out;
}

}   // namespace

QByteArray Shell::translate(const QByteArray &raw) { return turnLineEnds(raw, m_lastWasCR); }

QByteArray Shell::asDelivered(const QByteArray &text)
{
    bool lastWasCR = false;
    return turnLineEnds(text, lastWasCR);
}

void Shell::collect()
{
    if (!m_proc)
        return;
    const QByteArray raw = m_proc->readAll();
    // Only a synchronous run keeps it: an asynchronous one hands its output on in pieces.
    if (m_mode == Synchronous)
        m_raw += raw;
    m_pending += translate(raw);
}

void Shell::finish()
{
    if (m_finished || !m_proc)
        return;
    if (m_proc->state() != QProcess::NotRunning)
        return;
    collect();
    if (m_proc->exitStatus() == QProcess::CrashExit) {
        const int sig = m_proc->exitCode();
        m_exitCode = 128 + (sig > 0 ? sig : SIGKILL);
    } else {
        m_exitCode = m_proc->exitCode();
    }
    m_finished = true;
}

bool Shell::isRunning()
{
    if (!m_proc || m_finished)
        return false;
    // A zero wait lets QProcess take in output and notice the end without blocking.
    m_proc->waitForReadyRead(0);
    collect();
    if (m_proc->state() == QProcess::NotRunning)
        finish();
    return !m_finished;
}

bool Shell::waitForActivity(int msec)
{
    if (!m_proc || m_finished)
        return false;
    // The wait itself takes in what arrived and notices the end: no second poll.
    if (m_proc->bytesAvailable() == 0)
        m_proc->waitForReadyRead(msec);
    collect();
    if (m_proc->state() == QProcess::NotRunning)
        finish();
    return !m_finished;
}

QByteArray Shell::readAll()
{
    // Output that a wait has taken in is handed on as it is; only an empty hand polls.
    if (m_pending.isEmpty() && m_proc && !m_finished)
        isRunning();
    QByteArray out;
    out.swap(m_pending);
    return out;
}

void Shell::close()
{
    if (!m_proc)
        return;
    if (m_proc->state() != QProcess::NotRunning && m_pid > 0) {
        ::kill(-pid_t(m_pid), SIGTERM);
        m_proc->waitForFinished(3000);
        // Whatever is left of the group (the command itself, or what it started) goes now.
        ::kill(-pid_t(m_pid), SIGKILL);
        m_proc->waitForFinished(3000);
    }
    if (!m_finished) {
        collect();
        if (m_proc->state() == QProcess::NotRunning)
            finish();
        if (!m_finished) {
            m_exitCode = 128 + SIGKILL;
            m_finished = true;
        }
    }
    m_proc.reset();
    m_pid = 0;
}
