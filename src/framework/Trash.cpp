#include "Trash.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kInfoSuffix = QByteArrayLiteral(".trashinfo");

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray join(const QByteArray &dir, const QByteArray &name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// A folder of a trash, made (owner only) when missing. On another file system than the
// home the folder must be our own and no link, as the trash layout requires for shared
// media; the home trash may lie behind a link the user made.
bool trashFolder(const QByteArray &path, bool shared)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (!shared)
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The mount point of the file system that holds `dir` (a path without links).
QByteArray topDirOf(const QByteArray &dir, dev_t device)
{
    QByteArray top = dir;
    while (top != "/") {
        const QByteArray up = parentOf(top);
        struct stat st;
        if (::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

struct TrashDir
{
    QByteArray dir;
    QByteArray top;   // empty for the home trash, whose entries keep absolute paths
};

TrashDir trashFor(const QByteArray &folder)
{
    struct stat item;
    if (::stat(folder.constData(), &item) != 0)
        return {};
    // The home file system takes the home trash or none.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const bool haveData = !data.isEmpty() && QDir().mkpath(data);
    struct stat home;
    if (::stat(QFile::encodeName(haveData ? data : QDir::homePath()).constData(), &home) != 0)
        return {};
    if (home.st_dev == item.st_dev) {
        const QByteArray trash = QFile::encodeName(data) + "/Trash";
        return haveData && trashFolder(trash, false) ? TrashDir{trash, {}} : TrashDir{};
    }
    // Another file system: a trash at its top, never a copy into the home trash.
    const QByteArray top = topDirOf(folder, item.st_dev);
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray admin = join(top, ".Trash");
    struct stat st;
    if (::lstat(admin.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QByteArray mine = join(admin, uid);
        if (trashFolder(mine, true))
            return {mine, top};
    }
    const QByteArray mine = join(top, ".Trash-" + uid);
    if (trashFolder(mine, true))
        return {mine, top};
    return {};
}

// Cuts to at most `max` bytes without splitting a UTF-8 character.
QByteArray cut(const QByteArray &s, qsizetype max)
{
    if (s.size() <= max)
        return s;
    qsizetype n = qMax<qsizetype>(max, 0);
    while (n > 0 && (uchar(s.at(n)) & 0xC0) == 0x80)
        --n;
    return s.left(n);
}

// The entry name: the item's name, then with " 1", " 2"... before a short suffix, its
// stem shortened so that the info file's name fits in `room` bytes.
QByteArray entryName(const QByteArray &name, int n, qsizetype room)
{
    qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || name.size() - dot > 16)
        dot = name.size();
    const QByteArray suffix = name.mid(dot);
    const QByteArray tag = n == 0 ? QByteArray() : ' ' + QByteArray::number(n);
    return cut(name.left(dot), room - tag.size() - suffix.size()) + tag + suffix;
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A rename that never replaces what holds the new name (errno EEXIST then).
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

// Where a move put an item, so that it can come back.
struct Entry
{
    QByteArray item;   // the item's own path
    QByteArray file;   // its place in the trash's files folder
    QByteArray info;   // its info file
};

bool moveOne(const QString &path, Entry *moved)
{
    if (path.isEmpty())
        return false;
    const QByteArray item = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    struct stat st;
    if (item == "/" || ::lstat(item.constData(), &st) != 0)
        return false;
    const QByteArray name = item.mid(item.lastIndexOf('/') + 1);
    // The holding folder without links, so that the top of its file system is found.
    char *real = ::realpath(parentOf(item).constData(), nullptr);
    if (!real)
        return false;
    const QByteArray folder(real);
    std::free(real);

    const TrashDir trash = trashFor(folder);
    const bool shared = !trash.top.isEmpty();
    const QByteArray files = join(trash.dir, "files");
    const QByteArray info = join(trash.dir, "info");
    if (trash.dir.isEmpty() || !trashFolder(files, shared) || !trashFolder(info, shared))
        return false;

    // A trash at the top of a file system keeps paths relative to that top.
    QByteArray original = item;
    if (shared) {
        original = join(folder, name);
        original = original.mid(trash.top == "/" ? 1 : trash.top.size() + 1);
    }
    const QByteArray text = "[Trash Info]\nPath=" + original.toPercentEncoding("/") + "\nDeletionDate="
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1()
                            + '\n';

    long nameMax = ::pathconf(info.constData(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = 255;
    const qsizetype room = qsizetype(nameMax) - kInfoSuffix.size();
    // The info file comes first, so an interrupted move leaves no entry without one.
    for (int n = 0; n <= 9999; ++n) {
        const QByteArray entry = entryName(name, n, room);
        struct stat taken;
        if (::lstat(join(files, entry).constData(), &taken) == 0)
            continue;
        const QByteArray infoFile = join(info, entry + kInfoSuffix);
        const int fd = ::open(infoFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = writeAll(fd, text);
        if (::close(fd) != 0 || !written) {
            ::unlink(infoFile.constData());
            return false;
        }
        if (renameNoReplace(item, join(files, entry))) {
            if (moved)
                *moved = {item, join(files, entry), infoFile};
            return true;
        }
        const int error = errno;
        ::unlink(infoFile.constData());
        if (error != EEXIST)
            return false;
    }
    return false;
}

}   // namespace

bool Trash::moveToTrash(const QString &path) { return moveOne(path, nullptr); }

bool Trash::moveAllToTrash(const QStringList &paths)
{
    QList<Entry> moved;
    for (const QString &path : paths) {
        Entry e;
        if (!moveOne(path, &e)) {
            // Back where they were; one that cannot go back (its place taken meanwhile)
            // stays in the trash, whence it can still be restored.
            for (qsizetype i = moved.size() - 1; i >= 0; --i) {
                if (renameNoReplace(moved[i].file, moved[i].item))
                    ::unlink(moved[i].info.constData());
            }
            return false;
        }
        moved << e;
    }
    return true;
}
