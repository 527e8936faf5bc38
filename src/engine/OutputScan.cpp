#include "OutputScan.h"

#include "DMGModule.h"
#include "Localization.h"

#include <climits>

namespace {

// Leading number of a percentage text: blanks, an optional sign, digits; 0 without digits.
// Values beyond 32 bits are held at the limit.
inline char16_t unit(QStringView t, qsizetype i) { return t[i].unicode(); }
inline char16_t unit(QByteArrayView t, qsizetype i) { return char16_t(uchar(t[i])); }

template <typename View>
int readNumber(View t)
{
    qsizetype i = 0;
    while (i < t.size() && (unit(t, i) == u' ' || unit(t, i) == u'\t'))
        ++i;
    bool negative = false;
    if (i < t.size() && (unit(t, i) == u'-' || unit(t, i) == u'+'))
        negative = (unit(t, i++) == u'-');
    qint64 value = 0;
    for (; i < t.size() && unit(t, i) >= u'0' && unit(t, i) <= u'9'; ++i) {
        value = value * 10 + (unit(t, i) - u'0');
        if (value > qint64(INT_MAX) + 1)
            value = qint64(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    return int(qBound(qint64(INT_MIN), value, qint64(INT_MAX)));
}

// Finds the last line of `chunk` that begins with the prefix and returns the start and end
// of its number text (cut before the first "."), or -1 when no line matches. Searching
// backwards from the end touches only the tail of a chunk in the usual case.
template <typename Str, typename Prefix>
qsizetype lastPercent(const Str &chunk, const Prefix &prefix, qsizetype *end)
{
    qsizetype from = chunk.size();
    while (from >= 0) {
        const qsizetype at = chunk.lastIndexOf(prefix, from);
        if (at < 0)
            return -1;
        if (at == 0 || chunk.at(at - 1) == '\r') {
            const qsizetype start = at + 8;
            qsizetype stop = chunk.indexOf('\r', start);
            if (stop < 0)
                stop = chunk.size();
            const qsizetype dot = chunk.indexOf('.', start);
            *end = (dot >= 0 && dot < stop) ? dot : stop;
            return start;
        }
        from = at - 1;
    }
    return -1;
}

} // namespace

namespace DMGModule {

int GetProgPos(QString &chunk)
{
    qsizetype end = 0;
    const qsizetype start = lastPercent(chunk, QLatin1String("PERCENT:"), &end);
    if (start < 0) {
        chunk.clear();
        return 0;
    }
    const QStringView number = QStringView(chunk).mid(start, end - start);
    const int value = readNumber(number);
    chunk = number.toString() + QLatin1Char('%');
    return value;
}

int GetProgPos(QByteArray &chunk)
{
    qsizetype end = 0;
    const qsizetype start = lastPercent(chunk, QByteArrayView("PERCENT:"), &end);
    if (start < 0) {
        chunk.clear();
        return 0;
    }
    const QByteArrayView number = QByteArrayView(chunk).sliced(start, end - start);
    const int value = readNumber(number);
    chunk = number.toByteArray() + '%';
    return value;
}

} // namespace DMGModule

QStringList SplitLines(const QString &chunk)
{
    return chunk.split(QLatin1Char('\r'));
}

void AddhdiutilLog(const QStringList &lines, QStringList &log)
{
    for (const QString &line : lines) {
        if (!line.isEmpty() && !line.contains(QLatin1String("Total written")))
            log.append(line);
    }
}

QString GetErrorString(int code)
{
    static const char *const keys[] = {
        "String.FileNotFound",       "String.CantAcquireFilePath", "String.UserCancelled",
        "String.CantGenerateFile",   "String.InternetEnabledError", "String.GzipCompError",
        "String.Bzip2CompError",     "String.SegmentSizeError",    "String.SegmentNumError",
        "String.ResizeError",
    };
    if (code < kFileNotFound || code > kResizeError)
        return QString();
    return GetStr(QLatin1String(keys[code - kFileNotFound]), QStringLiteral("Global"));
}

QString ErrorEntryText(int result, int detailCode, const QString &message)
{
    if (result > 25000)
        return GetErrorString(result);
    return QString::number(detailCode) + QStringLiteral("  ") + message;
}
