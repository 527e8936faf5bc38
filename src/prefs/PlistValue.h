#pragma once
// The in-memory form of a property list: typed values, dictionaries that keep their
// key order, and arrays. Dictionaries and arrays are shared objects (held by
// reference), as the reader merges into a dictionary already stored under a key and the
// writer must stop at a container it has already written.

#include "FolderItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <variant>

class PlistDict;
class PlistArray;
using PlistDictRef = std::shared_ptr<PlistDict>;
using PlistArrayRef = std::shared_ptr<PlistArray>;

// A colour as 0xRRGGBB; no writer of ours produces one, the reader accepts them.
struct PlistColor
{
    quint32 rgb = 0;
    bool operator==(const PlistColor &o) const { return rgb == o.rgb; }
};

class PlistValue
{
public:
    // The order is the index of the variant below.
    enum class Kind { Null, Integer, Real, Date, String, Dict, Data, Array, File, Bool, Color };

    PlistValue() = default;   // Null
    static PlistValue integer(qint32 v) { return PlistValue(Storage(std::in_place_index<1>, v)); }
    static PlistValue real(double v) { return PlistValue(Storage(std::in_place_index<2>, v)); }
    static PlistValue date(const QDateTime &v) { return PlistValue(Storage(std::in_place_index<3>, v)); }
    static PlistValue string(const QString &v) { return PlistValue(Storage(std::in_place_index<4>, v)); }
    static PlistValue dict(PlistDictRef v);
    static PlistValue data(const QByteArray &v) { return PlistValue(Storage(std::in_place_index<6>, v)); }
    static PlistValue array(PlistArrayRef v);
    static PlistValue file(const FolderItem &v) { return PlistValue(Storage(std::in_place_index<8>, v)); }
    static PlistValue boolean(bool v) { return PlistValue(Storage(std::in_place_index<9>, v)); }
    static PlistValue color(PlistColor v) { return PlistValue(Storage(std::in_place_index<10>, v)); }

    Kind kind() const { return Kind(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Each accessor gives the zero value of its type for a value of another kind.
    qint32 toInt() const;
    double toReal() const;
    QDateTime toDate() const;
    QString toString() const;
    PlistDictRef toDict() const;   // nullptr unless a dictionary
    QByteArray toData() const;
    PlistArrayRef toArray() const;   // nullptr unless an array
    FolderItem toFile() const;
    bool toBool() const;
    PlistColor toColor() const;

    // Deep comparison: containers compare by content.
    bool operator==(const PlistValue &o) const;
    bool operator!=(const PlistValue &o) const { return !(*this == o); }

private:
    using Storage = std::variant<std::monostate, qint32, double, QDateTime, QString, PlistDictRef, QByteArray,
                                 PlistArrayRef, FolderItem, bool, PlistColor>;
    explicit PlistValue(Storage v) : m_value(std::move(v)) {}
    Storage m_value;
};

// A dictionary with text keys, kept in insertion order; replacing a value keeps its place.
class PlistDict
{
public:
    static PlistDictRef create() { return std::make_shared<PlistDict>(); }

    int count() const { return int(m_keys.size()); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    QString keyAt(int position) const { return m_keys.at(position); }
    PlistValue valueAt(int position) const { return m_values.value(m_keys.at(position)); }
    QStringList keys() const { return m_keys; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    PlistValue value(const QString &key) const { return m_values.value(key); }   // Null when absent
    void insert(const QString &key, const PlistValue &value);
    void remove(const QString &key);
    void clear();

    bool operator==(const PlistDict &o) const;

private:
    QStringList m_keys;
    QHash<QString, PlistValue> m_values;
};

class PlistArray
{
public:
    static PlistArrayRef create() { return std::make_shared<PlistArray>(); }

    int count() const { return int(m_items.size()); }
    PlistValue at(int position) const { return m_items.at(position); }
    void append(const PlistValue &value) { m_items.append(value); }

    bool operator==(const PlistArray &o) const { return m_items == o.m_items; }

private:
    QList<PlistValue> m_items;
};
