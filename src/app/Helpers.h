#pragma once
// Small routines and types shared by the windows and the jobs (none touches a widget).
// They are safe to call from worker threads.

#include "FolderItem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The suffix of the item's name, dot included, or "" when there is none. Only the
// last 15 bytes of the name (its UTF-8 bytes) are searched for the dot, so
// ".sparsebundle" is a suffix and a dot followed by 15 or more bytes is not.
// Throws NilObjectException for a nil item.
QString GetSuffix(const FolderItem &item);

// The name without its last suffix; a name without a dot, or whose first dot is its
// first character, comes back unchanged. The item form takes the item's name and
// throws NilObjectException for a nil item.
QString UnsuffixName(const QString &name);
QString UnsuffixName(const FolderItem &item);

// Moves the item into the desktop's trash. Returns whether it moved; when it did not,
// the item stays where it was, and callers go on as after a move.
// Throws NilObjectException for a nil item.
bool MoveToTrash(const FolderItem &item);

// Deletes a file or a whole folder tree (symbolic links are removed, not followed),
// with library calls. 0 on success, 1 on failure; an item whose path cannot be had
// (empty or a "!!ERROR:" sentinel) and the root folder are refused with 1.
int RMDelete(const FolderItem &item);

// The system version in the binary-coded form (0x1050 is 10.5.0). This layer reports
// a fixed version that has everything the application relies on.
int CheckSystemVers();

// The text with UTF-8 as its encoding. QString holds Unicode whatever its source, so
// the text comes back as it is; UTF8Str(s).toUtf8() gives its UTF-8 bytes.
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
// "????" with no extensions: matches any file; the drop handlers choose the items.
const FileType &UntitledType();
}   // namespace FileTypes
// The file-type set of the run: a constant here, so building and releasing it only
// mark the start and the end of the program.
void _InitFileTypes();
void _ReleaseFileTypes();

// The items of one batch.
class ItemListClass
{
public:
    QList<FolderItem> item;
    // The highest index of `item`, not the number of items: -1 when empty.
    int Count() const { return int(item.size()) - 1; }
};

// The total byte size of the regular files in a folder tree, in `foldsize`.
// Symbolic links are neither followed nor counted; an unreadable folder counts what
// was read before the error. A nil, missing, non-folder or link item gives 0.
// `stop`, when given, is asked at every entry: once it answers true the walk ends at
// once, `foldsize` holds what was counted so far and `stopped` is set, so that a cancel
// or a quit need not wait for a tree of millions of entries.
class GetFolderSize
{
public:
    explicit GetFolderSize(const FolderItem &folder, std::function<bool()> stop = {});
    quint64 foldsize = 0;
    bool stopped = false;

private:
    void GetDir(const QByteArray &folder);
    bool stopNow();
    std::function<bool()> m_stop;
};
