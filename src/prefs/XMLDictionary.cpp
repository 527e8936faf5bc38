/*
 * Writes and reads XML property lists. For export, a Writer walks a PlistDict depth-first into one
 * string and escapes every text with appendEscaped; SaveXML then puts that string in place
 * atomically. For import, parseDocument first builds a whole Node tree with QXmlStreamReader.
 * loadDocument then checks the root element and its version, and parseXML pairs each key with the
 * element after it and merges the values into the target. textToDouble, textToInt32 and formatReal
 * are the number conversions of both directions.
 */
#include "XMLDictionary.h"

#include "FileLock.h"
#include "GlobalModule.h"
#include "RegularFile.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace XMLDictionary {

namespace {

// Only written, after the XML declaration; the reader never looks at a document type.
const QLatin1String kDocType("<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">");
// Base64 characters per line inside a "data" element; each line goes on its own indented line.
constexpr int kDataLineLength = 45;

// Appends text as XML character data that any XML 1.0 parser reads back unchanged,
// except for characters XML 1.0 cannot carry at all, which are dropped.
void appendEscaped(QString &out, const QString &text, bool inAttribute = false)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A high surrogate is kept only with the low one that follows it. A lone half of either
        // kind is dropped, since XML cannot carry it.
        if (c.isHighSurrogate()) {
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        switch (u) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        // A parser turns a raw carriage return into a line feed.
        case u'\r': out += QLatin1String("&#13;"); break;
        // Element text ends at a tag, so a quote needs escaping only inside an attribute, which
        // appendMarkup writes between double quotes.
        case u'"': out += inAttribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case u'\t':
        case u'\n': out += c; break;
        default:
            // This drops the control characters other than tab, line feed and carriage return, and
            // also the two noncharacters U+FFFE and U+FFFF.
            if (u < 0x20 || u == 0xFFFE || u == 0xFFFF)
                break;
            out += c;
        }
    }
}

// One Writer serves one export, so its visited list covers exactly that export; the result builds
// up in out.
class Writer
{
public:
    QString out;

    void writeDictEntries(const PlistDict &dict, int level)
    {
        // A dictionary met again, whether shared or containing itself, writes no entries. A cycle
        // therefore ends instead of recursing forever; the caller still writes the enclosing tags.
        if (alreadyVisited(&dict))
            return;
        const int count = dict.count();
        for (int p = 0; p < count; ++p) {
            indent(level);
            out += QLatin1String("<key>");
            appendEscaped(out, dict.keyAt(p));
            out += QLatin1String("</key>");
            writeValue(dict.valueAt(p), level);
        }
    }

private:
    // Containers whose entries have been started in this export; it only grows.
    std::vector<const void *> m_visited;

    // A linear search over addresses, so an export of n containers makes up to n²/2 comparisons.
    bool alreadyVisited(const void *container)
    {
        for (const void *v : m_visited) {
            if (v == container)
                return true;
        }
        m_visited.push_back(container);
        return false;
    }

    // Each element starts a new line with one tab per level: level 2 gives "\n\t\t".
    void indent(int level)
    {
        out += QLatin1Char('\n');
        out += QString(level, QLatin1Char('\t'));
    }

    void simple(const char *tag, const QString &escapedContent)
    {
        out += QLatin1Char('<') + QLatin1String(tag) + QLatin1Char('>');
        out += escapedContent;
        out += QLatin1String("</") + QLatin1String(tag) + QLatin1Char('>');
    }

    // A value goes on the line after its key, at the same level; the entries of a container go one
    // level deeper.
    void writeValue(const PlistValue &value, int level)
    {
        indent(level);
        switch (value.kind()) {
        case PlistValue::Kind::Integer: simple("integer", QString::number(value.toInt())); break;
        case PlistValue::Kind::Real: simple("real", formatReal(value.toReal())); break;
        case PlistValue::Kind::Date: {
            // Whole seconds, as other readers of the format demand. No date, or one outside
            // the four-digit years other readers accept, reads back as false, like the other
            // values the format cannot carry.
            const QDateTime d = value.toDate().toUTC();
            // An invalid date gives year 0, and so does a date in the year 10000; both fail the
            // range test.
            const int year = d.isValid() ? d.date().year() : 0;
            if (year >= 1 && year <= 9999)
                simple("date", d.toString(Qt::ISODate));
            else
                out += QLatin1String("<false/>");
            break;
        }
        case PlistValue::Kind::String: {
            QString escaped;
            appendEscaped(escaped, value.toString());
            simple("string", escaped);
            break;
        }
        case PlistValue::Kind::Dict:
            out += QLatin1String("<dict>");
            writeDictEntries(*value.toDict(), level + 1);
            indent(level);
            out += QLatin1String("</dict>");
            break;
        case PlistValue::Kind::Data: {
            out += QLatin1String("<data>");
            const QByteArray b64 = value.toData().toBase64();
            // For example, 100 bytes give 136 Base64 characters, written as lines of 45, 45, 45
            // and 1.
            for (qsizetype i = 0; i < b64.size(); i += kDataLineLength) {
                indent(level);
                out += QLatin1String(b64.mid(i, kDataLineLength));
            }
            indent(level);
            out += QLatin1String("</data>");
            break;
        }
        case PlistValue::Kind::Array: {
            out += QLatin1String("<array>");
            const PlistArrayRef a = value.toArray();
            // Arrays are recognised by the address of the shared PlistArray, so one met again
            // writes an empty "<array>" pair.
            if (!alreadyVisited(a.get())) {
                const int count = a->count();
                for (int p = 0; p < count; ++p)
                    writeValue(a->at(p), level + 1);
            }
            indent(level);
            out += QLatin1String("</array>");
            break;
        }
        case PlistValue::Kind::Bool:
            out += value.toBool() ? QLatin1String("<true/>") : QLatin1String("<false/>");
            break;
        case PlistValue::Kind::Null:
        case PlistValue::Kind::File:
        case PlistValue::Kind::Color:
            // Kinds the format does not carry read back as false.
            out += QLatin1String("<false/>");
            break;
        }
    }
};

// ---- reading ----

// The parsed document: elements with their children, text, and everything else kept
// as its markup (comments, processing instructions, unresolved entity references).
struct Node
{
    enum Type { Element, Text, Other };
    Type type = Element;
    QString name;
    QXmlStreamAttributes attributes;
    QString text;   // Text: the characters; Other: the markup
    std::vector<Node> children;
};

// Builds the tree in one pass. Each start element is pushed on the open stack and becomes the
// parent of what follows until its end element pops it.
bool parseDocument(const QByteArray &text, Node *root)
{
    QXmlStreamReader r(text);
    r.setNamespaceProcessing(false);
    // These pointers stay valid: a child is only ever appended to the deepest open element, and
    // none of that element's children are on the stack.
    std::vector<Node *> open;   // the current element and its ancestors
    bool haveRoot = false;

    auto appendChild = [&](Node n) -> Node * {
        auto &children = open.back()->children;
        // Consecutive Characters tokens join into one Text child, so nodeContents sees a single
        // run.
        if (n.type == Node::Text && !children.empty() && children.back().type == Node::Text) {
            children.back().text += n.text;
            return &children.back();
        }
        children.push_back(std::move(n));
        return &children.back();
    };

    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            // With 256 elements open, the 257th start element fails the whole parse.
            if (int(open.size()) >= maxNestingDepth())
                return false;
            Node n;
            n.type = Node::Element;
            n.name = r.qualifiedName().toString();
            n.attributes = r.attributes();
            if (open.empty()) {
                *root = std::move(n);
                haveRoot = true;
                open.push_back(root);
            } else {
                open.push_back(appendChild(std::move(n)));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text outside the root element, such as whitespace between the prolog and the root,
            // is ignored because no element is open.
            if (!open.empty())
                appendChild(Node{Node::Text, {}, {}, r.text().toString(), {}});
            break;
        case QXmlStreamReader::Comment:
            if (!open.empty())
                appendChild(
                    Node{Node::Other, {}, {}, QLatin1String("<!--") + r.text().toString() + QLatin1String("-->"), {}});
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (!open.empty()) {
                QString pi = QLatin1String("<?") + r.processingInstructionTarget().toString();
                if (!r.processingInstructionData().isEmpty())
                    pi += QLatin1Char(' ') + r.processingInstructionData().toString();
                appendChild(Node{Node::Other, {}, {}, pi + QLatin1String("?>"), {}});
            }
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the document names but does not declare; nothing is fetched.
            if (!open.empty())
                appendChild(Node{Node::Other, {}, {}, QLatin1Char('&') + r.name().toString() + QLatin1Char(';'), {}});
            break;
        default: break;
        }
    }
    // Fails on any reader error, and also when the text holds no element at all.
    return !r.hasError() && haveRoot;
}

// Writes a node back as markup. An element without children comes out self-closing, and attribute
// values and text are escaped again.
void appendMarkup(QString &out, const Node &node)
{
    switch (node.type) {
    case Node::Text: appendEscaped(out, node.text); return;
    case Node::Other: out += node.text; return;
    case Node::Element: break;
    }
    out += QLatin1Char('<') + node.name;
    for (const QXmlStreamAttribute &a : node.attributes) {
        out += QLatin1Char(' ') + a.qualifiedName().toString() + QLatin1String("=\"");
        appendEscaped(out, a.value().toString(), true);
        out += QLatin1Char('"');
    }
    if (node.children.empty()) {
        out += QLatin1String("/>");
        return;
    }
    out += QLatin1Char('>');
    for (const Node &c : node.children)
        appendMarkup(out, c);
    out += QLatin1String("</") + node.name + QLatin1Char('>');
}

// The text of an element: its text children as they are, any other child as markup.
QString nodeContents(const Node &node)
{
    // Text children are added raw while other children become markup, so <key>a<b/>c</key> gives
    // "a<b/>c".
    QString s;
    for (const Node &c : node.children) {
        if (c.type == Node::Text)
            s += c.text;
        else
            appendMarkup(s, c);
    }
    return s;
}

double attributeNumber(const Node &node, const char *name)
{
    // A missing attribute reads as "", which textToDouble turns into 0.
    return textToDouble(node.attributes.value(QLatin1String(name)).toString());
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The colour conversion of "&h" and the text: its leading hexadecimal digits.
quint32 hexToColor(const QString &text)
{
    quint64 v = 0;
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0)
            break;
        v = qMin<quint64>(v * 16 + quint64(d), 0xFFFFFFFFu);
    }
    return quint32(v);
}

// Exactly one of the two pointers is set; it says where parseXML puts what it reads.
struct Storage
{
    PlistDict *dict = nullptr;
    PlistArray *array = nullptr;
};

void storeValue(const std::optional<QString> &key, const PlistValue &value, Storage storage)
{
    // In a dictionary, a value with no pending key is dropped. In an array, the key is ignored and
    // the value is appended.
    if (storage.dict) {
        if (key)
            storage.dict->insert(*key, value);
    } else if (storage.array) {
        storage.array->append(value);
    }
}

void parseXML(const Node &node, Storage storage)
{
    std::optional<QString> pendingKey;
    for (const Node &child : node.children) {
        if (child.type != Node::Element)
            continue;
        const QString &name = child.name;
        // A second "key" while one is pending is not taken as a key. It matches no branch and
        // clears the pending key, so in <key>a</key><key>b</key><string>x</string> the string is
        // dropped.
        if (!pendingKey && name == QLatin1String("key")) {
            pendingKey = nodeContents(child);
            continue;
        }
        if (name == QLatin1String("null")) {
            storeValue(pendingKey, PlistValue(), storage);
        } else if (name == QLatin1String("integer")) {
            storeValue(pendingKey, PlistValue::integer(textToInt32(nodeContents(child))), storage);
        } else if (name == QLatin1String("real")) {
            storeValue(pendingKey, PlistValue::real(textToDouble(nodeContents(child))), storage);
        } else if (name == QLatin1String("date")) {
            // The text is trimmed first; a text that is not a valid ISO date becomes a Null value.
            const QDateTime d = QDateTime::fromString(nodeContents(child).trimmed(), Qt::ISODateWithMs);
            storeValue(pendingKey, d.isValid() ? PlistValue::date(d) : PlistValue(), storage);
        } else if (name == QLatin1String("string")) {
            storeValue(pendingKey, PlistValue::string(nodeContents(child)), storage);
        } else if (name == QLatin1String("dict")) {
            PlistDictRef d;
            // A dictionary already stored under this key receives the nested entries and is then
            // stored again, so a load adds to nested dictionaries instead of replacing them. An
            // array is always built fresh.
            if (storage.dict && pendingKey)
                d = storage.dict->value(*pendingKey).toDict();   // merge into a dictionary already there
            if (!d)
                d = PlistDict::create();
            parseXML(child, Storage{d.get(), nullptr});
            storeValue(pendingKey, PlistValue::dict(d), storage);
        } else if (name == QLatin1String("array")) {
            PlistArrayRef a = PlistArray::create();
            parseXML(child, Storage{nullptr, a.get()});
            storeValue(pendingKey, PlistValue::array(a), storage);
        } else if (name == QLatin1String("data")) {
            // The text is read as Latin-1 before Base64 decoding.
            storeValue(pendingKey, PlistValue::data(QByteArray::fromBase64(nodeContents(child).toLatin1())), storage);
        } else if (name == QLatin1String("file")) {
            // A saved file reference here is the item's absolute path.
            const QString path = QString::fromUtf8(QByteArray::fromBase64(nodeContents(child).toLatin1()));
            const FolderItem f(path);
            // The value is kept only when the path is absolute and the item exists; otherwise the
            // key gets a Null value.
            storeValue(pendingKey, path.startsWith(QLatin1Char('/')) && f.exists() ? PlistValue::file(f) : PlistValue(),
                       storage);
        } else if (name == QLatin1String("true")) {
            storeValue(pendingKey, PlistValue::boolean(true), storage);
        } else if (name == QLatin1String("false")) {
            storeValue(pendingKey, PlistValue::boolean(false), storage);
        } else if (name == QLatin1String("color")) {
            storeValue(pendingKey, PlistValue::color(PlistColor{hexToColor(nodeContents(child))}), storage);
        }
        // Any element but an accepted key ends the pending key, known or not.
        pendingKey.reset();
    }
}

bool loadDocument(PlistDict &target, const Node &root)
{
    // A missing version reads as 0 and passes both tests, while "nan" fails both because the
    // comparison is false. A "plist" root at version 1.1 is refused, but another root at version
    // 1.1 is accepted.
    if (root.name != QLatin1String("plist")) {
        // Another root is read as the dictionary itself.
        if (!(attributeNumber(root, "version") <= 1.1))
            return false;
        parseXML(root, Storage{&target, nullptr});
        return true;
    }
    // Only the first child element counts: it must be a "dict", and any later siblings are
    // ignored.
    const Node *first = nullptr;
    for (const Node &c : root.children) {
        if (c.type == Node::Element) {
            first = &c;
            break;
        }
    }
    if (!first || first->name != QLatin1String("dict"))
        return false;
    if (!(attributeNumber(root, "version") <= 1.0))
        return false;
    parseXML(*first, Storage{&target, nullptr});
    return true;
}

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

}   // namespace

QString formatReal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The value is laid out with exactly 15 fraction digits, so the fraction can be trimmed back
    // from the right. For 2 this gives "2.000000000000000": whole "2", fraction cut to "0", result
    // "2.0".
    const QString s = QString::number(std::fabs(value), 'f', 15);
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString whole = s.left(dot);
    QString fraction = s.mid(dot + 1);
    if (whole == QLatin1String("0"))
        whole.clear();
    while (fraction.size() > 1 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    // A value too small for 15 digits, such as -1e-20, comes out as ".0" without a minus sign; so
    // does -0.0, since -0.0 < 0 is false.
    const bool zero = whole.isEmpty() && fraction == QLatin1String("0");
    return (value < 0 && !zero ? QStringLiteral("-") : QString()) + whole + QLatin1Char('.') + fraction;
}

double textToDouble(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i).isSpace())
        ++i;
    // The sign belongs to the converted span, so the conversion further down sees "-1.5" whole.
    const qsizetype start = i;
    double sign = 1.0;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        if (text.at(i) == QLatin1Char('-'))
            sign = -1.0;
        ++i;
    }
    const QStringView rest = QStringView(text).mid(i);
    // The text after the sign decides: "-inf" gives minus infinity, and "nan" gives NaN whatever
    // its sign.
    if (rest.startsWith(QLatin1String("inf"), Qt::CaseInsensitive))
        return sign * std::numeric_limits<double>::infinity();
    if (rest.startsWith(QLatin1String("nan"), Qt::CaseInsensitive))
        return std::numeric_limits<double>::quiet_NaN();

    qsizetype digits = 0;
    while (i < n && isAsciiDigit(text.at(i))) {
        ++i;
        ++digits;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < n && isAsciiDigit(text.at(i))) {
            ++i;
            ++digits;
        }
    }
    // No digit at all, as in ".", "-e5" or "0x10" after its 0, gives 0 here; "0x10" does have a
    // digit, so it gives the 0 before the x.
    if (digits == 0)
        return 0.0;
    qsizetype end = i;
    // An exponent counts only when digits follow it: "1e" reads as 1, and "1.5e+3x" reads as 1500.
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
            ++j;
        if (j < n && isAsciiDigit(text.at(j))) {
            while (j < n && isAsciiDigit(text.at(j)))
                ++j;
            end = j;
        }
    }
    // Overflow gives an infinity, underflow zero; "ok" is false then, the value stands.
    bool ok = false;
    const double v = QLocale::c().toDouble(QStringView(text).mid(start, end - start), &ok);
    return std::isnan(v) ? 0.0 : v;
}

qint32 textToInt32(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Digits only: "inf", "1e3" or "0x10" are no numbers beyond their leading digits.
    qint64 value = 0;
    // The cap is one above the largest positive value. It keeps the 64-bit sum from overflowing
    // and still lets "-2147483648" reach the minimum exactly, while "99999999999" saturates to
    // 2147483647.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    for (; i < n && isAsciiDigit(text.at(i)); ++i)
        value = qMin(limit, value * 10 + (text.at(i).unicode() - '0'));
    if (negative)
        return qint32(qMax(-value, qint64(std::numeric_limits<qint32>::min())));
    return qint32(qMin(value, qint64(std::numeric_limits<qint32>::max())));
}

QString ExportXMLString(const PlistDict &dict)
{
    Writer w;
    w.out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    w.out += kDocType;
    // The root dictionary is written here at level 0, so its entries start at level 1.
    w.out += QLatin1String("\n<plist version=\"1.0\">\n<dict>");
    w.writeDictEntries(dict, 1);
    w.out += QLatin1String("\n</dict>\n</plist>\n");
    return w.out;
}

bool SaveXML(const PlistDict &dict, const FolderItem &file)
{
    if (file.isNull())
        throw NilObjectException("SaveXML: no file");
    // Built before the file is touched, so an error here keeps the former contents.
    const QByteArray bytes = ExportXMLString(dict).toUtf8();
    // The rename of an atomic save would replace a locked file; a locked file is not written.
    if (FileLock::isLocked(file))
        return false;
    QSaveFile out(file.path());
    if (!out.open(QIODevice::WriteOnly))
        return false;
    ::fchmod(out.handle(), S_IRUSR | S_IWUSR);
    if (out.write(bytes) != bytes.size()) {
        // Discarding the temporary file leaves the target as it was.
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

bool LoadXML(PlistDict &target, const QByteArray &text)
{
    Node root;
    // Nothing is merged until the whole text has parsed; a failure in loadDocument likewise
    // happens before parseXML runs.
    if (!parseDocument(text, &root))
        return false;
    return loadDocument(target, root);
}

bool LoadXML(PlistDict &target, const FolderItem &file)
{
    if (file.isNull())
        throw NilObjectException("LoadXML: no file");
    QByteArray text;
    if (!readRegularFile(file.path(), maxFileSize(), &text))
        return false;
    return LoadXML(target, text);
}

}   // namespace XMLDictionary
