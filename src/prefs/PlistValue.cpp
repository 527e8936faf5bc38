/*
 * Builds and reads the variant-backed property-list value, and keeps the ordered dictionary's key
 * list and hash in step. Each accessor tries get_if on the variant and falls back to its type's
 * default value. Equality compares the values held, and compares containers by content through
 * their shared pointers.
 */
#include "PlistValue.h"

// A null pointer gives a Null value, so a Dict-kind value made here never holds nullptr, which
// operator== relies on when it dereferences both sides.
PlistValue PlistValue::dict(PlistDictRef v)
{
    if (!v)
        return PlistValue();
    return PlistValue(Storage(std::in_place_index<5>, std::move(v)));
}

PlistValue PlistValue::array(PlistArrayRef v)
{
    if (!v)
        return PlistValue();
    return PlistValue(Storage(std::in_place_index<7>, std::move(v)));
}

qint32 PlistValue::toInt() const
{
    const auto *v = std::get_if<qint32>(&m_value);
    return v ? *v : 0;
}

double PlistValue::toReal() const
{
    const auto *v = std::get_if<double>(&m_value);
    return v ? *v : 0.0;
}

QDateTime PlistValue::toDate() const
{
    const auto *v = std::get_if<QDateTime>(&m_value);
    return v ? *v : QDateTime();
}

QString PlistValue::toString() const
{
    const auto *v = std::get_if<QString>(&m_value);
    return v ? *v : QString();
}

PlistDictRef PlistValue::toDict() const
{
    const auto *v = std::get_if<PlistDictRef>(&m_value);
    return v ? *v : nullptr;
}

QByteArray PlistValue::toData() const
{
    const auto *v = std::get_if<QByteArray>(&m_value);
    return v ? *v : QByteArray();
}

PlistArrayRef PlistValue::toArray() const
{
    const auto *v = std::get_if<PlistArrayRef>(&m_value);
    return v ? *v : nullptr;
}

FolderItem PlistValue::toFile() const
{
    const auto *v = std::get_if<FolderItem>(&m_value);
    return v ? *v : FolderItem();
}

bool PlistValue::toBool() const
{
    const auto *v = std::get_if<bool>(&m_value);
    return v ? *v : false;
}

PlistColor PlistValue::toColor() const
{
    const auto *v = std::get_if<PlistColor>(&m_value);
    return v ? *v : PlistColor();
}

bool PlistValue::operator==(const PlistValue &o) const
{
    if (kind() != o.kind())
        return false;
    switch (kind()) {
    case Kind::Dict: {
        const PlistDictRef a = toDict(), b = o.toDict();
        // The same pointer matches at once; otherwise the contents compare, recursing through
        // nested values.
        return a == b || *a == *b;
    }
    case Kind::Array: {
        const PlistArrayRef a = toArray(), b = o.toArray();
        return a == b || *a == *b;
    }
    default: return m_value == o.m_value;
    }
}

void PlistDict::insert(const QString &key, const PlistValue &value)
{
    // A key seen before keeps its place in m_keys; only its value is replaced.
    if (!m_values.contains(key))
        m_keys.append(key);
    m_values.insert(key, value);
}

void PlistDict::remove(const QString &key)
{
    // m_keys changes only when the hash held the key, which keeps the list and the hash in step.
    if (m_values.remove(key))
        m_keys.removeOne(key);
}

void PlistDict::clear()
{
    m_keys.clear();
    m_values.clear();
}

bool PlistDict::operator==(const PlistDict &o) const
{
    // Key order is ignored: since keys are unique, equal sizes plus a matching value for every key
    // means equal.
    if (m_values.size() != o.m_values.size())
        return false;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (!o.m_values.contains(it.key()) || o.m_values.value(it.key()) != it.value())
            return false;
    }
    return true;
}
