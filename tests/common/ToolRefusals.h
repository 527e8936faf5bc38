#pragma once
// Every refusal of the stand-in tool, read from its sources (tools/hdiutil): each
// `ToolError{CODE, MESSAGE}` whose message holds words of the tool's own, with a sample in
// each place the message takes a value at run time (a path, a name, a count). A refusal
// added to the tool joins the table by itself; a value it takes that the samples below do
// not know yet reads as "UDF" (CONTRIBUTING.md, "A refusal of the stand-in tool").

#include <QDir>
#include <QFile>
#include <QStringList>

#include <array>

namespace ToolRefusals {

struct Refusal
{
    QString where;       // file:line of the ToolError
    QString text;        // the message, samples in place
    QStringList names;   // the samples that stand quoted, as the tool quotes a name
};

// A sample for a value the message takes: `code` is the C++ that gives it, `quoted` whether
// it stands between quotes.
inline QString sampleFor(const QString &file, const QString &code, bool quoted)
{
    if (code.contains(QLatin1String("to_string")))
        return QStringLiteral("70000");
    if (code.contains(QLatin1String("strerror")))
        return QStringLiteral("Permission denied");
    if (quoted) {
        if (code.contains(QLatin1Char('[')))   // a character of a name
            return QStringLiteral(";");
        if (code.contains(QLatin1String("code")))
            return QStringLiteral("UDXX");
        // A name alone: a piece, an example of names alike, a name the writer gave up on.
        if (!code.contains(QLatin1String("hown")) && !code.contains(QLatin1String("ath")))
            return QStringLiteral("Backup of the photo library.003.dmgpart");
        return QStringLiteral("/home/émile/Фото/2008 — лето/Scans of the Originals/Vacances en Bretagne, la plage.jpg");
    }
    // clang-format off
    static const QList<std::array<const char *, 3>> kWords = {
        // file (empty: any), the code's words, the sample
        {"",             "holdOrHolds",   " hold"},
        {"",             "listed",        "Joliet, UDF"},
        {"",             "fileLimitText", "files up to 4 GiB - 2 bytes here"},
        {"",             "nameLimit",     "254 characters"},
        {"",             "header.format", "UDTO"},
        {"",             "link",          "a named pipe"},
        {"Children.cpp", "args",          "genisoimage"},
        {"Image.cpp",    "what",          "piece"},
        {"ReadBack.cpp", "what",          "lacks"},
    };
    // clang-format on
    for (const auto &w : kWords) {
        if ((!*w[0] || file == QLatin1String(w[0])) && code.contains(QLatin1String(w[1])))
            return QString::fromUtf8(w[2]);
    }
    return QStringLiteral("UDF");
}

namespace detail {

// Where the literal or bracket that starts at `at` ends (the index after it).
inline qsizetype skipLiteral(const QString &s, qsizetype at)
{
    const QChar quote = s.at(at);
    for (qsizetype i = at + 1; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('\\'))
            ++i;
        else if (s.at(i) == quote)
            return i + 1;
    }
    return s.size();
}

// `s` split at each `sep` outside literals and brackets.
inline QStringList splitTop(const QString &s, QChar sep)
{
    QStringList parts;
    int depth = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            i = skipLiteral(s, i) - 1;
        } else if (QStringView(u"([{").contains(c)) {
            ++depth;
        } else if (QStringView(u")]}").contains(c)) {
            --depth;
        } else if (depth == 0 && c == sep) {
            parts << s.mid(from, i - from).trimmed();
            from = i + 1;
        }
    }
    parts << s.mid(from).trimmed();
    return parts;
}

// The string literals of `code` decoded, in order.
inline QStringList literals(const QString &code)
{
    QStringList out;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code.at(i) == QLatin1Char('\''))
            i = skipLiteral(code, i) - 1;
        if (i >= code.size() || code.at(i) != QLatin1Char('"'))
            continue;
        const qsizetype end = skipLiteral(code, i);
        QString text;
        for (qsizetype j = i + 1; j < end - 1; ++j) {
            QChar c = code.at(j);
            if (c == QLatin1Char('\\') && j + 1 < end - 1) {
                c = code.at(++j);
                c = c == QLatin1Char('n') ? QLatin1Char('\n') : c == QLatin1Char('t') ? QLatin1Char('\t') : c;
            }
            text += c;
        }
        out << text;
        i = end - 1;
    }
    return out;
}

// Whether `operand` is nothing but string literals (std::string("...") too).
inline bool onlyLiterals(QString operand)
{
    if (operand.startsWith(QLatin1String("std::string(")) && operand.endsWith(QLatin1Char(')')))
        operand = operand.mid(12, operand.size() - 13).trimmed();
    for (qsizetype i = 0; i < operand.size(); ++i) {
        if (operand.at(i).isSpace())
            continue;
        if (operand.at(i) != QLatin1Char('"'))
            return false;
        i = skipLiteral(operand, i) - 1;
    }
    return !operand.isEmpty();
}

}   // namespace detail

// The refusals of the tool's sources, in the order of the files' names and their lines.
inline QList<Refusal> all()
{
    using namespace detail;
    QList<Refusal> out;
    const QDir dir(QStringLiteral(QUILLOW_SOURCE_DIR "/tools/hdiutil"));
    for (const QString &file :
         dir.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(f.readAll());
        const QLatin1String marker("ToolError{");
        for (qsizetype at = source.indexOf(marker); at >= 0; at = source.indexOf(marker, at + 1)) {
            // The braces' contents, up to the one that closes them.
            const qsizetype open = at + marker.size() - 1;
            qsizetype close = open;
            for (int depth = 0; close < source.size(); ++close) {
                const QChar c = source.at(close);
                if (c == QLatin1Char('"') || c == QLatin1Char('\''))
                    close = skipLiteral(source, close) - 1;
                else if (c == QLatin1Char('{'))
                    ++depth;
                else if (c == QLatin1Char('}') && --depth == 0)
                    break;
            }
            const QStringList args = splitTop(source.mid(open + 1, close - open - 1), QLatin1Char(','));
            // Another program's or the system's words passed on hold none of the tool's own.
            if (args.size() < 2 || splitTop(args.at(1), QLatin1Char('?')).size() > 1)
                continue;
            Refusal r{file + QLatin1Char(':') + QString::number(source.left(at).count(QLatin1Char('\n')) + 1), {}, {}};
            bool own = false;
            for (const QString &operand : splitTop(args.at(1), QLatin1Char('+'))) {
                if (onlyLiterals(operand)) {
                    r.text += literals(operand).join(QString());
                    own = true;
                    continue;
                }
                // A choice between words takes the first.
                const QStringList choices = operand.contains(QLatin1Char('?')) ? literals(operand) : QStringList();
                const bool quoted = r.text.count(QLatin1Char('"')) % 2 == 1;
                const QString sample = !choices.isEmpty() ? choices.first() : sampleFor(file, operand, quoted);
                if (quoted && sample.size() > 3)
                    r.names << sample;
                r.text += sample;
            }
            if (own)
                out << r;
        }
    }
    return out;
}

}   // namespace ToolRefusals
