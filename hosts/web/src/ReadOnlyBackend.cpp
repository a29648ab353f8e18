// Inspecting a history file in the web view: its lists, read again per request; no changes.
#include "ReadOnlyBackend.h"

#include "Output.h"

namespace web {
namespace {

// Answers each request for the lists by reloading the stored history and encoding both lists while
// the lock is still held, so no other thread's reload can run in between. A new stream gets one
// "lists" message from such a read; the hub is there to end the streams at close(). Changes and
// calls get a fixed error text.
nlohmann::ordered_json encodeAll(const std::vector<console::Event>& events) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& event : events) {
        list.push_back(console::itemJson(event));
    }
    return list;
}

constexpr char kReadOnly[] = "the history is open read-only for inspection: nothing can change it";

} // namespace

std::optional<nlohmann::ordered_json> ReadOnlyBackend::lists() {
    mivo::PlainLock guard(m_lock);
    if (!m_stored->reload()) {
        return std::nullopt;
    }
    const auto& lists = *m_stored->lists();
    return nlohmann::ordered_json{{"calls", encodeAll(lists.calls)}, {"chats", encodeAll(lists.chats)}};
}

std::shared_ptr<Stream> ReadOnlyBackend::subscribe(const nlohmann::ordered_json& head) {
    // lists() takes m_lock itself, so it is called here without holding it.
    auto lists = this->lists();
    if (!lists) {
        return nullptr;
    }
    auto stream = std::make_shared<Stream>();
    auto message = head;
    message.update(*lists);
    stream->push(eventText("lists", message));
    // The hub refuses the stream once it is closed; the caller then gets null, as it does for a
    // failed read.
    return m_hub.add(stream) ? stream : nullptr;
}

std::string ReadOnlyBackend::change(Change, const std::vector<std::int64_t>&) {
    return kReadOnly;
}

std::string ReadOnlyBackend::recordCall(const nlohmann::json&) {
    return kReadOnly;
}

} // namespace web
