/*
 * Maps result codes to the texts the error list shows. The codes from JobFileNotFound to
 * JobNoPasswordError index the keys table of "Global" string keys, and every other code has no
 * text.
 */
#include "JobResult.h"

#include "Localization.h"

#include <iterator>

QString GetErrorString(int code)
{
    // One key a code, in order, from the first code to the last code with a text.
    constexpr int first = JobFileNotFound, last = JobNoPasswordError;
    // The index is the code minus first, so 25004 gives 3, which is "String.CantGenerateFile".
    static constexpr const char *keys[] = {
        "String.FileNotFound",     "String.CantAcquireFilePath",  "String.UserCancelled",
        "String.CantGenerateFile", "String.InternetEnabledError", "String.GzipCompError",
        "String.Bzip2CompError",   "String.SegmentSizeError",     "String.SegmentNumError",
        "String.ResizeError",      "String.EncryptionError",      "String.ISOEncryptionError",
        "String.NoFormatError",    "String.NoPasswordError",
    };
    static_assert(std::size(keys) == last - first + 1,
                  "GetErrorString: a new result code appends its text key to keys and becomes `last`");
    if (code < first || code > last)
        return QString();
    return GetStr(QLatin1String(keys[code - first]), QStringLiteral("Global"));
}

QString ErrorEntryText(int result, int detailCode, const QString &message)
{
    // JobRuntimeError passes this test but has no key, so its text is empty; a tool status of 17
    // with the message "File exists" gives "17  File exists".
    if (result > 25000)
        return GetErrorString(result);
    return QString::number(detailCode) + QStringLiteral("  ") + message;
}
