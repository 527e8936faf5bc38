#pragma once
// What a drop takes: the local files of a drag, and of those the items a batch of a tab
// works through. Logic only: the main window and the image tool windows hand their drops
// here, and the batch threads test their items with the same image test.

#include "FolderItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QMimeData;

namespace DropIntake {

// The image suffix list.
extern const QString kImageSuffixes;

// A file is an image when its suffix (GetSuffix) occurs in the suffix list (a part of an
// entry such as ".dm" counts). A name without a suffix is no image. The main window, the
// batch threads and the resize window ignore letter case; the three information windows
// compare byte for byte.
bool isImageFile(const FolderItem &item, Qt::CaseSensitivity cs = Qt::CaseInsensitive);

// A folder whose suffix is ".sparsebundle", letter case ignored.
bool isSparseBundle(const FolderItem &folder);

// A link is taken as the item it points to; a dangling one gives nil.
FolderItem resolved(const FolderItem &item);

// The items of `dropped` that a batch of `tab` takes, in order (tab 0: folders; tabs 1
// and 2: images and sparse bundles, also those directly inside dropped folders).
// `yield` runs once per dropped item and once per folder entry, and now and then while a
// folder is read; when it gives false the collecting stops there, with what was taken so far.
QList<FolderItem> collectDroppedItems(int tab, const QList<FolderItem> &dropped,
                                      const std::function<bool()> &yield = {});

// The local files of a drag, in the drag's order. A name that is not UTF-8 (or holds a
// NUL) has no exact form here: it is refused, its readable form added to `refused`, and
// never read as another file's name.
QList<FolderItem> localItems(const QMimeData *data, QStringList *refused = nullptr);

}   // namespace DropIntake
