#pragma once
// The running processes (this one left out) whose command line holds every one of `texts`:
// a test finds the tool runs of its own files by their paths.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <algorithm>

inline QList<qint64> processesWith(const QStringList &texts)
{
    QList<qint64> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == QCoreApplication::applicationPid())
            continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = f.readAll();
        if (std::all_of(texts.begin(), texts.end(), [&](const QString &t) { return line.contains(QFile::encodeName(t)); }))
            out << pid;
    }
    return out;
}
