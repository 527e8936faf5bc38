#include "JobResult.h"

#include "Localization.h"

QString GetErrorString(int code)
{
    static const char *const keys[] = {
        "String.FileNotFound",     "String.CantAcquireFilePath",  "String.UserCancelled",
        "String.CantGenerateFile", "String.InternetEnabledError", "String.GzipCompError",
        "String.Bzip2CompError",   "String.SegmentSizeError",     "String.SegmentNumError",
        "String.ResizeError",      "String.EncryptionError",      "String.ISOEncryptionError",
        "String.NoFormatError",    "String.NoPasswordError",
    };
    if (code < JobFileNotFound || code > JobNoPasswordError)
        return QString();
    return GetStr(QLatin1String(keys[code - JobFileNotFound]), QStringLiteral("Global"));
}

QString ErrorEntryText(int result, int detailCode, const QString &message)
{
    if (result > 25000)
        return GetErrorString(result);
    return QString::number(detailCode) + QStringLiteral("  ") + message;
}
