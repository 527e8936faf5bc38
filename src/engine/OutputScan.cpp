/*
 * Reads the disk-image tool's output, whose lines end in carriage returns. Progress is the last
 * "PERCENT:" line of a chunk, which lastPercent locates and readNumber parses; HybridReadScan
 * keeps an unfinished line between feed calls. A job's detail code and message come from matching
 * the kept lines against its JobMarkers. The query, checksum and verify readers each take one
 * output as a byte array.
 */
#include "OutputScan.h"

#include "DMGModule.h"
#include "Shell.h"

#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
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
        // Holding the value at INT_MAX + 1 stops overflow on long digit runs and lets
        // "-2147483648" reach INT_MIN exactly; the bound below then turns "99999999999" into
        // INT_MAX.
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
        // A match counts only at the chunk's start or after a carriage return, and the number
        // begins 8 units on, past "PERCENT:". For example, "a\rPERCENT:42.5\r" matches at 2 with
        // start 10, and the dot at 12 cuts the text to "42".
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

}   // namespace

namespace DMGModule {

int GetProgPos(QString &chunk)
{
    qsizetype end = 0;
    const qsizetype start = lastPercent(chunk, QLatin1String("PERCENT:"), &end);
    if (start < 0) {
        chunk.clear();
        return 0;
    }
    // The view points into chunk, so toString copies the number before chunk is overwritten;
    // "PERCENT:\r" gives "%" and 0.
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

}   // namespace DMGModule

void HybridReadScan::feed(const QByteArray &chunk)
{
    m_partial += chunk;
    // Text after the last carriage return stays in m_partial, so "PERCENT:3" followed by "7\r"
    // makes one line, "PERCENT:37".
    const qsizetype end = m_partial.lastIndexOf('\r');
    if (end < 0)
        return;
    const QList<QByteArray> lines = m_partial.left(end).split('\r');
    m_partial.remove(0, end + 1);
    for (QByteArray line : lines) {
        if (line.startsWith("Checking the records of image \"")) {
            m_pass = Checking;
            m_percent = 0;
        } else if (line.startsWith("Reading image \"")) {
            m_pass = Unpacking;
            m_percent = 0;
        } else if (line.startsWith("PERCENT:")) {
            // line is a copy because GetProgPos rewrites it. "PERCENT:100.0" ends the pass (None,
            // -1), while "PERCENT:37.2" gives 37 and, when no pass is set, starts Unpacking.
            const int percent = DMGModule::GetProgPos(line);
            if (percent < 0 || percent >= 100) {
                m_pass = None;
                m_percent = -1;
            } else {
                m_percent = percent;
                if (m_pass == None)
                    m_pass = Unpacking;
            }
        }
    }
}

QStringList SplitLines(const QString &chunk) { return chunk.split(QLatin1Char('\r')); }

void AddhdiutilLog(const QStringList &lines, QStringList &log)
{
    for (const QString &line : lines) {
        if (!line.isEmpty() && !line.contains(QLatin1String("Total written")))
            log.append(line);
    }
}

int detailCodeOf(const QString &line, QChar stripped)
{
    // Only the last three characters count: a line ending "returning 2" leaves "g 2", the blank
    // and the stripped g go, and 2 remains. A tail without leading digits gives 0, since toInt
    // fails on it.
    QString tail = line.right(3);
    tail.remove(QLatin1Char(' '));
    tail.remove(stripped);
    // The number the text begins with; 0 when it begins with none.
    qsizetype i = 0;
    if (i < tail.size() && (tail[i] == u'-' || tail[i] == u'+'))
        ++i;
    while (i < tail.size() && tail[i].isDigit())
        ++i;
    bool ok = false;
    const int v = tail.left(i).toInt(&ok);
    return ok ? v : 0;
}

void scanResult(const QStringList &kept, const JobMarkers &m, QString *message, int *detailCode)
{
    for (const QString &line : kept) {
        // A " returned " line is preferred to the job's own marker, and because later matches
        // overwrite earlier ones, the last matching line decides.
        if (line.contains(QLatin1String(" returned ")))
            *detailCode = detailCodeOf(line, QLatin1Char('d'));
        else if (!m.second.isEmpty() && line.contains(m.second))
            *detailCode = detailCodeOf(line, m.stripped);
        // remove drops every occurrence of the prefix, not only the leading one; the short prefix
        // catches lines that lack the tool's name.
        if (line.startsWith(m.longPrefix)) {
            QString s = line;
            *message = s.remove(m.longPrefix);
        } else if (!m.shortPrefix.isEmpty() && line.startsWith(m.shortPrefix)) {
            QString s = line;
            *message = s.remove(m.shortPrefix);
        }
        QThread::yieldCurrentThread();
    }
}

// Each marker set is built once, on the first call, and shared by reference; its stripped
// character is the last non-blank character of its code marker.
const JobMarkers &JobMarkers::create()
{
    static const JobMarkers m{QStringLiteral("hdiutil: create: returning"), QLatin1Char('g'),
                              QStringLiteral("hdiutil: create failed - "), QStringLiteral("create failed - ")};
    return m;
}

const JobMarkers &JobMarkers::convert()
{
    static const JobMarkers m{QStringLiteral("hdiutil: convert: result:"), QLatin1Char(':'),
                              QStringLiteral("hdiutil: convert failed - "), QStringLiteral("convert failed - ")};
    return m;
}

const JobMarkers &JobMarkers::segment()
{
    static const JobMarkers m{QStringLiteral(" with error "), QLatin1Char('r'),
                              QStringLiteral("hdiutil: segment failed - "), QStringLiteral("segment failed - ")};
    return m;
}

const JobMarkers &JobMarkers::makehybrid()
{
    static const JobMarkers m{QStringLiteral(" failed: "), QLatin1Char(':'),
                              QStringLiteral("hdiutil: makehybrid failed - "), QString()};
    return m;
}

const JobMarkers &JobMarkers::imageinfo()
{
    static const JobMarkers m{QStringLiteral("hdiutil: imageinfo: returning"), QLatin1Char('g'),
                              QStringLiteral("hdiutil: imageinfo failed - "), QStringLiteral("imageinfo failed - ")};
    return m;
}

int segmentCountOf(const QByteArray &info)
{
    // The property list's own structure, never a line that a volume name could imitate.
    QXmlStreamReader xml(info.mid(std::max<qsizetype>(0, info.indexOf("<?xml"))));
    QString key;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Any start element other than key clears key, so only an integer right after
        // <key>Segments</key> counts: 3 gives 3, while 0, a negative number or a non-number gives
        // 1.
        if (xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
        } else if (key == QLatin1String("Segments") && xml.name() == QLatin1String("integer")) {
            bool ok = false;
            const int n = xml.readElementText().trimmed().toInt(&ok);
            return ok && n > 0 ? n : 1;
        } else {
            key.clear();
        }
    }
    return 1;
}

QByteArray queryAnswer(QByteArray output)
{
    output.chop(1);
    return output;
}

QString toolFailureMessage(const QByteArray &output)
{
    static const QByteArray marker(" failed - ");
    QString message;
    // The last matching line wins, and its message is what follows the first " failed - ", so
    // "hdiutil: verify failed - X" gives "X".
    for (const QByteArray &line : output.split('\r')) {
        const qsizetype at = line.indexOf(marker);
        if (line.startsWith("hdiutil: ") && at >= 0)
            message = QString::fromUtf8(line.mid(at + marker.size()));
    }
    return message;
}

QPair<QString, QString> checksumQueryCells(const QByteArray &answer)
{
    const QString dash = QStringLiteral("-");
    if (answer.isEmpty())
        return {dash, dash};
    // A checksum line ends in "$" and eight hexadecimal digits.
    if (answer.right(9).at(0) == '$')
        return {QString::fromUtf8(answer.right(8)), QString()};
    // Only the "$" is checked, not the digits after it; any other answer keeps "-" as the checksum
    // and shows its lines, joined by " / ", as the result.
    QString lines = QString::fromUtf8(answer);
    lines.replace(QLatin1Char('\r'), QStringLiteral(" / "));
    return {dash, lines};
}

VerifyVerdict readVerifyVerdict(const QByteArray &output, const QByteArray &path)
{
    static const QByteArray marker("hdiutil: verify: ");
    // The path as the output holds it; it is never split, searched or cut.
    const QByteArray shown = Shell::asDelivered(path);
    qsizetype nextPath = shown.isEmpty() ? -1 : output.indexOf(shown);
    qsizetype start = 0;
    for (;;) {
        // One line: the text parts between the path's appearances in it.
        QList<QByteArray> parts;
        qsizetype at = start;
        qsizetype end = -1;
        // A path that starts before the line end is stepped over whole, so its own carriage
        // returns end no line. For example, `hdiutil: verify: checksum of "P" is VALID\r` gives
        // the parts `hdiutil: verify: checksum of "` and `" is VALID`.
        for (;;) {
            end = output.indexOf('\r', at);
            if (end < 0 || nextPath < 0 || nextPath > end)
                break;
            parts << output.mid(at, nextPath - at);
            at = nextPath + shown.size();
            nextPath = output.indexOf(shown, at);
        }
        if (end < 0)
            return {};
        parts << output.mid(at, end - at);
        start = end + 1;

        if (std::none_of(parts.begin(), parts.end(), [](const QByteArray &t) { return t.contains(marker); }))
            continue;
        // The verdict follows the quoted path ("checksum of "PATH" is VALID"), so a path
        // holding either word must not decide it.
        const QByteArray verdict = parts.size() > 1 ? parts.last()
                                                    : parts.last().mid(parts.last().lastIndexOf('"') + 1);
        // INVALID is tested first because it contains VALID, and the example's last part gives
        // Valid. A line without the path uses the text after its last quote.
        if (verdict.contains("INVALID"))
            return {VerifyVerdict::Invalid, QString()};
        if (verdict.contains("VALID"))
            return {VerifyVerdict::Valid, QString()};
        QByteArray message;
        // Other joins the parts with `path` rather than its delivered form, and drops the marker
        // from each part.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                message += path;
            message += QByteArray(parts[i]).replace(marker, QByteArray());
        }
        return {VerifyVerdict::Other, QString::fromUtf8(message)};
    }
}
