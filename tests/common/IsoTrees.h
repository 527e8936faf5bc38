#pragma once
// The trees of an ISO image, each read back by a reader of its own, so a test sees the
// names a Linux (Rock Ridge), Windows (Joliet, UDF) or Mac (HFS, HFS+) reader would:
//   Rock Ridge  isoinfo -R
//   Joliet      xorriso with Rock Ridge reading off
//   UDF         7-Zip's UDF reader
//   HFS+        7-Zip's HFS reader (which does not read plain HFS)
//   HFS         hfsutils (hmount/hls, with their state in a private home)

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace IsoTrees {

enum Tree { RockRidge, Joliet, Udf, HfsPlus, Hfs };

inline const char *treeName(Tree t)
{
    static const char *const names[] = {"Rock Ridge", "Joliet", "UDF", "HFS+", "HFS"};
    return names[t];
}

// The output of `program` (stdout and stderr), and its exit status in `status` (-1 when it
// did not end normally).
inline QByteArray output(const QString &program, const QStringList &args, int *status = nullptr,
                         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ended = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit;
    if (status)
        *status = ended ? p.exitCode() : -1;
    return p.readAll();
}

// The paths of a 7-Zip listing (`7zz l -slt`), each with a leading "/".
inline QStringList sevenZipPaths(const QByteArray &listing)
{
    QStringList out;
    const QString text = QString::fromUtf8(listing);
    const qsizetype start = text.indexOf(QLatin1String("\n----------\n"));
    if (start < 0)
        return out;
    for (const QString &line : text.mid(start).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Path = ")))
            out << QLatin1Char('/') + line.mid(7);
    }
    return out;
}

// A path as xorriso lists it, unquoted: quoted pieces side by side ('Tom'"'"'s'), backslash
// codes inside them (\n, \t, \\, octal \ooo) decoded.
inline QByteArray xorrisoWord(const QByteArray &listed)
{
    QByteArray quoted;
    qsizetype at = 0;
    while (at < listed.size() && (listed[at] == '\'' || listed[at] == '"')) {
        const char quote = listed[at++];
        while (at < listed.size() && listed[at] != quote)
            quoted += listed[at++];
        ++at;
    }
    static const QByteArray from = "nrtabfve\\", to = "\n\r\t\a\b\f\v\x1b\\";
    QByteArray plain;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        if (quoted[i] != '\\' || i + 1 == quoted.size()) {
            plain += quoted[i];
            continue;
        }
        ++i;
        if (quoted[i] >= '0' && quoted[i] <= '7') {
            int v = 0;
            for (int k = 0; k < 3 && i < quoted.size() && quoted[i] >= '0' && quoted[i] <= '7'; ++k, ++i)
                v = v * 8 + (quoted[i] - '0');
            --i;
            plain += char(v);
        } else {
            const qsizetype k = from.indexOf(quoted[i]);
            plain += k < 0 ? quoted[i] : to[k];
        }
    }
    return plain;
}

// Whether `image` holds the tree at all.
inline bool holds(const QString &image, Tree tree)
{
    int status = 0;
    switch (tree) {
    case RockRidge:
    case Joliet: {
        const QByteArray info = output(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), image});
        return info.contains(tree == RockRidge ? "Rock Ridge signatures" : "Joliet with UCS level");
    }
    case Udf: output(QStringLiteral("udfinfo"), {image}, &status); return status == 0;
    case HfsPlus:
        return output(QStringLiteral("7zz"),
                      {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-thfs"), image})
            .contains("\nType = HFS");
    case Hfs: {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        output(QStringLiteral("hmount"), {image}, &status, env);
        if (status == 0)
            output(QStringLiteral("humount"), {}, nullptr, env);
        return status == 0;
    }
    }
    return false;
}

// Every path the tree holds, from its root ("/Sub/file.txt"), in the composed form
// (HFS+ keeps names decomposed), sorted; empty when the image has no such tree.
inline QStringList names(const QString &image, Tree tree)
{
    QStringList out;
    if (!holds(image, tree))
        return out;
    switch (tree) {
    case RockRidge:
        for (const QByteArray &line : output(QStringLiteral("isoinfo"),
                                             {QStringLiteral("-R"), QStringLiteral("-f"), QStringLiteral("-i"), image})
                                          .split('\n')) {
            if (line.startsWith('/'))
                out << QString::fromUtf8(line);
        }
        break;
    case Joliet:
        for (const QByteArray &line :
             output(QStringLiteral("xorriso"),
                    {QStringLiteral("-no_rc"), QStringLiteral("-local_charset"), QStringLiteral("UTF-8"),
                     QStringLiteral("-backslash_codes"), QStringLiteral("encode_output"), QStringLiteral("-read_fs"),
                     QStringLiteral("norock"), QStringLiteral("-indev"), image, QStringLiteral("-find"),
                     QStringLiteral("/")})
                 .split('\n')) {
            if (!line.startsWith("'/"))
                continue;
            const QByteArray path = xorrisoWord(line);
            if (path != "/")
                out << QString::fromUtf8(path);
        }
        break;
    case Udf:
        out = sevenZipPaths(output(QStringLiteral("7zz"),
                                   {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-tudf"), image}));
        break;
    case HfsPlus:
        // 7-Zip shows the volume as the top folder.
        for (const QString &p :
             sevenZipPaths(output(QStringLiteral("7zz"),
                                  {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-thfs"), image}))) {
            const qsizetype slash = p.indexOf(QLatin1Char('/'), 1);
            if (slash > 0)
                out << p.mid(slash);
        }
        break;
    case Hfs: {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        output(QStringLiteral("hmount"), {image}, nullptr, env);
        const QByteArray listing = output(QStringLiteral("hls"), {QStringLiteral("-1FR")}, nullptr, env);
        output(QStringLiteral("humount"), {}, nullptr, env);
        // hls -R heads each folder with ":Sub:Deep:"; -F marks folders with a trailing ":".
        QString folder;
        for (const QByteArray &raw : listing.split('\n')) {
            QString line = QString::fromLatin1(raw);
            if (line.isEmpty())
                continue;
            if (line.startsWith(QLatin1Char(':')) && line.endsWith(QLatin1Char(':'))) {
                folder = line.chopped(1).replace(QLatin1Char(':'), QLatin1Char('/'));
                continue;
            }
            if (line.endsWith(QLatin1Char(':')))
                line.chop(1);
            out << folder + QLatin1Char('/') + line;
        }
        break;
    }
    }
    for (QString &n : out)
        n = n.normalized(QString::NormalizationForm_C);
    out.sort();
    return out;
}

}   // namespace IsoTrees
