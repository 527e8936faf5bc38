// GetFolderSize walks a tree of 100 000 files (200 folders of 500, sizes 0 to 4 KiB) and
// du -sb walks the same tree in the same run, each timed several times with a warm cache
// after one untimed warm-up pass. Prints the median times and their ratio, and checks
// that both count the same bytes (du also counts the folders' own sizes, added here).
//
// usage: bench_foldersize [work folder]

#include "../common/SmallFiles.h"
#include "Helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 500;
constexpr int kRounds = 5;

// Returns the byte total of the files' contents and of the folders as du counts them.
bool makeTree(const QString &root, quint64 *fileBytes, quint64 *folderBytes)
{
    *fileBytes = 0;
    *folderBytes = 0;
    if (!makeSmallFiles(
            root, kFolders, kFilesPerFolder,
            [](int d) { return QStringLiteral("folder %1").arg(d, 3, 10, QLatin1Char('0')); },
            [](int f) { return QStringLiteral("file %1.dat").arg(f); }, fileBytes))
        return false;
    // du -sb counts each folder's own apparent size too.
    QDir dir(root);
    *folderBytes += quint64(QFileInfo(root).size());
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        *folderBytes += quint64(fi.size());
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir work(args.size() > 1 ? args.at(1) + QStringLiteral("/bench-XXXXXX") : QString());
    if (!work.isValid())
        return 2;
    const QString root = work.filePath(QStringLiteral("tree"));
    QDir().mkpath(root);

    QElapsedTimer t;
    t.start();
    quint64 fileBytes = 0, folderBytes = 0;
    if (!makeTree(root, &fileBytes, &folderBytes)) {
        std::fprintf(stderr, "cannot build the tree in %s\n", qPrintable(root));
        return 2;
    }
    std::printf("tree: %d files in %d folders, %llu bytes, built in %.1f s\n", kFolders * kFilesPerFolder, kFolders,
                static_cast<unsigned long long>(fileBytes), t.elapsed() / 1000.0);

    auto runDu = [&](quint64 *bytes) {
        QProcess p;
        QElapsedTimer timer;
        timer.start();
        p.start(QStringLiteral("du"), {QStringLiteral("-sb"), root});
        p.waitForFinished(-1);
        const double sec = timer.nsecsElapsed() / 1e9;
        *bytes = p.readAllStandardOutput().split('\t').value(0).toULongLong();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? sec : -1.0;
    };
    auto runOurs = [&](quint64 *bytes) {
        QElapsedTimer timer;
        timer.start();
        GetFolderSize size{FolderItem(root)};
        *bytes = size.foldsize;
        return timer.nsecsElapsed() / 1e9;
    };

    quint64 duBytes = 0, ourBytes = 0;
    runDu(&duBytes);   // warm the caches for both
    runOurs(&ourBytes);
    std::vector<double> du, ours;
    for (int i = 0; i < kRounds; ++i) {
        du.push_back(runDu(&duBytes));
        ours.push_back(runOurs(&ourBytes));
    }
    if (*std::min_element(du.begin(), du.end()) < 0) {
        std::fprintf(stderr, "du -sb failed\n");
        return 2;
    }
    if (ourBytes != fileBytes || duBytes != fileBytes + folderBytes) {
        std::printf("FAILED: sizes differ: GetFolderSize %llu (files %llu), du -sb %llu (files and folders %llu)\n",
                    static_cast<unsigned long long>(ourBytes), static_cast<unsigned long long>(fileBytes),
                    static_cast<unsigned long long>(duBytes), static_cast<unsigned long long>(fileBytes + folderBytes));
        return 1;
    }
    const double ourSec = median(ours), duSec = median(du);
    std::printf("GetFolderSize %.3f s, du -sb %.3f s (medians of %d)\n", ourSec, duSec, kRounds);
    std::printf("figure: folder size time, GetFolderSize / du -sb = %.3f (goal <= 1.20)\n", ourSec / duSec);
    return 0;
}
