// Writes one gzip member on all cores: the data is cut into blocks that the pool
// deflates side by side, each primed with the 32 KiB before it and ended on a byte
// boundary, so that the blocks in order form one deflate stream; the CRC of the whole
// is combined from the blocks'. Any gzip reader reads the file as if one thread had
// written it.

#pragma once

#include "OrderedPool.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct DeflateJob
{
    // A thread's deflate stream, made again only when the parameters change.
    struct Engine
    {
        z_stream strm{};
        bool ready = false;
        int level = 0;
        int strategy = 0;
        ~Engine();
    };

    std::vector<unsigned char> in;     // the block
    std::vector<unsigned char> dict;   // up to 32 KiB of the data before it
    std::vector<unsigned char> out;    // its deflate data
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;
    bool last = false;
    uLong crc = 0;
    int status = Z_OK;

    void run(Engine &e);
};

class GzipWriter
{
public:
    static const size_t kBlock = 128 * 1024;

    // Takes over the descriptor, open for writing.
    GzipWriter(int fd, int level, int strategy);
    // Without close(): the threads end, the descriptor is closed, the member unfinished.
    ~GzipWriter();

    // Z_OK, or the first error of the stream (Z_ERRNO when the file refused a write).
    int write(const void *data, size_t size);
    // The parameters of the data written from now on; false when zlib would refuse them.
    bool setParams(int level, int strategy);
    // Writes every block, the trailer, and closes the file: the status of the whole.
    int close();

private:
    void submit(bool last);
    void emit(const DeflateJob &job);
    void put(const void *data, size_t size);

    int m_fd;
    int m_level;
    int m_strategy;
    int m_error = Z_OK;
    bool m_started = false;
    uLong m_crc;
    uint64_t m_length = 0;
    std::vector<unsigned char> m_history;   // the last 32 KiB queued
    std::unique_ptr<DeflateJob> m_current;
    blockpool::OrderedPool<DeflateJob> m_pool;
};
