/*
 * Wraps one preferences file held as an in-memory dictionary. ReadPrefs merges the file into
 * m_prefs and SavePrefs writes m_prefs back. The typed Read overloads return their default when a
 * key is missing or holds another kind, and the Save overloads store only when the key is free,
 * holds Null or holds the same kind. When ReadPrefs finds the file locked, it unlocks it so that
 * the later SavePrefs can write, and the destructor locks it again.
 */
#include "vqPrefsClass.h"

#include "Alerts.h"
#include "FileLock.h"
#include "GlobalModule.h"
#include "PluginBinding.h"
#include "XMLDictionary.h"

namespace {

using Kind = PlistValue::Kind;

constexpr int kAliasLineLength = 76;

// The type codes shown by the window write's message.
int varType(Kind k)
{
    switch (k) {
    case Kind::Null: return 0;
    case Kind::Integer: return 2;
    case Kind::Real: return 5;
    case Kind::Date: return 7;
    case Kind::String: return 8;
    case Kind::Bool: return 11;
    case Kind::Color: return 16;
    case Kind::Dict:
    case Kind::Data:
    case Kind::Array:
    case Kind::File: return 9;
    }
    return 9;
}

QString base64Lines(const QByteArray &bytes)
{
    const QByteArray b64 = bytes.toBase64();
    QString out;
    // Lines of 76 characters joined by "\n". An empty alias gives "", which the folder Read turns
    // back into its default.
    for (qsizetype i = 0; i < b64.size(); i += kAliasLineLength) {
        if (i > 0)
            out += QLatin1Char('\n');
        out += QLatin1String(b64.mid(i, kAliasLineLength));
    }
    return out;
}

}   // namespace

vqPrefsClass::vqPrefsClass(const FolderItem &f) : m_prefFile(f) {}

vqPrefsClass::~vqPrefsClass()
{
    // This locks again only a file that ReadPrefs found locked and unlocked.
    if (m_pLock)
        FileLock::setLocked(m_prefFile, true);
}

int vqPrefsClass::ReadPrefs()
{
    if (m_prefFile.isNull())
        throw NilObjectException("vqPrefsClass::ReadPrefs: no file");
    // SaveXML refuses a locked file, so the lock is lifted here for the life of this object.
    if (FileLock::isLocked(m_prefFile)) {
        m_pLock = true;
        FileLock::setLocked(m_prefFile, false);
    }
    return XMLDictionary::LoadXML(m_prefs, m_prefFile) ? 0 : -1;
}

int vqPrefsClass::SavePrefs()
{
    if (m_prefFile.isNull())
        throw NilObjectException("vqPrefsClass::SavePrefs: no file");
    return XMLDictionary::SaveXML(m_prefs, m_prefFile) ? 0 : -1;
}

bool vqPrefsClass::CheckType(const QString &key, Kind sampleKind) const
{
    // A missing key, or a stored Null, counts as a match. A Null slot therefore accepts any kind,
    // while a key that holds an Integer ignores a Save of a string.
    if (!m_prefs.contains(key))
        return true;
    const Kind stored = m_prefs.value(key).kind();
    return stored == sampleKind || stored == Kind::Null;
}

template <typename T, typename Convert>
T vqPrefsClass::typedRead(const QString &key, Kind sampleKind, const T &def, Convert convert) const
{
    // A stored Null passes CheckType and reaches the conversion; if the conversion throws
    // RuntimeError, the default is returned instead.
    try {
        if (!m_prefs.contains(key))
            return def;
        if (!CheckType(key, sampleKind))
            return def;
        return convert(m_prefs.value(key));
    } catch (const RuntimeError &) {
        return def;
    }
}

bool vqPrefsClass::Read(const QString &key, bool def) const
{
    return typedRead(key, Kind::Bool, def, [](const PlistValue &v) { return v.toBool(); });
}

PlistColor vqPrefsClass::Read(const QString &key, PlistColor def) const
{
    return typedRead(key, Kind::Color, def, [](const PlistValue &v) { return v.toColor(); });
}

QDateTime vqPrefsClass::Read(const QString &key, const QDateTime &def) const
{
    return typedRead(key, def.isValid() ? Kind::Date : Kind::Null, def, [](const PlistValue &v) { return v.toDate(); });
}

double vqPrefsClass::Read(const QString &key, double def) const
{
    return typedRead(key, Kind::Real, def, [](const PlistValue &v) { return v.toReal(); });
}

FolderItem vqPrefsClass::Read(const QString &key, const FolderItem &def) const
{
    // The folder is stored as Base64 text of an alias. An empty decode gives the default, and
    // anything else is resolved by vqResolveAliasHandle.
    return typedRead(key, Kind::String, def, [&def](const PlistValue &v) {
        const QByteArray alias = QByteArray::fromBase64(v.toString().toLatin1());
        if (alias.isEmpty())
            return def;
        return vqResolveAliasHandle(alias);
    });
}

qint32 vqPrefsClass::Read(const QString &key, qint32 def) const
{
    return typedRead(key, Kind::Integer, def, [](const PlistValue &v) { return v.toInt(); });
}

QString vqPrefsClass::Read(const QString &key, const QString &def) const
{
    return typedRead(key, Kind::String, def, [](const PlistValue &v) { return v.toString(); });
}

void vqPrefsClass::Save(const QString &key, const std::optional<QRect> &windowFrame)
{
    if (!windowFrame)
        return;
    // A key that holds anything but a dictionary raises the alert and is left untouched. An
    // existing dictionary is replaced whole, so any other entries in it are lost.
    if (m_prefs.contains(key)) {
        const PlistValue existing = m_prefs.value(key);
        if (existing.kind() != Kind::Dict) {
            StdAlert(1, 0,
                     QStringLiteral("Error!\n\nThis Key is not a Window!VarType: ")
                         + QString::number(varType(existing.kind())),
                     QString(), nullptr);
            return;
        }
        m_prefs.remove(key);
    }
    PlistDictRef d = PlistDict::create();
    // The sub-keys repeat the key, so "Main" gets "Main_WindowTop", "Main_WindowLeft",
    // "Main_WindowWidth" and "Main_WindowHeight".
    d->insert(key + QStringLiteral("_WindowTop"), PlistValue::integer(windowFrame->top()));
    d->insert(key + QStringLiteral("_WindowLeft"), PlistValue::integer(windowFrame->left()));
    d->insert(key + QStringLiteral("_WindowWidth"), PlistValue::integer(windowFrame->width()));
    d->insert(key + QStringLiteral("_WindowHeight"), PlistValue::integer(windowFrame->height()));
    m_prefs.insert(key, PlistValue::dict(d));
}

void vqPrefsClass::Save(const QString &key, PlistColor value)
{
    Q_UNUSED(key)
    Q_UNUSED(value)
}

void vqPrefsClass::Save(const QString &key, const QDateTime &value)
{
    Q_UNUSED(key)
    Q_UNUSED(value)
}

void vqPrefsClass::Save(const QString &key, double value)
{
    if (CheckType(key, Kind::Real))
        m_prefs.insert(key, PlistValue::real(value));
}

void vqPrefsClass::Save(const QString &key, const FolderItem &folder)
{
    if (!CheckType(key, Kind::String))
        return;
    // A null folder stores "", so reading it back returns the caller's default.
    const QByteArray alias = folder.isNull() ? QByteArray() : GetAlias(folder);
    m_prefs.insert(key, PlistValue::string(base64Lines(alias)));
}

void vqPrefsClass::Save(const QString &key, qint32 value)
{
    if (CheckType(key, Kind::Integer))
        m_prefs.insert(key, PlistValue::integer(value));
}

void vqPrefsClass::Save(const QString &key, const QString &value)
{
    if (CheckType(key, Kind::String))
        m_prefs.insert(key, PlistValue::string(value));
}

void vqPrefsClass::Save(const QString &key, bool value)
{
    if (CheckType(key, Kind::Bool))
        m_prefs.insert(key, PlistValue::boolean(value));
}
