// Event management commands: the caller's half logs and queues, the Impl half makes one store
// call under storeLock on the background dispatcher. Nothing is published here; the store's
// change events bring the result to the published lists.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "featuresets/adapters/CommunicationServiceAdapter/AdapterLog.h"
#include "services/impl/CommunicationHistoryItemImpl.h"

namespace MivoUnified {
namespace {

constexpr char kQualifiedPrefix[] = "MivoUnified::CommunicationHistoryAdapter::";
constexpr char kDeleteRecentChatEvents[] = "MivoUnified::CommunicationHistoryAdapter::DeleteRecentChatEvents";
constexpr char kAddEventImpl[] = "MivoUnified::CommunicationHistoryAdapter::AddEventImpl";

/// An id list is a vector, possibly empty; a missing one is refused before anything is queued.
bool idsPresent(const EventIdList& ids, const char* operation) {
    if (ids) {
        return true;
    }
    CHS_ADAPTER_LOG(MIVO_LOG_ERROR, (std::string(kQualifiedPrefix) + operation).c_str(), "Event id list is NULL");
    return false;
}

/// The stored record behind an item that the plug-in made; empty for any other item.
std::shared_ptr<mivo::HistoryItem> storedRecordOf(const std::shared_ptr<CommunicationHistoryItem>& item) {
    auto own = std::dynamic_pointer_cast<CommunicationHistoryItemImpl>(item);
    return own ? own->getHistoryItem() : nullptr;
}

} // namespace

void CommunicationHistoryAdapter::queueCommand(const char* operation, const char* message,
                                               std::function<void(CommunicationHistoryAdapter&)> body) {
    const std::string function = std::string(kQualifiedPrefix) + operation;
    if (message != nullptr) {
        CHS_ADAPTER_DEBUG(function.c_str(), message);
    }
    enqueueBackground(makeInstanceTask(std::string("CommunicationHistoryAdapter::") + operation, std::move(body)),
                      function.c_str());
}

void CommunicationHistoryAdapter::MarkEventsRead(EventIdList ids) {
    if (idsPresent(ids, "MarkEventsRead")) {
        queueCommand("MarkEventsRead", "Marking events read", [ids](auto& adapter) { adapter.MarkEventsReadImpl(ids); });
    }
}

void CommunicationHistoryAdapter::MarkEventsUnread(EventIdList ids) {
    if (idsPresent(ids, "MarkEventsUnread")) {
        queueCommand("MarkEventsUnread", "Marking events unread",
                     [ids](auto& adapter) { adapter.MarkEventsUnreadImpl(ids); });
    }
}

void CommunicationHistoryAdapter::DeleteEvents(EventIdList ids) {
    if (idsPresent(ids, "DeleteEvents")) {
        queueCommand("DeleteEvents", "Delete events", [ids](auto& adapter) { adapter.DeleteEventsImpl(ids); });
    }
}

void CommunicationHistoryAdapter::PurgeEvents(EventIdList ids) {
    if (idsPresent(ids, "PurgeEvents")) {
        queueCommand("PurgeEvents", "Purging events", [ids](auto& adapter) { adapter.PurgeEventsImpl(ids); });
    }
}

void CommunicationHistoryAdapter::PurgeDeletedEvents() {
    queueCommand("PurgeDeletedEvents", "Purging deleted events",
                 [](auto& adapter) { adapter.PurgeDeletedEventsImpl(); });
}

void CommunicationHistoryAdapter::UndeleteEvents(EventIdList ids) {
    if (idsPresent(ids, "UndeleteEvents")) {
        queueCommand("UndeleteEvents", "Undelete events", [ids](auto& adapter) { adapter.UndeleteEventsImpl(ids); });
    }
}

void CommunicationHistoryAdapter::SetMaxEvents(int maxEvents) {
    queueCommand("SetMaxEvents", "Setting max events",
                 [maxEvents](auto& adapter) { adapter.SetMaxEventsImpl(maxEvents); });
}

// The one command on the checked route.
void CommunicationHistoryAdapter::DeleteRecentChatEvents(EventIdList ids) {
    if (!idsPresent(ids, "DeleteRecentChatEvents")) {
        return;
    }
    CHS_ADAPTER_DEBUG(kDeleteRecentChatEvents, "Delete recent chats events");
    ExecuteTask(makeInstanceTask("CommunicationHistoryAdapter::DeleteRecentChatEvents",
                                 [ids](auto& adapter) { adapter.DeleteRecentChatEventsImpl(ids); }));
}

void CommunicationHistoryAdapter::AddEvent(std::shared_ptr<CommunicationHistoryItem> item) {
    queueCommand("AddEvent", "Adding event", [item](auto& adapter) { adapter.AddEventImpl(item); });
}

void CommunicationHistoryAdapter::UpdateEvent(std::shared_ptr<CommunicationHistoryItem> item) {
    queueCommand("UpdateEvent", "Updating event", [item](auto& adapter) { adapter.UpdateEventImpl(item); });
}

void CommunicationHistoryAdapter::MarkEventsReadImpl(EventIdList ids) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.markEventsRead(ids); });
}

void CommunicationHistoryAdapter::MarkEventsUnreadImpl(EventIdList ids) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.markEventsUnread(ids); });
}

void CommunicationHistoryAdapter::DeleteEventsImpl(EventIdList ids) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.deleteEvents(ids); });
}

void CommunicationHistoryAdapter::PurgeEventsImpl(EventIdList ids) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.purgeEvents(ids, false); });
}

void CommunicationHistoryAdapter::PurgeDeletedEventsImpl() {
    runsOn(background);
    withOpenStore([](mivo::HistoryManager& store) { store.purgeDeletedEvents(); });
}

void CommunicationHistoryAdapter::UndeleteEventsImpl(EventIdList ids) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.undeleteEvents(ids); });
}

void CommunicationHistoryAdapter::SetMaxEventsImpl(int maxEvents) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) { store.setMaxEvents(maxEvents); });
}

void CommunicationHistoryAdapter::DeleteRecentChatEventsImpl(EventIdList ids) {
    runsOn(background);
    // The store gets its own copy: the caller may still hold and change the vector it passed.
    withOpenStore([&](mivo::HistoryManager& store) { store.purgeEvents(std::make_shared<mivo::HistoryIdList>(*ids), true); });
}

void CommunicationHistoryAdapter::AddEventImpl(std::shared_ptr<CommunicationHistoryItem> item) {
    runsOn(background);
    CHS_ADAPTER_DEBUG(kAddEventImpl, "Adding event");
    withOpenStore([&](mivo::HistoryManager& store) {
        auto record = storedRecordOf(item);
        if (!record) {
            return;
        }
        // The store writes the new id into the record it is given; the published item keeps
        // reading its own record, so the store gets a copy.
        store.addEvent(std::make_shared<mivo::HistoryItem>(*record), true);
    });
}

void CommunicationHistoryAdapter::UpdateEventImpl(std::shared_ptr<CommunicationHistoryItem> item) {
    runsOn(background);
    withOpenStore([&](mivo::HistoryManager& store) {
        if (auto record = storedRecordOf(item)) {
            store.updateEvent(record);
        }
    });
}

} // namespace MivoUnified
