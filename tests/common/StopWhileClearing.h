#pragma once
// A tool held still at the first entry it removes from its working folder, as if clearing
// the folder took longer than any grace period (a camera card's gigabytes on a slow disk):
// the kill that follows lands while the folder is half cleared, on any machine, and what it
// leaves is what such a kill leaves. And a card's volume name that the file system lists
// before or after the working folder's record, as the removal meets them in that order.

#include <QFile>
#include <QString>
#include <QStringList>

#include <QDir>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

class StopWhileClearing
{
public:
    // Watches the folders `watched` (the working folder and the volume unpacked in it) and
    // stops `pid` (SIGSTOP) at the first entry removed from any of them, within a minute.
    StopWhileClearing(const QStringList &watched, qint64 pid) : m_fd(::inotify_init1(IN_CLOEXEC))
    {
        bool armed = m_fd >= 0;
        for (const QString &folder : watched)
            armed = armed && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_DELETE) >= 0;
        if (!armed)
            return;
        m_thread = std::thread([this, pid] {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 60000) == 1 && ::kill(pid_t(pid), SIGSTOP) == 0)
                m_stopped = true;
        });
    }
    ~StopWhileClearing()
    {
        join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Whether the tool was stopped while it cleared (waits for the watch to end).
    bool stopped()
    {
        join();
        return m_stopped;
    }

private:
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    int m_fd;
    std::atomic<bool> m_stopped{false};
    std::thread m_thread;
};

// A volume name of a camera card or a trip that the file system of the folder `dir` lists
// after the record of a working folder (`recordFirst`) or before it, in a folder holding
// both; "" when none does. ext4 lists a folder in an order of the names' hashes, its own on
// each file system; others in the order the entries were made, the record first.
inline QString volumeListedBesideRecord(const QString &dir, bool recordFirst)
{
    const QString probe = dir + QStringLiteral("/.listing order");
    QString found;
    for (const char *volume : {"EOS_DIGITAL", "NIKON D750", "Urlaub 2024", "Фото", "NO NAME", "Camera Roll", "Trip",
                               "LUMIX", "GOPRO", "Untitled", "SD_CARD", "Hochzeit", "Sommer 2023", "X-T30", "Ferien"}) {
        const QString name = QString::fromUtf8(volume);
        QFile record(probe + QStringLiteral("/.output"));
        if (!QDir(probe).removeRecursively() || !QDir().mkpath(probe) || !record.open(QIODevice::WriteOnly)
            || !QDir(probe).mkdir(name))
            break;
        QStringList order;
        if (DIR *d = ::opendir(QFile::encodeName(probe).constData())) {
            while (const dirent *e = ::readdir(d)) {
                const QString entry = QFile::decodeName(e->d_name);
                if (entry == record.fileName().section(QLatin1Char('/'), -1) || entry == name)
                    order << entry;
            }
            ::closedir(d);
        }
        if (order.size() == 2 && (order.first() == name) != recordFirst) {
            found = name;
            break;
        }
    }
    QDir(probe).removeRecursively();
    return found;
}
