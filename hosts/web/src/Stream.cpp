// Event streams and their hub.
#include "Stream.h"

#include "Output.h"

namespace web {

// Passes event texts from the threads that push them to the thread that sends each stream:
// broadcast() pushes to the live streams, push() queues and wakes, and next() waits for a message,
// the end or the timeout. A stream that already holds kMaxQueued messages is ended and emptied
// instead of losing one message, so its reader never continues past a gap. Closing is final for
// streams and hub alike.
void Stream::push(const std::string& message) {
    mivo::PlainLock guard(m_lock);
    if (m_closed) {
        return;
    }
    if (m_queued.size() >= kMaxQueued) {
        m_closed = true;
        m_queued.clear();
    } else {
        m_queued.push_back(message);
    }
    m_ready.notify_all();
}

void Stream::close() {
    mivo::PlainLock guard(m_lock);
    m_closed = true;
    m_ready.notify_all();
}

std::optional<std::string> Stream::next(std::chrono::milliseconds wait) {
    mivo::PlainLock guard(m_lock);
    m_ready.wait_for(guard.native(), wait, [this]() REQUIRES(m_lock) { return m_closed || !m_queued.empty(); });
    // Tested before the queue, so messages still waiting when the stream is closed are not sent.
    if (m_closed) {
        return std::nullopt;
    }
    if (m_queued.empty()) {
        return std::string();
    }
    std::string message = std::move(m_queued.front());
    m_queued.pop_front();
    return message;
}

bool StreamHub::add(const std::shared_ptr<Stream>& stream) {
    {
        mivo::PlainLock guard(m_lock);
        if (!m_closed) {
            // The hub does not keep streams alive; entries whose stream is gone are swept out when
            // the next one is added.
            std::erase_if(m_streams, [](const std::weak_ptr<Stream>& open) { return open.expired(); });
            m_streams.push_back(stream);
            return true;
        }
    }
    stream->close();
    return false;
}

void StreamHub::close() {
    std::vector<std::weak_ptr<Stream>> streams;
    {
        // The flag and the swap share one lock, so a stream added at the same time is either in
        // the swapped list and closed below, or refused by add().
        mivo::PlainLock guard(m_lock);
        m_closed = true;
        streams.swap(m_streams);
    }
    for (const auto& weak : streams) {
        if (auto stream = weak.lock()) {
            stream->close();
        }
    }
}

void StreamHub::broadcast(const std::string& message) {
    std::vector<std::shared_ptr<Stream>> streams;
    {
        mivo::PlainLock guard(m_lock);
        for (const auto& weak : m_streams) {
            if (auto stream = weak.lock()) {
                streams.push_back(std::move(stream));
            }
        }
    }
    // Each stream takes its own lock; none is held while another is.
    for (const auto& stream : streams) {
        stream->push(message);
    }
}

std::string eventText(const std::string& name, const nlohmann::ordered_json& data) {
    return "event: " + name + "\ndata: " + console::dumpJson(data) + "\n\n";
}

} // namespace web
