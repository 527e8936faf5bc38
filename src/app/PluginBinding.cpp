/*
 * Binds the plug-in members the application calls by looking up each declaration text, and wraps
 * them in forwarders that check the bound pointer before every call. InitPluginEntrypoints loads
 * the libraries, then stores one lookup result per slot of gEntries, null included. Every
 * forwarder reads its slot through entry() and gives a failure value when the slot is null, so
 * calls made before or without a complete bind fail quietly. The vqzlib, vqbzip2 and
 * vqNotification classes each hold one plug-in object, made with its init entry in the constructor
 * and released after its exit entry in the destructor.
 */
#include "PluginBinding.h"

#include "Bundle.h"
#include "PluginHost.h"

#include <array>
#include <atomic>

// The application's table of entry points. On the original platform the table also
// held the members of the framework's own plug-ins (appearance controls, Base64,
// shell, XML); here those are Qt and our framework, called directly, so the table
// holds only the 33 members of the five plug-in libraries that the application uses.

namespace {

// Indexes both gEntries and kDeclarations, and kEntryCount sizes them both, so a new member needs
// its enumerator and its declaration text at the same position in both lists.
enum Entry {
    kBz2Init,
    kBz2Exit,
    kBz2InitMethod,
    kBz2WriteOpen,
    kBz2Write,
    kBz2WriteClose,
    kBz2ReadOpen,
    kBz2Read,
    kBz2ReadClose,
    kBz2RefGet,
    kBz2RefSet,
    kResolveAlias,
    kGetXPath,
    kGetFSName,
    kGetAlias,
    kProcHICmd,
    kNotifInit,
    kNotifExit,
    kNotifOpen,
    kNotifClose,
    kZlibUncompress,
    kZlibInit,
    kZlibExit,
    kZlibInitMethod,
    kZlibClose,
    kZlibWriteOpen,
    kZlibReadOpen,
    kZlibSetParams,
    kZlibRead,
    kZlibWrite,
    kZlibEOF,
    kZlibRefGet,
    kZlibRefSet,
    kEntryCount
};

// The declaration strings, byte for byte as the libraries register them, in table order.
const char *const kDeclarations[kEntryCount] = {
    "vqbzip2.__init",
    "vqbzip2.__exit",
    "vqbzip2.Init()",
    "vqbzip2.WriteOpen(item As FolderItem, compLevel As Integer) As Boolean",
    "vqbzip2.Write(data As String) As Integer",
    "vqbzip2.WriteClose()",
    "vqbzip2.ReadOpen(item As FolderItem) As Boolean",
    "vqbzip2.Read(size As Integer, isEOF as Boolean) As String",
    "vqbzip2.ReadClose()",
    "vqbzip2.bz2Ref.Get",
    "vqbzip2.bz2Ref.Set",
    "vqResolveAliasHandle(handle as String) as FolderItem",
    "FolderItem.GetXPath() as String",
    "FolderItem.GetFSName() as String",
    "FolderItem.GetAlias() as String",
    "vqProcHICmd(type as String) as Integer",
    "vqNotification.__init",
    "vqNotification.__exit",
    "vqNotification.Open()",
    "vqNotification.Close()",
    "vqzlibUncompress(data as String, size As UInt32) as String",
    "vqzlib.__init",
    "vqzlib.__exit",
    "vqzlib.Init()",
    "vqzlib.Close()",
    "vqzlib.WriteOpen(item As FolderItem, mode As String) As Boolean",
    "vqzlib.ReadOpen(item As FolderItem, mode As String) As Boolean",
    "vqzlib.SetParams(level As Integer, strategy As Integer) As Boolean",
    "vqzlib.Read(size As Integer) As String",
    "vqzlib.Write(data As String) As Integer",
    "vqzlib.GetEOF() As Boolean",
    "vqzlib.gzref.Get",
    "vqzlib.gzref.Set",
};

// Slots start null, so every member counts as unbound until InitPluginEntrypoints stores into it;
// atomic slots let worker threads read them while a bind writes.
std::array<std::atomic<REALproc>, kEntryCount> gEntries{};
// True only when the last bind found all members; a later bind with any member missing turns it
// false again.
std::atomic<bool> gBound{false};

// The entry as a routine of type F; nullptr when it is not bound, and every forwarder
// then gives its member's failure value.
template <typename F>
F entry(Entry e)
{
    // The cast does not check the signature, so F has to match the declaration text of e.
    return reinterpret_cast<F>(gEntries[e].load(std::memory_order_acquire));
}

using ObjectProc = void (*)(REALobject);
using StringOfItem = REALstring (*)(REALfolderItem);

// Without a bound init entry no object is created at all, and each wrapper method then sees a null
// object and returns its failure value; an object that is made has its init entry run before it is
// returned.
REALobject newObject(const char *className, Entry init)
{
    auto ctor = entry<ObjectProc>(init);
    if (!ctor)
        return nullptr;
    REALobject o = PluginHost::instance().newObject(QByteArray(className));
    if (o)
        ctor(o);
    return o;
}

// A null object, such as one newObject could not make, is ignored; otherwise the exit entry runs,
// when bound, before the host releases the object.
void releaseObject(REALobject o, Entry exit)
{
    if (!o)
        return;
    if (auto dtor = entry<ObjectProc>(exit))
        dtor(o);
    PluginHost::releaseObject(o);
}

// Calls a member that takes no arguments and gives no result; a missing entry or object makes it
// do nothing.
void callVoid(REALobject o, Entry e)
{
    if (auto f = entry<ObjectProc>(e); f && o)
        f(o);
}

// Passes the item to the plug-in as a host folder-item object for the call and converts the
// returned string to bytes; an unbound member gives empty bytes, which GetXPath turns into "" and
// IsPathFailure counts as a failure.
QByteArray stringOfItem(const FolderItem &item, Entry e)
{
    auto f = entry<StringOfItem>(e);
    if (!f)
        return {};
    auto obj = PluginHost::folderItemObject(item);
    return PluginHost::takeString(f(obj.get()));
}

// 0 when the getter is unbound or there is no object, the value the headers give for no open
// stream.
int32_t intProperty(REALobject o, Entry get)
{
    using F = int32_t (*)(REALobject);
    auto f = entry<F>(get);
    return (f && o) ? f(o) : 0;
}

void setIntProperty(REALobject o, Entry set, int32_t value)
{
    using F = void (*)(REALobject, int32_t);
    if (auto f = entry<F>(set); f && o)
        f(o, value);
}

}   // namespace

bool InitPluginEntrypoints(QString *missing)
{
    // Cleared first, so a complete bind leaves `missing` empty.
    if (missing)
        missing->clear();
    PluginHost::instance().loadFolder(Bundle::main().pluginsPath());
    bool all = true;
    // Every slot is stored, nulls included, so a second call replaces the whole table. Only the
    // first missing declaration is reported, because `all` turns false on it and blocks later
    // reports: with slots 3 and 7 unbound, `missing` holds kDeclarations[3].
    for (int i = 0; i < kEntryCount; ++i) {
        REALproc fn = RuntimeLookupPluginEntrypoint(kDeclarations[i]);
        gEntries[i].store(fn, std::memory_order_release);
        if (!fn && all) {
            all = false;
            if (missing)
                *missing = QString::fromLatin1(kDeclarations[i]);
        }
    }
    gBound = all;
    return all;
}

bool PluginEntrypointsBound() { return gBound; }

QString GetXPath(const FolderItem &item) { return QString::fromUtf8(stringOfItem(item, kGetXPath)); }

bool IsPathFailure(const QString &xpath) { return xpath.isEmpty() || xpath.startsWith(QLatin1String("!!ERROR:")); }

QByteArray GetFSName(const FolderItem &item) { return stringOfItem(item, kGetFSName); }

QByteArray GetAlias(const FolderItem &item) { return stringOfItem(item, kGetAlias); }

// The handle bytes are lent as a string on the stack for the call only; an unbound member gives a
// default FolderItem.
FolderItem vqResolveAliasHandle(const QByteArray &handle)
{
    using F = REALfolderItem (*)(REALstring);
    auto f = entry<F>(kResolveAlias);
    if (!f)
        return {};
    REALstringStruct s = PluginHost::borrowString(handle);
    return PluginHost::takeFolderItem(f(&s));
}

// -1 stands for an unbound member.
int vqProcHICmd(const QByteArray &type)
{
    using F = int32_t (*)(REALstring);
    auto f = entry<F>(kProcHICmd);
    if (!f)
        return -1;
    REALstringStruct s = PluginHost::borrowString(type);
    return f(&s);
}

// size goes to the plug-in unchanged; an unbound member gives empty bytes.
QByteArray vqzlibUncompress(const QByteArray &data, quint32 size)
{
    using F = REALstring (*)(REALstring, uint32_t);
    auto f = entry<F>(kZlibUncompress);
    if (!f)
        return {};
    REALstringStruct s = PluginHost::borrowString(data);
    return PluginHost::takeString(f(&s, size));
}

// ---- vqzlib ----

vqzlib::vqzlib() : m_object(newObject("vqzlib", kZlibInit)) {}
vqzlib::~vqzlib() { releaseObject(static_cast<REALobject>(m_object), kZlibExit); }

void vqzlib::Init() { callVoid(static_cast<REALobject>(m_object), kZlibInitMethod); }
void vqzlib::Close() { callVoid(static_cast<REALobject>(m_object), kZlibClose); }

// Shared by WriteOpen and ReadOpen, which differ only in the entry; false when the entry or the
// object is missing or the plug-in returns 0.
static bool zlibOpen(void *object, Entry e, const FolderItem &item, const QByteArray &mode)
{
    using F = REALboolean (*)(REALobject, REALfolderItem, REALstring);
    auto f = entry<F>(e);
    if (!f || !object)
        return false;
    auto obj = PluginHost::folderItemObject(item);
    REALstringStruct m = PluginHost::borrowString(mode);
    return f(static_cast<REALobject>(object), obj.get(), &m) != 0;
}

bool vqzlib::WriteOpen(const FolderItem &item, const QByteArray &mode)
{
    return zlibOpen(m_object, kZlibWriteOpen, item, mode);
}
bool vqzlib::ReadOpen(const FolderItem &item, const QByteArray &mode)
{
    return zlibOpen(m_object, kZlibReadOpen, item, mode);
}

bool vqzlib::SetParams(int level, int strategy)
{
    using F = REALboolean (*)(REALobject, int32_t, int32_t);
    auto f = entry<F>(kZlibSetParams);
    return f && m_object && f(static_cast<REALobject>(m_object), level, strategy) != 0;
}

QByteArray vqzlib::Read(int size)
{
    using F = REALstring (*)(REALobject, int32_t);
    auto f = entry<F>(kZlibRead);
    if (!f || !m_object)
        return {};
    return PluginHost::takeString(f(static_cast<REALobject>(m_object), size));
}

// -255 comes back without calling the plug-in when the member is unbound or there is no object.
int vqzlib::Write(const QByteArray &data)
{
    using F = int32_t (*)(REALobject, REALstring);
    auto f = entry<F>(kZlibWrite);
    if (!f || !m_object)
        return -255;
    REALstringStruct s = PluginHost::borrowString(data);
    return f(static_cast<REALobject>(m_object), &s);
}

bool vqzlib::GetEOF()
{
    using F = REALboolean (*)(REALobject);
    auto f = entry<F>(kZlibEOF);
    return f && m_object && f(static_cast<REALobject>(m_object)) != 0;
}

// Reads 0 without an object, as for a stream never opened.
int vqzlib::gzref() { return intProperty(static_cast<REALobject>(m_object), kZlibRefGet); }
void vqzlib::setGzref(int value) { setIntProperty(static_cast<REALobject>(m_object), kZlibRefSet, value); }

// ---- vqbzip2 ----

vqbzip2::vqbzip2() : m_object(newObject("vqbzip2", kBz2Init)) {}
vqbzip2::~vqbzip2() { releaseObject(static_cast<REALobject>(m_object), kBz2Exit); }

void vqbzip2::Init() { callVoid(static_cast<REALobject>(m_object), kBz2InitMethod); }

bool vqbzip2::WriteOpen(const FolderItem &item, int compLevel)
{
    using F = REALboolean (*)(REALobject, REALfolderItem, int32_t);
    auto f = entry<F>(kBz2WriteOpen);
    if (!f || !m_object)
        return false;
    auto obj = PluginHost::folderItemObject(item);
    return f(static_cast<REALobject>(m_object), obj.get(), compLevel) != 0;
}

int vqbzip2::Write(const QByteArray &data)
{
    using F = int32_t (*)(REALobject, REALstring);
    auto f = entry<F>(kBz2Write);
    if (!f || !m_object)
        return -255;
    REALstringStruct s = PluginHost::borrowString(data);
    return f(static_cast<REALobject>(m_object), &s);
}

void vqbzip2::WriteClose() { callVoid(static_cast<REALobject>(m_object), kBz2WriteClose); }

bool vqbzip2::ReadOpen(const FolderItem &item)
{
    using F = REALboolean (*)(REALobject, REALfolderItem);
    auto f = entry<F>(kBz2ReadOpen);
    if (!f || !m_object)
        return false;
    auto obj = PluginHost::folderItemObject(item);
    return f(static_cast<REALobject>(m_object), obj.get()) != 0;
}

// isEOF is passed as the plug-in boolean 1 or 0.
QByteArray vqbzip2::Read(int size, bool isEOF)
{
    using F = REALstring (*)(REALobject, int32_t, REALboolean);
    auto f = entry<F>(kBz2Read);
    if (!f || !m_object)
        return {};
    return PluginHost::takeString(f(static_cast<REALobject>(m_object), size, isEOF ? 1 : 0));
}

void vqbzip2::ReadClose() { callVoid(static_cast<REALobject>(m_object), kBz2ReadClose); }

int vqbzip2::bz2Ref() { return intProperty(static_cast<REALobject>(m_object), kBz2RefGet); }
void vqbzip2::setBz2Ref(int value) { setIntProperty(static_cast<REALobject>(m_object), kBz2RefSet, value); }

// ---- vqNotification ----

vqNotification::vqNotification() : m_object(newObject("vqNotification", kNotifInit)) {}
vqNotification::~vqNotification() { releaseObject(static_cast<REALobject>(m_object), kNotifExit); }
// Open and Close do nothing when the object or their member is missing.
void vqNotification::Open() { callVoid(static_cast<REALobject>(m_object), kNotifOpen); }
void vqNotification::Close() { callVoid(static_cast<REALobject>(m_object), kNotifClose); }
