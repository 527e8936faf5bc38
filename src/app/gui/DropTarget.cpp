#include "DropTarget.h"

#include "Alerts.h"
#include "DropIntake.h"
#include "Localization.h"

#include <QDropEvent>
#include <QMetaObject>
#include <QWidget>

namespace DropTarget {

bool welcomes(const QMimeData *data)
{
    QStringList refused;
    return !DropIntake::localItems(data, &refused).isEmpty() || !refused.isEmpty();
}

void takeLater(QDropEvent *event, QWidget *window, Handler handle)
{
    QStringList refused;
    const QList<FolderItem> items = DropIntake::localItems(event->mimeData(), &refused);
    if (items.isEmpty() && refused.isEmpty())
        return;
    event->acceptProposedAction();
    QMetaObject::invokeMethod(
        window, [handle = std::move(handle), items, refused] { handle(items, refused); }, Qt::QueuedConnection);
}

void alertRefused(const QStringList &refused, QWidget *window)
{
    if (refused.isEmpty())
        return;
    // The texts are the main window's; the image tool windows say the same.
    const QString table = QStringLiteral("MainWindow");
    StdAlert(1, 1, GetStr(QStringLiteral("String.NameNotUTF8"), table),
             GetStr(QStringLiteral("String.NameNotUTF8.Explanation"), table) + QStringLiteral("\n\n")
                 + refused.join(QLatin1Char('\n')),
             window);
}

} // namespace DropTarget
