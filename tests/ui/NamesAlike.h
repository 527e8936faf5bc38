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
};

inline QList<Group> groups()
{
    const QString download = QStringLiteral("schul-installer-12.4-amd64-netinst");
    const QString backup = QStringLiteral("Sauvegarde complète du MacBook de Léa 2024-03-01 ");
    const QString photos = QStringLiteral("Fotos %1 Urlaub an der Ostsee mit Oma und Opa.dmg");
    return {{"a download and its copies",
             {download + QStringLiteral(".iso"), download + QStringLiteral(" (Kopie).iso"),
              download + QStringLiteral(" (abgebrochen).iso")}},
            {"numbered backups",
             {backup + QStringLiteral("001.dmg"), backup + QStringLiteral("002.dmg"),
              backup + QStringLiteral("010.dmg")}},
            {"compressed, numbered", {backup + QStringLiteral("1.dmg.gz"), backup + QStringLiteral("2.dmg.gz")}},
            {"one word apart", {photos.arg(QStringLiteral("2019")), photos.arg(QStringLiteral("2021"))}},
            {"a line break",
             {QStringLiteral("Scans vom Dachboden\nKiste 1.dmg"), QStringLiteral("Scans vom Dachboden\nKiste 2.dmg")}}};
}

// What is wrong with how `list` draws its rows' names in `column` (rows `first` on, one for
// each name), or "" when each draws its name or that name shortened, with its extension,
// and no two draw alike.
inline QString readApart(vqStripeListBox *list, int column, int first, const QStringList &names)
{
    const auto cells = DrawnText::cells(list);
    QStringList drawn;
    for (int i = 0; i < names.size(); ++i) {
        const QString shown = cells.value({first + i, column});
        const QString whole = TextFit::breaksMarked(names.at(i));
        const QString extension = whole.mid(whole.lastIndexOf(QLatin1Char('.')));
        if (!DrawnText::shortens(shown, whole) || !shown.endsWith(extension))
            return QStringLiteral("row %1 draws \"%2\" for \"%3\"").arg(first + i).arg(shown, whole);
        if (drawn.contains(shown))
            return QStringLiteral("rows %1 and %2 both draw \"%3\"")
                .arg(first + drawn.indexOf(shown))
                .arg(first + i)
                .arg(shown);
        drawn << shown;
    }
    return {};
}

}   // namespace NamesAlike
