#include "Helpers.h"

// Stand-in bodies until the shared helpers land: the least the present code allows.

QString GetSuffix(const FolderItem &item)
{
    const QString n = item.name();
    const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : n.mid(dot);
}
QString UnsuffixName(const QString &name) { return name; }
QString UnsuffixName(const FolderItem &item) { return item.name(); }
void MoveToTrash(const FolderItem &) {}
int RMDelete(const FolderItem &) { return 1; }
int CheckSystemVers() { return 0x1050; }
QString UTF8Str(const QString &s) { return s; }

namespace FileTypes {
const FileType &UntitledType()
{
    static const FileType t{QStringLiteral("????"), QString(), QStringLiteral("????"), QStringLiteral("????")};
    return t;
}
}
void _InitFileTypes() {}
void _ReleaseFileTypes() {}

GetFolderSize::GetFolderSize(const FolderItem &folder)
{
    if (!folder.isNull() && folder.isDirectory() && !folder.isAlias())
        GetDir(folder);
}
void GetFolderSize::GetDir(const FolderItem &folder)
{
    for (const FolderItem &c : folder.children()) {
        if (c.isAlias())
            continue;
        if (c.isDirectory())
            GetDir(c);
        else
            foldsize += quint64(c.length());
    }
}
