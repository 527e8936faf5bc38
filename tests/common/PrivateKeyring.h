#pragma once
// A Secret Service of the test's own for a process the test starts: a private session bus
// and gnome-keyring's secrets component on it, its "login" collection unlocked by a
// throwaway password (as tests/prefs/with_keyring.sh sets one up for a whole program).
// Held still (SIGSTOP), it is a keyring that takes its time to answer, as one waiting to be
// unlocked does; let go, it answers what was asked meanwhile.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class PrivateKeyring
{
public:
    ~PrivateKeyring()
    {
        for (QProcess *p : {&m_keyring, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            ::kill(pid_t(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(5000);
        }
    }

    // Starts both; false (with the reason in `why`) when either does not come up.
    bool start(QString *why)
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !QTest::qWaitFor([&] { return m_bus.canReadLine(); }, 30000)) {
            *why = QStringLiteral("the session bus did not start");
            return false;
        }
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        QProcessEnvironment e = environment();
        e.remove(QStringLiteral("DISPLAY"));   // no prompt
        const QString runtime = m_runtime.path();
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_keyring.setProcessEnvironment(e);
        m_keyring.setProcessChannelMode(QProcess::MergedChannels);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted()) {
            *why = QStringLiteral("gnome-keyring-daemon did not start");
            return false;
        }
        m_keyring.write("quillow-test-keyring");
        m_keyring.closeWriteChannel();
        const bool up = QTest::qWaitFor(
            [&] {
                QProcess ask;
                ask.setProcessEnvironment(environment());
                ask.start(QStringLiteral("dbus-send"),
                          {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                           QStringLiteral("string:org.freedesktop.secrets")});
                return ask.waitForFinished(10000) && ask.readAllStandardOutput().contains("boolean true");
            },
            30000);
        if (!up)
            *why = QStringLiteral("the Secret Service did not come up: ") + QString::fromUtf8(m_keyring.readAll());
        return up;
    }

    // The environment of a process that uses this keyring.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return e;
    }
    QString address() const { return m_address; }

    void holdStill() { ::kill(pid_t(m_keyring.processId()), SIGSTOP); }
    void letGo() { ::kill(pid_t(m_keyring.processId()), SIGCONT); }

private:
    QProcess m_bus;
    QProcess m_keyring;
    QTemporaryDir m_runtime;
    QString m_address;
};
