// The property-list reader on arbitrary text. Whatever it accepts, the writer must lay
// out as a text the reader accepts again with the same entries.
#include "XMLDictionary.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    PlistDict dict;
    if (!XMLDictionary::LoadXML(dict, text))
        return 0;
    const QString exported = XMLDictionary::ExportXMLString(dict);
    PlistDict again;
    if (!XMLDictionary::LoadXML(again, exported.toUtf8())) {
        std::fprintf(stderr, "exported text refused by the reader:\n%s\n", qPrintable(exported));
        std::abort();
    }
    if (XMLDictionary::ExportXMLString(again) != exported) {
        std::fprintf(stderr, "second export differs from the first:\n%s\n", qPrintable(exported));
        std::abort();
    }
    return 0;
}
