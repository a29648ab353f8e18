#pragma once
// The event streams of the web view's pages. A stream is a queue of server-sent events that one
// server thread sends as they come; the hub hands each message to every open stream. Any thread
// may push, broadcast or close; next() is called by the one thread that sends the stream.
#include "support/PlainMutex.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {

/// One open event stream: the messages not yet sent, in order.
class Stream {
public:
    /// Messages held for a reader that does not read; beyond it the stream is ended and the page
    /// opens a new one, which starts from the whole lists again.
    static constexpr std::size_t kMaxQueued = 1000;

    /// Any thread: queues a message, or ends the stream when it is full.
    void push(const std::string& message);
    /// Any thread: ends the stream; next() returns nothing from then on.
    void close();
    /// The server thread of the stream: the next message, "" when none came within the wait,
    /// nothing once the stream has ended.
    std::optional<std::string> next(std::chrono::milliseconds wait);

private:
    mivo::PlainMutex m_lock;
    std::condition_variable m_ready;                   ///< signalled under m_lock
    std::deque<std::string> m_queued GUARDED_BY(m_lock);
    bool m_closed GUARDED_BY(m_lock) = false;
};

/// The open streams.
class StreamHub {
public:
    /// Adds the stream; false (the stream is closed) once the hub is closed.
    bool add(const std::shared_ptr<Stream>& stream);
    /// Pushes the message to every open stream.
    void broadcast(const std::string& message);
    /// Ends every stream, now and later.
    void close();

private:
    mivo::PlainMutex m_lock;
    std::vector<std::weak_ptr<Stream>> m_streams GUARDED_BY(m_lock);
    bool m_closed GUARDED_BY(m_lock) = false;
};

/// "event: NAME\ndata: JSON\n\n", the text of one server-sent event.
[[nodiscard]] std::string eventText(const std::string& name, const nlohmann::ordered_json& data);

} // namespace web
