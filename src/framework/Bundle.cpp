/*
 * Locates the bundle's folders from a root path and serves localized strings from .strings tables
 * read on first use. A lookup reads a table once, parses it with StringsParser, and caches either
 * the parsed map or a missing mark, both under one mutex. setRoot and reload clear both caches, so
 * later lookups read the files again. parseStrings turns raw bytes into text by their byte-order
 * mark before parsing.
 */
#include "Bundle.h"

#include "RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

Bundle &Bundle::main()
{
    // A function-local static, built on first use; the private constructor leaves every other
    // instance to this.
    static Bundle bundle;
    return bundle;
}

Bundle::Bundle() = default;

void Bundle::setRoot(const QString &root)
{
    QMutexLocker lock(&m_lock);
    m_root = QDir(root).absolutePath();
    m_tables.clear();
    m_missing.clear();
}

QString Bundle::root() const
{
    QMutexLocker lock(&m_lock);
    // With no root set, the executable's folder stands in, but only while an application object
    // exists; otherwise the empty root is returned and isValid is false.
    if (m_root.isEmpty() && QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return m_root;
}

bool Bundle::isValid() const
{
    const QString r = root();
    return !r.isEmpty() && QFileInfo(resourcesPath()).isDir();
}

QString Bundle::resourcesPath() const { return root() + QStringLiteral("/Resources"); }
QString Bundle::pluginsPath() const { return root() + QStringLiteral("/plugins"); }
QString Bundle::binPath() const { return root() + QStringLiteral("/bin"); }

void Bundle::reload()
{
    QMutexLocker lock(&m_lock);
    m_tables.clear();
    m_missing.clear();
}

QString Bundle::localizedString(const QString &key, const QString &tableName, bool *found) const
{
    // Resolved before the lock is taken, since root() takes the same non-recursive mutex.
    const QString dir = resourcesPath();
    QMutexLocker lock(&m_lock);
    const QHash<QString, QString> *t = nullptr;
    auto it = m_tables.constFind(tableName);
    if (it != m_tables.constEnd()) {
        t = &it.value();
    } else if (!m_missing.contains(tableName)) {
        // Read under the lock: only a regular file of bounded size, which cannot hold it long.
        const QString path = dir + QStringLiteral("/English.lproj/") + tableName + QStringLiteral(".strings");
        QByteArray bytes;
        QHash<QString, QString> parsed;
        if (readRegularFile(path, maxTableSize(), &bytes) && parseStrings(bytes, &parsed)) {
            // The pointer is taken after the insert, and nothing else changes the cache before it
            // is read below, all under the lock.
            t = &m_tables.insert(tableName, parsed).value();
        } else {
            // A failed read or parse is remembered, so a missing table is not read again on every
            // lookup until reload or setRoot.
            m_missing.insert(tableName, true);
        }
    }
    if (t) {
        auto v = t->constFind(key);
        if (v != t->constEnd()) {
            if (found)
                *found = true;
            return v.value();
        }
    }
    if (found)
        *found = false;
    // Example: looking up "Title" in a table without it returns "Title" with found set to false.
    return key;
}

namespace {

class StringsParser
{
public:
    explicit StringsParser(const QString &text) : s(text) {}

    // Reads pairs until the text ends. A stray character, a missing '=' or ';', or an unterminated
    // token or comment fails the whole parse; parseStrings then discards what was inserted.
    bool parse(QHash<QString, QString> *out)
    {
        for (;;) {
            if (!skipSpace())
                return false;
            if (i >= s.size())
                return true;
            QString key, value;
            if (!readToken(&key))
                return false;
            if (!skipSpace())
                return false;
            if (i < s.size() && s[i] == u';') {   // "key"; means the key is its own value
                ++i;
                out->insert(key, key);
                continue;
            }
            if (i >= s.size() || s[i] != u'=')
                return false;
            ++i;
            if (!skipSpace() || !readToken(&value) || !skipSpace())
                return false;
            if (i >= s.size() || s[i] != u';')
                return false;
            ++i;
            out->insert(key, value);
        }
    }

private:
    // Skips white space and comments; false on an unterminated block comment.
    bool skipSpace()
    {
        while (i < s.size()) {
            const QChar c = s[i];
            if (c.isSpace()) {
                ++i;
            } else if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
                const qsizetype end = s.indexOf(QStringLiteral("*/"), i + 2);
                if (end < 0)
                    return false;
                i = end + 2;
            } else if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'/') {
                // A line comment stops at the newline, which the loop then skips as space; at the
                // end of the text it simply ends.
                while (i < s.size() && s[i] != u'\n')
                    ++i;
            } else {
                break;
            }
        }
        return true;
    }

    bool readToken(QString *out)
    {
        if (i >= s.size())
            return false;
        if (s[i] != u'"') {
            // Unquoted tokens: letters, digits and a few punctuation marks.
            const qsizetype start = i;
            while (i < s.size() && (s[i].isLetterOrNumber() || QStringLiteral("_.-:/$").contains(s[i])))
                ++i;
            if (i == start)
                return false;
            *out = s.mid(start, i - start);
            return true;
        }
        ++i;
        QString r;
        while (i < s.size()) {
            const QChar c = s[i++];
            if (c == u'"') {
                *out = r;
                return true;
            }
            if (c != u'\\') {
                r += c;
                continue;
            }
            if (i >= s.size())
                return false;
            const QChar e = s[i++];
            switch (e.unicode()) {
            case 'n': r += u'\n'; break;
            case 't': r += u'\t'; break;
            case 'r': r += u'\r'; break;
            case '"': r += u'"'; break;
            case '\\': r += u'\\'; break;
            case '\'': r += u'\''; break;
            case 'U':
            case 'u': {
                if (i + 4 > s.size())
                    return false;
                bool ok = false;
                const uint code = s.mid(i, 4).toUInt(&ok, 16);
                if (!ok)
                    return false;
                i += 4;
                r += QChar(char16_t(code));
                break;
            }
            // Any other escaped character stands for itself, so \x adds x.
            default: r += e;
            }
        }
        return false;   // unterminated string
    }

    const QString &s;
    qsizetype i = 0;
};

}   // namespace

bool Bundle::parseStrings(const QByteArray &data, QHash<QString, QString> *out)
{
    QString text;
    // A UTF-16 byte-order mark picks the byte order and is dropped. Anything else is decoded as
    // UTF-8, with a UTF-8 mark stripped if present.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        auto enc = data.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        QStringDecoder dec(enc);
        text = dec(data.mid(2));
        // Invalid sequences fail the whole file rather than leaving replacement characters in the
        // table.
        if (dec.hasError())
            return false;
    } else {
        QStringDecoder dec(QStringConverter::Utf8);
        text = dec(data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data);
        if (dec.hasError())
            return false;
    }
    // Parsed into a local map, so a failure leaves out untouched.
    QHash<QString, QString> parsed;
    StringsParser p(text);
    if (!p.parse(&parsed))
        return false;
    *out = parsed;
    return true;
}
