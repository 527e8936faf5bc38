/*
 * File-item helpers working on names and POSIX calls, plus GetFolderSize, which adds up the sizes
 * of regular files under a folder. requireItem turns a nil item into NilObjectException for the
 * helpers that call it. The walk goes depth first without following links and asks the stop
 * callback before each entry and each subfolder; once it answers true, stopped stays true.
 */
#include "Helpers.h"

#include "GlobalModule.h"
#include "PluginBinding.h"
#include "Trash.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const FolderItem &requireItem(const FolderItem &item)
{
    if (item.isNull())
        throw NilObjectException();
    return item;
}

}   // namespace

QString GetSuffix(const FolderItem &item)
{
    const QByteArray name = requireItem(item).name().toUtf8();
    const qsizetype n = name.size();
    // Only the last 15 bytes of the UTF-8 name are searched: "notes.txt" gives ".txt", while a dot
    // further back gives an empty suffix.
    const qsizetype lowest = n <= 15 ? 0 : n - 15;
    for (qsizetype i = n - 1; i >= lowest; --i) {
        if (name.at(i) == '.')
            return QString::fromUtf8(name.mid(i));
    }
    return {};
}

QString UnsuffixName(const QString &name)
{
    const qsizetype first = name.indexOf(QLatin1Char('.'));
    // No dot, or a dot only at the start, leaves the name as it is: ".profile" stays, "a.b.c"
    // becomes "a.b".
    if (first <= 0)
        return name;
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

QString UnsuffixName(const FolderItem &item) { return UnsuffixName(requireItem(item).name()); }

bool MoveToTrash(const FolderItem &item)
{
    requireItem(item);
    // A missing item returns false without asking the trash.
    if (!item.exists())
        return false;
    return Trash::moveToTrash(item.path());
}

int RMDelete(const FolderItem &item)
{
    const QString path = GetXPath(item);
    // A path failure or the root folder returns 1 and deletes nothing.
    if (IsPathFailure(path) || path == QLatin1String("/"))
        return 1;
    return FolderItem(path).removeRecursively() ? 0 : 1;
}

int CheckSystemVers() { return 0x1050; }

QString UTF8Str(const QString &s) { return s; }

namespace FileTypes {
const FileType &UntitledType()
{
    static const FileType type{QStringLiteral("????"), QString(), QStringLiteral("????"), QStringLiteral("????")};
    return type;
}
}   // namespace FileTypes

// The call builds the static type once, at initialisation.
void _InitFileTypes() { FileTypes::UntitledType(); }
void _ReleaseFileTypes() {}

GetFolderSize::GetFolderSize(const FolderItem &folder, std::function<bool()> stop) : m_stop(std::move(stop))
{
    if (folder.isNull() || !folder.isDirectory())   // isDirectory() is false for a link
        return;
    GetDir(QFile::encodeName(folder.path()));
}

bool GetFolderSize::stopNow()
{
    if (!stopped && m_stop && m_stop())
        stopped = true;
    return stopped;
}

// One folder at a time: its entries are read and the folder closed before the walk
// goes down, so a deep tree never holds more than one descriptor.
void GetFolderSize::GetDir(const QByteArray &folder)
{
    // O_NOFOLLOW refuses a folder that is a link; a folder that cannot be opened adds nothing.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> subfolders;
    while (dirent *e = ::readdir(dir)) {
        if (stopNow())
            break;
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat st;
        // Entries are stat'ed relative to the open folder without following links; one that
        // vanished meanwhile is skipped.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Only folders and regular files matter; links, devices and sockets add nothing.
        if (S_ISDIR(st.st_mode))
            subfolders.emplace_back(name);
        else if (S_ISREG(st.st_mode))
            foldsize += quint64(st.st_size);
    }
    ::closedir(dir);
    for (const std::string &sub : subfolders) {
        if (stopNow())
            return;
        GetDir(folder + '/' + QByteArray::fromStdString(sub));
    }
}
