#pragma once
// Deleting several entries of a folder all or none (a segmented image's pieces): they leave
// their names together, into a hidden folder beside them (".deleting-XXXXXX"), before any is
// deleted, so that one that cannot go keeps the others where they were.
//
// A kill between those steps must not leave pieces hidden for good. The folder is ours only
// by its record, written first and removed last: it lists the entries by their names and,
// once every one has moved in, says so. What such a folder holds after a kill is given back
// to its names when the moves had not all happened (the person sees the image as it was
// and can delete it again; nothing is lost), and deleted when they had (the delete was
// decided, the image already gone from view, and pieces may be deleted already). Every
// folder in progress is also noted in the application's data folder, so that the next start
// finds it; the run's first deletion in that folder finds it too. A folder of that form
// without the record, another user's, or one a live deletion holds (a lock) is never
// touched.

#include "FolderItem.h"

#include <QList>

namespace DeletingFolder {

// Deletes `items`, entries of `folder`, all or none. False when nothing changed.
bool deleteTogether(const FolderItem &folder, const QList<FolderItem> &items);

// Finishes or undoes what a killed deletion left in `folder`; once a run for each folder.
void recoverIn(const FolderItem &folder);

// Finishes or undoes every deletion noted as in progress that no live one holds.
void recoverNoted();

}   // namespace DeletingFolder
