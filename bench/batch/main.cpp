// bench_batch: small folders through the engine's batch runner against the same create
// commands run directly one after the other (each started in its own process group, as
// every tool run is), in interleaved rounds; and the CPU time the application spends while
// one tool run of about five seconds is waited for.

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

#include <algorithm>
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
    // Rounds of a direct block and an engine block of the same items, their order switched
    // every round, so that a machine that speeds up or slows down weighs on both alike.
    // Each tool run waits 25 ms before its work, so starting a process is not the whole
    // figure; the figure is the median of the rounds' ratios.
    const int rounds = qEnvironmentVariableIntValue("BENCH_BATCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("BENCH_BATCH_ROUNDS")
                           : 12;
    const int perRound = 20;
    qputenv("QUILLOW_HDIUTIL_SCENARIO", "create=delay:25");

    QList<FolderItem> items;
    for (int i = 0; i < perRound; ++i) {
        const QString dir = home.path() + QStringLiteral("/src/item%1").arg(i);
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/file.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(4096, char('a' + i % 26)));
        items << FolderItem(dir);
    }

    // The same create commands as the engine's, run directly, each started as the
    // application starts every tool run: in a process group of its own.
    const auto runDirect = [&](const QString &out) {
        for (const FolderItem &item : std::as_const(items)) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.setChildProcessModifier([] { ::setsid(); });
            p.start(tool, {QStringLiteral("create"), QStringLiteral("-fs"), QStringLiteral("Case-sensitive HFS+"),
                           QStringLiteral("-volname"), item.name(), QStringLiteral("-srcfolder"), item.path(),
                           QStringLiteral("-format"), QStringLiteral("UDRW"), QStringLiteral("-o"),
                           out + QLatin1Char('/') + item.name() + QStringLiteral(".dmg"),
                           QStringLiteral("-puppetstrings"), QStringLiteral("-verbose")});
            p.waitForFinished(-1);
            p.readAll();
        }
    };
    JobEngine engine;
    const auto runEngine = [&](const QString &out) {
        kxApp->ExtDir = FolderItem(out);
        engine.startBatch(JobEngine::NewImageTab, items, [] { return std::make_shared<NullView>(); });
        engine.waitForIdle(600000);
    };

    QElapsedTimer t;
    double direct = 0, batch = 0;
    QList<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const QString outDirect = home.path() + QStringLiteral("/direct%1").arg(round);
        const QString outEngine = home.path() + QStringLiteral("/engine%1").arg(round);
        QDir().mkpath(outDirect);
        QDir().mkpath(outEngine);
        double d = 0, e = 0;
        for (int half = 0; half < 2; ++half) {
            const bool directNow = (round + half) % 2 == 0;
            t.start();
            if (directNow)
                runDirect(outDirect);
            else
                runEngine(outEngine);
            (directNow ? d : e) = t.nsecsElapsed() / 1e9;
        }
        const int made = QDir(outEngine).entryList({QStringLiteral("*.dmg")}).size();
        if (made != perRound || ErrorLists::count() != 0) {
            std::fprintf(stderr, "batch made %d of %d images\n", made, perRound);
            return 1;
        }
        direct += d;
        batch += e;
        ratios << e / d;
        QDir(outDirect).removeRecursively();
        QDir(outEngine).removeRecursively();
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = (ratios[(ratios.size() - 1) / 2] + ratios[ratios.size() / 2]) / 2;
    const int count = rounds * perRound;
    std::printf("rounds: %d of %d items, ratios %.3f to %.3f, whole %.3f, engine cost %.2f ms an item\n", rounds,
                perRound, ratios.first(), ratios.last(), batch / direct, 1000 * (batch - direct) / (rounds * perRound));
    std::printf("batch: %d items, direct %.2f s (%.1f ms an item), engine %.2f s (%.1f ms an item), per-item "
                "overhead ratio %.3f (goal <= 1.10)\n",
                count, direct, 1000 * direct / count, batch, 1000 * batch / count, median);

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
