#pragma once
// The tool's output dialect: what the lines the disk-image tool prints mean. Every reader
// of the tool's output goes through here: the split of a chunk into lines and the kept
// log, the progress scan, the result scan of the jobs (detail code and failure message),
// the verdict of a verify, the answer of a query and the cells of the checksum query.
// Plain functions, cheap enough for every poll; safe on any thread.

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>

// ---- Chunks and the kept log ----

// Lines of one chunk, split at every carriage return; the text after the last one is a
// line of its own (empty when the chunk ends with one).
QStringList SplitLines(const QString &chunk);

// Appends to `log` every line that is not empty and does not contain "Total written".
void AddhdiutilLog(const QStringList &lines, QStringList &log);

namespace DMGModule {
// Progress of one output chunk: the percentage of its last line beginning "PERCENT:"
// (0 when there is none). The chunk is replaced by that number text followed by "%",
// or by "" when no line matched.
int GetProgPos(QString &chunk);
int GetProgPos(QByteArray &chunk);
}   // namespace DMGModule

// What the make-hybrid verb says while it reads an image, before its output grows: which
// pass it is in (its line "Checking the records of image ..." or "Reading image ...") and
// how far it has got by its "PERCENT:" lines; a percentage below 0 or from 100 on ends the
// pass. A percentage without such a line counts as unpacking. A line cut between two chunks
// is read once its end has come.
class HybridReadScan
{
public:
    enum Pass { None, Checking, Unpacking };
    void feed(const QByteArray &chunk);
    Pass pass() const { return m_pass; }
    int percent() const { return m_percent; }   // of the pass; -1 with none

private:
    QByteArray m_partial;
    Pass m_pass = None;
    int m_percent = -1;
};

// ---- The jobs' result scan ----

// How a job finds its detail code and message among the kept lines.
struct JobMarkers
{
    QString second;        // second code marker ("hdiutil: create: returning")
    QChar stripped;        // character stripped with it
    QString longPrefix;    // "hdiutil: create failed - "
    QString shortPrefix;   // "create failed - "; empty when the job has none

    // The markers of the tool's verbs as the jobs run them.
    static const JobMarkers &create();
    static const JobMarkers &convert();
    static const JobMarkers &segment();
    static const JobMarkers &makehybrid();
    // The jobs' information query about their source (ImageSteps::segmentsQuery).
    static const JobMarkers &imageinfo();
};

// The detail code of a result line: its last three characters without blanks and `stripped`.
int detailCodeOf(const QString &line, QChar stripped);
// Scans the kept lines; a later match overwrites an earlier one. Writes only on a match.
void scanResult(const QStringList &kept, const JobMarkers &markers, QString *message, int *detailCode);

// Whether a failed run's detail code says the tool found its output name already taken
// ("File exists"): the tool then made nothing there.
inline bool outputWasTaken(int detailCode) { return detailCode == 17; }

// ---- Queries and verify ----

// The answer of a one-line query ("imageinfo -format", "-checksum"): its output without
// the line end the tool writes after it.
QByteArray queryAnswer(QByteArray output);

// How many pieces an image is in, by its information as a property list ("imageinfo
// -plist"): its "Segments" number; 1 when it has none.
int segmentCountOf(const QByteArray &info);

// Why a run of the tool failed (a query, a verify), in its words: the message of the last
// line of `output` that begins "hdiutil: " and says "failed - "; "" when none does.
QString toolFailureMessage(const QByteArray &output);

// The checksum and result cells of an image from its checksum query's answer:
// {checksum, result}; a null result leaves the cell as it is.
QPair<QString, QString> checksumQueryCells(const QByteArray &answer);

// What a verify's output says. The first line holding "hdiutil: verify: " decides; the
// text after the last line end is not a line yet and is left out. `path` is the image's
// path as the tool was given it: wherever it stands in the output, its own line breaks
// end no line, it holds no marker and no verdict, and a verdict is the text after it.
struct VerifyVerdict
{
    enum Kind { None, Invalid, Valid, Other };
    Kind kind = None;
    QString text;   // Other: the line without "hdiutil: verify: ", the path as given
};
VerifyVerdict readVerifyVerdict(const QByteArray &output, const QByteArray &path);
