#include "DeletingFolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DeletingFolder {

namespace {

const QString kPrefix = QStringLiteral(".deleting-");
constexpr int kUniqueChars = 6;   // mkdtemp's XXXXXX
const QString kRecord = QStringLiteral(".quillow-deleting");
// The record's first line: a file of that name that does not begin so is not ours.
const QByteArray kMark = QByteArrayLiteral("Quillow deletion\n");
// Each entry's line: this, then its name's bytes percent-encoded (no blank, no line break).
const QByteArray kEntry = QByteArrayLiteral("entry ");
const QByteArray kMoved = QByteArrayLiteral("moved\n");
constexpr qint64 kRecordMax = 4 << 20;

// Where the folders in progress are noted, one small file each holding the folder's path.
QString notesFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/Quillow/Deleting");
}

bool writeRecord(const FolderItem &into, const QStringList &names, bool moved)
{
    QByteArray text = kMark;
    for (const QString &name : names)
        text += kEntry + QFile::encodeName(name).toPercentEncoding() + '\n';
    if (moved)
        text += kMoved;
    QSaveFile f(into.child(kRecord).path());
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
}

struct Record
{
    bool ours = false;
    bool moved = false;
    QStringList names;
};

// The record of the folder open at `fd`, read only when it is a regular file of a record's
// size; never waits on a pipe put in its place.
Record readRecord(int fd)
{
    Record r;
    const int rec = ::openat(fd, QFile::encodeName(kRecord).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (rec < 0)
        return r;
    QFile file;
    struct stat st = {};
    if (::fstat(rec, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kRecordMax
        || !file.open(rec, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(rec);
        return r;
    }
    const QByteArray text = file.read(kRecordMax);
    if (!text.startsWith(kMark))
        return r;
    const QList<QByteArray> lines = text.mid(kMark.size()).split('\n');
    for (const QByteArray &line : lines) {
        if (line + '\n' == kMoved) {
            r.moved = true;
        } else if (line.startsWith(kEntry)) {
            const QString name = QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(kEntry.size())));
            // Only names of entries inside the folder itself.
            if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
                && !name.contains(QLatin1Char('/')) && !name.startsWith(kRecord))
                r.names << name;
        }
    }
    r.ours = true;
    return r;
}

// Removes the record (and what a save of it cut short left), then the folder when empty.
void removeRecordAndFolder(const FolderItem &into)
{
    for (const QString &name : QDir(into.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(kRecord))
            into.child(name).remove();
    }
    QDir().rmdir(into.path());
}

// Gives an entry back to `folder` under its name, or, when something has taken the name
// since, under the first free "name N" form: seen, never hidden.
bool moveBack(const FolderItem &into, const QString &name, const FolderItem &folder)
{
    const FolderItem item = into.child(name);
    if (item.moveInto(folder))
        return true;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n <= 9999; ++n) {
        const QString other = base + QLatin1Char(' ') + QString::number(n) + suffix;
        if (folder.child(other).exists() || into.child(other).exists())
            continue;
        if (item.renameTo(other) && into.child(other).moveInto(folder))
            return true;
        into.child(other).renameTo(name);
        return false;
    }
    return false;
}

// The folder `into` (beside the entries it holds) open and locked, when it is a folder of
// this user's that no live deletion holds; -1 otherwise.
int lockedFolder(const FolderItem &into)
{
    const int fd = ::open(QFile::encodeName(into.path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Finishes or undoes the deletion a kill left in `into`. True when the folder is gone.
bool recoverOne(const FolderItem &into)
{
    const int fd = lockedFolder(into);
    if (fd < 0)
        return !into.exists();
    const Record record = readRecord(fd);
    if (record.ours) {
        const FolderItem folder = into.parent();
        bool done = true;
        for (const QString &name : record.names) {
            const FolderItem item = into.child(name);
            if (!item.exists())
                continue;
            done = (record.moved ? item.removeRecursively() : moveBack(into, name, folder)) && done;
        }
        if (done)
            removeRecordAndFolder(into);
    }
    ::close(fd);
    return !into.exists();
}

bool looksLikeOurs(const QString &name)
{
    return name.size() == kPrefix.size() + kUniqueChars && name.startsWith(kPrefix);
}

// Notes `into` as a deletion in progress; the note's path, "" when it could not be written.
QString note(const FolderItem &into)
{
    const QString notes = notesFolder();
    if (notes.isEmpty() || !QDir().mkpath(notes))
        return {};
    QByteArray path = QFile::encodeName(notes + QStringLiteral("/XXXXXX"));
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return {};
    const QByteArray text = QFile::encodeName(into.path());
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    if (!written) {
        ::unlink(path.constData());
        return {};
    }
    return QFile::decodeName(path);
}

}   // namespace

bool deleteTogether(const FolderItem &folder, const QList<FolderItem> &items)
{
    QByteArray path = QFile::encodeName(folder.path() + QLatin1Char('/') + kPrefix) + QByteArray(kUniqueChars, 'X');
    if (!::mkdtemp(path.data()))
        return false;
    const FolderItem into(QFile::decodeName(path));
    const int fd = lockedFolder(into);
    const QString noted = fd < 0 ? QString() : note(into);
    QStringList names;
    for (const FolderItem &item : items)
        names << item.name();
    auto giveUp = [&](qsizetype moved) {
        bool back = true;
        while (--moved >= 0)
            back = into.child(names[moved]).moveInto(folder) && back;
        // One that cannot go back keeps the record, so that the next start gives it back.
        if (back)
            removeRecordAndFolder(into);
        if (fd >= 0)
            ::close(fd);
        if (!noted.isEmpty() && !into.exists())
            QFile::remove(noted);
        return false;
    };
    if (fd < 0 || !writeRecord(into, names, false))
        return giveUp(0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i].moveInto(into))
            return giveUp(i);
    }
    if (!writeRecord(into, names, true))
        return giveUp(items.size());
    bool gone = true;
    for (const QString &name : names)
        gone = into.child(name).removeRecursively() && gone;
    if (gone)
        removeRecordAndFolder(into);
    ::close(fd);
    if (!noted.isEmpty() && !into.exists())
        QFile::remove(noted);
    return true;
}

void recoverIn(const FolderItem &folder)
{
    if (folder.isNull())
        return;
    // Once a run: a batch deleting thousands of images in one folder reads it only once, and
    // what this run's own deletions could not finish is noted for the next start.
    static QMutex lock;
    static QSet<QString> looked;
    {
        QMutexLocker locker(&lock);
        if (looked.contains(folder.path()))
            return;
        looked.insert(folder.path());
    }
    const QStringList names = QDir(folder.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const FolderItem into = folder.child(name);
        if (looksLikeOurs(name) && into.isDirectory())
            recoverOne(into);
    }
}

void recoverNoted()
{
    const QString notes = notesFolder();
    if (notes.isEmpty())
        return;
    for (const QString &name : QDir(notes).entryList(QDir::Files | QDir::Hidden)) {
        const QString notePath = notes + QLatin1Char('/') + name;
        QFile f(notePath);
        if (f.size() > 4096 || !f.open(QIODevice::ReadOnly))
            continue;
        const FolderItem into(QFile::decodeName(f.readAll()));
        f.close();
        // A folder that is not (or no longer) one of ours drops its note; one a kill left
        // before its record was written is empty.
        if (into.isNull() || !looksLikeOurs(into.name()) || !into.isDirectory() || recoverOne(into)
            || QDir().rmdir(into.path()))
            QFile::remove(notePath);
    }
}

}   // namespace DeletingFolder
