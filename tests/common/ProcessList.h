#pragma once
// The running processes, read from /proc: a test finds the tool runs of its own files by
// their paths, or the children it started by their parent and program.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>

struct ProcessEntry
{
    qint64 pid = 0;
    qint64 parent = 0;
    QString program;      // the executable, links resolved ("" when it cannot be read)
    QByteArray cmdline;   // the arguments, each ended by a NUL byte
    QString argument(int i) const { return QString::fromUtf8(cmdline.split('\0').value(i)); }
};

// Every process but this one; a process that ends while it is read is left out.
inline QList<ProcessEntry> runningProcesses()
{
    QList<ProcessEntry> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == QCoreApplication::applicationPid())
            continue;
        const QString proc = QStringLiteral("/proc/") + entry;
        QFile cmdline(proc + QStringLiteral("/cmdline"));
        QFile stat(proc + QStringLiteral("/stat"));
        if (!cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        ProcessEntry e;
        e.pid = pid;
        e.cmdline = cmdline.readAll();
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray fields = stat.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        if (close < 0)
            continue;
        e.parent = fields.mid(close + 2).split(' ').value(1).toLongLong();
        e.program = QFileInfo(proc + QStringLiteral("/exe")).canonicalFilePath();
        out << e;
    }
    return out;
}

// The state letter of a process (R, S, T stopped, Z ended but not yet reaped, ...), 0 when it
// is gone.
inline char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    const qsizetype at = line.lastIndexOf(')') + 2;   // the name may hold blanks and parentheses
    return at >= 2 && at < line.size() ? line.at(at) : 0;
}

// The running processes (this one left out) whose command line holds every one of `texts`:
// a path (a text with a '/') within an argument, anything else as a whole argument or as
// the program's file name. A word is never found inside a path, so a checkout whose path
// holds "-format" does not make every tool run look like a format query.
inline QList<qint64> processesWith(const QStringList &texts)
{
    QList<qint64> out;
    for (const ProcessEntry &p : runningProcesses()) {
        const QList<QByteArray> args = p.cmdline.split('\0');
        const QByteArray program = args.value(0).mid(args.value(0).lastIndexOf('/') + 1);
        const auto holds = [&](const QString &t) {
            const QByteArray text = QFile::encodeName(t);
            if (text.contains('/'))
                return p.cmdline.contains(text);
            return program == text || args.contains(text);
        };
        if (std::all_of(texts.begin(), texts.end(), holds))
            out << p.pid;
    }
    return out;
}
