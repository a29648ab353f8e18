#pragma once
// What the store tells its listeners, in commit order, once the change is durable. A listener is
// called on the store's own thread, or, when it says that it only queues work (onlyQueuesWork),
// on the thread that committed (always that one), right after the commit and outside the store's
// locks. Only the first four notifications carry meaning for the plug-in; the other nine keep
// their slots and shapes and are sent for the store's secondary changes described beside each.
#include "MivoExport.h"
#include "mivocommunicationhistory/HistoryItem.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mivo {

class MIVO_EXPORT HistoryEventListener {
public:
    virtual ~HistoryEventListener() = default;

    virtual void onEventAdded(std::shared_ptr<HistoryItem> item) = 0;
    virtual void onEventModified(std::shared_ptr<HistoryItem> item) = 0;
    virtual void onEventsPurged(std::vector<long long> ids, bool chat) = 0;
    virtual void onLocalNumberUpdated() = 0;

    /// 5: the store was opened; the record is reserved (always empty).
    virtual void onStoreOpened(std::shared_ptr<HistoryItem> /*reserved*/) {}
    /// 6: events up to this id were marked read.
    virtual void onEventsMarkedRead(long long /*lastId*/) {}
    /// 7: the cap changed (old cap, new cap, 1 for chats and 0 for calls).
    virtual void onMaxEventsChanged(std::int32_t /*oldMax*/, std::int32_t /*newMax*/, std::int32_t /*chat*/) {}
    /// 8: events up to this id were marked unread.
    virtual void onEventsMarkedUnread(long long /*lastId*/) {}
    /// 9: an event was soft-deleted (id, 1 for a chat).
    virtual void onEventDeleted(long long /*id*/, std::int32_t /*chat*/) {}
    /// 10: an event was undeleted (id, 1 for a chat).
    virtual void onEventUndeleted(long long /*id*/, std::int32_t /*chat*/) {}
    /// 11: the number of stored events after a change.
    virtual void onEventCountChanged(std::int32_t /*count*/) {}
    /// 12: a participant of an event changed (event id, 0 local / 1 remote, the participant now).
    virtual void onParticipantChanged(long long /*eventId*/, std::int32_t /*kind*/,
                                      std::shared_ptr<HistoryParticipant> /*participant*/) {}
    /// 13: the store was closed (0) or poisoned by corruption (1); the record is reserved.
    virtual void onStoreClosed(std::int32_t /*reason*/, std::shared_ptr<HistoryItem> /*reserved*/) {}

    /// True for a listener whose notifications only queue work: they take no lock that a caller of
    /// the store may hold, never block and never call the store. The store then calls it on the
    /// committing thread, which saves a thread hop; any other listener is called on the store's
    /// own thread, where it may block or call the store back. Asked at every commit.
    virtual bool onlyQueuesWork() const { return false; }
};

} // namespace mivo
