// The deliveries the store queues for its listeners.
#include "HistoryNotifications.h"

#include "HistoryRecordCodec.h"

namespace mivo::internal::notify {

// The record moves into the closure, so it lives until the delivery is destroyed, however late
// that runs. Every run gives its listener a fresh copy, so one listener's edits cannot reach
// another's record. `stored` is dereferenced unchecked and must not be null.
Delivery eventAdded(std::shared_ptr<const HistoryItem> stored) {
    return [stored = std::move(stored)](HistoryEventListener& listener) {
        listener.onEventAdded(copyHistoryItem(*stored));
    };
}

Delivery eventModified(std::shared_ptr<const HistoryItem> stored) {
    return [stored = std::move(stored)](HistoryEventListener& listener) {
        listener.onEventModified(copyHistoryItem(*stored));
    };
}

// The closure owns the id list, so the caller's batch may be gone when it runs.
Delivery eventsPurged(std::vector<long long> ids, bool chat) {
    return [ids = std::move(ids), chat](HistoryEventListener& listener) { listener.onEventsPurged(ids, chat); };
}

Delivery localNumberUpdated() {
    return [](HistoryEventListener& listener) { listener.onLocalNumberUpdated(); };
}

Delivery storeOpened() {
    return [](HistoryEventListener& listener) { listener.onStoreOpened(nullptr); };
}

// The flag reaches the listener as an integer: (100, 50, true) arrives as onMaxEventsChanged(100,
// 50, 1).
Delivery maxEventsChanged(std::int32_t oldMax, std::int32_t newMax, bool chat) {
    return [oldMax, newMax, chat](HistoryEventListener& listener) {
        listener.onMaxEventsChanged(oldMax, newMax, chat ? 1 : 0);
    };
}

Delivery eventDeleted(long long id, bool chat) {
    return [id, chat](HistoryEventListener& listener) { listener.onEventDeleted(id, chat ? 1 : 0); };
}

Delivery eventUndeleted(long long id, bool chat) {
    return [id, chat](HistoryEventListener& listener) { listener.onEventUndeleted(id, chat ? 1 : 0); };
}

// `kind` is the side changeParticipants passes: 0 for local, 1 for remote. An empty participant,
// as after a removal, reaches the listener as null; otherwise each run copies it.
Delivery participantChanged(long long eventId, std::int32_t kind, std::shared_ptr<const HistoryParticipant> participant) {
    return [eventId, kind, participant = std::move(participant)](HistoryEventListener& listener) {
        listener.onParticipantChanged(eventId, kind,
                                      participant ? std::make_shared<HistoryParticipant>(*participant) : nullptr);
    };
}

Delivery storeClosed(std::int32_t reason) {
    return [reason](HistoryEventListener& listener) { listener.onStoreClosed(reason, nullptr); };
}

} // namespace mivo::internal::notify
