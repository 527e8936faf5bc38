/*
 * The framework's half of the plug-in interface: a table of services that plug-ins look up by
 * name, the records they register, and the objects and strings passed between the two sides.
 * loadFolder checks each library, loads it and calls its REALPluginMain with resolve. The plug-in
 * then asks resolve for services such as PluginRegisterClass, which call back into the single
 * PluginHost to fill m_entries, m_order and m_classes under m_lock. m_loadLock keeps whole loads
 * from overlapping, while each registration and lookup holds m_lock only briefly. A
 * framework-built string stores a pointer to itself in hostPrivate, which is how it is told apart
 * from a borrowed view; a file item is an object flagged isFolderItem that holds the encoded bytes
 * of its path.
 */
#include "PluginHost.h"

#include "Attention.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>
#include <new>

// Libraries are checked before loading where they are ELF files.
#if defined(__ELF__) && __has_include(<elf.h>) && __has_include(<link.h>)
#include <elf.h>
#include <link.h>
// Set only where the ELF headers are available; without it segmentsWithinFile checks nothing and
// gives true.
#define QUILLOW_ELF_LIBRARIES 1
#endif

// An object of the framework as plug-ins see it: an instance of a plug-in class with
// its instance data, or a file item (an absolute path).
struct REALobjectStruct
{
    // The definition the object was made from; classData compares against it. Null for file items.
    REALclassDefinition *cls = nullptr;
    // Zero-filled by calloc in newObject and released with free in releaseObject; it stays null
    // for file items.
    void *data = nullptr;
    bool isFolderItem = false;
    QByteArray path;   // file items: the path's bytes as the file system takes them
};

namespace {

// A string made by the framework; the public record comes first, so that a
// REALstring of it is the address of this struct.
struct HostString
{
    REALstringStruct s{};
    // Owns the bytes that s.bytes points into, so it must not change while the record is in use.
    QByteArray storage;
};

// Recognises a framework-built string by hostPrivate pointing back at the record itself, as
// svcBuildString sets it. Null, and any other string such as one from borrowString (null
// hostPrivate), gives null.
HostString *owned(REALstring s)
{
    return (s && s->hostPrivate == static_cast<void *>(s)) ? reinterpret_cast<HostString *>(s) : nullptr;
}

// ---- the services ----

void svcRegisterPluginVersion(int32_t) {}

void svcRegisterClass(REALclassDefinition *def) { PluginHost::instance().registerClass(def, false); }
void svcRegisterClassExtension(REALclassDefinition *def) { PluginHost::instance().registerClass(def, true); }
void svcRegisterMethod(REALmethodDefinition *def) { PluginHost::instance().registerMethod(def); }

void *svcGetClassData(REALobject obj, REALclassDefinition *def) { return PluginHost::instance().classData(obj, def); }

REALstring svcBuildString(const void *bytes, int32_t length)
{
    // Refuses a negative length, and null bytes with a positive length; null bytes with length 0
    // yield an empty string.
    if (length < 0 || (!bytes && length > 0))
        return nullptr;
    // The nothrow new and the catch around the copy turn an allocation failure into a null result
    // rather than an exception reaching the plug-in's call.
    auto *hs = new (std::nothrow) HostString;
    if (!hs)
        return nullptr;
    try {
        hs->storage = QByteArray(static_cast<const char *>(bytes), length);
    } catch (...) {
        delete hs;
        return nullptr;
    }
    // The record is filled only after the copy has succeeded. Its encoding starts at 0 until
    // REALSetStringEncoding changes it.
    hs->s.bytes = hs->storage.constData();
    hs->s.length = uint32_t(length);
    hs->s.encoding = 0;
    hs->s.hostPrivate = &hs->s;
    return &hs->s;
}

void svcSetStringEncoding(REALstring s, uint32_t encoding)
{
    if (s)
        s->encoding = encoding;
}

// Frees only framework-built strings; for a borrowed one it does nothing.
void svcUnlockString(REALstring s) { delete owned(s); }

void svcUnlockObject(REALobject obj) { PluginHost::releaseObject(obj); }

int32_t svcPathFromFolderItem(REALfolderItem item, char *buffer, uint32_t size)
{
    if (!item || !item->isFolderItem || !buffer)
        return -1;
    const QByteArray &p = item->path;
    // Needs room for the bytes and a terminating NUL: a 10-byte path needs a size of 11, and a
    // size of 10 gives -1 with nothing written. The result is the length without the NUL.
    if (uint32_t(p.size()) + 1 > size)
        return -1;
    std::memcpy(buffer, p.constData(), size_t(p.size()) + 1);
    return int32_t(p.size());
}

REALfolderItem svcFolderItemFromPath(const char *path)
{
    // Takes only absolute paths. The object returned is the caller's to release through
    // REALUnlockObject.
    if (!path || path[0] != '/')
        return nullptr;
    return PluginHost::folderItemObject(FolderItem(QFile::decodeName(path))).release();
}

uint32_t svcStringToOSType(REALstring s)
{
    // Packs the first four bytes with the first one highest and pads a shorter string with spaces,
    // so "ab" packs as 'a','b',' ',' '.
    unsigned char c[4] = {' ', ' ', ' ', ' '};
    const uint32_t n = REALLength(s) < 4 ? REALLength(s) : 4;
    std::memcpy(c, REALCString(s), n);
    return (uint32_t(c[0]) << 24) | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8) | uint32_t(c[3]);
}

// An unknown name, an empty location or a location that is not an existing folder gives null.
REALfolderItem svcStandardFolder(const char *which)
{
    if (!which)
        return nullptr;
    static const struct
    {
        const char *name;
        QStandardPaths::StandardLocation location;
    } table[] = {
        {"home", QStandardPaths::HomeLocation},           {"desktop", QStandardPaths::DesktopLocation},
        {"documents", QStandardPaths::DocumentsLocation}, {"downloads", QStandardPaths::DownloadLocation},
        {"pictures", QStandardPaths::PicturesLocation},   {"music", QStandardPaths::MusicLocation},
        {"movies", QStandardPaths::MoviesLocation},       {"config", QStandardPaths::GenericConfigLocation},
        {"data", QStandardPaths::GenericDataLocation},    {"cache", QStandardPaths::GenericCacheLocation},
        {"temp", QStandardPaths::TempLocation},           {"applications", QStandardPaths::ApplicationsLocation},
        {"fonts", QStandardPaths::FontsLocation},
    };
    QString path;
    if (std::strcmp(which, "trash") == 0) {
        // The freedesktop trash of the home volume.
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    } else {
        for (const auto &e : table) {
            if (std::strcmp(which, e.name) == 0) {
                path = QStandardPaths::writableLocation(e.location);
                break;
            }
        }
    }
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return nullptr;
    return PluginHost::folderItemObject(FolderItem(path)).release();
}

int32_t svcRequestAttention() { return Attention::request(); }
void svcCancelAttention(int32_t id) { Attention::cancel(id); }

int32_t svcStartProgram(const char *const *argv)
{
    if (!argv || !argv[0] || !argv[0][0])
        return -1;
    // argv is null-terminated, and argv[0] is looked up on PATH; a name not found there gives -1
    // without starting anything.
    const QString program = QStandardPaths::findExecutable(QFile::decodeName(argv[0]));
    if (program.isEmpty())
        return -1;
    QStringList args;
    // The arguments are decoded as UTF-8, while the program name uses the file-name encoding.
    for (const char *const *a = argv + 1; *a; ++a)
        args << QString::fromUtf8(*a);
    // The program is started detached and never waited for; 0 only says that it started.
    return QProcess::startDetached(program, args) ? 0 : -1;
}

template <typename F>
REALproc asProc(F f)
{
    // The services have differing signatures, so each is stored as REALproc and must be cast back
    // to the type its name stands for.
    return reinterpret_cast<REALproc>(f);
}

REALproc resolve(const char *name)
{
    if (!name)
        return nullptr;
    static const struct
    {
        const char *name;
        REALproc fn;
    } services[] = {
        {"RegisterPluginVersion", asProc(&svcRegisterPluginVersion)},
        {"PluginRegisterClass", asProc(&svcRegisterClass)},
        {"PluginRegisterClassExtension", asProc(&svcRegisterClassExtension)},
        {"PluginRegisterMethod", asProc(&svcRegisterMethod)},
        {"REALGetClassData", asProc(&svcGetClassData)},
        {"REALBuildString", asProc(&svcBuildString)},
        {"REALSetStringEncoding", asProc(&svcSetStringEncoding)},
        {"REALUnlockString", asProc(&svcUnlockString)},
        {"REALUnlockObject", asProc(&svcUnlockObject)},
        {"REALPathFromFolderItem", asProc(&svcPathFromFolderItem)},
        {"REALFolderItemFromPath", asProc(&svcFolderItemFromPath)},
        {"StringToOSType", asProc(&svcStringToOSType)},
        {"REALStandardFolder", asProc(&svcStandardFolder)},
        {"REALRequestAttention", asProc(&svcRequestAttention)},
        {"REALCancelAttention", asProc(&svcCancelAttention)},
        {"REALStartProgram", asProc(&svcStartProgram)},
    };
    // An exact-name linear search; any name not in the table gives null.
    for (const auto &s : services) {
        if (std::strcmp(name, s.name) == 0)
            return s.fn;
    }
    return nullptr;
}

// A library cut short (an interrupted copy or update) is mapped past its end, and the
// loader dies of SIGBUS on the first page there. Whether every loadable segment of the
// file lies within it; files of another form are left for the loader to judge.
bool segmentsWithinFile(const QString &path)
{
#ifdef QUILLOW_ELF_LIBRARIES
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;   // the loader reports it
    const quint64 size = quint64(file.size());
    ElfW(Ehdr) header;
    // A file that is not an ELF object of this process's class and byte order, or whose program
    // header entries have another size, passes as true.
    if (file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header)
        || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32)
        || header.e_ident[EI_DATA] != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB)
        || header.e_phentsize != sizeof(ElfW(Phdr)))
        return true;
    const quint64 table = quint64(header.e_phnum) * sizeof(ElfW(Phdr));
    // Compares against the size minus the offset rather than adding the two, which cannot wrap.
    // For example, offset 100 in a 90-byte file fails the first test before the subtraction is
    // reached.
    if (header.e_phoff > size || table > size - header.e_phoff || !file.seek(qint64(header.e_phoff)))
        return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (file.read(reinterpret_cast<char *>(&segment), sizeof segment) != qint64(sizeof segment))
            return false;
        // Only loadable segments are mapped; one whose file bytes run past the end means the file
        // is cut short.
        if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
            return false;
    }
#else
    Q_UNUSED(path);
#endif
    return true;
}

}   // namespace

PluginHost::PluginHost() = default;
PluginHost::~PluginHost() = default;   // QLibrary's destructor leaves the library loaded

PluginHost &PluginHost::instance()
{
    static PluginHost host;
    return host;
}

REALServiceResolver PluginHost::resolver() { return &resolve; }

int PluginHost::loadFolder(const QString &folder, QStringList *errors)
{
    // m_loadLock is held for the whole load so that two loads never interleave. m_lock is taken
    // only for the clearing, because the services that main() calls take it themselves and QMutex
    // is not recursive.
    QMutexLocker loadLock(&m_loadLock);
    {
        QMutexLocker l(&m_lock);
        m_entries.clear();
        m_order.clear();
        // m_libraries is kept, so a later load of the same canonical path reuses the loaded
        // library and runs its REALPluginMain again.
        m_classes.clear();
    }
    int loaded = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : files) {
        if (!QLibrary::isLibrary(fi.fileName()))
            continue;
        // The canonical path resolves links, so two names of one file share a single QLibrary.
        const QString path = fi.canonicalFilePath();
        auto found = m_libraries.find(path);
        if (found == m_libraries.end()) {
            if (!segmentsWithinFile(path)) {
                if (errors)
                    *errors << fi.fileName() + QStringLiteral(": the file is cut short");
                continue;
            }
            auto lib = std::make_unique<QLibrary>(path);
            // All symbols are resolved at load time, so a missing one fails here rather than at a
            // later call.
            lib->setLoadHints(QLibrary::ResolveAllSymbolsHint);
            if (!lib->load()) {
                if (errors)
                    *errors << fi.fileName() + QStringLiteral(": ") + lib->errorString();
                continue;
            }
            found = m_libraries.emplace(path, std::move(lib)).first;
        }
        QLibrary *lib = found->second.get();
        auto main = reinterpret_cast<REALPluginMainProc>(lib->resolve("REALPluginMain"));
        if (!main) {
            if (errors)
                *errors << fi.fileName() + QStringLiteral(": no REALPluginMain");
            continue;
        }
        // Registration goes through the services, which take m_lock themselves.
        main(&resolve);
        // Counts every library whose main ran, including any reused from an earlier load.
        ++loaded;
    }
    return loaded;
}

void PluginHost::addEntry(const QByteArray &key, REALproc fn)
{
    // The same module function may come from several libraries ("vqPluginVers() as
    // String"): the first one registered stays.
    if (!fn || m_entries.contains(key))
        return;
    // m_order keeps first-registration order for declarations().
    m_entries.insert(key, fn);
    m_order << key;
}

void PluginHost::registerClass(REALclassDefinition *def, bool extension)
{
    // A definition of another interface version is ignored without an error.
    if (!def || !def->name || def->version != kREALPluginVersion)
        return;
    QMutexLocker l(&m_lock);
    const QByteArray cls(def->name);
    // An extension adds members under its name, but no class record, constructor or destructor.
    if (!extension) {
        m_classes.insert(cls, def);
        addEntry(cls + ".__init", def->constructor);
        addEntry(cls + ".__exit", def->destructor);
    }
    for (uint32_t i = 0; def->properties && i < def->propertyCount; ++i) {
        const REALproperty &p = def->properties[i];
        if (!p.name)
            continue;
        // A null getter or setter adds no entry, since addEntry skips null functions.
        addEntry(cls + '.' + p.name + ".Get", p.getter);
        addEntry(cls + '.' + p.name + ".Set", p.setter);
    }
    for (uint32_t i = 0; def->methods && i < def->methodCount; ++i) {
        const REALmethodDefinition &m = def->methods[i];
        if (m.declaration)
            addEntry(cls + '.' + m.declaration, m.function);
    }
}

void PluginHost::registerMethod(REALmethodDefinition *def)
{
    if (!def || !def->declaration)
        return;
    QMutexLocker l(&m_lock);
    addEntry(QByteArray(def->declaration), def->function);
}

REALproc PluginHost::lookup(const QByteArray &declaration) const
{
    QMutexLocker l(&m_lock);
    return m_entries.value(declaration, nullptr);
}

QList<QByteArray> PluginHost::declarations() const
{
    QMutexLocker l(&m_lock);
    return m_order;
}

int PluginHost::instanceDataSize(const QByteArray &className) const
{
    QMutexLocker l(&m_lock);
    REALclassDefinition *def = m_classes.value(className, nullptr);
    return def ? int(def->dataSize) : -1;
}

REALobject PluginHost::newObject(const QByteArray &className)
{
    REALclassDefinition *def;
    {
        QMutexLocker l(&m_lock);
        def = m_classes.value(className, nullptr);
    }
    // def is used after the lock is released; its record lives in a library that is never
    // unloaded.
    if (!def)
        return nullptr;
    auto *o = new (std::nothrow) REALobjectStruct;
    if (!o)
        return nullptr;
    o->cls = def;
    // Plug-ins rely on new instance data being all zero.
    o->data = std::calloc(def->dataSize ? def->dataSize : 1, 1);
    if (!o->data) {
        delete o;
        return nullptr;
    }
    return o;
}

void PluginHost::releaseObject(REALobject object)
{
    if (!object)
        return;
    std::free(object->data);
    delete object;
}

void *PluginHost::classData(REALobject object, REALclassDefinition *def) const
{
    // File items and objects of any other class get null.
    if (!object || !def || object->isFolderItem || object->cls != def)
        return nullptr;
    return object->data;
}

REALstringStruct PluginHost::borrowString(const QByteArray &bytes)
{
    REALstringStruct s{};
    s.bytes = bytes.constData();
    s.length = uint32_t(bytes.size());
    s.encoding = 0;
    // A null hostPrivate marks the string as borrowed: owned() refuses it, so takeString copies it
    // and unlocking leaves it alone.
    s.hostPrivate = nullptr;
    return s;
}

QByteArray PluginHost::takeString(REALstring s)
{
    if (!s)
        return {};
    if (HostString *hs = owned(s)) {
        // Moves the storage out rather than copying it, then cuts it to the record's current
        // length.
        QByteArray out = std::move(hs->storage);
        out.truncate(qsizetype(s->length));
        delete hs;
        return out;
    }
    // Any other string is copied and left as it is.
    return QByteArray(s->bytes, qsizetype(s->length));
}

PluginHost::ObjectPtr PluginHost::folderItemObject(const FolderItem &item)
{
    if (item.isNull())
        return nullptr;
    ObjectPtr o(new REALobjectStruct);
    o->isFolderItem = true;
    // Stored in the file system's encoding, the form that svcPathFromFolderItem hands to plug-ins.
    o->path = QFile::encodeName(item.path());
    return o;
}

FolderItem PluginHost::takeFolderItem(REALfolderItem object)
{
    if (!object)
        return {};
    // Holding the object from here on releases it on every return, including when it is not a file
    // item.
    ObjectPtr o(object);
    if (!o->isFolderItem)
        return {};
    return FolderItem(QFile::decodeName(o->path));
}
