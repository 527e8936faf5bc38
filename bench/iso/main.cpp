// bench_iso: the stand-in tool's makehybrid, which reads every tree of the image back
// before the image counts as made, against the same writer run alone with the very
// arguments the tool gave it, on 100 000 small files in 100 folders. One row written by
// xorriso (ISO 9660 + Joliet) and one by genisoimage (ISO 9660 + Joliet + UDF), each with
// the flags the application passes for it. The writer's command line is caught on its way
// from the tool (this program stands in for the writer on PATH during one untimed run), so
// the figure follows whatever the tool asks of its writer (a list of entries it reads is
// kept for the writer's own runs). The xorriso row is also set against xorriso by hand on the
// same folder (`-map` of the whole folder, the other options as the tool gave them), and the
// tool's run on 60,000 photos in one folder against the same photos in 60 folders of 1,000,
// where a writer whose cost grows with the square of a folder's entries falls behind. Rounds
// interleave the runs, their order turned every round; a figure is the median of the rounds'
// ratios.
//
// usage: bench_iso [work folder]      BENCH_ISO_ROUNDS sets the rounds (default 3),
//                                     BENCH_ISO_TOOL another build's hdiutil to measure

#include "../common/SmallFiles.h"
#include "DMGModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kFlatPhotos = 60000;
const char *const kWriters[] = {"xorriso", "genisoimage"};
// Set while this program stands in for a writer: the file that collects the writers'
// command lines, and the folder of the stand-in links, left out of PATH for the real one.
constexpr const char *kArgsFileVar = "BENCH_ISO_WRITER_ARGS";
constexpr const char *kShimDirVar = "BENCH_ISO_SHIM_DIR";

// Run as a writer: append the arguments to the log (each ended by a NUL, one more NUL
// ending the command) and become the real writer, found on PATH without the links' folder.
[[noreturn]] void standInForWriter(char **argv)
{
    const char *log = std::getenv(kArgsFileVar);
    const char *shimDir = std::getenv(kShimDirVar);
    // A list the writer reads is kept beside the log: the tool removes its own.
    static int lists = 0;
    std::string line;
    for (char **a = argv; *a; ++a) {
        std::string arg = *a;
        if (a > argv && std::strcmp(a[-1], "-options_from_file") == 0) {
            const std::string kept = std::string(log) + ".list-" + std::to_string(::getpid()) + "-"
                                     + std::to_string(lists++);
            if (!QFile::copy(QFile::decodeName(*a), QFile::decodeName(kept.c_str()))) {
                std::fprintf(stderr, "bench_iso: cannot keep the list %s\n", *a);
                std::_Exit(127);
            }
            arg = kept;
        }
        line.append(arg).push_back('\0');
    }
    line.push_back('\0');
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const bool logged = fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (fd >= 0)
        ::close(fd);
    if (!logged) {
        std::fprintf(stderr, "bench_iso: cannot log the writer's arguments to %s\n", log);
        std::_Exit(127);
    }
    std::string path;
    for (const QByteArray &dir : qgetenv("PATH").split(':')) {
        if (dir == shimDir)
            continue;
        if (!path.empty())
            path.push_back(':');
        path.append(dir.constData(), dir.size());
    }
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv(kArgsFileVar);
    ::unsetenv(kShimDirVar);
    ::execvp(argv[0], argv);
    std::fprintf(stderr, "bench_iso: cannot start %s: %s\n", argv[0], std::strerror(errno));
    std::_Exit(127);
}

struct Timed
{
    double seconds = -1;   // below zero: the run failed
    QByteArray output;
};

Timed timedRun(const QString &program, const QStringList &args, const QStringList &env = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!env.isEmpty())
        p.setEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    // QProcess drains the output while it waits, as the application drains the tool.
    const bool ended = p.waitForFinished(-1);
    Timed r;
    r.output = ended ? p.readAll().right(4000) : p.errorString().toUtf8();
    if (ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        r.seconds = t.nsecsElapsed() / 1e9;
    return r;
}

// The writer's command line of one tool run: the first command logged for `writer`.
QStringList firstCommandOf(const QString &log, const char *writer)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Arguments each end with a NUL; an empty one ends a command.
    QStringList args;
    for (const QByteArray &a : f.readAll().split('\0')) {
        if (!a.isEmpty()) {
            args << QFile::decodeName(a);
            continue;
        }
        if (!args.isEmpty() && QFileInfo(args.first()).fileName() == QLatin1String(writer))
            return args.mid(1);
        args.clear();
    }
    return {};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// One command a round times.
struct Contender
{
    QString what;
    QString program;
    QStringList args;
    std::vector<double> times;
};

// Runs each contender once a round, their order turned every round, and prints the rounds.
// False when a run failed.
bool timeRounds(std::vector<Contender> &runs, int rounds, const QString &out)
{
    for (int round = 0; round < rounds; ++round) {
        QString said = QStringLiteral("  round %1:").arg(round + 1);
        for (size_t i = 0; i < runs.size(); ++i) {
            Contender &c = runs[(i + size_t(round)) % runs.size()];
            QFile::remove(out);
            const Timed r = timedRun(c.program, c.args);
            if (r.seconds < 0) {
                std::printf("FAILED: %s failed\n%s\n", qPrintable(c.what), r.output.constData());
                return false;
            }
            c.times.push_back(r.seconds);
            said += QStringLiteral(" %1 %2 s,").arg(c.what).arg(r.seconds, 0, 'f', 2);
        }
        std::printf("%s\n", qPrintable(said.chopped(1)));
        std::fflush(stdout);
    }
    QFile::remove(out);
    return true;
}

// The median of the rounds' ratios of `a`'s time to `b`'s.
double medianRatio(const Contender &a, const Contender &b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.times.size(); ++i)
        ratios.push_back(a.times[i] / b.times[i]);
    return median(ratios);
}

}   // namespace

int main(int argc, char **argv)
{
    const QByteArray self = QFileInfo(QFile::decodeName(argv[0])).fileName().toLocal8Bit();
    if (std::any_of(std::begin(kWriters), std::end(kWriters), [&](const char *w) { return self == w; }))
        standInForWriter(argv);

    QCoreApplication app(argc, argv);
    const QStringList cli = app.arguments();
    QTemporaryDir work(cli.size() > 1 ? cli.at(1) + QStringLiteral("/bench-XXXXXX") : QString());
    if (!work.isValid())
        return 2;
    const QString tool = qEnvironmentVariableIsEmpty("BENCH_ISO_TOOL") ? QStringLiteral(QUILLOW_BENCH_HDIUTIL)
                                                                       : qEnvironmentVariable("BENCH_ISO_TOOL");
    const int rounds = qEnvironmentVariableIntValue("BENCH_ISO_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("BENCH_ISO_ROUNDS")
                           : 3;

    // The source's name is the volume name; the output lies beside it, where the tool
    // also keeps its working folder.
    const QString root = work.filePath(QStringLiteral("Photos"));
    QDir().mkpath(root);
    QElapsedTimer t;
    t.start();
    quint64 bytes = 0;
    // Folders as a photo library names them, accents and all.
    if (!makeSmallFiles(
            root, kFolders, kFilesPerFolder,
            [](int d) {
                return QStringLiteral("Année %1 – Événement %2").arg(2000 + d / 12).arg(d, 3, 10, QLatin1Char('0'));
            },
            [](int f) { return QStringLiteral("Photo %1.jpg").arg(f); }, &bytes)) {
        std::fprintf(stderr, "cannot build the tree in %s: %s\n", qPrintable(root), std::strerror(errno));
        return 2;
    }
    std::printf("tree: %d files in %d folders, %llu bytes, built in %.1f s\n", kFolders * kFilesPerFolder, kFolders,
                static_cast<unsigned long long>(bytes), t.elapsed() / 1000.0);

    // Links named after the writers that lead to this program.
    const QString shimDir = work.filePath(QStringLiteral("writers"));
    QDir().mkpath(shimDir);
    for (const char *w : kWriters) {
        if (!QFile::link(QCoreApplication::applicationFilePath(), shimDir + QLatin1Char('/') + QLatin1String(w))) {
            std::fprintf(stderr, "cannot link %s into %s\n", w, qPrintable(shimDir));
            return 2;
        }
    }

    struct Row
    {
        int row;
        const char *writer, *what;
    };
    const Row rows[] = {{FormatRow::Joliet, "xorriso", "ISO 9660 + Joliet (xorriso)"},
                        {FormatRow::JolietUDF, "genisoimage", "ISO 9660 + Joliet + UDF (genisoimage)"}};
    const QString out = work.filePath(QStringLiteral("Photos.iso"));
    // The arguments the application gives the tool for a row and a source.
    auto toolArgsFor = [&](int row, const QString &source) {
        return QStringList{QStringLiteral("makehybrid"), QStringLiteral("-o"), out}
               + DMGModule::GetHybridFormatCmd(row).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts)
               + QStringList{source, QStringLiteral("-verbose")};
    };
    for (const Row &row : rows) {
        const QStringList toolArgs = toolArgsFor(row.row, root);

        // One untimed run with this program standing in for the writers: it catches the
        // writer's command line and warms the caches for both.
        const QString log = work.filePath(QStringLiteral("writer-args"));
        QFile::remove(log);
        QStringList env = QProcess::systemEnvironment();
        env.erase(std::remove_if(env.begin(), env.end(), [](const QString &e) { return e.startsWith("PATH="); }),
                  env.end());
        env << QStringLiteral("PATH=%1:%2").arg(shimDir, qEnvironmentVariable("PATH"))
            << QStringLiteral("%1=%2").arg(QLatin1String(kArgsFileVar), log)
            << QStringLiteral("%1=%2").arg(QLatin1String(kShimDirVar), shimDir);
        QFile::remove(out);
        const Timed warm = timedRun(tool, toolArgs, env);
        const QStringList writerArgs = firstCommandOf(log, row.writer);
        if (warm.seconds < 0 || writerArgs.isEmpty()) {
            std::printf("FAILED: %s: the tool's run %s\n%s\n", row.what,
                        warm.seconds < 0 ? "failed" : qPrintable(QStringLiteral("started no %1").arg(row.writer)),
                        warm.output.constData());
            return 1;
        }
        std::printf("%s: hdiutil %s\n  %s %s\n", row.what, qPrintable(toolArgs.join(' ')), row.writer,
                    qPrintable(writerArgs.join(' ')));

        std::vector<Contender> runs = {
            {QStringLiteral("tool"), tool, toolArgs, {}},
            {QStringLiteral("%1 alone").arg(QLatin1String(row.writer)), QLatin1String(row.writer), writerArgs, {}}};
        const bool byHand = QLatin1String(row.writer) == QLatin1String("xorriso");
        if (byHand) {
            // The tool's options up to the list it hands over, then the whole folder at once.
            QStringList mapArgs;
            for (const QString &a : writerArgs) {
                if (a == "-cdx" || a == "-report_about" || a == "-backslash_codes" || a == "-options_from_file")
                    break;
                mapArgs << a;
            }
            mapArgs << QStringLiteral("-map") << root << QStringLiteral("/") << QStringLiteral("-commit");
            std::printf("  by hand: xorriso %s\n", qPrintable(mapArgs.join(' ')));
            runs.push_back({QStringLiteral("xorriso -map"), QStringLiteral("xorriso"), mapArgs, {}});
        }
        if (!timeRounds(runs, rounds, out))
            return 1;
        std::printf("  tool %.2f s, %s alone %.2f s (medians of %d rounds)\n", median(runs[0].times), row.writer,
                    median(runs[1].times), rounds);
        std::printf("figure: makehybrid / writer, %s = %.3f (goal <= 1.30)\n", row.what, medianRatio(runs[0], runs[1]));
        if (byHand)
            std::printf("figure: makehybrid / xorriso -map by hand, %s = %.3f (goal <= 1.15)\n", row.what,
                        medianRatio(runs[0], runs[2]));
        std::fflush(stdout);
    }

    // A phone's photos in one folder against the same photos sorted into folders.
    if (!QDir(root).removeRecursively())
        return 2;
    const QString flat = work.filePath(QStringLiteral("Phone")), sorted = work.filePath(QStringLiteral("Sorted"));
    const auto photo = [](int f) { return QStringLiteral("PXL_20240612_%1.jpg").arg(f, 9, 10, QLatin1Char('0')); };
    quint64 flatBytes = 0, sortedBytes = 0;
    if (!QDir().mkpath(flat) || !QDir().mkpath(sorted)
        || !makeSmallFiles(
            flat, 1, kFlatPhotos, [](int) { return QStringLiteral("DCIM"); }, photo, &flatBytes)
        || !makeSmallFiles(
            sorted, kFlatPhotos / 1000, 1000, [](int d) { return QStringLiteral("Roll %1").arg(d); },
            [&](int f) { return photo(f); }, &sortedBytes)) {
        std::fprintf(stderr, "cannot build the photos in %s: %s\n", qPrintable(work.path()), std::strerror(errno));
        return 2;
    }
    std::vector<Contender> photos = {{QStringLiteral("one folder"), tool, toolArgsFor(FormatRow::Joliet, flat), {}},
                                     {QStringLiteral("60 folders"), tool, toolArgsFor(FormatRow::Joliet, sorted), {}}};
    std::printf("%d photos in one folder and in %d folders, ISO 9660 + Joliet (xorriso)\n", kFlatPhotos,
                kFlatPhotos / 1000);
    if (!timeRounds(photos, rounds, out))
        return 1;
    std::printf("  one folder %.2f s, %d folders %.2f s (medians of %d rounds)\n", median(photos[0].times),
                kFlatPhotos / 1000, median(photos[1].times), rounds);
    std::printf("figure: makehybrid, %d photos in one folder / in folders of 1000 = %.3f (goal <= 1.30)\n", kFlatPhotos,
                medianRatio(photos[0], photos[1]));
    return 0;
}
