/*
 * Each override turns its call into a pair of a short label and a text value, appended under one
 * mutex, so values() and names() read back a consistent copy while other threads keep calling.
 * askKeepLargerImage also answers with keepLarger, which a test sets beforehand.
 */
#pragma once
// A BatchView for tests: records every call, from any thread, in order.

#include "BatchView.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>

class RecordingView : public BatchView
{
public:
    void setRemaining(const QString &t) override { add(QStringLiteral("remaining"), t); }
    void setItemName(const QString &t) override { add(QStringLiteral("name"), t); }
    void setStep(const QString &t) override { add(QStringLiteral("step"), t); }
    // Bars record "value/max": setProcBar(10, 3) records "3/10" under "proc".
    void setProcBar(int m, int v) override { add(QStringLiteral("proc"), QStringLiteral("%1/%2").arg(v).arg(m)); }
    void setItemBar(int m, int v) override { add(QStringLiteral("items"), QStringLiteral("%1/%2").arg(v).arg(m)); }
    void showWithinOwner() override { add(QStringLiteral("showWithin"), {}); }
    void showResultPage() override { add(QStringLiteral("resultPage"), {}); }
    void armAutoClose() override { add(QStringLiteral("autoClose"), {}); }
    // Only the title and message are kept, joined by '|'; the last two strings are ignored.
    bool askKeepLargerImage(const QString &title, const QString &message, const QString &, const QString &) override
    {
        add(QStringLiteral("askLarger"), title + QLatin1Char('|') + message);
        return keepLarger;
    }
    void openFile(const FolderItem &item) override { add(QStringLiteral("open"), item.path()); }

    bool keepLarger = true;

    // Every value recorded under `what`, in order.
    QStringList values(const QString &what) const
    {
        QMutexLocker l(&lock);
        QStringList out;
        for (const auto &c : calls)
            if (c.first == what)
                out << c.second;
        return out;
    }
    QStringList names() const
    {
        QMutexLocker l(&lock);
        QStringList out;
        for (const auto &c : calls)
            out << c.first;
        return out;
    }
    // A call recorded with an empty value, such as "showWithin", still counts, since values()
    // keeps empty strings.
    bool has(const QString &what) const { return !values(what).isEmpty(); }

private:
    void add(const QString &what, const QString &value)
    {
        QMutexLocker l(&lock);
        calls << qMakePair(what, value);
    }
    // Mutable so the const readers can lock it.
    mutable QMutex lock;
    QList<QPair<QString, QString>> calls;
};
