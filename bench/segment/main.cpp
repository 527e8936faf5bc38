// bench_segment: the stand-in tool's segment of a bzip2 (UDBZ) image of photos against its
// verify of the same image. Segment copies the image's bytes as stored into pieces, so it
// should cost what copying does; verify decompresses every byte. The image is made once
// (not timed) of files that do not compress, as photos do not; rounds interleave the two
// runs, their order switched every round, and the figure is the median of the rounds'
// ratios. The pieces are checked to verify VALID.
//
// usage: bench_segment [size in MiB, default 150] [work folder, default the temp folder]
//        BENCH_SEGMENT_ROUNDS sets the rounds (default 3); BENCH_SEGMENT_TOOL names another
//        build of the tool to measure (the one built with this program by default).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 kPhotoBytes = 3 * 1024 * 1024;

// Bytes that do not compress, as a photo's.
bool writePhoto(const QString &path, qint64 size, quint64 *state)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; i += 8) {
        quint64 x = *state;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        *state = x;
        std::memcpy(block.data() + i, &x, size_t(std::min<qint64>(8, size - i)));
    }
    return f.write(block) == block.size();
}

struct Run
{
    int status = -1;
    double seconds = 0;
    QByteArray output;
};

Run runTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(tool, args);
    Run r;
    if (p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.seconds = t.nsecsElapsed() / 1e9;
    r.output = p.readAll();
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int fail(const char *what, const Run &r)
{
    std::printf("FAILED: %s (status %d)\n%s\n", what, r.status, r.output.constData());
    return 1;
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 150;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_SEGMENT_ROUNDS") ?: 3);
    const QString tool = qEnvironmentVariableIsEmpty("BENCH_SEGMENT_TOOL") ? QStringLiteral(QUILLOW_BENCH_HDIUTIL)
                                                                           : qEnvironmentVariable("BENCH_SEGMENT_TOOL");
    QTemporaryDir work(base + QStringLiteral("/bench_segment-XXXXXX"));
    if (mib <= 0 || !work.isValid()) {
        std::printf("FAILED: usage: bench_segment [MiB > 0] [an existing work folder]\n");
        return 1;
    }
    const QString photos = work.filePath(QStringLiteral("Urlaub 2023"));
    QDir().mkpath(photos);
    quint64 state = 0x2545F4914F6CDD1Dull;
    for (qint64 done = 0, n = 1; done < mib * 1024 * 1024; done += kPhotoBytes, ++n) {
        if (!writePhoto(photos + QStringLiteral("/IMG_%1.JPG").arg(n, 4, 10, QLatin1Char('0')), kPhotoBytes, &state)) {
            std::printf("FAILED: cannot write the photos in %s\n", qPrintable(photos));
            return 1;
        }
    }
    const QString image = work.filePath(QStringLiteral("Urlaub.dmg"));
    std::printf("tool: %s\nmaking a UDBZ image of %lld MiB of photos...\n", qPrintable(tool), mib);
    std::fflush(stdout);
    const Run made = runTool(tool, {QStringLiteral("create"), QStringLiteral("-fs"), QStringLiteral("HFS+"),
                                    QStringLiteral("-srcfolder"), photos, QStringLiteral("-format"),
                                    QStringLiteral("UDBZ"), QStringLiteral("-o"), image});
    if (made.status != 0)
        return fail("create", made);
    QDir(photos).removeRecursively();
    std::printf("image: %lld bytes\n", QFileInfo(image).size());

    const QString pieces = work.filePath(QStringLiteral("Teile"));
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        QDir(pieces).removeRecursively();
        QDir().mkpath(pieces);
        const QStringList segmentArgs{
            QStringLiteral("segment"),      QStringLiteral("-o"),  pieces + QStringLiteral("/Urlaub.dmg"),
            QStringLiteral("-segmentSize"), QStringLiteral("50m"), image};
        const QStringList verifyArgs{QStringLiteral("verify"), image};
        Run seg, ver;
        if (round % 2 == 0) {
            seg = runTool(tool, segmentArgs);
            ver = runTool(tool, verifyArgs);
        } else {
            ver = runTool(tool, verifyArgs);
            seg = runTool(tool, segmentArgs);
        }
        if (seg.status != 0)
            return fail("segment", seg);
        if (ver.status != 0)
            return fail("verify", ver);
        std::printf("round %d: segment %.3f s, verify %.3f s, ratio %.4f\n", round + 1, seg.seconds, ver.seconds,
                    seg.seconds / ver.seconds);
        std::fflush(stdout);
        ratios.push_back(seg.seconds / ver.seconds);
    }
    const Run back = runTool(tool, {QStringLiteral("verify"), pieces + QStringLiteral("/Urlaub.dmg")});
    if (back.status != 0)
        return fail("verify of the pieces", back);
    std::printf("figure: segment / verify of a %lld MiB bzip2 image = %.4f (goal <= 0.1)\n", mib, median(ratios));
    return 0;
}
