#pragma once
// The File Manager's newer records and the Alias Manager as small classes over POSIX
// paths: FSRef (an existing item), FSCatalogInfo (node id, parent id, permissions),
// ForkRef (an open file), AliasData (an alias record) and FSRefException. Linux files
// have no resource fork, so the resource-fork calls report errFSForkNotFound. No
// feature of the application uses these; they keep the records' operations at hand.

#include "FolderItem.h"
#include "GlobalModule.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class AliasData;
class ForkRef;

// Error codes besides the system's: 2 a required argument is nil or the item does not
// exist; 3 a record could not be made or the catalog information is nil; 4 no record.
class FSRefException : public RuntimeError
{
public:
    explicit FSRefException(int code);
    int Error() const { return m_code; }

private:
    int m_code;
};

class FSCatalogInfo
{
public:
    static constexpr int kSize = 144;
    static constexpr int kPermissionsInfo = 0x400;
    FSCatalogInfo();
    QByteArray &GetFSCatalogInfoStruct() { return m_block; }
    qint32 ParentDirID() const;
    qint32 NodeID() const;
    void setNodeID(qint32 id);
    // FSPermissionInfo: user id, group id (4 bytes each), access, mode (16 bits at 10).
    QByteArray Permissions() const;
    void setPermissions(const QByteArray &permissions);

private:
    QByteArray m_block;
};

class FSRef
{
public:
    // Throws FSRefException 2 for a nil or missing item.
    explicit FSRef(const FolderItem &item);
    QString path() const { return m_path; }
    int LastError() const { return m_lastError; }

    // Throws FSRefException with the system's code when the item cannot be read.
    FSCatalogInfo GetCatalogInfo(int whichInfo);
    int SetCatalogInfo(const FSCatalogInfo *info, int whichInfo);
    QByteArray GetPermissions();   // empty on failure
    int SetPermissions(const QByteArray &permissions);
    int CopyPermissions(FSRef &source);
    // The item the reference stands for; nil (LastError -43) when it has gone.
    FolderItem GetFolderItem();
    std::unique_ptr<AliasData> GetAlias(const FSRef *fromFile = nullptr);
    std::unique_ptr<ForkRef> OpenResFork(bool writable);
    int DeleteResourceFork();

private:
    QString m_path;
    int m_lastError = 0;
};

class ForkRef
{
public:
    explicit ForkRef(int refNum);   // takes an open descriptor, closed with the object
    ~ForkRef();
    ForkRef(const ForkRef &) = delete;
    ForkRef &operator=(const ForkRef &) = delete;
    int GetRefNum() const { return m_refNum; }
    int LastError() const { return m_lastError; }
    std::optional<quint64> GetSize();
    // Reads from offset into buffer (at most its size); the count read, 0 at or past
    // the end, -1 on failure.
    qint64 ReadData(qint64 offset, QByteArray *buffer);
    // Writes all of data at the current position; 0 or the error (2 for nil data).
    int WriteData(const QByteArray *data);

private:
    int m_refNum;
    int m_lastError = 0;
};

class AliasData
{
public:
    explicit AliasData(const QByteArray &data);
    // Throws NilObjectException (LastError 2) for a nil target, or when no record can be made.
    AliasData(const FSRef *target, const FSRef *fromFile);
    QByteArray GetData() const { return m_data; }
    int LastError() const { return m_lastError; }
    std::unique_ptr<FSRef> Resolve(bool *wasChanged);
    std::unique_ptr<FSRef> Resolve(const FSRef *fromFile, bool *wasChanged);

private:
    QByteArray m_data;
    int m_lastError = 0;
};

namespace CarbonFileSystem {
int LastError();
QString GetResForkName();
// The File Manager's result code for an errno value.
int osErrFromErrno(int e);
}   // namespace CarbonFileSystem
