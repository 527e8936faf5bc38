#pragma once
// The folder archive, the disk data of an image made from a folder: "QFS1", the volume
// name, then the folder's entries walked in name order (folders, files with their bytes,
// symbolic links), then an end mark.

#include "Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace img {

// The archive of the folder `root`, read as it goes; its total size is known beforehand.
std::unique_ptr<Reader> folderArchive(const std::string &root, const std::string &volname, uint64_t *totalBytes);
// An entry of an archive as its record tells it: 'D' folder, 'F' file, 'L' symbolic link,
// its path below the archive's root, a file's size and a link's target.
struct ArchiveEntry
{
    char type;
    const std::string &rel;
    uint64_t size;
    const std::string &link;
};

// Writes an archive's entries below `root` (a new, empty folder), showing each to `meet`
// before it is written: a throw there stops the unpacking with the entries after it left
// unwritten. With `root` empty, the records are only shown to `meet` and the files' bytes
// passed over.
void extractArchive(Reader &in, const std::string &root,
                    const std::function<void(const ArchiveEntry &)> &meet = nullptr);
// True when `head` (the first bytes of disk data) begins an archive; its volume name goes
// to `volname` when `head` holds it whole.
bool isFolderArchive(const std::string &head, std::string *volname);
// The bytes an archive that fills the file `path` of `size` bytes spans up to its end mark,
// its entries' records followed; a file cut short yields more than `size`: at least the
// end of the first record it cuts.
uint64_t archiveLength(const std::string &path, uint64_t size);

}   // namespace img
