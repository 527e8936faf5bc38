#pragma once
// What the tool-window tests share: a private home, the stand-in tool's run log, images
// made by the stand-in tool, and small waits.

#include "GlobalModule.h"
#include "PluginBinding.h"
#include "Shell.h"
#include "TestEnv.h"
#include "ToolLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <memory>

class ToolTestKit
{
public:
    std::unique_ptr<TestEnv> env;
    QString logPath;

    bool initCase(QString *missing)
    {
        env = std::make_unique<TestEnv>();
        logPath = env->home() + QStringLiteral("/hdiutil.log");
        qputenv("QUILLOW_HDIUTIL_LOG", QFile::encodeName(logPath));
        LoadSettingsRecords();
        return InitPluginEntrypoints(missing);
    }

    void init()
    {
        gUserCancel = false;
        ErrorLists::clear();
        qunsetenv("QUILLOW_HDIUTIL_SCENARIO");
        QFile::remove(logPath);
    }

    static void scenario(const char *text) { qputenv("QUILLOW_HDIUTIL_SCENARIO", text); }

    QString freshDir()
    {
        static int n = 0;
        return env->makeDir(QStringLiteral("work%1").arg(++n));
    }

    // A plain file (no image of the tool: it reads as a raw image without a checksum).
    static QString makeFile(const QString &path, const QByteArray &content = QByteArray(4096, 'x'))
    {
        return TestEnv::writeFile(path, content) ? path : QString();
    }

    // Runs the stand-in tool directly, outside the log and every scenario.
    static int tool(const QStringList &args, QByteArray *output = nullptr)
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("QUILLOW_HDIUTIL_LOG"));
        e.remove(QStringLiteral("QUILLOW_HDIUTIL_SCENARIO"));
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(Shell::findTool(QStringLiteral("hdiutil")), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        if (output)
            *output = p.readAll();
        return p.exitCode();
    }

    // The output of the tool as the shell delivers it (line ends turned into carriage returns).
    static QByteArray shellOutput(const QStringList &args)
    {
        QByteArray out;
        tool(args, &out);
        out.replace('\n', '\r');
        return out;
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
        const int status = tool({QStringLiteral("create"), QStringLiteral("-srcfolder"), src, QStringLiteral("-fs"),
                                 QStringLiteral("HFS+"), QStringLiteral("-format"), format, QStringLiteral("-o"), path});
        return status == 0 ? path : QString();
    }

    // Every run the tool logged, as argument lists.
    QList<QStringList> runs() const { return readToolLog(logPath); }
};
