/*
 * Compresses the bytes given to write() into a bzip2 file with an OrderedPool. write() cuts them
 * into jobs of blockBytes, submit() queues each full job, and a worker thread compresses it in
 * Bzip2Job::run as one complete stream, using that thread's Engine. The pool returns finished jobs
 * to emit() in queue order. emit() writes each job's output to the descriptor or records the first
 * error, after which write() stops filling and later blocks are dropped. close() queues the last
 * partial block, drains the pool, then closes the descriptor.
 */
#include "Bzip2Writer.h"

#include <bzlib.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// libbzip2's allocator hook; opaque is the Engine that run() installs. A spare block of exactly
// the requested size is reused before malloc is tried, and every pointer handed out is recorded in
// live with its size.
void *engineAlloc(void *opaque, int items, int size)
{
    auto *e = static_cast<Bzip2Job::Engine *>(opaque);
    const size_t bytes = size_t(items) * size_t(size);
    void *p = nullptr;
    for (auto it = e->spare.begin(); it != e->spare.end(); ++it) {
        if (it->second == bytes) {
            p = it->first;
            e->spare.erase(it);
            break;
        }
    }
    if (!p)
        p = std::malloc(bytes ? bytes : 1);
    if (p) {
        try {
            // If recording fails the block is freed and null returned, which libbzip2 reports as a
            // memory error.
            e->live.emplace_back(p, bytes);
        } catch (...) {
            std::free(p);
            return nullptr;
        }
    }
    return p;
}

// Moves a block from live to spare with its size, for the next stream on this thread. A pointer
// not found in live is freed at once.
void engineFree(void *opaque, void *p)
{
    auto *e = static_cast<Bzip2Job::Engine *>(opaque);
    for (auto it = e->live.begin(); it != e->live.end(); ++it) {
        if (it->first == p) {
            const auto kept = *it;
            e->live.erase(it);
            // A stream makes four allocations; more spares than that are of another block size.
            try {
                // At eight spares the oldest is freed first, so spare never holds more than eight
                // blocks.
                if (e->spare.size() >= 8) {
                    std::free(e->spare.front().first);
                    e->spare.erase(e->spare.begin());
                }
                e->spare.push_back(kept);
            } catch (...) {
                std::free(kept.first);
            }
            return;
        }
    }
    std::free(p);
}

}   // namespace

// Frees the blocks of a stream that was never ended, then all spares.
Bzip2Job::Engine::~Engine()
{
    for (auto &a : live)
        std::free(a.first);
    for (auto &a : spare)
        std::free(a.first);
}

// Compresses the whole of in as one stream in BZ_FINISH mode. Afterwards status is BZ_OK or the
// first failing return code, and out holds the stream, or nothing after a failure.
void Bzip2Job::run(Engine &e)
{
    status = BZ_OK;
    bz_stream strm{};
    strm.bzalloc = engineAlloc;
    strm.bzfree = engineFree;
    strm.opaque = &e;
    int r = BZ2_bzCompressInit(&strm, blockSize, 0, 0);
    if (r != BZ_OK) {
        status = r;
        return;
    }
    try {
        // libbzip2's bound for one buffer: 1 % more and 600 bytes; grown if ever short.
        out.resize(in.size() + in.size() / 100 + 600);
        strm.next_in = in.data();
        strm.avail_in = unsigned(in.size());
        size_t produced = 0;
        for (;;) {
            // The output pointer is recomputed on each pass because resizing out can move its
            // data; produced keeps the total written so far.
            strm.next_out = out.data() + produced;
            strm.avail_out = unsigned(out.size() - produced);
            r = BZ2_bzCompress(&strm, BZ_FINISH);
            produced = out.size() - strm.avail_out;
            if (r == BZ_STREAM_END)
                break;
            if (r != BZ_FINISH_OK) {
                status = r;
                break;
            }
            if (strm.avail_out == 0)
                out.resize(out.size() * 2);
        }
        // On failure out is emptied, so emit() never writes a partial stream.
        out.resize(status == BZ_OK ? produced : 0);
    } catch (...) {
        status = BZ_MEM_ERROR;
    }
    // Reached after every successful init, so the work arrays go back to the Engine's spares.
    BZ2_bzCompressEnd(&strm);
}

Bzip2Writer::Bzip2Writer(int fd, int blockSize) : m_fd(fd), m_blockSize(blockSize) {}

Bzip2Writer::~Bzip2Writer()
{
    m_pool.stop();
    if (m_fd >= 0)
        ::close(m_fd);
}

int Bzip2Writer::write(const void *data, size_t size)
{
    try {
        m_pool.fill(
            m_current, blockBytes(m_blockSize), data, size, [this] { submit(); }, [this] { return m_error == BZ_OK; });
    } catch (...) {
        if (m_error == BZ_OK)
            m_error = BZ_MEM_ERROR;
    }
    return m_error;
}

// m_current is null when close() asks for an empty stream; a recycled job with cleared input is
// used then.
void Bzip2Writer::submit()
{
    std::unique_ptr<Bzip2Job> job = std::move(m_current);
    if (!job) {
        job = m_pool.job();
        job->in.clear();
    }
    job->blockSize = m_blockSize;
    m_submittedAny = true;
    // May hand earlier finished jobs to emit() and may wait while the pool is full.
    m_pool.submit(std::move(job), [this](const Bzip2Job &done) { emit(done); });
}

// On the caller's thread, in stream order.
void Bzip2Writer::emit(const Bzip2Job &job)
{
    // After the first error every later block is ignored, so nothing follows the failing block.
    if (m_error != BZ_OK)
        return;
    if (job.status != BZ_OK)
        m_error = job.status;
    else if (!blockpool::writeAll(m_fd, job.out.data(), job.out.size()))
        m_error = BZ_IO_ERROR;
}

int Bzip2Writer::close()
{
    // A second close() only returns the stored status.
    if (m_fd < 0)
        return m_error;
    try {
        // The last, partial block; an empty stream still gets a stream of its own, as
        // libbzip2 writes one for no data.
        if (m_error == BZ_OK && ((m_current && !m_current->in.empty()) || !m_submittedAny))
            submit();
    } catch (...) {
        if (m_error == BZ_OK)
            m_error = BZ_MEM_ERROR;
    }
    // Every queued job still passes through emit(), in order, before the threads end.
    m_pool.finish([this](const Bzip2Job &done) { emit(done); });
    if (::close(m_fd) != 0 && m_error == BZ_OK)
        m_error = BZ_IO_ERROR;
    m_fd = -1;
    return m_error;
}
