#pragma once
// Reads the stand-in tool's argument log (QUILLOW_HDIUTIL_LOG): one line per run, the
// arguments separated by tabs, with backslash escapes for \\, \t, \n and \r.

#include "TestEnv.h"

#include <QList>
#include <QStringList>

inline QList<QStringList> readToolLog(const QString &logPath)
{
    QList<QStringList> out;
    for (const QByteArray &line : TestEnv::readFile(logPath).split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList args = QString::fromUtf8(line).split(QLatin1Char('\t'));
        for (QString &a : args) {
            QString plain;
            for (qsizetype i = 0; i < a.size(); ++i) {
                if (a[i] == QLatin1Char('\\') && i + 1 < a.size()) {
                    const QChar c = a[++i];
                    plain += c == QLatin1Char('n') ? QChar(u'\n') : c == QLatin1Char('t') ? QChar(u'\t')
                           : c == QLatin1Char('r') ? QChar(u'\r') : c;
                } else {
                    plain += a[i];
                }
            }
            a = plain;
        }
        out << args;
    }
    return out;
}
