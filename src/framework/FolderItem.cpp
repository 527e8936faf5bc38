/*
 * Wraps one absolute, cleaned path and answers questions about it through lstat, so a symbolic
 * link is seen as itself rather than as its target. The null item has an empty path, and the
 * lstat-based queries are false on it. child and parent build neighbouring items from the string
 * alone, and child refuses names that would leave the folder. The remove and rename methods act on
 * the file system directly.
 */
#include "FolderItem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <sys/time.h>

FolderItem::FolderItem(const QString &path)
{
    // An empty path stays null instead of becoming the current directory, which QDir would give.
    if (path.isEmpty())
        return;
    m_path = QDir::cleanPath(QDir(path).absolutePath());
}

FolderItem FolderItem::fromLocalUrl(const QUrl &url, bool *undecodable)
{
    if (undecodable)
        *undecodable = false;
    if (!url.isLocalFile())
        return {};
    // The URL keeps bytes that are not UTF-8 percent-encoded; decoding them would give
    // U+FFFD, and a NUL would cut the path short.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // For example, %41%42 gives the bytes AB, which survive the UTF-8 round trip and pass; a lone
    // %FF does not.
    if (bytes.contains('\0') || QString::fromUtf8(bytes).toUtf8() != bytes) {
        if (undecodable)
            *undecodable = true;
        return {};
    }
    return FolderItem(QFileInfo(url.toLocalFile()).absoluteFilePath());
}

QString FolderItem::name() const
{
    // The root keeps "/" as its name, since the text after its last slash would be empty.
    if (m_path == QLatin1String("/"))
        return m_path;
    return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

static bool lstatPath(const QString &p, struct stat *st)
{
    return !p.isEmpty() && ::lstat(QFile::encodeName(p).constData(), st) == 0;
}

bool FolderItem::exists() const
{
    struct stat st;
    return lstatPath(m_path, &st);
}

bool FolderItem::isDirectory() const
{
    struct stat st;
    return lstatPath(m_path, &st) && S_ISDIR(st.st_mode);
}

bool FolderItem::isAlias() const
{
    struct stat st;
    return lstatPath(m_path, &st) && S_ISLNK(st.st_mode);
}

bool FolderItem::isPlainFile() const
{
    struct stat st;
    return lstatPath(m_path, &st) && S_ISREG(st.st_mode);
}

FolderItem FolderItem::resolvedFolder() const
{
    const QFileInfo info(m_path);
    if (isNull() || !info.isDir())
        return {};
    // isDir follows links, so a link to a folder gets here and is replaced by its resolved path; a
    // real folder is returned as it is.
    return info.isSymLink() ? FolderItem(info.canonicalFilePath()) : *this;
}

bool FolderItem::isWritable() const { return QFileInfo(m_path).isWritable(); }

FolderItem FolderItem::parent() const
{
    if (isNull() || m_path == QLatin1String("/"))
        return {};
    const qsizetype slash = m_path.lastIndexOf(QLatin1Char('/'));
    // For example, /a/b gives /a, and /a gives / because its slash sits at index 0.
    return FolderItem(slash <= 0 ? QStringLiteral("/") : m_path.left(slash));
}

FolderItem FolderItem::child(const QString &childName) const
{
    if (isNull() || childName.isEmpty() || childName.contains(QLatin1Char('/')) || childName == QLatin1String(".")
        || childName == QLatin1String(".."))
        return {};
    FolderItem f;
    // Built by concatenation, not through the constructor, so the name is not cleaned; the root
    // case avoids a double slash.
    f.m_path = (m_path == QLatin1String("/") ? QString() : m_path) + QLatin1Char('/') + childName;
    return f;
}

// A missing entry gives 0 instead of -1.
qint64 FolderItem::length() const { return std::max<qint64>(lengthIfExists(), 0); }

qint64 FolderItem::lengthIfExists() const
{
    struct stat st;
    if (!lstatPath(m_path, &st))
        return -1;
    // Directories, links and other non-regular entries count as 0 bytes; a link is not followed.
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

QDateTime FolderItem::creationDate() const
{
    QFileInfo fi(m_path);
    QDateTime b = fi.birthTime();
    // Where the file system keeps no birth time, the metadata change time stands in.
    return b.isValid() ? b : fi.metadataChangeTime();
}

QDateTime FolderItem::modificationDate() const { return QFileInfo(m_path).lastModified(); }

bool FolderItem::setModificationDate(const QDateTime &when) const
{
    QFile f(m_path);
    // Folders cannot be opened for writing, so their time goes through utimes, which sets access
    // and modification time alike. Files are opened read-write and set through Qt, which fails on
    // a file that cannot be opened that way.
    if (QFileInfo(m_path).isDir()) {
        struct timeval tv[2];
        const qint64 ms = when.toMSecsSinceEpoch();
        tv[0].tv_sec = tv[1].tv_sec = time_t(ms / 1000);
        tv[0].tv_usec = tv[1].tv_usec = suseconds_t((ms % 1000) * 1000);
        return ::utimes(QFile::encodeName(m_path).constData(), tv) == 0;
    }
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return f.setFileTime(when, QFileDevice::FileModificationTime);
}

QList<FolderItem> FolderItem::children(const std::function<bool()> &goOn) const
{
    QList<FolderItem> out;
    if (!isDirectory())
        return out;
    constexpr qsizetype kStep = 512;
    // goOn is asked only every 512 entries, so a long listing can be abandoned without a call per
    // entry; a stop returns an empty list, never a partial one.
    const auto stopped = [&goOn](qsizetype done) { return goOn && done % kStep == 0 && !goOn(); };
    QStringList names;
    QDirIterator it(m_path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names << it.fileName();
        if (stopped(names.size()))
            return {};
    }
    // QDir::Name's order: the names' UTF-16 code units, letter case counted.
    std::sort(names.begin(), names.end());
    if (goOn && !goOn())
        return {};
    out.reserve(names.size());
    for (const QString &n : std::as_const(names)) {
        out << child(n);
        if (stopped(out.size()))
            return {};
    }
    return out;
}

bool FolderItem::createAsFolder() const { return !isNull() && QDir().mkdir(m_path); }

bool FolderItem::remove() const
{
    if (isNull())
        return false;
    if (isDirectory())
        return QDir().rmdir(m_path);
    // unlink removes a link itself, not its target.
    return ::unlink(QFile::encodeName(m_path).constData()) == 0;
}

bool FolderItem::removeRecursively() const
{
    if (isNull() || m_path == QLatin1String("/"))
        return false;
    // A link to a folder is not a directory under lstat, so it is unlinked and the folder it
    // points to is left alone.
    if (!isDirectory())
        return remove();
    bool ok = true;
    for (const FolderItem &c : children())
        ok = c.removeRecursively() && ok;
    return QDir().rmdir(m_path) && ok;
}

bool FolderItem::renameTo(const QString &newName) const
{
    const FolderItem target = parent().child(newName);
    // An existing target fails the rename rather than being replaced.
    if (isNull() || target.isNull() || target.exists())
        return false;
    return std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target.m_path).constData()) == 0;
}

bool FolderItem::moveInto(const FolderItem &folder) const
{
    const FolderItem target = folder.child(name());
    if (isNull() || target.isNull() || target.exists())
        return false;
    return std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target.m_path).constData()) == 0;
}
