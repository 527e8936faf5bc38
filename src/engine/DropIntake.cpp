/*
 * Decides which dropped local items a batch takes. localItems turns a drag's URLs into items and
 * reports the names it cannot represent exactly. collectDroppedItems resolves links, filters each
 * item by the tab's rule and reads one level into plain folders. The suffix and sparse-bundle
 * tests here are the same ones the batch threads use. The caller's yield callback is the only way
 * a long collection stops early.
 */
#include "DropIntake.h"

#include "Helpers.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace DropIntake {

const QString kImageSuffixes = QStringLiteral(".dmg;.cdr;.img;.smi;.toast;.sparseimage;.iso;.sparsebundle");

bool isImageFile(const FolderItem &item, Qt::CaseSensitivity cs)
{
    const QString suffix = GetSuffix(item);
    // QString::contains returns true for an empty needle, so without the isEmpty guard every name
    // without a suffix would count as an image.
    return !suffix.isEmpty() && kImageSuffixes.contains(suffix, cs);
}

bool isSparseBundle(const FolderItem &folder)
{
    return GetSuffix(folder).compare(QLatin1String(".sparsebundle"), Qt::CaseInsensitive) == 0;
}

FolderItem resolved(const FolderItem &item)
{
    if (item.isNull() || !item.isAlias())
        return item;
    // canonicalFilePath is empty when the target does not exist, which turns a dangling link into
    // a null item; it follows the whole chain of links.
    const QString target = QFileInfo(item.path()).canonicalFilePath();
    return target.isEmpty() ? FolderItem() : FolderItem(target);
}

QList<FolderItem> collectDroppedItems(int tab, const QList<FolderItem> &dropped, const std::function<bool()> &yield)
{
    QList<FolderItem> taken;
    // With no callback, pause always answers "go on", so the loop runs through every dropped item.
    auto pause = [&] { return !yield || yield(); };
    for (const FolderItem &d : dropped) {
        const FolderItem item = resolved(d);
        if (tab == 0) {
            // Only folders are taken for tab 0, judged after resolving, so a link to a folder
            // counts.
            if (!item.isNull() && item.exists() && item.isDirectory())
                taken << item;
        } else if (tab == 1 || tab == 2) {
            if (!item.isNull() && item.exists()) {
                if (!item.isDirectory()) {
                    if (isImageFile(item))
                        taken << item;
                } else if (isSparseBundle(item)) {
                    taken << item;
                } else {
                    // Stopped while the folder is read, the list is empty and the stop is
                    // seen after this dropped item.
                    const QList<FolderItem> entries = item.children(pause);
                    // Entries are resolved again, so a link inside a dropped folder counts by its
                    // target; subfolders are not read, and only sparse bundles among them are
                    // taken.
                    for (const FolderItem &e : entries) {
                        const FolderItem entry = resolved(e);
                        if (!entry.isNull() && entry.exists()) {
                            if (entry.isDirectory() ? isSparseBundle(entry) : isImageFile(entry))
                                taken << entry;
                        }
                        // A stop here returns at once with what was taken, without reaching the
                        // per-item check below.
                        if (!pause())
                            return taken;
                    }
                }
            }
        }
        if (!pause())
            break;
    }
    return taken;
}

QList<FolderItem> localItems(const QMimeData *data, QStringList *refused)
{
    QList<FolderItem> items;
    if (!data || !data->hasUrls())
        return items;
    const auto urls = data->urls();
    for (const QUrl &u : urls) {
        bool undecodable = false;
        const FolderItem item = FolderItem::fromLocalUrl(u, &undecodable);
        // A null item whose URL was not flagged undecodable is dropped without being reported.
        if (!item.isNull())
            items << item;
        else if (undecodable && refused)
            *refused << u.toLocalFile();
    }
    return items;
}

}   // namespace DropIntake
