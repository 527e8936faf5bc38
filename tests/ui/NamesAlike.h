#pragma once
// Files whose names read alike up to their ends, as people have them side by side: a
// download and its copies, numbered backups, names that differ in one word. A list that
// shows them must keep each row's name apart from the others, as drawn.

#include "DrawnText.h"
#include "TextFit.h"

#include <QStringList>

namespace NamesAlike {

struct Group
{
    const char *tag;
    QStringList names;
    // Its words are too wide for a list at its window's own size to keep them whole.
    bool wideWords = false;
};

inline QList<Group> groups()
{
    const QString download = QStringLiteral("schul-installer-12.4-amd64-netinst");
    const QString backup = QStringLiteral("Sauvegarde complète du MacBook de Léa 2024-03-01 ");
    const QString photos = QStringLiteral("Fotos %1 Urlaub an der Ostsee mit Oma und Opa.dmg");
    // Names that differ in their middle, and a copy that differs from its original only at
    // its end: each must show both places.
    const QString session = QStringLiteral("Album 2 – Tracking – %1 – Room Mics (safety copy)%2.dmg");
    const QString lecture = QStringLiteral("Vorlesung Thermodynamik WS23 – Woche %1 – Aufzeichnung Hörsaal B%2.dmg");
    const QString takes = QStringLiteral("Hochzeit Anna & Jonas – Kamera %1 – Take %2 – Rohmaterial%3.dmg");
    const QString mics = QStringLiteral("Album 2 – Tracking – %1 Day 1 – %2 Mics (safety copy).dmg");
    // A script without spaces: the word where they differ is most of the name.
    const QString kana = QStringLiteral("アルバム２・トラッキング・%1第一日・ルームマイク（安全コピー）.dmg");
    return {
        {"a download and its copies",
         {download + QStringLiteral(".iso"), download + QStringLiteral(" (Kopie).iso"),
          download + QStringLiteral(" (abgebrochen).iso")}},
        {"numbered backups",
         {backup + QStringLiteral("001.dmg"), backup + QStringLiteral("002.dmg"), backup + QStringLiteral("010.dmg")}},
        {"compressed, numbered", {backup + QStringLiteral("1.dmg.gz"), backup + QStringLiteral("2.dmg.gz")}},
        {"one word apart", {photos.arg(QStringLiteral("2019")), photos.arg(QStringLiteral("2021"))}},
        {"a line break",
         {QStringLiteral("Scans vom Dachboden\nKiste 1.dmg"), QStringLiteral("Scans vom Dachboden\nKiste 2.dmg")}},
        {"sessions and a numbered copy",
         {session.arg(QStringLiteral("Bass Day 1"), QString()), session.arg(QStringLiteral("Drums Day 1"), QString()),
          session.arg(QStringLiteral("Drums Day 1"), QStringLiteral(" 1"))}},
        {"copy of the first of sessions",
         {session.arg(QStringLiteral("Bass Day 1"), QString()),
          session.arg(QStringLiteral("Bass Day 1"), QStringLiteral(" 1")),
          session.arg(QStringLiteral("Drums Day 1"), QString())}},
        {"days of sessions and a numbered copy",
         {session.arg(QStringLiteral("Bass Day 1"), QString()), session.arg(QStringLiteral("Bass Day 2"), QString()),
          session.arg(QStringLiteral("Drums Day 1"), QString()), session.arg(QStringLiteral("Drums Day 2"), QString()),
          session.arg(QStringLiteral("Drums Day 2"), QStringLiteral(" 1"))}},
        {"weeks and copies",
         {lecture.arg(QStringLiteral("04"), QString()), lecture.arg(QStringLiteral("05"), QString()),
          lecture.arg(QStringLiteral("05"), QStringLiteral(" 1")),
          lecture.arg(QStringLiteral("05"), QStringLiteral(" 2"))}},
        {"cameras and takes",
         {takes.arg(QStringLiteral("1"), QStringLiteral("3"), QString()),
          takes.arg(QStringLiteral("1"), QStringLiteral("4"), QString()),
          takes.arg(QStringLiteral("2"), QStringLiteral("3"), QString()),
          takes.arg(QStringLiteral("2"), QStringLiteral("3"), QStringLiteral(" 1"))}},
        {"sessions and mics",
         {mics.arg(QStringLiteral("Bass"), QStringLiteral("Close")),
          mics.arg(QStringLiteral("Bass"), QStringLiteral("Room")),
          mics.arg(QStringLiteral("Drums"), QStringLiteral("Room"))}},
        {"no spaces between words", {kana.arg(QStringLiteral("ドラム")), kana.arg(QStringLiteral("ベース"))}, true}};
}

// Where a name's end begins: its extension (".iso", ".dmg.gz") and the word before it.
inline qsizetype endOf(const QString &name)
{
    qsizetype ext = name.size();
    for (int parts = 0; parts < 2; ++parts) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'), ext - 1);
        if (dot <= 0 || ext - dot - 1 > (parts == 0 ? 8 : 4) || name.at(dot - 1).isDigit())
            break;
        ext = dot;
    }
    qsizetype at = ext;
    while (at > 0 && !name.at(at - 1).isLetterOrNumber())
        --at;
    while (at > 0 && name.at(at - 1).isLetterOrNumber())
        --at;
    return at;
}

// The word of `name` at `at`, where it first differs from another name: the letters and
// digits around it, or those that follow when it stands on a space or a sign.
inline QPair<qsizetype, qsizetype> wordAt(const QString &name, qsizetype at)
{
    while (at < name.size() && !name.at(at).isLetterOrNumber())
        ++at;
    qsizetype start = at;
    while (start > 0 && name.at(start - 1).isLetterOrNumber())
        --start;
    qsizetype end = at;
    while (end < name.size() && name.at(end).isLetterOrNumber())
        ++end;
    return {start, end};
}

// The parts of `whole` that `shown` (it shortened, as DrawnText::leftOut reads it) keeps.
inline QList<QPair<qsizetype, qsizetype>> kept(const QString &shown, const QString &whole)
{
    const std::optional<QStringList> out = DrawnText::leftOut(shown, whole);
    if (!out)
        return {{0, whole.size()}};
    const QStringList pieces = shown.split(QChar(0x2026));
    QList<QPair<qsizetype, qsizetype>> spans;
    qsizetype at = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        spans.append({at, at + pieces.at(i).size()});
        at += pieces.at(i).size() + (i < out->size() ? out->at(i).size() : 0);
    }
    return spans;
}

// Where a name's extension begins (".iso", ".dmg.gz"): its size when it has none.
inline qsizetype extensionOf(const QString &name)
{
    const qsizetype end = endOf(name);
    const qsizetype dot = name.indexOf(QLatin1Char('.'), end);
    return dot < 0 ? name.size() : dot;
}

// What is wrong with how `list` draws its rows' names in `column` (rows `first` on, one for
// each name), or "" when each draws its name or that name shortened, with its end (the
// extension and the word before it) and the word where it first differs from each other
// name of the list that begins as it does, and no two rows of the list draw alike. A list
// too narrow for all of that (`narrow`) may shorten the word before the extension of a
// name that shows where it differs in its middle, unless it differs in that word, and may show
// one of the words where it differs in its middle rather than all, or keep of the end the
// extension alone and of the words the character where it differs from each other name.
inline QString readApart(vqStripeListBox *list, int column, int first, const QStringList &names, bool narrow = false)
{
    const auto cells = DrawnText::cells(list);
    QStringList all;
    for (int row = 0; row < list->ListCount(); ++row)
        all << TextFit::breaksMarked(list->Cell(row, column));
    for (int i = 0; i < names.size(); ++i) {
        const int row = first + i;
        const QString shown = cells.value({row, column});
        const QString whole = TextFit::breaksMarked(names.at(i));
        const qsizetype end = endOf(whole);
        const qsizetype extension = wordAt(whole, end).second;
        bool inMiddle = false, atEnd = false, shownWord = false, everyCharacter = true;
        QString lacks, lacksCharacter;
        const auto spans = kept(shown, whole);
        const auto keeps = [&](qsizetype from, qsizetype to) {
            return std::any_of(spans.cbegin(), spans.cend(),
                               [&](const auto &s) { return s.first <= from && to <= s.second; });
        };
        for (const QString &other : std::as_const(all)) {
            qsizetype differs = 0;
            while (differs < whole.size() && differs < other.size() && whole.at(differs) == other.at(differs))
                ++differs;
            if (other == whole || differs == 0)
                continue;
            const auto word = wordAt(whole, differs);
            atEnd = atEnd || (word.first >= end && word.first < extension);
            if (differs >= end)
                continue;
            inMiddle = true;
            const auto without = [&](qsizetype from, qsizetype to) {
                return QStringLiteral("row %1 draws \"%2\" for \"%3\", without \"%4\" that tells it from \"%5\"")
                    .arg(row)
                    .arg(shown, whole, whole.mid(from, to - from), other);
            };
            if (keeps(word.first, word.second))
                shownWord = true;
            else if (lacks.isEmpty())
                lacks = without(word.first, word.second);
            qsizetype character = differs;
            while (character < whole.size() && !whole.at(character).isLetterOrNumber())
                ++character;
            if (word.first < end && !keeps(character, character + 1)) {
                everyCharacter = false;
                if (lacksCharacter.isEmpty())
                    lacksCharacter = without(character, character + 1);
            }
        }
        const QString drawsIt = QStringLiteral("row %1 draws \"%2\" for \"%3\"").arg(row).arg(shown, whole);
        if (!DrawnText::shortens(shown, whole))
            return drawsIt;
        const bool wholeEnd = !inMiddle || atEnd;
        // The words where it differs, or (narrow) one of them beside the end's last part.
        const bool words = (lacks.isEmpty() || (narrow && shownWord))
                           && shown.endsWith(whole.mid(wholeEnd || !narrow ? end : extension));
        // The characters where it differs in its middle beside its extension (a name that
        // differs in its end keeps as much of it as fits; the rows must still draw apart).
        const bool characters = everyCharacter && shown.endsWith(whole.mid(extensionOf(whole)));
        if (!words && (!narrow || !characters))
            return !lacks.isEmpty() && !(narrow && shownWord) ? lacks
                   : narrow && !lacksCharacter.isEmpty()      ? lacksCharacter
                                                              : drawsIt;
    }
    QHash<QString, int> drawn;
    for (int row = 0; row < list->ListCount(); ++row) {
        const QString shown = cells.value({row, column});
        if (drawn.contains(shown) && all.at(drawn.value(shown)) != all.at(row))
            return QStringLiteral("rows %1 and %2 both draw \"%3\"").arg(drawn.value(shown)).arg(row).arg(shown);
        drawn.insert(shown, row);
    }
    return {};
}

}   // namespace NamesAlike
