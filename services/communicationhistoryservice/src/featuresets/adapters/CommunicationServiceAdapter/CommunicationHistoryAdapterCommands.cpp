// The adapter's commands: the caller's half logs and queues, the Impl half makes one store call
// under storeLock on the background dispatcher. The store commands of the table
// (CommunicationHistoryAdapterCommands.def: the event commands and most participant commands) are
// expanded here; the event commands whose halves do more are written out below. Nothing is
// published here; the store's change events bring the result to the published lists.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "services/impl/CommunicationHistoryItemImpl.h"

#include <string_view>

namespace MivoUnified {
namespace {

constexpr const char* kDeleteRecentChatEvents = adapterFunction<"DeleteRecentChatEvents">;
constexpr const char* kAddEventImpl = adapterFunction<"AddEventImpl">;

/// An id list is a vector, possibly empty; a missing one is refused before anything is queued.
bool idsPresent(const EventIdList& ids, const char* function) {
    if (ids) {
        return true;
    }
    MIVO_LOG(kAdapterLog, MIVO_LOG_ERROR, function, "Event id list is NULL");
    return false;
}

/// A command's task name: its qualified name without the namespace
/// ("CommunicationHistoryAdapter::MarkEventsRead").
std::string commandTaskName(std::string_view function) {
    return std::string(function.substr(function.find("::") + 2));
}

/// A copy of the stored record behind an item that the plug-in made, as the item is now; empty for
/// any other item. The item's setters write its record on the caller's side, so it is read there,
/// and the store gets a record that nobody else reads or writes (it also writes a new id into it).
std::shared_ptr<mivo::HistoryItem> copyOfStoredRecord(const std::shared_ptr<CommunicationHistoryItem>& item) {
    auto own = std::dynamic_pointer_cast<CommunicationHistoryItemImpl>(item);
    auto record = own ? own->getHistoryItem() : nullptr;
    return record ? std::make_shared<mivo::HistoryItem>(*record) : nullptr;
}

} // namespace

void CommunicationHistoryAdapter::queueCommand(const char* function, const char* message,
                                               std::function<void(CommunicationHistoryAdapter&)> body) {
    if (message != nullptr) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, function, message);
    }
    enqueueBackground(makeInstanceTask(commandTaskName(function), std::move(body)), function);
}

// The store commands' caller halves (CommunicationHistoryAdapterCommands.def).
#define STORE_COMMAND STORE_COMMAND_DEFINE_CALLER
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapterCommands.def"

// The one command on the checked route.
void CommunicationHistoryAdapter::DeleteRecentChatEvents(EventIdList ids) {
    if (!idsPresent(ids, kDeleteRecentChatEvents)) {
        return;
    }
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kDeleteRecentChatEvents, "Delete recent chats events");
    // Copied here, at the call: the caller may clear or reuse its vector as soon as this returns,
    // while the removal may wait behind other tasks or for the store to open.
    auto copy = std::make_shared<mivo::HistoryIdList>(*ids);
    ExecuteTask(makeInstanceTask("CommunicationHistoryAdapter::DeleteRecentChatEvents",
                                 [copy](auto& adapter) { adapter.DeleteRecentChatEventsImpl(copy); }));
}

void CommunicationHistoryAdapter::AddEvent(std::shared_ptr<CommunicationHistoryItem> item) {
    auto record = copyOfStoredRecord(item);
    queueCommand(adapterFunction<"AddEvent">, "Adding event",
                 [record](auto& adapter) { adapter.AddEventImpl(record); });
}

void CommunicationHistoryAdapter::UpdateEvent(std::shared_ptr<CommunicationHistoryItem> item) {
    auto record = copyOfStoredRecord(item);
    queueCommand(adapterFunction<"UpdateEvent">, "Updating event",
                 [record](auto& adapter) { adapter.UpdateEventImpl(record); });
}

// The store commands' background halves: one store call each, under storeLock, when a store is open.
#define STORE_COMMAND STORE_COMMAND_DEFINE_IMPL
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapterCommands.def"

void CommunicationHistoryAdapter::DeleteRecentChatEventsImpl(EventIdList ids) {
    runsOn(background);
    // `ids` is the adapter's own copy, made by the caller's half.
    withOpenStore([&](mivo::HistoryManager& store) { store.purgeEvents(ids, true); });
}

void CommunicationHistoryAdapter::AddEventImpl(std::shared_ptr<mivo::HistoryItem> record) {
    runsOn(background);
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kAddEventImpl, "Adding event");
    withOpenStore([&](mivo::HistoryManager& store) {
        if (record) {
            store.addEvent(record, true);
        }
    });
}

void CommunicationHistoryAdapter::UpdateEventImpl(std::shared_ptr<mivo::HistoryItem> record) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) {
        if (record) {
            store.updateEvent(record);
        }
    });
}

} // namespace MivoUnified
