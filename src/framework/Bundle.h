#pragma once
// The application bundle: the folder that holds the executable, its Resources
// (string tables, pictures), its plug-ins and its helper programs.

#include <QHash>
#include <QMutex>
#include <QString>

class Bundle
{
public:
    // The main bundle of this process. Its root is the folder of the executable
    // unless a caller (a test) has set another one.
    static Bundle &main();

    void setRoot(const QString &root);
    QString root() const;
    bool isValid() const;   // the root exists and has a Resources folder
    QString resourcesPath() const;
    QString pluginsPath() const;
    QString binPath() const;

    // Text of `key` in `table` (Resources/English.lproj/<table>.strings).
    // A missing table or key yields the key itself; `found` tells which. A table that is
    // no regular file or holds more than maxTableSize() bytes counts as missing.
    QString localizedString(const QString &key, const QString &table, bool *found = nullptr) const;

    // Our tables are a few kilobytes.
    static constexpr qint64 maxTableSize() { return qint64(1) << 20; }

    // Drops every loaded table, so the next lookup reads the files again.
    void reload();

    // The .strings grammar: "key" = "value"; pairs, comments, escapes.
    // UTF-8, or UTF-16 with a byte-order mark. False for a malformed file.
    static bool parseStrings(const QByteArray &data, QHash<QString, QString> *out);

private:
    Bundle();
    const QHash<QString, QString> *table(const QString &name) const;

    mutable QMutex m_lock;
    QString m_root;
    mutable QHash<QString, QHash<QString, QString>> m_tables;
    mutable QHash<QString, bool> m_missing;
};
