#pragma once
// A file item: an absolute POSIX path and the file operations the application uses.
// A default-constructed item is "nil".

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

class QUrl;

class FolderItem
{
public:
    FolderItem() = default;
    explicit FolderItem(const QString &path);
    // The item of a local file URL, as a drop delivers it; nil for any other URL, and for a
    // path whose bytes are not valid UTF-8 or hold a NUL (`undecodable` is then set): its
    // decoded form would name another file.
    static FolderItem fromLocalUrl(const QUrl &url, bool *undecodable = nullptr);

    bool isNull() const { return m_path.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    QString path() const { return m_path; }   // absolute, no trailing "/" (except the root)
    QString name() const;                     // last component
    bool exists() const;                      // also true for a dangling symbolic link
    bool isDirectory() const;                 // follows no symbolic link
    bool isAlias() const;                     // a symbolic link
    bool isPlainFile() const;                 // a regular file, not a link to one
    // The folder this item is, or the one a symbolic link to a folder leads to (by its
    // target's path); nil for a missing item, a dangling link or anything but a folder.
    FolderItem resolvedFolder() const;
    bool isWritable() const;
    FolderItem parent() const;   // nil for the root
    FolderItem child(const QString &name) const;
    qint64 length() const;           // bytes of a file, 0 for anything else
    qint64 lengthIfExists() const;   // as length(), and -1 when nothing is there

    QDateTime creationDate() const;
    QDateTime modificationDate() const;
    bool setModificationDate(const QDateTime &when) const;

    // Entries of a folder, sorted by name; "." and ".." excluded. A large folder is read in
    // steps, `goOn` asked after each: when it gives false the reading stops and gives nothing.
    QList<FolderItem> children(const std::function<bool()> &goOn = {}) const;

    bool createAsFolder() const;
    // Removes a file, a link or an empty folder.
    bool remove() const;
    // Removes a file, link or a whole folder tree (links are not followed).
    bool removeRecursively() const;
    // Renames in place; false when the new name is taken or the rename fails.
    bool renameTo(const QString &newName) const;
    bool moveInto(const FolderItem &folder) const;

    bool operator==(const FolderItem &o) const { return m_path == o.m_path; }
    bool operator!=(const FolderItem &o) const { return m_path != o.m_path; }

private:
    QString m_path;
};
