// Runs a large, realistic tool output through the scans a job makes on every poll
// (split into lines, keep the log, take the percentage), in the chunk sizes a job reads,
// and measures grep -c PERCENT: on the same text in the same run.

#include "DMGModule.h"
#include "OutputScan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// What a create run with -puppetstrings -verbose prints, as the shell delivers it.
QByteArray makeOutput(qint64 bytes)
{
    QByteArray out;
    out.reserve(bytes + 256);
    int line = 0;
    int file = 0;
    while (out.size() < bytes) {
        const double pct = double(line % 4000) / 40.0;
        if (line % 4000 == 0) {
            out += "PERCENT:-1.000000\rPreparing imaging engine...\rReading the source folder...\r";
        } else if (line % 97 == 0) {
            out += "Copying \"/Users/someone/Pictures/Holiday 2009/Day " + QByteArray::number(file % 30) + "/IMG_"
                   + QByteArray::number(file) + ".JPG\"\r";
            ++file;
        } else if (line % 499 == 0) {
            out += "Total written: " + QByteArray::number(line / 10) + ".4 MB\r";
        } else {
            out += "PERCENT:" + QByteArray::number(pct, 'f', 6) + '\r';
        }
        if (line % 4000 == 3999)
            out += "create: image writer returned 0\rhdiutil: create: returning 0\rcreated: /Users/someone/Desktop/Holiday.dmg\r";
        ++line;
    }
    out.truncate(bytes);
    return out;
}

struct ScanResult
{
    double seconds = 0;
    qsizetype kept = 0;
    int lastPercent = 0;
};

ScanResult scan(const QByteArray &text, qsizetype chunkSize)
{
    ScanResult r;
    QStringList log;
    QElapsedTimer t;
    t.start();
    for (qsizetype at = 0; at < text.size(); at += chunkSize) {
        QString chunk = QString::fromUtf8(text.constData() + at, qMin(chunkSize, text.size() - at));
        AddhdiutilLog(SplitLines(chunk), log);
        const int p = DMGModule::GetProgPos(chunk);
        if (chunk.endsWith(QLatin1Char('%')))
            r.lastPercent = p;
    }
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.kept = log.size();
    return r;
}

double grepSeconds(const QString &file, QByteArray *count)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("PERCENT:"), file});
    p.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    *count = p.readAllStandardOutput().trimmed();
    return s;
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/output.txt");

    std::printf("scan of tool output: split into lines + AddhdiutilLog + GetProgPos, against grep -c PERCENT:\n");
    const QByteArray full = makeOutput(100 * kMiB);
    {
        // grep reads lines ending in "\n"; the same bytes with that line end give it the same work.
        QByteArray forGrep = full;
        forGrep.replace('\r', '\n');
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(forGrep) != forGrep.size())
            return 1;
    }

    QByteArray grepCount;
    grepSeconds(file, &grepCount);   // warm the page cache
    const double grep = grepSeconds(file, &grepCount);
    const double grepRate = 100.0 / grep;
    std::printf("grep -c PERCENT: on 100 MiB: %.3f s, %.0f MiB/s (%s lines)\n", grep, grepRate, grepCount.constData());

    for (qsizetype chunk : {qsizetype(4096), qsizetype(65536)}) {
        const ScanResult r = scan(full, chunk);
        const double rate = 100.0 / r.seconds;
        std::printf(
            "scan 100 MiB in %lld-byte chunks: %.3f s, %.0f MiB/s, %lld lines kept; ratio to grep %.1fx slower\n",
            static_cast<long long>(chunk), r.seconds, rate, static_cast<long long>(r.kept), r.seconds / grep);
    }

    // Growth: the cost per MiB should stay flat from 10 to 100 MiB.
    double first = 0;
    for (int mib : {10, 25, 50, 100}) {
        const ScanResult r = scan(full.left(mib * kMiB), 65536);
        if (first == 0)
            first = r.seconds;
        std::printf("linearity: %3d MiB in %.3f s, %.2f ms per MiB, %.1fx the time of 10 MiB\n", mib, r.seconds,
                    r.seconds * 1000.0 / mib, r.seconds / first);
    }
    return 0;
}
