// The worker threads of one compressed stream. The stream cuts its data into blocks;
// the pool compresses them on one thread a core and hands them back to the caller's
// thread in the order they were queued, so that the caller writes them one after the
// other. At most two blocks a thread are in flight, so memory stays bounded whatever
// the stream's length. Threads start as blocks arrive and end with the pool (or its
// stop), never later.
//
// Job: default-constructible, with a nested type Engine (the state a thread keeps from
// block to block, a deflate stream for instance) and a member run(Engine &). Jobs are
// recycled: take one with job(), fill it, submit it.

#pragma once

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace blockpool {

// The cores this process may run on; more threads would only share them.
inline unsigned coreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

// A cap on the pool, so that a very large machine does not multiply the memory of the
// compressors' own state (several MiB a thread for bzip2) beyond reason.
const unsigned kMaxThreads = 64;

inline unsigned poolThreads()
{
    const unsigned n = coreCount();
    return n < kMaxThreads ? n : kMaxThreads;
}

// Writes all bytes, going on after short writes; false with errno set on failure.
inline bool writeAll(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

template <typename Job>
class OrderedPool
{
public:
    explicit OrderedPool(unsigned threads = poolThreads()) : m_max(threads ? threads : 1) {}
    ~OrderedPool() { stop(); }
    OrderedPool(const OrderedPool &) = delete;
    OrderedPool &operator=(const OrderedPool &) = delete;

    unsigned maxThreads() const { return m_max; }

    // An empty job to fill: a finished one again when there is one.
    std::unique_ptr<Job> job()
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_spare.empty())
            return std::make_unique<Job>();
        std::unique_ptr<Job> j = std::move(m_spare.back());
        m_spare.pop_back();
        return j;
    }

    // Cuts data into jobs of `block` bytes: appends to `current` (a fresh job when there
    // is none) and calls full() whenever it holds a whole block, as long as ok() holds.
    template <typename Full, typename Ok>
    void fill(std::unique_ptr<Job> &current, size_t block, const void *data, size_t size, Full full, Ok ok)
    {
        using Byte = typename decltype(Job::in)::value_type;
        const Byte *p = static_cast<const Byte *>(data);
        while (size > 0 && ok()) {
            if (!current) {
                current = job();
                current->in.clear();
                current->in.reserve(block);
            }
            const size_t take = size < block - current->in.size() ? size : block - current->in.size();
            current->in.insert(current->in.end(), p, p + take);
            p += take;
            size -= take;
            if (current->in.size() == block)
                full();
        }
    }

    // Queues a filled job. Finished jobs at the head go to `done` first; with the
    // pool's limit in flight, this waits for the oldest one.
    template <typename Done>
    void submit(std::unique_ptr<Job> job, Done &&done)
    {
        std::unique_lock<std::mutex> l(m_lock);
        while (!m_order.empty() && (m_order.front().finished || m_order.size() >= 2 * size_t(m_max)))
            handOver(l, done);
        m_order.push_back(Slot{std::move(job), false});
        m_pending.push_back(&m_order.back());
        if (m_pending.size() > m_idle && m_workers.size() < m_max && startWorker())
            return;
        if (m_workers.empty()) {
            // No thread could be started: the block is compressed here.
            runHere(l);
            return;
        }
        m_work.notify_one();
    }

    // Waits for every queued job and hands each to `done` in order, then ends the threads.
    template <typename Done>
    void finish(Done &&done)
    {
        {
            std::unique_lock<std::mutex> l(m_lock);
            while (!m_order.empty())
                handOver(l, done);
        }
        stop();
    }

    // Drops the jobs not yet started, lets running ones end, and ends the threads.
    void stop()
    {
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_stop = true;
            m_pending.clear();
            workers.swap(m_workers);
        }
        m_work.notify_all();
        for (std::thread &t : workers)
            t.join();
        std::lock_guard<std::mutex> l(m_lock);
        m_order.clear();
        m_idle = 0;
        m_stop = false;
    }

private:
    struct Slot
    {
        std::unique_ptr<Job> job;
        bool finished;
    };

    // Waits for the oldest job and gives it to `done` without the lock held; then keeps
    // it for reuse. Only the caller's thread adds or removes slots; a deque keeps the
    // workers' pointers to the other slots valid meanwhile.
    template <typename Done>
    void handOver(std::unique_lock<std::mutex> &l, Done &done)
    {
        m_finished.wait(l, [this] { return m_order.front().finished; });
        std::unique_ptr<Job> j = std::move(m_order.front().job);
        m_order.pop_front();
        l.unlock();
        done(*j);
        l.lock();
        m_spare.push_back(std::move(j));
    }

    bool startWorker()
    {
        try {
            m_workers.emplace_back([this] { work(); });
            return true;
        } catch (...) {
            return false;
        }
    }

    void runHere(std::unique_lock<std::mutex> &l)
    {
        Slot *s = m_pending.front();
        m_pending.pop_front();
        l.unlock();
        if (!m_here)
            m_here = std::make_unique<typename Job::Engine>();
        s->job->run(*m_here);
        l.lock();
        s->finished = true;
    }

    void work()
    {
        typename Job::Engine engine;
        std::unique_lock<std::mutex> l(m_lock);
        for (;;) {
            ++m_idle;
            m_work.wait(l, [this] { return m_stop || !m_pending.empty(); });
            --m_idle;
            if (m_stop)
                return;
            Slot *s = m_pending.front();
            m_pending.pop_front();
            l.unlock();
            s->job->run(engine);
            l.lock();
            s->finished = true;
            m_finished.notify_one();
        }
    }

    const unsigned m_max;
    std::mutex m_lock;
    std::condition_variable m_work;       // workers: a job is pending, or stop
    std::condition_variable m_finished;   // the caller: a job has been compressed
    std::deque<Slot> m_order;             // every job in flight, oldest first
    std::deque<Slot *> m_pending;         // those not yet started
    std::vector<std::unique_ptr<Job>> m_spare;
    std::vector<std::thread> m_workers;
    std::unique_ptr<typename Job::Engine> m_here;
    size_t m_idle = 0;
    bool m_stop = false;
};

}   // namespace blockpool
