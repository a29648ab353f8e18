// Streaming the published lists: whole lists to a new stream, then every announced change.
#include "LiveLists.h"

#include "Output.h"

#include "NerraCoreUtils/FunctionTask.h"

#include <future>

namespace web {

LiveLists::LiveLists(std::shared_ptr<MivoUnified::CommunicationHistoryService> service,
                     std::shared_ptr<MivoUnified::ServicesDispatcher> dispatcher, Encoder encode)
    : m_service(std::move(service)), m_dispatcher(std::move(dispatcher)), m_encode(std::move(encode)) {}

bool LiveLists::onServices(const std::function<void()>& work) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    m_dispatcher->enqueue(std::make_shared<NerraCoreUtils::FunctionTask>(
                              // `work` outlives the task's run: this thread waits below until it ran
                              // or was dropped (the promise is broken then).
                              [&work, done] {
                                  work();
                                  done->set_value();
                              },
                              "history-web: read the published lists"),
                          false);
    try {
        finished.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

nlohmann::ordered_json LiveLists::encodeAll(const ItemList& items) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    if (!items) {
        return list;
    }
    for (const auto& item : *items) {
        if (item) {
            list.push_back(m_encode(*item));
        }
    }
    return list;
}

std::optional<nlohmann::ordered_json> LiveLists::snapshot() {
    nlohmann::ordered_json lists;
    if (!onServices([&] {
            lists["calls"] = encodeAll(m_service->getCallEvents());
            lists["chats"] = encodeAll(m_service->getChatEvents());
        })) {
        return std::nullopt;
    }
    return lists;
}

std::shared_ptr<Stream> LiveLists::subscribe(const nlohmann::ordered_json& head) {
    auto stream = std::make_shared<Stream>();
    bool joined = false;
    const bool ran = onServices([&] {
        auto lists = head;
        lists["calls"] = encodeAll(m_service->getCallEvents());
        lists["chats"] = encodeAll(m_service->getChatEvents());
        // Announcements are made on this dispatcher too: none can come between the lists and the join.
        stream->push(eventText("lists", lists));
        joined = m_hub.add(stream);
    });
    return ran && joined ? stream : nullptr;
}

void LiveLists::close() {
    m_hub.close();
}

void LiveLists::OnCallEventsChanged(ItemList added, ItemList removed) {
    announce("calls", m_service->getCallEvents(), m_lastCalls, added, removed);
}

void LiveLists::OnChatEventsChanged(ItemList added, ItemList removed) {
    announce("chats", m_service->getChatEvents(), m_lastChats, added, removed);
}

void LiveLists::announce(const char* list, const ItemList& current, VectorRef& last, const ItemList& added,
                         const ItemList& removed) {
    // The same control block: the very vector announced before, changed in place.
    const bool sameVector = current && !last.owner_before(current) && !current.owner_before(last) && !last.expired();
    last = current;
    nlohmann::ordered_json change{{"version", console::kJsonVersion}, {"event", list}};
    if (!sameVector) {
        // Published anew: the list as it is now, which is what the page ends up with even when a
        // second publication replaced the first before the first was announced.
        change["whole"] = true;
        change["added"] = encodeAll(current);
    } else {
        change["added"] = encodeAll(added);
    }
    change["removed"] = encodeAll(removed);
    m_hub.broadcast(eventText(list, change));
}

} // namespace web
