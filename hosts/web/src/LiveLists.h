#pragma once
// The published call and chat lists as the web view streams them: on the services dispatcher,
// where the items live and the service announces its changes, every announcement is turned into
// one JSON message once and handed to each open event stream; a stream that opens is given the
// whole lists and joins the fan-out in the same task, so it misses no change and sees none twice.
//
//   services dispatcher ── OnCallEventsChanged / OnChatEventsChanged
//        │  items → JSON (console's item shape), one message per announcement
//        ▼
//   Stream queues (each under its own lock) ──► server threads: one per open event stream,
//                                               waiting in Stream::next()
//
// subscribe() and snapshot() may be called from any thread but the services dispatcher; they post
// there and wait. The callbacks run on the services dispatcher. close() (any thread) ends every
// stream, so the server's threads can be joined.
#include "objectmodel/CommunicationHistoryService.h"
#include "objectmodel/CommunicationHistoryServiceObserver.h"
#include "ServicesFramework/TaskDispatcher.h"
#include "Stream.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {

class LiveLists : public MivoUnified::CommunicationHistoryServiceObserver {
public:
    /// Encodes one published item; services dispatcher only.
    using Encoder = std::function<nlohmann::ordered_json(MivoUnified::CommunicationHistoryItem&)>;

    LiveLists(std::shared_ptr<MivoUnified::CommunicationHistoryService> service,
              std::shared_ptr<MivoUnified::ServicesDispatcher> dispatcher, Encoder encode);

    /// Both lists as they are published now: {"calls": [...], "chats": [...]}. Nothing when the
    /// services dispatcher is gone. Not on the services dispatcher.
    [[nodiscard]] std::optional<nlohmann::ordered_json> snapshot();
    /// A new stream whose first message is the whole lists ("lists" event), followed by every
    /// change announced after them. Null when closed or the services dispatcher is gone. Not on
    /// the services dispatcher.
    [[nodiscard]] std::shared_ptr<Stream> subscribe(const nlohmann::ordered_json& head);
    /// Ends every stream, now and later. Any thread.
    void close();

    void OnCallEventsChanged(MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> added,
                             MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> removed) override;
    void OnChatEventsChanged(MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> added,
                             MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem> removed) override;
    void OnPowerEventChanged() override {}
    void OnBulkUpdateInProgressChanged() override {}
    void OnInfoChanged() override {}
    void OnGuidChanged() override {}

private:
    using ItemList = MivoUnified::PropertyList<MivoUnified::CommunicationHistoryItem>;
    using VectorRef = std::weak_ptr<std::vector<std::shared_ptr<MivoUnified::CommunicationHistoryItem>>>;

    /// Runs `work` on the services dispatcher and waits; false when it was dropped.
    bool onServices(const std::function<void()>& work);
    /// Services dispatcher only.
    [[nodiscard]] nlohmann::ordered_json encodeAll(const ItemList& items);
    void announce(const char* list, const ItemList& current, VectorRef& last, const ItemList& added,
                  const ItemList& removed);

    std::shared_ptr<MivoUnified::CommunicationHistoryService> m_service;
    std::shared_ptr<MivoUnified::ServicesDispatcher> m_dispatcher;
    const Encoder m_encode;
    /// The vectors last announced, services dispatcher only: another one means the list was
    /// published anew, and the page replaces what it shows.
    VectorRef m_lastCalls;
    VectorRef m_lastChats;
    StreamHub m_hub;  ///< the open streams, under the hub's own lock
};

} // namespace web
