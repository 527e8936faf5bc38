#include "GzipWriter.h"

#include <unistd.h>

namespace {

const size_t kWindow = 32 * 1024;

void putLE32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}   // namespace

DeflateJob::Engine::~Engine()
{
    if (ready)
        deflateEnd(&strm);
}

void DeflateJob::run(Engine &e)
{
    status = Z_OK;
    try {
        if (e.ready && (e.level != level || e.strategy != strategy)) {
            deflateEnd(&e.strm);
            e.ready = false;
        }
        if (!e.ready) {
            e.strm = z_stream{};
            // Raw deflate: the header and trailer are the writer's.
            if (deflateInit2(&e.strm, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
                status = Z_MEM_ERROR;
                return;
            }
            e.ready = true;
            e.level = level;
            e.strategy = strategy;
        } else {
            deflateReset(&e.strm);
        }
        if (!dict.empty())
            deflateSetDictionary(&e.strm, dict.data(), uInt(dict.size()));
        crc = crc32(0, in.data(), uInt(in.size()));

        // Room for the block and the few bytes of the flush marker; grown if ever short.
        out.resize(deflateBound(&e.strm, uLong(in.size())) + 16);
        e.strm.next_in = in.data();
        e.strm.avail_in = uInt(in.size());
        size_t produced = 0;
        // A block that is not the last ends on a byte boundary (sync flush) and leaves the
        // stream open, so the next block's bits can follow it directly.
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            e.strm.next_out = out.data() + produced;
            e.strm.avail_out = uInt(out.size() - produced);
            const int r = deflate(&e.strm, flush);
            produced = out.size() - e.strm.avail_out;
            if (r == Z_STREAM_END || (!last && r == Z_OK && e.strm.avail_out > 0))
                break;
            if (r != Z_OK && r != Z_BUF_ERROR) {
                status = r;
                return;
            }
            out.resize(out.size() * 2);
        }
        out.resize(produced);
    } catch (...) {
        status = Z_MEM_ERROR;
    }
}

GzipWriter::GzipWriter(int fd, int level, int strategy)
    : m_fd(fd), m_level(level), m_strategy(strategy), m_crc(crc32(0, nullptr, 0))
{
}

GzipWriter::~GzipWriter()
{
    m_pool.stop();
    if (m_fd >= 0)
        ::close(m_fd);
}

int GzipWriter::write(const void *data, size_t size)
{
    try {
        m_pool.fill(
            m_current, kBlock, data, size, [this] { submit(false); }, [this] { return m_error == Z_OK; });
    } catch (...) {
        if (m_error == Z_OK)
            m_error = Z_MEM_ERROR;
    }
    return m_error;
}

bool GzipWriter::setParams(int level, int strategy)
{
    if (m_error != Z_OK || m_fd < 0 || level < Z_DEFAULT_COMPRESSION || level > 9 || strategy < 0 || strategy > Z_FIXED)
        return false;
    if (level == m_level && strategy == m_strategy)
        return true;
    // The data so far keeps the parameters it was written under.
    if (m_current && !m_current->in.empty()) {
        try {
            submit(false);
        } catch (...) {
            return false;
        }
    }
    m_level = level;
    m_strategy = strategy;
    return m_error == Z_OK;
}

void GzipWriter::submit(bool last)
{
    std::unique_ptr<DeflateJob> job = std::move(m_current);
    if (!job) {
        job = m_pool.job();
        job->in.clear();   // a recycled job still holds its old block
    }
    job->level = m_level;
    job->strategy = m_strategy;
    job->last = last;
    job->dict = m_history;
    // The next block's dictionary: the last 32 KiB of everything queued so far.
    if (job->in.size() >= kWindow) {
        m_history.assign(job->in.end() - kWindow, job->in.end());
    } else {
        m_history.insert(m_history.end(), job->in.begin(), job->in.end());
        if (m_history.size() > kWindow)
            m_history.erase(m_history.begin(), m_history.end() - kWindow);
    }
    m_pool.submit(std::move(job), [this](const DeflateJob &done) { emit(done); });
}

// On the caller's thread, in stream order.
void GzipWriter::emit(const DeflateJob &job)
{
    if (m_error != Z_OK)
        return;
    if (job.status != Z_OK) {
        m_error = job.status;
        return;
    }
    if (!m_started) {
        // As zlib's own gzip writer: no name, no time, the extra flags of the level, Unix.
        const unsigned char xfl = job.level == 9                                                          ? 2
                                  : (job.strategy >= Z_HUFFMAN_ONLY || (job.level >= 0 && job.level < 2)) ? 4
                                                                                                          : 0;
        const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, xfl, 3};
        m_started = true;
        put(header, sizeof header);
    }
    put(job.out.data(), job.out.size());
    m_crc = crc32_combine(m_crc, job.crc, z_off_t(job.in.size()));
    m_length += job.in.size();
}

void GzipWriter::put(const void *data, size_t size)
{
    if (m_error == Z_OK && !blockpool::writeAll(m_fd, data, size))
        m_error = Z_ERRNO;
}

int GzipWriter::close()
{
    if (m_fd < 0)
        return m_error;
    try {
        if (m_error == Z_OK)
            submit(true);
    } catch (...) {
        if (m_error == Z_OK)
            m_error = Z_MEM_ERROR;
    }
    m_pool.finish([this](const DeflateJob &done) { emit(done); });
    if (m_error == Z_OK) {
        unsigned char trailer[8];
        putLE32(trailer, uint32_t(m_crc));
        putLE32(trailer + 4, uint32_t(m_length));
        put(trailer, sizeof trailer);
    }
    if (::close(m_fd) != 0 && m_error == Z_OK)
        m_error = Z_ERRNO;
    m_fd = -1;
    return m_error;
}
