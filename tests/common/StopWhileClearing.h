#pragma once
// A tool held still once it has removed the first entry from its working folder, as if
// clearing the folder took longer than any grace period (a camera card's gigabytes on a slow
// disk): the kill that follows lands in the middle of the clearing, on any machine, with
// that entry gone and the rest still there, and what it leaves is what such a kill leaves. A
// clearing that took the folder's record first is caught there without it. And a card's
// volume name that the file system lists before or after the working folder's record, as the
// removal meets them in that order.

#include "StopBefore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <dirent.h>

// For a tool started afterwards that writes `output`: it stops (SIGSTOP) right after the
// first entry it removes from its working folder beside `output`, on any machine however
// busy.
inline StopBefore stopWhileClearing(const QString &output)
{
    const QFileInfo out(output);
    return StopBefore::afterRemoving(out.absolutePath(),
                                     QLatin1Char('.') + out.fileName() + QStringLiteral(".hdiutil-"));
}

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
