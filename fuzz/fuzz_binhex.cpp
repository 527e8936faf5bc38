// The BinHex 4.0 header reader takes a path: each input goes through an in-memory file.
#include "BinHex.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
int memoryFile = -1;
char memoryPath[64];
}   // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    memoryFile = memfd_create("binhex", MFD_CLOEXEC);
    if (memoryFile < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    std::snprintf(memoryPath, sizeof memoryPath, "/proc/self/fd/%d", memoryFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (ftruncate(memoryFile, 0) != 0 || pwrite(memoryFile, data, size, 0) != ssize_t(size))
        std::abort();
    // The name buffer is exactly as large as asked for, so ASan sees any write past it.
    for (uint32_t nameSize : {64u, 8u, 1u}) {
        auto *name = static_cast<unsigned char *>(std::malloc(nameSize));
        const int32_t err = GetBinHexHeader(memoryPath, name, nameSize);
        if (err == 0 && (name[0] == 0 || name[0] > 63 || uint32_t(name[0]) + 1 > nameSize))
            std::abort();
        std::free(name);
    }
    return 0;
}
