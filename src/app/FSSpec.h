#pragma once
// The 70-byte FSSpec record of the File Manager, built from a file item:
// volume reference (16 bits at 0), parent folder id (32 bits at 2), length-prefixed
// short name at 6 (up to 63 bytes), in the machine's byte order. On Linux the volume
// reference and the folder id come from the parent folder's device and inode numbers;
// nothing here takes the record, it exists for code that passes one along.

#include "FolderItem.h"

#include <QByteArray>

class FSSpec
{
public:
    static constexpr int kSize = 70;

    FSSpec();                         // 70 zero bytes
    FSSpec(const FolderItem &item);   // NOLINT: a file item converts to an FSSpec, as assigned
                                      // throws NilObjectException for a nil item

    const QByteArray &data() const { return m_block; }
    const char *constData() const { return m_block.constData(); }

    qint16 vRefNum() const;
    qint32 parID() const;
    QByteArray name() const;   // the name bytes after the length byte

    // The File Manager's view of an item on this system.
    static qint16 MacVRefNum(const FolderItem &item);
    static qint32 MacDirID(const FolderItem &item);

private:
    QByteArray m_block;
};
