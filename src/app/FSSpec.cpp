/*
 * Builds the 70-byte record in a zeroed block: the volume reference and parent id come from stat
 * of the item's parent folder, then a length byte and up to 63 name bytes from GetFSName. The
 * accessors read fields back with memcpy in machine byte order.
 */
#include "FSSpec.h"

#include "GlobalModule.h"
#include "PluginBinding.h"

#include <QFile>

#include <cstring>
#include <sys/stat.h>

namespace {
bool statParent(const FolderItem &item, struct stat *st)
{
    const FolderItem parent = item.parent();
    // An item without a parent is stat'ed itself.
    const QString p = parent.isNull() ? item.path() : parent.path();
    return ::stat(QFile::encodeName(p).constData(), st) == 0;
}
}   // namespace

FSSpec::FSSpec() : m_block(kSize, '\0') {}

FSSpec::FSSpec(const FolderItem &item) : m_block(kSize, '\0')
{
    if (item.isNull())
        throw NilObjectException();
    const qint16 vref = MacVRefNum(item);
    const qint32 dir = MacDirID(item);
    std::memcpy(m_block.data(), &vref, 2);
    std::memcpy(m_block.data() + 2, &dir, 4);
    // GetFSName's sentinel, when the name cannot be had, is written like a name.
    const QByteArray name = GetFSName(item).left(63);
    // The cap of 63 keeps the name within the block: 7 + 63 = 70.
    m_block[6] = char(name.size());
    std::memcpy(m_block.data() + 7, name.constData(), size_t(name.size()));
}

qint16 FSSpec::vRefNum() const
{
    qint16 v;
    std::memcpy(&v, m_block.constData(), 2);
    return v;
}

qint32 FSSpec::parID() const
{
    qint32 v;
    std::memcpy(&v, m_block.constData() + 2, 4);
    return v;
}

// The length byte is read as unsigned, so a value above 127 does not turn negative.
QByteArray FSSpec::name() const { return m_block.mid(7, quint8(m_block.at(6))); }

// Volume references are negative, as on the Mac; 0 when the folder cannot be read.
qint16 FSSpec::MacVRefNum(const FolderItem &item)
{
    struct stat st;
    if (item.isNull() || !statParent(item, &st))
        return 0;
    // st_dev modulo 32767 lies in 0..32766, giving -1..-32767; st_dev 32768 gives 1 and so -2.
    return qint16(-1 - qint16(quint64(st.st_dev) % 32767));
}

qint32 FSSpec::MacDirID(const FolderItem &item)
{
    struct stat st;
    if (item.isNull() || !statParent(item, &st))
        return 0;
    // Only the low 32 bits of the parent's inode are kept.
    return qint32(quint32(st.st_ino));
}
