// bench_batch: 200 small folders through the engine's batch runner against the same 200
// create commands run directly one after the other (each started in its own process group,
// as every tool run is), and the CPU time the application spends while one tool run of
// about five seconds is waited for.

#include "Bundle.h"
#include "GlobalModule.h"
#include "JobEngine.h"
#include "PluginBinding.h"
#include "Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class NullView : public BatchView
{
public:
    void setRemaining(const QString &) override {}
    void setItemName(const QString &) override {}
    void setStep(const QString &) override {}
    void setProcBar(int, int) override {}
    void setItemBar(int, int) override {}
    void showWithinOwner() override {}
    void showResultPage() override {}
    void armAutoClose() override {}
    bool askKeepLargerImage(const QString &, const QString &, const QString &, const QString &) override
    {
        return true;
    }
    void openFile(const FolderItem &) override {}
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    Bundle::main().setRoot(QStringLiteral(QUILLOW_BENCH_BUNDLE));
    kxBndl = &Bundle::main();
    QString missing;
    if (!InitPluginEntrypoints(&missing)) {
        std::fprintf(stderr, "plug-ins: %s\n", qPrintable(missing));
        return 1;
    }
    const QString tool = Shell::findTool(QStringLiteral("hdiutil"));
    LoadSettingsRecords();
    kxApp->ExtDirMode = 3;
    const int count = 200;

    // The sources, and two output folders.
    QList<FolderItem> items;
    for (int i = 0; i < count; ++i) {
        const QString dir = home.path() + QStringLiteral("/src/item%1").arg(i);
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/file.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(4096, char('a' + i % 26)));
        items << FolderItem(dir);
    }
    const QString outDirect = home.path() + QStringLiteral("/direct");
    const QString outEngine = home.path() + QStringLiteral("/engine");
    QDir().mkpath(outDirect);
    QDir().mkpath(outEngine);

    // The same commands, run directly.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Started as the application starts every tool run: in a process group of its own,
        // so that stopping it also stops what it started.
        p.setChildProcessModifier([] { ::setsid(); });
        p.start(tool, {QStringLiteral("create"), QStringLiteral("-fs"), QStringLiteral("Case-sensitive HFS+"),
                       QStringLiteral("-volname"), items[i].name(), QStringLiteral("-srcfolder"), items[i].path(),
                       QStringLiteral("-format"), QStringLiteral("UDRW"), QStringLiteral("-o"),
                       outDirect + QLatin1Char('/') + items[i].name() + QStringLiteral(".dmg"),
                       QStringLiteral("-puppetstrings"), QStringLiteral("-verbose")});
        p.waitForFinished(-1);
        p.readAll();
    }
    const double direct = t.elapsed() / 1000.0;

    // Through the batch runner.
    kxApp->ExtDir = FolderItem(outEngine);
    JobEngine engine;
    t.restart();
    engine.startBatch(JobEngine::NewImageTab, items, [] { return std::make_shared<NullView>(); });
    engine.waitForIdle(600000);
    const double batch = t.elapsed() / 1000.0;
    const int made = QDir(outEngine).entryList({QStringLiteral("*.dmg")}).size();
    if (made != count || ErrorLists::count() != 0) {
        std::fprintf(stderr, "batch made %d of %d images\n", made, count);
        return 1;
    }
    std::printf("batch: %d items, direct %.2f s, engine %.2f s, per-item overhead ratio %.3f (goal <= 1.10)\n", count,
                direct, batch, batch / direct);

    // CPU while one long run is waited for.
    qputenv("QUILLOW_HDIUTIL_SCENARIO", "slow:250");
    const QString slowSrc = home.path() + QStringLiteral("/slow");
    QDir().mkpath(slowSrc);
    QString message;
    int code = 0;
    engine.setView(std::make_shared<NullView>());
    t.restart();
    const double cpu0 = cpuSeconds();
    const int r = engine.CreateDMG(FolderItem(slowSrc), message, code);
    const double wall = t.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    std::printf("idle: tool run %.2f s (result %d), application CPU %.3f s = %.2f%% of wall time (goal < 2%%)\n", wall,
                r, cpu, 100.0 * cpu / wall);
    return 0;
}
