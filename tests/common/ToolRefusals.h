#pragma once
// Every refusal of the stand-in tool, read from its sources (tools/hdiutil): each
// `ToolError{CODE, MESSAGE}` whose message holds words of the tool's own, and each call of a
// function that makes one of the words it is given, with a sample in each place the message
// takes a value at run time (a path, a name, a count). A refusal
// added to the tool joins the table by itself; a value it takes that the samples below do
// not know yet reads as "UDF" (CONTRIBUTING.md, "A refusal of the stand-in tool").

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <optional>

namespace ToolRefusals {

struct Refusal
{
    QString where;       // file:line of the ToolError or the call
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
        {"IsoSource.cpp", "what",         "a file"},
        {"Verbs.cpp",    "sizeText",      "26 KB"},
    };
    // clang-format on
    for (const auto &w : kWords) {
        if ((!*w[0] || file == QLatin1String(w[0])) && code.contains(QLatin1String(w[1])))
            return QString::fromUtf8(w[2]);
    }
    return QStringLiteral("UDF");
}

namespace detail {

// Where the string or character literal that starts at `at` ends (the index after it).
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

namespace detail {

// What stands between the brace or parenthesis at `open` and the one that closes it.
inline QString enclosed(const QString &source, qsizetype open)
{
    const QChar opening = source.at(open);
    const QChar closing = opening == QLatin1Char('(') ? QLatin1Char(')') : QLatin1Char('}');
    qsizetype close = open;
    for (int depth = 0; close < source.size(); ++close) {
        const QChar c = source.at(close);
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            close = skipLiteral(source, close) - 1;
        else if (c == opening)
            ++depth;
        else if (c == closing && --depth == 0)
            break;
    }
    return source.mid(open + 1, close - open - 1);
}

// A refusal of the message made of `operands`; none when they hold no words of the tool's own.
inline std::optional<Refusal> refusalOf(const QString &file, const QString &where, const QStringList &operands)
{
    Refusal r{file + QLatin1Char(':') + where, {}, {}};
    bool own = false;
    for (const QString &operand : operands) {
        if (onlyLiterals(operand)) {
            r.text += literals(operand).join(QString());
            own = true;
            continue;
        }
        // A choice between words takes the first; a quoted path is a path, whatever builds it.
        const bool quoted = r.text.count(QLatin1Char('"')) % 2 == 1;
        const QStringList choices = !quoted && operand.contains(QLatin1Char('?')) ? literals(operand) : QStringList();
        const QString sample = !choices.isEmpty() ? choices.first() : sampleFor(file, operand, quoted);
        if (quoted && sample.size() > 3)
            r.names << sample;
        r.text += sample;
    }
    return own ? std::optional<Refusal>(r) : std::nullopt;
}

// A message's words, unless it passes on another program's or the system's words alone.
inline QStringList operandsOf(const QString &braces)
{
    const QStringList args = splitTop(braces, QLatin1Char(','));
    if (args.size() < 2 || splitTop(args.at(1), QLatin1Char('?')).size() > 1)
        return {};
    return splitTop(args.at(1), QLatin1Char('+'));
}

}   // namespace detail

// The refusals of the tool's sources, in the order of the files' names and their lines: each
// `ToolError{...}`, and each call of a function that makes its ToolError of the words it is
// given (`return {CODE, what + "..."}`), with those words.
inline QList<Refusal> all()
{
    using namespace detail;
    QList<Refusal> out;
    const QDir dir(QStringLiteral(QUILLOW_SOURCE_DIR "/tools/hdiutil"));
    QMap<QString, QString> sources;   // by the path below the tool's folder
    QDirIterator files(dir.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly))
            sources.insert(dir.relativeFilePath(f.fileName()), QString::fromUtf8(f.readAll()));
    }
    const auto lineOf = [](const QString &source, qsizetype at) {
        return QString::number(source.left(at).count(QLatin1Char('\n')) + 1);
    };
    // The functions that return a ToolError made of their parameters' words.
    struct Maker
    {
        QString name;
        QStringList params;
        QStringList operands;
    };
    QList<Maker> makers;
    const QRegularExpression function(QStringLiteral("\\bToolError\\s+(\\w+)\\s*\\(([^()]*)\\)\\s*\\{"));
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        for (const QRegularExpressionMatch &m : function.globalMatch(it.value())) {
            const QString body = enclosed(it.value(), m.capturedEnd() - 1);
            const qsizetype ret = body.indexOf(QRegularExpression(QStringLiteral("\\breturn\\s*\\{")));
            if (ret < 0)
                continue;
            Maker maker{m.captured(1), {}, operandsOf(enclosed(body, body.indexOf(QLatin1Char('{'), ret)))};
            for (const QString &param : m.captured(2).split(QLatin1Char(','), Qt::SkipEmptyParts))
                maker.params << param.section(QRegularExpression(QStringLiteral("[^\\w]")), -1);
            makers << maker;
        }
    }
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        const QString &file = it.key();
        const QString &source = it.value();
        const QLatin1String marker("ToolError{");
        for (qsizetype at = source.indexOf(marker); at >= 0; at = source.indexOf(marker, at + 1)) {
            if (const auto r = refusalOf(file, lineOf(source, at),
                                         operandsOf(enclosed(source, at + marker.size() - 1))))
                out << *r;
        }
        for (const Maker &maker : std::as_const(makers)) {
            const QRegularExpression call(QStringLiteral("\\b%1\\(").arg(maker.name));
            for (const QRegularExpressionMatch &m : call.globalMatch(source)) {
                if (source.left(m.capturedStart()).trimmed().endsWith(QLatin1String("ToolError")))
                    continue;   // its definition
                // The call's arguments, by the parameters' names.
                const QStringList args = splitTop(enclosed(source, m.capturedEnd() - 1), QLatin1Char(','));
                QStringList operands;
                for (const QString &operand : maker.operands) {
                    const qsizetype param = maker.params.indexOf(operand.trimmed());
                    operands << (param >= 0 && param < args.size() ? splitTop(args.at(param), QLatin1Char('+'))
                                                                   : QStringList{operand});
                }
                if (const auto r = refusalOf(file, lineOf(source, m.capturedStart()), operands))
                    out << *r;
            }
        }
    }
    return out;
}

}   // namespace ToolRefusals
