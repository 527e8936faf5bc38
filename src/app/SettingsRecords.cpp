/*
 * Turns typed text into numbers for the size and segment fields, and holds the shared settings
 * lock and the per-thread batch pointer that settingsValue consults. BatchSettingsScope keeps the
 * thread's previous pointer and puts it back when it is destroyed, so inner scopes restore the
 * outer ones.
 */
#include "SettingsRecords.h"

#include <cmath>
#include <limits>

double leadingNumber(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    const qsizetype digits = i;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
        ++i;
    bool any = i > digits;
    if (i < n && text[i] == QLatin1Char('.')) {
        const qsizetype fraction = ++i;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            ++i;
        any = any || i > fraction;
        if (i == fraction && i - 1 > digits)
            --i;   // "5." reads as 5
    }
    if (!any)
        return 0;
    return text.left(i).toDouble();
}

int imageSizeFromText(const QString &text)
{
    qsizetype start = 0;
    // Blanks are skipped here because leadingNumber expects the sign or the first digit at
    // position 0.
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    // Too many digits read as an infinity, which saturates like any large number.
    const double v = std::trunc(leadingNumber(text.mid(start)));
    // "3000000000" gives 3e9, above the int maximum, so the maximum comes back.
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

// Only the number matters: "0.5" is a size of its own, "0" and "00" are none.
QString segmentTextForDisplay(const QString &stored)
{
    if (stored.isEmpty() || leadingNumber(stored) == 0)
        return QStringLiteral("1");
    return stored;
}

QString segmentTextForStore(const QString &typed, const QString &fallback)
{
    if (typed.isEmpty() || leadingNumber(typed) == 0)
        return fallback;
    return typed;
}

QRecursiveMutex &settingsMutex()
{
    static QRecursiveMutex m;
    return m;
}

namespace {
// Each thread has its own pointer, so a batch's scope never redirects reads on other threads.
thread_local SettingsSnapshot *tBatchSettings = nullptr;
}   // namespace

BatchSettingsScope::BatchSettingsScope(SettingsSnapshot *settings) : m_outer(tBatchSettings)
{
    tBatchSettings = settings;
}

BatchSettingsScope::~BatchSettingsScope() { tBatchSettings = m_outer; }

SettingsSnapshot *BatchSettingsScope::current() { return tBatchSettings; }
