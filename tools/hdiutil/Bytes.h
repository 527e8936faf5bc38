#pragma once
// Little-endian fields in byte strings and whole writes to a file: the image header and
// the folder archive are laid out with them.

#include "Tool.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace img {

constexpr size_t kChunk = 256 * 1024;   // the buffer of one read or write step

inline void putU32(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = char((v >> (8 * i)) & 0xff);
}
inline void putU64(std::string &s, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        s[at + i] = char((v >> (8 * i)) & 0xff);
}
inline uint32_t getU32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}
inline uint64_t getU64(const std::string &s, size_t at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}

inline void writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw sysError(errno);
        }
        data += w;
        n -= size_t(w);
    }
}

}   // namespace img
