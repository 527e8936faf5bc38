// The string-table parser on arbitrary bytes (UTF-8, or UTF-16 with a byte-order mark).
#include "Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QHash<QString, QString> table;
    Bundle::parseStrings(bytes, &table);
    return 0;
}
