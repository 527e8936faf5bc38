#pragma once
// What the tool-window tests share: a private home, the stand-in tool's run log, and
// images made by the stand-in tool (StandInTool).

#include "GlobalModule.h"
#include "PluginBinding.h"
#include "StandInTool.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <memory>

class ToolTestKit
{
public:
    // The bound of a wait for a tool process to start, log its run or answer: seconds on a
    // busy machine under the sanitizers, so the bound only ends a wait for one that never
    // comes (Qt's own 5 s of QTRY_* did not hold there).
    static constexpr int kToolMsec = 60000;

    std::unique_ptr<TestEnv> env;
    QString logPath;

    bool initCase(QString *missing)
    {
        env = std::make_unique<TestEnv>();
        logPath = env->home() + QStringLiteral("/hdiutil.log");
        StandInTool::logTo(logPath);
        LoadSettingsRecords();
        return InitPluginEntrypoints(missing);
    }

    void init()
    {
        gUserCancel = false;
        ErrorLists::clear();
        StandInTool::setScenario({});
        QFile::remove(logPath);
    }

    QString freshDir()
    {
        static int n = 0;
        return env->makeDir(QStringLiteral("work%1").arg(++n));
    }

    // A plain file: no image at all, which the tool refuses ("image not recognized").
    static QString makeFile(const QString &path, const QByteArray &content = QByteArray(4096, 'x'))
    {
        return TestEnv::writeFile(path, content) ? path : QString();
    }

    // A raw image as another program writes one: an ISO 9660 volume descriptor at its place,
    // with no volume name. The tool takes it as a master without a checksum.
    static QString makeRawImage(const QString &path)
    {
        QByteArray bytes(36 * 1024, '\0');
        bytes.replace(32768, 7,
                      QByteArray("\x01"
                                 "CD001"
                                 "\x01"));
        bytes.replace(32768 + 40, 32, QByteArray(32, ' '));
        bytes.replace(32768 + 2048, 7,
                      QByteArray("\xff"
                                 "CD001"
                                 "\x01"));
        return TestEnv::writeFile(path, bytes) ? path : QString();
    }

    // An image at `path` made by the stand-in tool from a folder of `bytes` of data.
    QString makeImage(const QString &path, const QString &format = QStringLiteral("UDRW"), qsizetype bytes = 3000)
    {
        const QString src = freshDir() + QStringLiteral("/content");
        QDir().mkpath(src);
        QByteArray data(bytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes; ++i)
            data[i] = char((i * 131 + 7) % 251);
        TestEnv::writeFile(src + QStringLiteral("/data.bin"), data);
        return StandInTool::makeImage(src, path, format);
    }

    // Every run the tool logged, as argument lists.
    QList<QStringList> runs() const { return StandInTool::runs(logPath); }
};
