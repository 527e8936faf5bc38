#pragma once
// Results of the post-compression steps (JobEngine::GZComp and JobEngine::BZ2Comp), and
// the byte size of an image as the size checks and bars count it.

#include "FolderItem.h"

enum CompressionResult : int {
    CompDone = 0,        // the archive stands, the image is gone
    CompCancelled = 1,   // the user cancelled: archive removed, image kept
    CompNoImage = 2,
    CompNoFreeName = 3,   // the first and the alternative name are both taken
    CompCantRead = 4,     // the image cannot be opened or read
    CompCantOpenStream = 5,
    CompWriteFailed = 10,   // a write or the final flush failed: archive removed, image kept
    CompRuntimeError = 99,
};

// Bytes of an image: a file's length, or the files of a folder (a sparse bundle).
quint64 imageBytes(const FolderItem &item);
