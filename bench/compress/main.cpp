// Our gzip stream (mode "wb4") and bzip2 stream (block size 2), and the whole
// post-steps (GZComp, BZ2Comp: naming, chunked reads, progress, the image deleted),
// against `pigz -4` and `pbzip2 -2` with as many threads as our streams use, and against
// the one-thread `gzip -4` and `bzip2 -2`, all on the same file in the same run, in
// rounds (five for gzip, three for the slower bzip2) whose best times count. The
// streams are compared with the tools writing to their standard output, the post-steps
// with the tools replacing a copy of the file by its compressed copy (the file deleted),
// which is what the post-steps do. Each post-step runs in a child process of its own,
// which also reports the step's peak memory: once for the whole file and once for an
// eighth of it, so that the figure shows whether the memory follows the image's size or
// stays with the thread pool. Our outputs are checked to decompress to the source's
// bytes with the system's gzip and bzip2.
//
//   bench_compress [size in MiB, default 256] [work folder, default the temp folder]

#include "BatchView.h"
#include "Bundle.h"
#include "FolderItem.h"
#include "GlobalModule.h"
#include "JobEngine.h"
#include "PluginBinding.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const qint64 kChunk = 8 * 1024 * 1024;   // one Write per 8 MiB read

// The threads our streams use: one for each core this process may run on.
int coreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// A disk image's mixture: text, runs, zero blocks and incompressible noise.
QByteArray makeBlock(quint64 *state, qint64 size)
{
    auto next = [state] {
        quint64 x = *state;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return *state = x;
    };
    static const QByteArray text = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                   "tempor incididunt ut labore et dolore magna aliqua. 0123456789\n";
    QByteArray out;
    out.reserve(size);
    while (out.size() < size) {
        const quint64 r = next();
        const int len = int(512 + (r >> 32) % 16384);
        switch (r % 4) {
        case 0:
            for (int i = 0; i < len; i += int(text.size()))
                out += text.mid(int(next() % 32));
            break;
        case 1: out += QByteArray(len, '\0'); break;
        case 2: out += QByteArray(len, char(next())); break;
        default: {
            const qsizetype at = out.size();
            out.resize(at + len);
            for (int i = 0; i < len; i += 8) {
                const quint64 v = next();
                std::memcpy(out.data() + at + i, &v, size_t(qMin(8, len - i)));
            }
        }
        }
    }
    out.truncate(size);
    return out;
}

bool makeSource(const QString &path, qint64 size, QByteArray *digest)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 done = 0; done < size; done += kChunk) {
        const QByteArray block = makeBlock(&state, qMin(kChunk, size - done));
        hash.addData(block);
        if (f.write(block) != block.size())
            return false;
    }
    *digest = hash.result();
    return f.flush() && ::fsync(f.handle()) == 0;
}

// A copy of the first `size` bytes of source, on disk before the timing starts.
bool copyPrefix(const QString &source, const QString &dest, qint64 size)
{
    QFile in(source);
    QFile out(dest);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (qint64 done = 0; done < size;) {
        const QByteArray part = in.read(qMin(kChunk, size - done));
        if (part.isEmpty() || out.write(part) != part.size())
            return false;
        done += part.size();
    }
    return out.flush() && ::fsync(out.handle()) == 0;
}

// Seconds that the tool takes to compress source into dest; negative on failure.
double runTool(const QString &tool, const QStringList &args, const QString &dest)
{
    QProcess p;
    p.setStandardOutputFile(dest);
    QElapsedTimer t;
    t.start();
    p.start(tool, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
}

// Seconds that the tool takes to replace a copy of `size` bytes of the source, named
// image.dmg, by its compressed copy, as the post-step does (the copy is not timed);
// negative on failure.
double runInPlace(const QString &tool, const QStringList &args, const QString &source, qint64 size,
                  const QString &folder, const QString &suffix)
{
    const QString image = folder + QStringLiteral("/image.dmg");
    QFile::remove(image);
    if (!copyPrefix(source, image, size))
        return -1;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(tool, args + QStringList{image});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    const double sec = t.nsecsElapsed() / 1e9;
    const bool replaced = !QFileInfo::exists(image) && QFile::remove(image + suffix);
    return replaced ? sec : -1;
}

template <typename Stream, typename Open, typename Close>
double runOurs(const QString &source, Stream &stream, Open open, Close close)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    QElapsedTimer t;
    t.start();
    if (!open())
        return -1;
    for (;;) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty())
            break;
        if (stream.Write(chunk) != 0) {
            close();
            return -1;
        }
    }
    if (!close())
        return -1;
    return t.nsecsElapsed() / 1e9;
}

// The digest of what `tool -d -c file` writes.
QByteArray decompressedDigest(const QString &tool, const QString &file)
{
    QProcess p;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    p.start(tool, {QStringLiteral("-d"), QStringLiteral("-c"), file});
    if (!p.waitForStarted())
        return {};
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1000);
        hash.addData(p.readAllStandardOutput());
    }
    hash.addData(p.readAllStandardOutput());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return hash.result();
}

// Counts the bar updates of a post-step; shows nothing.
class CountingView : public BatchView
{
public:
    int bars = 0;
    void setRemaining(const QString &) override {}
    void setItemName(const QString &) override {}
    void setStep(const QString &) override {}
    void setProcBar(int, int) override { ++bars; }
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

// A field of /proc/self/status in KiB, 0 when missing.
qint64 statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine()) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

bool initBundle()
{
    Bundle::main().setRoot(QStringLiteral(QUILLOW_BENCH_BUNDLE));
    kxBndl = &Bundle::main();   // the post-steps show their step text from the bundle
    QString missing;
    if (!InitPluginEntrypoints(&missing)) {
        std::fprintf(stderr, "plug-in member not bound: %s\n", qPrintable(missing));
        return false;
    }
    return true;
}

// The child's side: runs one post-step on the image and prints its time, bar updates
// and peak memory above what the process held before it.
int postStepChild(bool gzip, const QString &image)
{
    if (!initBundle())
        return 2;
    JobEngine engine;
    auto view = std::make_shared<CountingView>();
    engine.setView(view);
    const qint64 before = statusKiB("VmRSS");
    {
        // From here the peak counts from the present size.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
    }
    QElapsedTimer t;
    t.start();
    const int r = gzip ? engine.GZComp(FolderItem(image)) : engine.BZ2Comp(FolderItem(image));
    const double sec = t.nsecsElapsed() / 1e9;
    const qint64 peak = statusKiB("VmHWM");
    std::printf("%d %.6f %d %lld\n", r, sec, view->bars, qMax<qint64>(0, peak - before));
    return 0;
}

struct StepRun
{
    double seconds = -1;
    int bars = 0;
    double peakMiB = 0;
    QString archive;
};

// A post-step in a child process on a copy of `size` bytes of the source named
// image.dmg (the copy is not timed). The archive is left at `archive`.
StepRun runPostStep(const QString &self, const QString &source, qint64 size, const QString &folder, bool gzip)
{
    StepRun run;
    const QString image = folder + QStringLiteral("/image.dmg");
    QFile::remove(image);
    if (!copyPrefix(source, image, size))
        return run;
    QProcess p;
    p.start(self, {QStringLiteral("--post-step"), gzip ? QStringLiteral("gzip") : QStringLiteral("bzip2"), image});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return run;
    const QList<QByteArray> f = p.readAllStandardOutput().simplified().split(' ');
    run.archive = image + (gzip ? QStringLiteral(".gz") : QStringLiteral(".bz2"));
    if (f.size() != 4 || f[0] != "0" || QFileInfo::exists(image) || !QFileInfo::exists(run.archive))
        return run;
    run.seconds = f[1].toDouble();
    run.bars = f[2].toInt();
    run.peakMiB = f[3].toDouble() / 1024.0;
    return run;
}

void report(const char *what, const QString &theirs, qint64 size, double ourSec, double theirSec, double goal)
{
    const double mib = double(size) / (1024.0 * 1024.0);
    std::printf("  %s %.1f MiB/s in %.2f s, %s %.1f MiB/s in %.2f s\n", what, mib / ourSec, ourSec, qPrintable(theirs),
                mib / theirSec, theirSec);
    std::printf("figure: %s / %s throughput = %.3f (goal >= %.2f)\n", what, qPrintable(theirs), theirSec / ourSec,
                goal);
    std::fflush(stdout);
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--post-step"))
        return postStepChild(args.at(2) == QLatin1String("gzip"), args.at(3));

    const qint64 size = (args.size() > 1 ? args.at(1).toLongLong() : 256) * 1024 * 1024;
    QTemporaryDir work(args.size() > 2 ? args.at(2) + QStringLiteral("/bench-XXXXXX") : QString());
    if (size <= 0 || !work.isValid()) {
        std::fprintf(stderr, "usage: bench_compress [MiB] [work folder]\n");
        return 2;
    }
    if (!initBundle())
        return 2;

    const int cores = coreCount();
    const QString threads = QString::number(cores);
    // With 4 cores or more the pool must be well ahead of one thread; with fewer it has
    // less to give.
    const double aheadGoal = cores >= 4 ? 3.0 : 0.75 * cores;
    std::printf("cores: %d (our streams' threads; pigz and pbzip2 run with -p%d)\n", cores, cores);

    const QString source = work.filePath(QStringLiteral("source.img"));
    QByteArray digest;
    if (!makeSource(source, size, &digest)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 2;
    }
    std::printf("source: %lld MiB of mixed data\n", size / (1024 * 1024));

    int failures = 0;
    auto check = [&](const char *what, const QString &tool, const QString &file, const QByteArray &expected) {
        if (decompressedDigest(tool, file) != expected) {
            std::printf("FAILED: %s does not decompress to the source\n", what);
            ++failures;
        }
    };

    struct Family
    {
        bool gzip;
        const char *name;   // "gzip"
        QString tool;       // "gzip"
        QString parallel;   // "pigz"
        QString level;      // "-4"
        const char *step;   // "GZComp"
        int rounds;
    };
    const Family families[] = {
        {true, "gzip", QStringLiteral("gzip"), QStringLiteral("pigz"), QStringLiteral("-4"), "GZComp", 5},
        {false, "bzip2", QStringLiteral("bzip2"), QStringLiteral("pbzip2"), QStringLiteral("-2"), "BZ2Comp", 3},
    };
    const qint64 smallSize = qMax<qint64>(1, size / 8);
    for (const Family &f : families) {
        std::printf("%s\n", f.name);
        const QString ours = work.filePath(QStringLiteral("ours"));
        const QString theirs = work.filePath(QStringLiteral("theirs"));

        auto runStream = [&] {
            if (f.gzip) {
                vqzlib z;
                return runOurs(
                    source, z, [&] { return z.WriteOpen(FolderItem(ours), "wb4"); },
                    [&] {
                        z.Close();
                        return z.gzref() == 0;
                    });
            }
            vqbzip2 b;
            return runOurs(
                source, b, [&] { return b.WriteOpen(FolderItem(ours), 2); },
                [&] {
                    b.WriteClose();
                    return b.bz2Ref() == 0;
                });
        };
        const QString suffix = f.gzip ? QStringLiteral(".gz") : QStringLiteral(".bz2");
        const QStringList parallelArgs{f.level, QStringLiteral("-p") + threads};
        const QString parallelName = f.parallel + QLatin1Char(' ') + parallelArgs.join(QLatin1Char(' '));
        const QString singleName = f.tool + QLatin1Char(' ') + f.level;

        // Rounds of every run, taking turns; the best of each counts, since another
        // program's load only ever slows a run down. The streams are measured against the
        // tool writing to its standard output, the post-steps against the tool replacing
        // the file by its compressed copy, as they do.
        double ourSec = 1e300, parallelSec = 1e300, parallelFileSec = 1e300, singleFileSec = 1e300;
        StepRun step;
        for (int round = 0; round < f.rounds; ++round) {
            const double o = runStream();
            if (round == 0)
                check("our stream's output", f.tool, ours, digest);
            const double p = runTool(f.parallel, parallelArgs + QStringList{QStringLiteral("-c"), source}, theirs);
            const StepRun s = runPostStep(app.applicationFilePath(), source, size, work.path(), f.gzip);
            if (round == 0 && s.seconds > 0)
                check(qPrintable(QString::fromLatin1(f.step) + QStringLiteral(" output")), f.tool, s.archive, digest);
            QFile::remove(s.archive);
            const double pf = runInPlace(f.parallel, parallelArgs, source, size, work.path(), suffix);
            const double one = runInPlace(f.tool, {f.level}, source, size, work.path(), suffix);
            ourSec = qMin(ourSec, o);
            parallelSec = qMin(parallelSec, p);
            parallelFileSec = qMin(parallelFileSec, pf);
            singleFileSec = qMin(singleFileSec, one);
            if (o <= 0 || p <= 0 || pf <= 0 || one <= 0 || s.seconds <= 0) {
                step.seconds = -1;
                break;
            }
            if (round == 0 || s.seconds < step.seconds)
                step = s;
        }
        QFile::remove(ours);
        QFile::remove(theirs);
        const StepRun small = runPostStep(app.applicationFilePath(), source, smallSize, work.path(), f.gzip);
        QFile::remove(small.archive);

        if (ourSec <= 0 || parallelSec <= 0 || parallelFileSec <= 0 || singleFileSec <= 0 || step.seconds <= 0
            || small.seconds <= 0) {
            std::printf("FAILED: %s runs (stream %.2f, %s %.2f and %.2f, %s %.2f, %s %.2f and %.2f)\n", f.name, ourSec,
                        qPrintable(f.parallel), parallelSec, parallelFileSec, qPrintable(f.tool), singleFileSec, f.step,
                        step.seconds, small.seconds);
            ++failures;
            continue;
        }
        const QByteArray stream = QByteArray(f.name) + " stream";
        report(stream.constData(), parallelName + QStringLiteral(" -c"), size, ourSec, parallelSec, 0.9);
        const QByteArray postStep = QByteArray(f.step) + " post-step";
        report(postStep.constData(), parallelName + QStringLiteral(" image.dmg"), size, step.seconds, parallelFileSec,
               0.9);
        report(postStep.constData(), singleName + QStringLiteral(" image.dmg"), size, step.seconds, singleFileSec,
               aheadGoal);
        // What the machine gave to parallel work in this run: the reference tools' own ratio.
        std::printf("  (%s is %.2fx %s in this run)\n", qPrintable(parallelName), singleFileSec / parallelFileSec,
                    qPrintable(singleName));
        std::printf("  %s: %d bar updates; peak memory %.1f MiB for the %lld MiB image, %.1f MiB for a %lld MiB one\n",
                    f.step, step.bars, step.peakMiB, size / (1024 * 1024), small.peakMiB, smallSize / (1024 * 1024));
        std::printf("figure: %s peak memory, %lld MiB image / %lld MiB image = %.3f (goal <= 1.25)\n", f.step,
                    size / (1024 * 1024), smallSize / (1024 * 1024), step.peakMiB / qMax(0.1, small.peakMiB));
        std::fflush(stdout);
    }

    std::printf("%s\n", failures ? "outputs: MISMATCH" : "outputs: all decompress to the source's bytes");
    return failures ? 1 : 0;
}
