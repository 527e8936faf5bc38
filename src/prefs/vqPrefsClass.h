#pragma once
// A typed key/value store over one property-list file: load it whole, answer typed
// reads with the caller's default, take typed writes, write it back whole. A store that
// finds its file locked unlocks it to load and locks it again when it is destroyed.
// One thread uses a store at a time.

#include "FolderItem.h"
#include "PlistValue.h"

#include <QDateTime>
#include <QRect>
#include <QString>

#include <optional>

class vqPrefsClass
{
public:
    // No file access here. A nil file is allowed until ReadPrefs or SavePrefs.
    explicit vqPrefsClass(const FolderItem &f);
    // Locks the file again when ReadPrefs unlocked it.
    ~vqPrefsClass();
    vqPrefsClass(const vqPrefsClass &) = delete;
    vqPrefsClass &operator=(const vqPrefsClass &) = delete;

    // Loads the file into the store: 0 when the reader accepted it, -1 otherwise
    // (missing, unreadable, malformed, refused root or version). A nil file raises
    // NilObjectException.
    int ReadPrefs();
    // Replaces the file whole with the store's entries: 0 on success, -1 when it cannot
    // be written (a locked file included); the file then keeps its former contents.
    int SavePrefs();

    // Typed reads: the default when the key is absent or holds another kind of value;
    // a stored null reads as the type's zero value.
    bool Read(const QString &key, bool def) const;
    PlistColor Read(const QString &key, PlistColor def) const;
    QDateTime Read(const QString &key, const QDateTime &def) const;   // an invalid default is "no date"
    double Read(const QString &key, double def) const;
    // The folder that the stored alias record (Base64 text) resolves to; the default
    // when the text is empty, nil when the record no longer resolves.
    FolderItem Read(const QString &key, const FolderItem &def) const;
    qint32 Read(const QString &key, qint32 def) const;
    QString Read(const QString &key, const QString &def) const;
    QString Read(const QString &key, const char *def) const { return Read(key, QString::fromUtf8(def)); }

    // Typed writes: stored when the key is absent, holds the same kind or a null;
    // otherwise nothing changes. Nothing reaches the file before SavePrefs.
    //
    // A window's frame as a nested dictionary of key + "_WindowTop", "_WindowLeft",
    // "_WindowWidth", "_WindowHeight"; no frame does nothing; a key holding something
    // other than a dictionary is left alone and reported in a message box.
    void Save(const QString &key, const std::optional<QRect> &windowFrame);
    // Colours and dates are not stored.
    void Save(const QString &key, PlistColor value);
    void Save(const QString &key, const QDateTime &value);
    void Save(const QString &key, double value);
    // The folder's alias record as Base64 text in lines of 76; nil, or a folder without
    // an alias record, stores the empty text. Needs the key to be absent or hold text.
    void Save(const QString &key, const FolderItem &folder);
    void Save(const QString &key, qint32 value);
    void Save(const QString &key, const QString &value);
    void Save(const QString &key, const char *value) { Save(key, QString::fromUtf8(value)); }
    void Save(const QString &key, bool value);

    // The entries as loaded or written so far.
    const PlistDict &entries() const { return m_prefs; }

private:
    bool CheckType(const QString &key, PlistValue::Kind sampleKind) const;
    template <typename T, typename Convert>
    T typedRead(const QString &key, PlistValue::Kind sampleKind, const T &def, Convert convert) const;

    bool m_pLock = false;
    PlistDict m_prefs;
    FolderItem m_prefFile;
};
