#pragma once
// Comparisons whose failure names what differs: the first argument or entry out of place,
// what is missing and what is extra, or the keys whose values differ. QCOMPARE gives only
// two sizes for lists of different lengths and cuts a long map before the key.

#include <QStringList>
#include <QTest>
#include <QVariantMap>

namespace Differences {

// "" when the lists are equal; else where they part and what each holds that the other lacks.
inline QString of(const QStringList &actual, const QStringList &expected)
{
    if (actual == expected)
        return QString();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
        ++at;
    auto entry = [](const QStringList &list, qsizetype i) {
        return i < list.size() ? QLatin1Char('"') + list.at(i) + QLatin1Char('"') : QStringLiteral("(the end)");
    };
    QString text = QStringLiteral("entry %1 is %2, expected %3").arg(at).arg(entry(actual, at), entry(expected, at));
    QStringList missing, extra;
    for (const QString &e : expected) {
        if (!actual.contains(e))
            missing << e;
    }
    for (const QString &a : actual) {
        if (!expected.contains(a))
            extra << a;
    }
    if (!missing.isEmpty())
        text += QStringLiteral("\n  missing: ") + missing.join(QLatin1String(" | "));
    if (!extra.isEmpty())
        text += QStringLiteral("\n  not expected: ") + extra.join(QLatin1String(" | "));
    return text + QStringLiteral("\n  actual: ") + actual.join(QLatin1String(" | "));
}

// "" when the maps are equal; else each key whose value differs, with both values.
inline QString of(const QVariantMap &actual, const QVariantMap &expected)
{
    QStringList keys = actual.keys() + expected.keys();
    keys.removeDuplicates();
    keys.sort();
    QStringList lines;
    auto shown = [](const QVariantMap &map, const QString &key) {
        return map.contains(key)
                   ? map.value(key).toString() + QStringLiteral(" (") + map.value(key).typeName() + QLatin1Char(')')
                   : QStringLiteral("(none)");
    };
    for (const QString &key : keys) {
        if (actual.value(key) != expected.value(key) || actual.contains(key) != expected.contains(key))
            lines << QStringLiteral("%1: %2, expected %3").arg(key, shown(actual, key), shown(expected, key));
    }
    return lines.join(QLatin1Char('\n'));
}

}   // namespace Differences

// QCOMPARE for string lists and variant maps, failing with what differs (Differences::of).
#define COMPARE_ENTRIES(actual, expected)                                                                              \
    do {                                                                                                               \
        const QString difference_ = Differences::of((actual), (expected));                                             \
        QVERIFY2(difference_.isEmpty(), qPrintable(difference_));                                                      \
    } while (false)
