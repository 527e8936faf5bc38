#include "DropTarget.h"

#include "Alerts.h"
#include "DropIntake.h"
#include "Localization.h"

#include <QDropEvent>
#include <QTimer>
#include <QWidget>

namespace DropTarget {

bool welcomes(const QMimeData *data)
{
    QStringList refused;
    return !DropIntake::localItems(data, &refused).isEmpty() || !refused.isEmpty();
}

QList<FolderItem> take(QDropEvent *event, QWidget *window)
{
    QStringList refused;
    const QList<FolderItem> items = DropIntake::localItems(event->mimeData(), &refused);
    if (items.isEmpty() && refused.isEmpty())
        return items;
    event->acceptProposedAction();
    if (!refused.isEmpty()) {
        // The texts are the main window's; the image tool windows say the same.
        const QString table = QStringLiteral("MainWindow");
        QTimer::singleShot(0, window, [window, refused, table] {
            StdAlert(1, 1, GetStr(QStringLiteral("String.NameNotUTF8"), table),
                     GetStr(QStringLiteral("String.NameNotUTF8.Explanation"), table) + QStringLiteral("\n\n")
                         + refused.join(QLatin1Char('\n')),
                     window);
        });
    }
    return items;
}

} // namespace DropTarget
