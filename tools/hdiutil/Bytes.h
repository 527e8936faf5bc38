#pragma once
// Little-endian fields in byte strings, and whole reads and writes of a file: the image
// header and the folder archive are laid out with them, and the readers of images take
// their records with readAt.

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

// A file descriptor closed when it goes, whatever ends its reader.
struct OwnedFd
{
    int fd;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The `n` bytes of `fd` at `at`, fewer only where the file ends: a read a signal
// interrupts is taken up again, and an error throws (sysError).
inline std::string readAt(int fd, uint64_t at, size_t n)
{
    std::string s(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, s.data() + got, n - got, off_t(at + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw sysError(errno);
        if (r == 0)
            break;
        got += size_t(r);
    }
    s.resize(got);
    return s;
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
