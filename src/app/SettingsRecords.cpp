#include "SettingsRecords.h"

QString segmentTextForDisplay(const QString &stored)
{
    if (stored.isEmpty() || stored.toLongLong() == 0)
        return QStringLiteral("1");
    return stored;
}

QString segmentTextForStore(const QString &typed, const QString &fallback)
{
    if (typed.isEmpty() || typed.toLongLong() == 0)
        return fallback;
    return typed;
}

QRecursiveMutex &settingsMutex()
{
    static QRecursiveMutex m;
    return m;
}
