#pragma once
// What makes a file that is not one of our images a disk image all the same: a volume
// descriptor (ISO 9660, UDF), a partition map (MBR, GPT, Apple) or a known file system's
// superblock at its place. Anything else (an archive, a document, an empty or cut-short
// file) is no image, however it is named.

#include <cstdint>
#include <string>

namespace img {

struct RawFacts
{
    std::string kind;    // what was found: "ISO 9660", "UDF", "MBR partition map", "FAT32", "ext4", ...
    std::string label;   // the volume name it records (UTF-8), "" when it records none we read
};

// Looks at the first structures of the file `path` of `size` bytes; false when it holds
// none of them.
bool probeRawImage(const std::string &path, uint64_t size, RawFacts *facts);

}   // namespace img
