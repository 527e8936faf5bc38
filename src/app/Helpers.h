#pragma once
// Small routines and types shared by the windows and the jobs.

#include "FolderItem.h"

#include <QList>
#include <QString>

QString GetSuffix(const FolderItem &item);
QString UnsuffixName(const QString &name);
QString UnsuffixName(const FolderItem &item);
void MoveToTrash(const FolderItem &item);
int RMDelete(const FolderItem &item);
int CheckSystemVers();
QString UTF8Str(const QString &s);

// The one file type that accepts any dropped file.
struct FileType
{
    QString Name;
    QString Extensions;
    QString MacType;
    QString MacCreator;
};
namespace FileTypes {
const FileType &UntitledType();
}
void _InitFileTypes();
void _ReleaseFileTypes();

class ItemListClass
{
public:
    QList<FolderItem> item;
    int Count() const { return int(item.size()) - 1; }   // the highest index, -1 when empty

private:
    int ErrNum = 0;
};

class GetFolderSize
{
public:
    explicit GetFolderSize(const FolderItem &folder);
    quint64 foldsize = 0;

private:
    void GetDir(const FolderItem &folder);
};
