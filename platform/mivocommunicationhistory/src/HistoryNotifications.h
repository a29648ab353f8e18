#pragma once
// The deliveries the store queues for its listeners. Each carries its own copy of what it
// reports and hands every listener a fresh copy of a record, so no listener can change what
// another one, or the store, sees.
#include "NotificationQueue.h"

#include "mivocommunicationhistory/HistoryItem.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mivo::internal::notify {

using Delivery = NotificationQueue::Delivery;

[[nodiscard]] Delivery eventAdded(std::shared_ptr<const HistoryItem> stored);
[[nodiscard]] Delivery eventModified(std::shared_ptr<const HistoryItem> stored);
[[nodiscard]] Delivery eventsPurged(std::vector<long long> ids, bool chat);
[[nodiscard]] Delivery localNumberUpdated();
[[nodiscard]] Delivery storeOpened();
[[nodiscard]] Delivery maxEventsChanged(std::int32_t oldMax, std::int32_t newMax, bool chat);
[[nodiscard]] Delivery eventDeleted(long long id, bool chat);
[[nodiscard]] Delivery eventUndeleted(long long id, bool chat);
/// kind: 0 for the local participant, 1 for a remote one; the participant may be empty (removed).
[[nodiscard]] Delivery participantChanged(long long eventId, std::int32_t kind,
                                          std::shared_ptr<const HistoryParticipant> participant);
/// reason: 0 closed by uninitialize, 1 poisoned by corruption.
[[nodiscard]] Delivery storeClosed(std::int32_t reason);

} // namespace mivo::internal::notify
