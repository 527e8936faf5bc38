#pragma once
// The application's side of the plug-in binding: the members of the five plug-in
// libraries that the application uses, bound by declaration text at start-up, and thin
// forwarders that call through the table of entry points.

#include "FolderItem.h"

#include <QByteArray>
#include <QString>

// Loads the plug-in libraries from the bundle's plugins/ folder and binds the table of
// entry points. Returns false, with the first declaration text that could not be
// bound in `missing`, when any member is missing. Members that are not bound give
// their failure values (nil, false, -255) instead of being called.
bool InitPluginEntrypoints(QString *missing);
bool PluginEntrypointsBound();

// "FolderItem.GetXPath() as String": the POSIX path; "" when the item does not exist,
// a "!!ERROR:0n" sentinel on other failures.
QString GetXPath(const FolderItem &item);
// True for a path result that callers treat as a failure (empty, or a sentinel).
bool IsPathFailure(const QString &xpath);
// "FolderItem.GetFSName() as String": the short name (1 to 31 bytes) or "!!ERROR:01".
QByteArray GetFSName(const FolderItem &item);
// "FolderItem.GetAlias() as String": an alias record for the item; empty on failure.
QByteArray GetAlias(const FolderItem &item);
// "vqResolveAliasHandle(handle as String) as FolderItem": nil when it cannot resolve.
FolderItem vqResolveAliasHandle(const QByteArray &handle);
// "vqProcHICmd(type as String) as Integer".
int vqProcHICmd(const QByteArray &type);
// "vqzlibUncompress(data as String, size As UInt32) as String".
QByteArray vqzlibUncompress(const QByteArray &data, quint32 size);

// A gzip stream object of the vqzlib plug-in.
class vqzlib
{
public:
    vqzlib();    // "vqzlib.__init"
    ~vqzlib();   // "vqzlib.__exit"
    vqzlib(const vqzlib &) = delete;
    vqzlib &operator=(const vqzlib &) = delete;

    void Init();
    void Close();
    bool WriteOpen(const FolderItem &item, const QByteArray &mode);
    bool ReadOpen(const FolderItem &item, const QByteArray &mode);
    bool SetParams(int level, int strategy);
    QByteArray Read(int size);
    int Write(const QByteArray &data);
    bool GetEOF();
    // The open stream's handle (> 0), 0 when none was opened. After Close() it reads
    // back the close status: 0 when every byte reached the file, else the negative
    // zlib error number of the first failed write or of the final flush (a full disk).
    int gzref();
    void setGzref(int value);

    void *object() const { return m_object; }

private:
    void *m_object = nullptr;
};

// A bzip2 stream object of the vqbzip2 plug-in.
class vqbzip2
{
public:
    vqbzip2();
    ~vqbzip2();
    vqbzip2(const vqbzip2 &) = delete;
    vqbzip2 &operator=(const vqbzip2 &) = delete;

    void Init();
    bool WriteOpen(const FolderItem &item, int compLevel);
    int Write(const QByteArray &data);
    void WriteClose();
    bool ReadOpen(const FolderItem &item);
    QByteArray Read(int size, bool isEOF);
    void ReadClose();
    // The open stream's handle (> 0), 0 when none was opened. After WriteClose() it
    // reads back the close status: 0 when the whole stream reached the file, else the
    // negative libbzip2 status of the first failure (BZ_IO_ERROR for a full disk).
    int bz2Ref();
    void setBz2Ref(int value);

    void *object() const { return m_object; }

private:
    void *m_object = nullptr;
};

// An attention request of the vqNotification plug-in: raised while the object lives.
class vqNotification
{
public:
    vqNotification();
    ~vqNotification();
    vqNotification(const vqNotification &) = delete;
    vqNotification &operator=(const vqNotification &) = delete;
    void Open();
    void Close();

private:
    void *m_object = nullptr;
};
