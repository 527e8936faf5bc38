// Writes a bzip2 file on all cores: the data is cut into blocks of the stream's block
// size that the pool compresses side by side, each as a complete bzip2 stream; the
// streams follow one another in the file, which bzip2 readers read as one.

#pragma once

#include "OrderedPool.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

struct Bzip2Job
{
    // libbzip2 allocates its work arrays (several MiB) for every stream; a thread keeps
    // them from block to block, so that no block pays for fresh pages.
    struct Engine
    {
        std::vector<std::pair<void *, size_t>> live;
        std::vector<std::pair<void *, size_t>> spare;
        Engine() = default;
        Engine(const Engine &) = delete;
        Engine &operator=(const Engine &) = delete;
        ~Engine();
    };

    std::vector<char> in;
    std::vector<char> out;
    int blockSize = 9;
    int status = 0;

    void run(Engine &);
};

class Bzip2Writer
{
public:
    // Data of one block: the block size less libbzip2's own margin, so that a block
    // normally fills exactly one of the library's blocks.
    static size_t blockBytes(int blockSize) { return size_t(blockSize) * 100000 - 19; }

    // Takes over the descriptor, open for writing; blockSize 1 to 9.
    Bzip2Writer(int fd, int blockSize);
    // Without close(): the threads end and the descriptor is closed, the rest dropped.
    ~Bzip2Writer();

    // BZ_OK, or the first error of the stream (BZ_IO_ERROR when the file refused a write).
    int write(const void *data, size_t size);
    // Writes every block and closes the file: the status of the whole.
    int close();

private:
    void submit();
    void emit(const Bzip2Job &job);

    int m_fd;
    const int m_blockSize;
    int m_error = 0;
    bool m_submittedAny = false;
    std::unique_ptr<Bzip2Job> m_current;
    blockpool::OrderedPool<Bzip2Job> m_pool;
};
