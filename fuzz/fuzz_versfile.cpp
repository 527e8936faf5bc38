// The update check's reading of a downloaded version file: the property-list file, its
// version text and the three coded addresses. The first byte picks what the rest is:
// even, the version file itself; odd, the UTF-16 payload of an address field, which is
// compressed and Base64-coded here so the fuzzer reaches the text decoding behind zlib.
#include "Bundle.h"
#include "PluginBinding.h"
#include "VersCheck.h"
#include "XMLDictionary.h"
#include "vqPrefsClass.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace {
QTemporaryDir *tempDir = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Bundle::main().setRoot(QStringLiteral(QUILLOW_FUZZ_BUNDLE));
    QString missing;
    // Without the zlib plug-in every field would decode to nothing and the run would prove little.
    if (!InitPluginEntrypoints(&missing)) {
        std::fprintf(stderr, "plug-ins not bound: %s\n", qPrintable(missing));
        std::abort();
    }
    tempDir = new QTemporaryDir;
    return 0;
}

static void readVersionFile(const QByteArray &text)
{
    const FolderItem file(tempDir->filePath(QStringLiteral("update.xml")));
    {
        QFile f(file.path());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            std::abort();
    }
    vqPrefsClass store(file);
    if (store.ReadPrefs() == -1)
        return;
    const QString version = store.Read(QStringLiteral("UpdateCheck:Version"), QStringLiteral("0"));
    XMLDictionary::textToInt32(version);
    const QString server = DecodeAddressField(store.Read(QStringLiteral("UpdateCheck:DownloadServer"), QString()));
    for (int i = 0; i < 3; ++i) {
        const QString address = server
                                + DecodeAddressField(
                                    store.Read(QStringLiteral("UpdateCheck:DownloadURL%1").arg(i), QString()));
        if (!address.isEmpty())
            isSafeDownloadUrl(QUrl(address));
    }
}

static void decodePayload(const QByteArray &payload)
{
    uLongf size = compressBound(uLong(payload.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(payload.constData()),
                  uLong(payload.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        std::abort();
    packed.truncate(qsizetype(size));
    const QString text = DecodeAddressField(QString::fromLatin1(packed.toBase64()));
    if (!text.isEmpty())
        isSafeDownloadUrl(QUrl(text));
    // The same bytes as a field text that was never coded.
    DecodeAddressField(QString::fromLatin1(payload));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0)
        readVersionFile(rest);
    else
        decodePayload(rest);
    return 0;
}
