// Writes a file of mixed data through our gzip stream (mode "wb4") and our bzip2
// stream (block size 2), as the post-compression step does, and through `gzip -4` and
// `bzip2 -2` on the same file in the same run. Then runs the whole post-steps (GZComp,
// BZ2Comp: naming, chunked reads, progress, the image deleted) on a copy of the file.
// Prints each as a throughput ratio, ours / theirs, and checks that every output
// decompresses to the source's bytes.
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

#include <cstdio>
#include <cstring>

namespace {

const qint64 kChunk = 8 * 1024 * 1024;   // one Write per 8 MiB read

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
        case 1:
            out += QByteArray(len, '\0');
            break;
        case 2:
            out += QByteArray(len, char(next()));
            break;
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
    return f.flush();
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
    bool askKeepLargerImage(const QString &, const QString &, const QString &, const QString &) override { return true; }
    void openFile(const FolderItem &) override {}
};

// Seconds that a post-step takes on a copy of the source named image.dmg (the copy is
// not timed); negative on failure. The archive is left at `archive`.
double runPostStep(JobEngine &engine, CountingView &view, const QString &source, const QString &folder, bool gzip,
                   QString *archive)
{
    const QString image = folder + QStringLiteral("/image.dmg");
    QFile::remove(image);
    if (!QFile::copy(source, image))
        return -1;
    view.bars = 0;
    QElapsedTimer t;
    t.start();
    const int r = gzip ? engine.GZComp(FolderItem(image)) : engine.BZ2Comp(FolderItem(image));
    const double sec = t.nsecsElapsed() / 1e9;
    *archive = image + (gzip ? QStringLiteral(".gz") : QStringLiteral(".bz2"));
    if (r != 0 || QFileInfo::exists(image) || !QFileInfo::exists(*archive))
        return -1;
    return sec;
}

void report(const char *name, const char *theirs, qint64 size, double ourSec, double theirSec)
{
    const double mib = double(size) / (1024.0 * 1024.0);
    std::printf("%s ratio (ours / %s throughput): %.3f  (ours %.1f MiB/s in %.2f s, %s %.1f MiB/s in %.2f s)\n",
                name, theirs, theirSec / ourSec, mib / ourSec, ourSec, theirs, mib / theirSec, theirSec);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 size = (args.size() > 1 ? args.at(1).toLongLong() : 256) * 1024 * 1024;
    QTemporaryDir work(args.size() > 2 ? args.at(2) + QStringLiteral("/bench-XXXXXX") : QString());
    if (size <= 0 || !work.isValid()) {
        std::fprintf(stderr, "usage: bench_compress [MiB] [work folder]\n");
        return 2;
    }

    Bundle::main().setRoot(QStringLiteral(QUILLOW_BENCH_BUNDLE));
    kxBndl = &Bundle::main();   // the post-steps show their step text from the bundle
    QString missing;
    if (!InitPluginEntrypoints(&missing)) {
        std::fprintf(stderr, "plug-in member not bound: %s\n", qPrintable(missing));
        return 2;
    }

    const QString source = work.filePath(QStringLiteral("source.img"));
    QByteArray digest;
    if (!makeSource(source, size, &digest)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 2;
    }
    std::printf("source: %lld MiB of mixed data, chunk %lld MiB\n", size / (1024 * 1024), kChunk / (1024 * 1024));

    int failures = 0;
    auto check = [&](const char *what, const QString &tool, const QString &file) {
        if (decompressedDigest(tool, file) != digest) {
            std::printf("FAILED: %s does not decompress to the source\n", what);
            ++failures;
        }
    };

    // gzip
    const QString ourGz = work.filePath(QStringLiteral("ours.gz"));
    const QString theirGz = work.filePath(QStringLiteral("theirs.gz"));
    vqzlib z;
    const double ourGzSec = runOurs(
        source, z, [&] { return z.WriteOpen(FolderItem(ourGz), "wb4"); },
        [&] {
            z.Close();
            return z.gzref() == 0;
        });
    const double theirGzSec = runTool(QStringLiteral("gzip"), {QStringLiteral("-4"), QStringLiteral("-c"), source}, theirGz);
    if (ourGzSec <= 0 || theirGzSec <= 0) {
        std::printf("FAILED: gzip run (ours %.2f, theirs %.2f)\n", ourGzSec, theirGzSec);
        return 1;
    }
    report("gzip", "gzip -4", size, ourGzSec, theirGzSec);
    check("our gzip output", QStringLiteral("gzip"), ourGz);
    check("gzip -4 output", QStringLiteral("gzip"), theirGz);
    QFile::remove(ourGz);
    QFile::remove(theirGz);

    // bzip2
    const QString ourBz = work.filePath(QStringLiteral("ours.bz2"));
    const QString theirBz = work.filePath(QStringLiteral("theirs.bz2"));
    vqbzip2 b;
    const double ourBzSec = runOurs(
        source, b, [&] { return b.WriteOpen(FolderItem(ourBz), 2); },
        [&] {
            b.WriteClose();
            return b.bz2Ref() == 0;
        });
    const double theirBzSec =
        runTool(QStringLiteral("bzip2"), {QStringLiteral("-2"), QStringLiteral("-c"), source}, theirBz);
    if (ourBzSec <= 0 || theirBzSec <= 0) {
        std::printf("FAILED: bzip2 run (ours %.2f, theirs %.2f)\n", ourBzSec, theirBzSec);
        return 1;
    }
    report("bzip2", "bzip2 -2", size, ourBzSec, theirBzSec);
    check("our bzip2 output", QStringLiteral("bzip2"), ourBz);
    check("bzip2 -2 output", QStringLiteral("bzip2"), theirBz);

    QFile::remove(ourBz);
    QFile::remove(theirBz);

    // The whole post-steps, against the same tools' times measured above.
    JobEngine engine;
    auto view = std::make_shared<CountingView>();
    engine.setView(view);
    const double mib = double(size) / (1024.0 * 1024.0);
    auto postStep = [&](bool gzip, const char *theirs, double theirSec) {
        QString archive;
        const double sec = runPostStep(engine, *view, source, work.path(), gzip, &archive);
        if (sec <= 0) {
            std::printf("FAILED: %s post-step\n", gzip ? "GZComp" : "BZ2Comp");
            ++failures;
            return;
        }
        std::printf("%s post-step ratio (%s / %s throughput): %.3f  (post-step %.1f MiB/s in %.2f s, %d bar updates; "
                    "%s %.1f MiB/s in %.2f s)\n",
                    gzip ? "gzip" : "bzip2", gzip ? "GZComp" : "BZ2Comp", theirs, theirSec / sec, mib / sec, sec, view->bars,
                    theirs, mib / theirSec, theirSec);
        std::fflush(stdout);
        check(gzip ? "GZComp output" : "BZ2Comp output", gzip ? QStringLiteral("gzip") : QStringLiteral("bzip2"), archive);
        QFile::remove(archive);
    };
    postStep(true, "gzip -4", theirGzSec);
    postStep(false, "bzip2 -2", theirBzSec);

    std::printf("%s\n", failures ? "outputs: MISMATCH" : "outputs: all decompress to the source's bytes");
    return failures ? 1 : 0;
}
