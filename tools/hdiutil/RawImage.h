#pragma once
// What makes a file that is not one of our images a disk image all the same: a volume
// descriptor (ISO 9660, UDF), a partition map (MBR, GPT, Apple) or a known file system's
// superblock at its place. Anything else (an archive, a document, an empty file or one cut
// before its structures) is no image, however it is named; one cut after them is told by
// the length they record.

#include <cstdint>
#include <string>

namespace img {

struct RawFacts
{
    std::string kind;             // what was found: "ISO 9660", "UDF", "MBR partition map", "FAT32", "ext4", ...
    std::string label;            // the volume name it records (UTF-8), "" when it records none we read
    uint64_t length = 0;          // the bytes its structures say it spans, 0 when they say nothing
    bool lengthAtLeast = false;   // the structures that say it all lie beyond the file
};

// Looks at the first structures of the file `path` of `size` bytes; false when it holds
// none of them.
bool probeRawImage(const std::string &path, uint64_t size, RawFacts *facts);

}   // namespace img
