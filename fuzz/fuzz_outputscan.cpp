// The scans of the tool's output: the progress scan (both text forms), the split into
// lines, the kept log and the result scan of every job's markers.
#include "OutputScan.h"

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// After the progress scan a chunk is empty or its number followed by "%".
template <typename Str>
void checkProgress(const Str &chunk, int pos)
{
    if (chunk.isEmpty()) {
        if (pos != 0)
            fail("progress without a percentage text");
        return;
    }
    if (!chunk.endsWith('%'))
        fail("percentage text without %");
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    checkProgress(bytes, DMGModule::GetProgPos(bytes));
    QString chunk = text;
    checkProgress(chunk, DMGModule::GetProgPos(chunk));

    const QStringList lines = SplitLines(text);
    if (lines.join(QLatin1Char('\r')) != text)
        fail("lines do not join back to the chunk");
    QStringList log;
    AddhdiutilLog(lines, log);
    for (const QString &line : log)
        if (line.isEmpty() || line.contains(QLatin1String("Total written")))
            fail("kept log holds a line it should drop");

    for (const JobMarkers *m :
         {&JobMarkers::create(), &JobMarkers::convert(), &JobMarkers::segment(), &JobMarkers::makehybrid()}) {
        QString message;
        int detail = 0;
        scanResult(log, *m, &message, &detail);
        for (const QString &line : log)
            detailCodeOf(line, m->stripped);
    }
    return 0;
}
