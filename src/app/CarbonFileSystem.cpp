/*
 * Implements the File Manager record classes over POSIX calls. FSRef keeps only a path and fills
 * an FSCatalogInfo's 144-byte block from lstat of the item and stat of its parent; permissions go
 * back through chmod. Each object stores its last result code, converted from errno by
 * osErrFromErrno, and most calls also return it; GetCatalogInfo throws instead, which
 * GetPermissions turns into an empty result. AliasData holds a record made by GetAlias and
 * resolved by vqResolveAliasHandle, and the resource-fork calls report kForkNotFound.
 */
#include "CarbonFileSystem.h"

#include "PluginBinding.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kFnfErr = -43;
constexpr int kForkNotFound = -1424;   // errFSForkNotFound
std::atomic<int> gLastError{0};

QByteArray encoded(const QString &p) { return QFile::encodeName(p); }

// memcpy allows unaligned offsets; the caller keeps offset plus the value's size inside the array,
// e.g. reading 16 bits at 10 needs at least 12 bytes.
template <typename T>
T readAt(const QByteArray &b, int offset)
{
    T v;
    std::memcpy(&v, b.constData() + offset, sizeof v);
    return v;
}

template <typename T>
void writeAt(QByteArray &b, int offset, T v)
{
    std::memcpy(b.data() + offset, &v, sizeof v);
}
}   // namespace

namespace CarbonFileSystem {
int LastError() { return gLastError; }

QString GetResForkName()
{
    gLastError = 0;
    return QStringLiteral("RESOURCE_FORK");
}

int osErrFromErrno(int e)
{
    // errno 0 maps to 0, so a call may pass errno after success; any errno not listed becomes -36.
    switch (e) {
    case 0: return 0;
    case ENOENT:
    case ENOTDIR: return kFnfErr;
    case EACCES:
    case EPERM: return -54;    // permErr
    case EROFS: return -44;    // wPrErr
    case ENOSPC: return -34;   // dskFulErr
    case EEXIST: return -48;   // dupFNErr
    case ENAMETOOLONG: return -37;
    case EBADF:
    case EINVAL: return -50;   // paramErr
    default: return -36;       // ioErr
    }
}
}   // namespace CarbonFileSystem

FSRefException::FSRefException(int code) : RuntimeError("FSRef error"), m_code(code) {}

// ---- FSCatalogInfo ----

FSCatalogInfo::FSCatalogInfo() : m_block(kSize, '\0') {}
qint32 FSCatalogInfo::ParentDirID() const { return readAt<qint32>(m_block, 4); }
qint32 FSCatalogInfo::NodeID() const { return readAt<qint32>(m_block, 8); }
void FSCatalogInfo::setNodeID(qint32 id) { writeAt(m_block, 8, id); }
// The 16 bytes hold user id at 56, group id at 60, the access byte at 65 and the 16-bit mode at
// 66, which is offset 10 within this slice.
QByteArray FSCatalogInfo::Permissions() const { return m_block.mid(56, 16); }

void FSCatalogInfo::setPermissions(const QByteArray &permissions)
{
    // At most 16 bytes are copied; a shorter array leaves the remaining bytes as they were, zero
    // in a new record.
    std::memcpy(m_block.data() + 56, permissions.constData(), size_t(qMin<qsizetype>(16, permissions.size())));
}

// ---- FSRef ----

FSRef::FSRef(const FolderItem &item)
{
    if (item.isNull() || !item.exists())
        throw FSRefException(2);
    m_path = item.path();
}

FSCatalogInfo FSRef::GetCatalogInfo(int)
{
    struct stat st, parent;
    // lstat, so a link reports itself rather than its target.
    if (::lstat(encoded(m_path).constData(), &st) != 0)
        throw FSRefException(m_lastError = CarbonFileSystem::osErrFromErrno(errno));
    const FolderItem up = FolderItem(m_path).parent();
    // Without a parent, or when its stat fails, the parent id is written as 1.
    const bool haveParent = !up.isNull() && ::stat(encoded(up.path()).constData(), &parent) == 0;
    FSCatalogInfo info;
    QByteArray &b = info.GetFSCatalogInfoStruct();
    writeAt(b, 4, qint32(haveParent ? quint32(parent.st_ino) : 1));
    // Inode numbers keep their low 32 bits: inode 0x100000005 becomes 5.
    writeAt(b, 8, qint32(quint32(st.st_ino)));
    writeAt(b, 56, quint32(st.st_uid));
    writeAt(b, 60, quint32(st.st_gid));
    // For mode 0755, (0755 >> 6) & 7 gives 7.
    b[65] = char((st.st_mode >> 6) & 7);   // the owner's access
    // The low 16 bits include the file-type bits; SetCatalogInfo masks them off with 07777.
    writeAt(b, 66, quint16(st.st_mode & 0xFFFF));
    m_lastError = 0;
    return info;
}

int FSRef::SetCatalogInfo(const FSCatalogInfo *info, int whichInfo)
{
    // A nil record yields code 3 and changes nothing on disk.
    if (!info)
        return m_lastError = 3;
    m_lastError = 0;
    // Only the permissions bit is acted on; any other requested bits leave the result 0.
    if (whichInfo & FSCatalogInfo::kPermissionsInfo) {
        const QByteArray p = info->Permissions();
        // Mode 0100644 written by GetCatalogInfo becomes 0644 for chmod.
        const quint16 mode = readAt<quint16>(p, 10);
        if (::chmod(encoded(m_path).constData(), mode & 07777) != 0)
            m_lastError = CarbonFileSystem::osErrFromErrno(errno);
    }
    return m_lastError;
}

QByteArray FSRef::GetPermissions()
{
    try {
        return GetCatalogInfo(FSCatalogInfo::kPermissionsInfo).Permissions();
    } catch (const FSRefException &) {
        return {};
    }
}

int FSRef::SetPermissions(const QByteArray &permissions)
{
    FSCatalogInfo info;
    info.setPermissions(permissions);
    return SetCatalogInfo(&info, FSCatalogInfo::kPermissionsInfo);
}

int FSRef::CopyPermissions(FSRef &source)
{
    const QByteArray p = source.GetPermissions();
    // An empty result means GetCatalogInfo threw, and the source's LastError then holds that
    // failure's code, which is returned unchanged.
    if (p.isEmpty() || source.LastError() != 0)
        return source.LastError();
    return SetPermissions(p);
}

FolderItem FSRef::GetFolderItem()
{
    FolderItem f(m_path);
    // A path that no longer exists gives -43 and a nil item.
    m_lastError = f.exists() ? 0 : kFnfErr;
    return m_lastError ? FolderItem() : f;
}

std::unique_ptr<AliasData> FSRef::GetAlias(const FSRef *fromFile)
{
    try {
        // The AliasData constructor throws when no record can be made; that becomes a null result
        // here.
        return std::make_unique<AliasData>(this, fromFile);
    } catch (const NilObjectException &) {
        return nullptr;
    }
}

std::unique_ptr<ForkRef> FSRef::OpenResFork(bool)
{
    m_lastError = kForkNotFound;
    return nullptr;
}

int FSRef::DeleteResourceFork() { return m_lastError = kForkNotFound; }

// ---- ForkRef ----

ForkRef::ForkRef(int refNum) : m_refNum(refNum) {}

ForkRef::~ForkRef()
{
    // Only descriptors above 0 are closed.
    if (m_refNum > 0)
        ::close(m_refNum);
}

std::optional<quint64> ForkRef::GetSize()
{
    struct stat st;
    if (::fstat(m_refNum, &st) != 0) {
        m_lastError = CarbonFileSystem::osErrFromErrno(errno);
        return std::nullopt;
    }
    m_lastError = 0;
    return quint64(st.st_size);
}

qint64 ForkRef::ReadData(qint64 offset, QByteArray *buffer)
{
    // The size is read on every call, so reads are clamped to the file's current length.
    const std::optional<quint64> size = GetSize();
    if (!size || !buffer || offset < 0)
        return -1;
    if (quint64(offset) >= *size)
        return 0;
    // A 100-byte file read at offset 90 with a 64-byte buffer asks for 10 bytes; the buffer keeps
    // its size, so bytes past the count read are left as they were.
    const qint64 want = qMin<qint64>(qint64(*size) - offset, buffer->size());
    // pread leaves the descriptor's position alone, whereas WriteData advances it.
    const ssize_t got = ::pread(m_refNum, buffer->data(), size_t(want), off_t(offset));
    if (got < 0) {
        m_lastError = CarbonFileSystem::osErrFromErrno(errno);
        return -1;
    }
    return got;
}

int ForkRef::WriteData(const QByteArray *data)
{
    if (!data)
        return m_lastError = 2;
    const char *p = data->constData();
    qint64 left = data->size();
    // write may take fewer bytes than asked; the loop continues from where it stopped, and EINTR
    // retries without advancing.
    while (left > 0) {
        const ssize_t n = ::write(m_refNum, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return m_lastError = CarbonFileSystem::osErrFromErrno(errno);
        }
        p += n;
        left -= n;
    }
    return m_lastError = 0;
}

// ---- AliasData: the folder-item plug-in's alias record ----

AliasData::AliasData(const QByteArray &data) : m_data(data) {}

AliasData::AliasData(const FSRef *target, const FSRef *)
{
    if (!target) {
        m_lastError = 2;
        throw NilObjectException();
    }
    m_data = GetAlias(FolderItem(target->path()));
    // An empty record from GetAlias counts as failure.
    if (m_data.isEmpty()) {
        m_lastError = kFnfErr;
        throw NilObjectException();
    }
}

std::unique_ptr<FSRef> AliasData::Resolve(bool *wasChanged)
{
    if (m_data.isEmpty()) {
        m_lastError = 2;
        return nullptr;
    }
    const FolderItem f = vqResolveAliasHandle(m_data);
    m_lastError = f.isNull() ? kFnfErr : 0;
    if (f.isNull())
        return nullptr;
    // wasChanged is set only on success; records resolve by absolute path, so it is always false.
    if (wasChanged)
        *wasChanged = false;
    return std::make_unique<FSRef>(f);
}

// Records hold absolute paths, so the from-file does not change the result.
std::unique_ptr<FSRef> AliasData::Resolve(const FSRef *fromFile, bool *wasChanged)
{
    // fromFile is only checked for nil before the plain Resolve runs.
    if (!fromFile) {
        m_lastError = 2;
        return nullptr;
    }
    return Resolve(wasChanged);
}
