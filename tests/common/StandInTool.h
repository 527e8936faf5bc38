#pragma once
// The stand-in disk-image tool (tools/hdiutil) as every test runs it. TestEnv puts the
// build's bundle bin/ first on PATH, so the jobs, the windows and these calls all run the
// tool this build made. Its two variables are set here only: the argument log (one line
// per run, the arguments separated by tabs, with backslash escapes for \\, \t, \n and \r)
// and the scenario (tools/hdiutil/README.md).

#include "Shell.h"
#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>

namespace StandInTool {

inline QString path() { return Shell::findTool(QStringLiteral("hdiutil")); }

// Logs every run to `logPath` from now on; "" stops logging.
inline void logTo(const QString &logPath)
{
    if (logPath.isEmpty())
        qunsetenv("QUILLOW_HDIUTIL_LOG");
    else
        qputenv("QUILLOW_HDIUTIL_LOG", QFile::encodeName(logPath));
}

// The runs logged in `logPath`, as argument lists.
inline QList<QStringList> runs(const QString &logPath)
{
    QList<QStringList> out;
    for (const QByteArray &line : TestEnv::readFile(logPath).split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList args = QString::fromUtf8(line).split(QLatin1Char('\t'));
        for (QString &a : args) {
            QString plain;
            for (qsizetype i = 0; i < a.size(); ++i) {
                if (a[i] == QLatin1Char('\\') && i + 1 < a.size()) {
                    const QChar c = a[++i];
                    plain += c == QLatin1Char('n')   ? QChar(u'\n')
                             : c == QLatin1Char('t') ? QChar(u'\t')
                             : c == QLatin1Char('r') ? QChar(u'\r')
                                                     : c;
                } else {
                    plain += a[i];
                }
            }
            a = plain;
        }
        out << args;
    }
    return out;
}

// The scenario of the runs from now on; "" for none.
inline void setScenario(const QByteArray &scenario)
{
    if (scenario.isEmpty())
        qunsetenv("QUILLOW_HDIUTIL_SCENARIO");
    else
        qputenv("QUILLOW_HDIUTIL_SCENARIO", scenario);
}

// The scenario of the runs made by a process started with `env`; "" for none.
inline void setScenario(QProcessEnvironment &env, const QString &scenario)
{
    if (scenario.isEmpty())
        env.remove(QStringLiteral("QUILLOW_HDIUTIL_SCENARIO"));
    else
        env.insert(QStringLiteral("QUILLOW_HDIUTIL_SCENARIO"), scenario);
}

// A scenario for the runs of its scope.
class Scenario
{
public:
    explicit Scenario(const QByteArray &scenario) { setScenario(scenario); }
    ~Scenario() { setScenario({}); }
    Scenario(const Scenario &) = delete;
    Scenario &operator=(const Scenario &) = delete;
};

// Runs the tool directly, outside the log and every scenario: its exit status, or -1 when
// it did not end normally within a minute.
inline int run(const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("QUILLOW_HDIUTIL_LOG"));
    e.remove(QStringLiteral("QUILLOW_HDIUTIL_SCENARIO"));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(path(), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitCode();
}

// Starts the tool with `args` in `process` under the "hang" scenario and returns once it
// says it waits (about half its output written): the state a run is in when it is killed
// at work. False when it ends or does not get there within a minute.
inline bool startHanging(QProcess &process, const QStringList &args)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("QUILLOW_HDIUTIL_LOG"));
    setScenario(e, QStringLiteral("hang"));
    process.setProcessEnvironment(e);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path(), args);
    QByteArray output;
    QDeadlineTimer deadline(60000);
    while (!output.contains("waiting") && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        output += process.readAll();
    }
    return output.contains("waiting");
}

// The output of a direct run as the shell delivers it (line ends turned into carriage returns).
inline QByteArray shellOutput(const QStringList &args)
{
    QByteArray out;
    run(args, &out);
    out.replace('\n', '\r');
    return out;
}

// An image of `format` at `image`, made from the folder `source` by a direct run; "" when
// that failed.
inline QString makeImage(const QString &source, const QString &image, const QString &format = QStringLiteral("UDRW"))
{
    const int status = run({QStringLiteral("create"), QStringLiteral("-srcfolder"), source, QStringLiteral("-fs"),
                            QStringLiteral("HFS+"), QStringLiteral("-format"), format, QStringLiteral("-o"), image});
    return status == 0 ? image : QString();
}

// The image `whole` split by a direct run into `pieces` pieces at `first` ("Seg.dmg" with
// "Seg.002.dmgpart", ...), as a person gets a segmented image; "" when that failed.
inline QString segmentImage(const QString &whole, const QString &first, int pieces)
{
    const int status = run({QStringLiteral("segment"), QStringLiteral("-o"), first, QStringLiteral("-segmentCount"),
                            QString::number(pieces), whole});
    return status == 0 ? first : QString();
}

// A segmented image at `first` in `pieces` pieces, made from the folder `source`, whose
// files should not compress (photos): the image is compressed, so it has no empty room at
// its end and every piece holds part of its data, and a lost or misnamed piece leaves it
// cut short. "" when that failed or a piece came out without data.
inline QString segmentedImage(const QString &source, const QString &first, int pieces)
{
    const QString whole = first + QStringLiteral(".whole.dmg");
    const bool made = !makeImage(source, whole, QStringLiteral("UDZO")).isEmpty()
                      && !segmentImage(whole, first, pieces).isEmpty();
    QFile::remove(whole);
    if (!made)
        return {};
    const qsizetype dot = first.lastIndexOf(QLatin1Char('.'));
    for (int n = 2; n <= pieces; ++n) {
        const QString piece = first.left(dot) + QStringLiteral(".%1.dmgpart").arg(n, 3, 10, QLatin1Char('0'));
        const QByteArray bytes = TestEnv::readFile(piece);
        if (bytes.isEmpty() || bytes.count('\0') * 2 > bytes.size())
            return {};
    }
    return first;
}

// True when the tool finds the image at `image` whole and its checksum right.
inline bool verifies(const QString &image) { return run({QStringLiteral("verify"), image}) == 0; }

// Damages the image at `image`: the byte at `offset` of its contents changes, so its
// checksum no longer matches. False when the file could not be changed there.
inline bool damage(const QString &image, qint64 offset)
{
    QFile f(image);
    char c = 0;
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset) || !f.getChar(&c) || !f.seek(offset))
        return false;
    return f.putChar(char(c ^ 0x5a)) && f.flush();
}

}   // namespace StandInTool
