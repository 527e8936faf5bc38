// Post-compression: a finished image is replaced by its gzip or bzip2 copy in the same
// folder, written chunk by chunk through the stream plug-ins. The image is deleted only
// after the archive has been closed cleanly; every other way out keeps the image and
// leaves no partial archive behind.

#include "Compression.h"

#include "GlobalModule.h"
#include "Helpers.h"
#include "JobEngine.h"
#include "Localization.h"
#include "PluginBinding.h"

#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <functional>

quint64 imageBytes(const FolderItem &item)
{
    if (item.isDirectory())
        return GetFolderSize(item).foldsize;
    return quint64(item.length());
}

namespace {

struct Family
{
    QString extension;   // ".gz"
    int firstKeep;       // bytes of the image's name kept in the first name
    int altKeep;         // ... and in the alternative name
    qint64 chunk;
};

// The first n bytes of a UTF-8 name; a character the cut would split is dropped whole.
QByteArray cutUtf8(const QByteArray &bytes, int n)
{
    if (bytes.size() <= n)
        return bytes;
    int end = n;
    while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}

// Four characters: the tail of "0000" and a random number below 1000.
QString randomTag()
{
    const double r = QRandomGenerator::global()->generateDouble() * 1000.0;
    return (QStringLiteral("0000") + QString::number(r)).right(4);
}

struct Stream
{
    std::function<bool(const FolderItem &)> open;
    std::function<int(const QByteArray &)> write;   // 0 when every byte was taken
    std::function<bool()> finish;                   // true when the archive closed cleanly
};

int compressImage(BatchView *view, const FolderItem &image, const Family &family, Stream &stream)
{
    FolderItem dest;
    bool created = false;
    try {
        if (image.isNull())
            return CompNoImage;
        if (view)
            view->setStep(GetStr(QStringLiteral("String.Compressing"), QStringLiteral("Global")));

        const QByteArray name = image.name().toUtf8();
        const QString tag = randomTag();
        const QString first = QString::fromUtf8(cutUtf8(name, family.firstKeep)) + family.extension;
        const QString alternative = QString::fromUtf8(cutUtf8(name, family.altKeep)) + QLatin1Char('.') + tag
                                    + family.extension;
        const FolderItem folder = image.parent();
        dest = folder.child(first);
        if (dest.isNull() || dest.exists()) {
            dest = folder.child(alternative);
            if (dest.isNull() || dest.exists())
                return CompNoFreeName;
        }

        {
            // Made new, never opened over something that appeared in the meantime. A name
            // the file system refuses (too long) ends here with nothing made.
            QFile made(dest.path());
            if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return CompRuntimeError;
            created = true;
        }

        QFile in(image.path());
        if (image.isDirectory() || !in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            dest.remove();
            return CompCantRead;
        }
        const qint64 length = in.size();
        if (!stream.open(dest)) {
            in.close();
            dest.remove();
            return CompCantOpenStream;
        }

        int result = CompDone;
        QByteArray buffer;
        // One read and one write; false on a short read or a failed write (result set).
        auto move = [&](qint64 bytes) {
            buffer.resize(bytes);
            if (in.read(buffer.data(), bytes) != bytes) {
                result = CompCantRead;
                return false;
            }
            if (stream.write(buffer) != 0) {
                result = CompWriteFailed;
                return false;
            }
            return true;
        };

        if (length > 0 && length <= family.chunk) {
            if (view)
                view->setProcBar(0, 0);
            move(length);
        } else if (length > 0) {
            const qint64 chunks = length / family.chunk;
            const qint64 rest = length % family.chunk;
            int value = 0;
            if (view)
                view->setProcBar(int(chunks), 0);
            for (qint64 i = 0; i < chunks; ++i) {
                if (gUserCancel) {
                    result = CompCancelled;
                    break;
                }
                if (!move(family.chunk))
                    break;
                if (view)
                    view->setProcBar(int(chunks), ++value);
                QThread::yieldCurrentThread();
            }
            if (result == CompDone && rest > 0) {
                if (gUserCancel)
                    result = CompCancelled;
                else if (move(rest) && view)
                    view->setProcBar(int(chunks), ++value);
            }
        }

        // The final flush can fail too (a full disk): only a clean close counts.
        const bool clean = stream.finish();
        in.close();
        if (result == CompDone && !clean)
            result = CompWriteFailed;
        if (result != CompDone) {
            dest.remove();
            return result;
        }
        image.remove();
        return CompDone;
    } catch (...) {
        if (created)
            dest.remove();
        return CompRuntimeError;
    }
}

}   // namespace

int JobEngine::GZComp(const FolderItem &image)
{
    static const Family gzip{QStringLiteral(".gz"), 252, 250, 1024000};
    vqzlib z;
    Stream s;
    s.open = [&](const FolderItem &dest) { return z.WriteOpen(dest, "wb4"); };
    s.write = [&](const QByteArray &data) { return z.Write(data); };
    s.finish = [&] {
        z.Close();
        return z.gzref() == 0;
    };
    return compressImage(view(), image, gzip, s);
}

int JobEngine::BZ2Comp(const FolderItem &image)
{
    static const Family bzip2{QStringLiteral(".bz2"), 251, 249, 512000};
    vqbzip2 b;
    Stream s;
    s.open = [&](const FolderItem &dest) { return b.WriteOpen(dest, 2); };
    s.write = [&](const QByteArray &data) { return b.Write(data); };
    s.finish = [&] {
        b.WriteClose();
        return b.bz2Ref() == 0;
    };
    return compressImage(view(), image, bzip2, s);
}
