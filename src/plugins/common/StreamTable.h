// The open streams of a stream plug-in by handle number. The class's instance data is
// too small for a pointer, so an object holds a handle into this table, and a stream
// belongs to the object that opened it: another object's handle finds nothing.
// Include after PluginInterface.h. Stream: movable and default-constructible, with a
// member `REALobject owner`.

#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

template <class Stream>
class StreamTable
{
public:
    // The open stream of `owner` under `handle`, or nullptr.
    Stream *of(REALobject owner, int32_t handle)
    {
        std::lock_guard<std::mutex> l(m_lock);
        auto it = m_streams.find(handle);
        return (handle > 0 && it != m_streams.end() && it->second.owner == owner) ? &it->second : nullptr;
    }

    // Files `s` under a positive handle no open stream holds.
    int32_t add(Stream s)
    {
        std::lock_guard<std::mutex> l(m_lock);
        while (m_streams.count(m_next) || m_next <= 0)
            m_next = m_next <= 0 ? 1 : m_next + 1;
        const int32_t h = m_next++;
        m_streams.emplace(h, std::move(s));
        return h;
    }

    // Moves the stream under `handle` out of the table into `out`; false when there is none.
    bool take(int32_t handle, Stream &out)
    {
        std::lock_guard<std::mutex> l(m_lock);
        auto it = m_streams.find(handle);
        if (it == m_streams.end())
            return false;
        out = std::move(it->second);
        m_streams.erase(it);
        return true;
    }

    // Moves every stream of `owner` out of the table, for an object that goes.
    std::vector<Stream> takeAllOf(REALobject owner)
    {
        std::vector<Stream> mine;
        std::lock_guard<std::mutex> l(m_lock);
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            if (it->second.owner == owner) {
                mine.push_back(std::move(it->second));
                it = m_streams.erase(it);
            } else {
                ++it;
            }
        }
        return mine;
    }

private:
    std::mutex m_lock;
    std::map<int32_t, Stream> m_streams;
    int32_t m_next = 1;
};
