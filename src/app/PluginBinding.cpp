#include "PluginBinding.h"

// Stand-in bodies until the plug-in libraries and their binding land: they do the
// least the present code allows. The native layer replaces this file.

bool InitPluginEntrypoints(QString *missing)
{
    if (missing)
        missing->clear();
    return true;
}
bool PluginEntrypointsBound() { return true; }

QString GetXPath(const FolderItem &item) { return item.exists() ? item.path() : QString(); }
bool IsPathFailure(const QString &xpath) { return xpath.isEmpty() || xpath.startsWith(QLatin1String("!!ERROR:")); }
QByteArray GetFSName(const FolderItem &item) { return item.name().toUtf8(); }
QByteArray GetAlias(const FolderItem &item) { return item.exists() ? item.path().toUtf8() : QByteArray(); }
FolderItem vqResolveAliasHandle(const QByteArray &handle)
{
    FolderItem f(QString::fromUtf8(handle));
    return f.exists() ? f : FolderItem();
}
int vqProcHICmd(const QByteArray &) { return -1; }
QByteArray vqzlibUncompress(const QByteArray &, quint32) { return {}; }

vqzlib::vqzlib() = default;
vqzlib::~vqzlib() = default;
void vqzlib::Init() {}
void vqzlib::Close() {}
bool vqzlib::WriteOpen(const FolderItem &, const QByteArray &) { return false; }
bool vqzlib::ReadOpen(const FolderItem &, const QByteArray &) { return false; }
bool vqzlib::SetParams(int, int) { return false; }
QByteArray vqzlib::Read(int) { return {}; }
int vqzlib::Write(const QByteArray &) { return -255; }
bool vqzlib::GetEOF() { return true; }
int vqzlib::gzref() { return 0; }
void vqzlib::setGzref(int) {}

vqbzip2::vqbzip2() = default;
vqbzip2::~vqbzip2() = default;
void vqbzip2::Init() {}
bool vqbzip2::WriteOpen(const FolderItem &, int) { return false; }
int vqbzip2::Write(const QByteArray &) { return -255; }
void vqbzip2::WriteClose() {}
bool vqbzip2::ReadOpen(const FolderItem &) { return false; }
QByteArray vqbzip2::Read(int, bool) { return {}; }
void vqbzip2::ReadClose() {}
int vqbzip2::bz2Ref() { return 0; }
void vqbzip2::setBz2Ref(int) {}

vqNotification::vqNotification() = default;
vqNotification::~vqNotification() = default;
void vqNotification::Open() {}
void vqNotification::Close() {}
