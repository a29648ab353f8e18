// Publication of the call and chat lists, whole and by single store events.
//
//   caller ── RequestEvents ──► background: RequestEventsImpl (storeLock: read the store)
//                                   │ enqueue
//                                   ▼
//                               services: OnEventsChanged (build items, set the list)
//                                   │ enqueue (sendEventsToPlugin)
//                                   ▼
//                               services: the service tells its observers (no adapter lock)
//
// A whole-list build asks the client's services through one lookup context (each service looked
// up once, each distinct contact question asked once), makes its items in one arena
// (support/BlockArena.h), and hands the list it replaces and the
// records it read to the notification task, which lets them go only after the observers were
// told: freeing thousands of items is not on the way to the announcement.
//
// The store-event handlers run on the services dispatcher (queued by the listener) and change the
// service's own vectors in place; the notification again follows as a later task. The work on the
// services dispatcher does not take storeLock: the lists live on that thread alone, the order of
// the changes comes from the relays, which the committing thread queues while it holds storeLock,
// and the reads, whose publication is queued under storeLock too; waiting there for storeLock made
// the services (user-interface) thread wait for the background's disk writes, and, under a steady
// stream of recordings written in batches, starve.
// Each whole-list publication notes the store commit its read is up to, and a handler skips the
// change of a commit that its list already holds (handleStoreEvent, alreadyPublished).
// When the store reports that it opened (late, or on a new file), both lists are requested anew.
// An item whose construction throws leaves the handler before the list is touched; the error goes
// to the dispatcher, which logs it and goes on.
#include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapter.h"

#include "NerraCoreUtils/FunctionTask.h"
#include "services/impl/CommunicationHistoryItemImpl.h"
#include "services/impl/CommunicationHistoryServiceImpl.h"
#include "services/impl/ItemBuildContext.h"
#include "support/BlockArena.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace MivoUnified {
namespace {

using ItemVector = std::vector<std::shared_ptr<CommunicationHistoryItem>>;

/// The media types that have a published list: the two call types and chat.
bool isPublishedMediaType(int mediaType) {
    return mediaType == mivo::HistoryMediaTypeAudio || mediaType == mivo::HistoryMediaTypeVideo ||
           mediaType == mivo::HistoryMediaTypeChat;
}

bool isCallMediaType(int mediaType) {
    return mediaType == mivo::HistoryMediaTypeAudio || mediaType == mivo::HistoryMediaTypeVideo;
}

constexpr std::size_t kNoBucket = static_cast<std::size_t>(-1);

/// Moves every item of a published media type whose event id `bucketOf` gives a bucket for into
/// that bucket, and the other items up in their order, in one pass. The items before the first
/// match are only looked at.
template <class BucketOf>
void takeOutPurged(ItemVector& list, std::vector<ItemVector>& buckets, BucketOf bucketOf) {
    const auto bucketFor = [&bucketOf](const std::shared_ptr<CommunicationHistoryItem>& item) {
        if (!item) {
            return kNoBucket;
        }
        const std::size_t bucket = bucketOf(static_cast<long long>(item->getEventId()));
        return bucket != kNoBucket && isPublishedMediaType(item->getMediaType()) ? bucket : kNoBucket;
    };
    auto kept = std::find_if(list.begin(), list.end(), [&](const auto& item) { return bucketFor(item) != kNoBucket; });
    for (auto next = kept; next != list.end(); ++next) {
        const std::size_t bucket = bucketFor(*next);
        if (bucket != kNoBucket) {
            buckets[bucket].push_back(std::move(*next));
            continue;
        }
        // `kept` is behind `next` from the first match on.
        *kept++ = std::move(*next);
    }
    list.erase(kept, list.end());
}

std::shared_ptr<CommunicationHistoryItem> buildItem(std::shared_ptr<mivo::HistoryItem> record,
                                                    std::shared_ptr<UnifiedFactory> factory, bool wholeList) {
    return std::make_shared<CommunicationHistoryItemImpl>(std::move(record), std::move(factory), wholeList);
}

} // namespace

void CommunicationHistoryAdapter::RequestEvents() {
    MIVO_LOG_AT(kAdapterLog, 238, MIVO_LOG_DEBUG, adapterFunction<"RequestEvents">, "Request events");
    enqueueBackground(makeInstanceTask("CommunicationHistoryAdapter::RequestEvents",
                                       [](CommunicationHistoryAdapter& adapter) { adapter.RequestEventsImpl(); }),
                      adapterFunction<"RequestEvents">);
}

void CommunicationHistoryAdapter::RequestRecentChatEvents() {
    MIVO_LOG_AT(kAdapterLog, 256, MIVO_LOG_DEBUG, adapterFunction<"RequestRecentChatEvents">,
                         "Request recent chats events");
    enqueueBackground(
        makeInstanceTask("CommunicationHistoryAdapter::RequestRecentChatEvents",
                         [](CommunicationHistoryAdapter& adapter) { adapter.RequestRecentChatEventsImpl(); }),
        adapterFunction<"RequestRecentChatEvents">);
}

void CommunicationHistoryAdapter::RequestEventsImpl() {
    runsOn(background);
    readAndPublishList(false);
}

void CommunicationHistoryAdapter::RequestRecentChatEventsImpl() {
    runsOn(background);
    readAndPublishList(true);
}

void CommunicationHistoryAdapter::readAndPublishList(bool chat) {
    mivo::ScopedLock lock(m_storeLock);
    if (!m_historyManager) {
        return;
    }
    // The read says up to which commit it is, so the relays of those commits can be skipped.
    mivo::HistoryListRead read =
        chat ? m_historyManager->readRecentChatHistoryItems() : m_historyManager->readCallHistoryItems();
    publishRecords(std::move(read.items), chat, read.commit);
}

void CommunicationHistoryAdapter::publishRecords(HistoryItemRecords records, bool chat, std::uint64_t commit) {
    // `this` is the process-wide adapter, which outlives every queue.
    // The task hands its records on rather than keeping a copy, so that the notification task that
    // follows holds the last reference and they are let go after the announcement.
    auto task = chat ? std::make_shared<NerraCoreUtils::FunctionTask>(
                           [this, records, commit]() mutable { OnChatEventsChangedImpl(std::move(records), commit); },
                           "Calling CommunicationHistoryAdapter::onChatEventsChanged from CommunicationHistoryAdapter")
                     : std::make_shared<NerraCoreUtils::FunctionTask>(
                           [this, records, commit]() mutable { OnCallEventsChangedImpl(std::move(records), commit); },
                           "Calling CommunicationHistoryAdapter::onCallEventsChanged from CommunicationHistoryAdapter");
    enqueueServices(std::move(task), chat ? adapterFunction<"RequestRecentChatEventsImpl">
                                          : adapterFunction<"RequestEventsImpl">);
}

void CommunicationHistoryAdapter::OnCallEventsChangedImpl(HistoryItemRecords records, std::uint64_t commit) {
    runsOn(services);
    OnEventsChanged(std::move(records), false, commit);
}

void CommunicationHistoryAdapter::OnChatEventsChangedImpl(HistoryItemRecords records, std::uint64_t commit) {
    runsOn(services);
    OnEventsChanged(std::move(records), true, commit);
}

void CommunicationHistoryAdapter::handleStoreEvent(std::uint64_t commit, const std::function<void()>& handler) {
    runsOn(services);
    struct Handling {
        std::uint64_t& current;
        ~Handling() { current = 0; }
    } handling{m_handledCommit};
    m_handledCommit = commit;
    handler();
}

bool CommunicationHistoryAdapter::alreadyPublished(bool chat) const {
    return m_handledCommit != 0 && m_handledCommit <= m_publishedCommit[chat ? 1 : 0];
}

void CommunicationHistoryAdapter::noteApplied(bool chat) {
    auto& applied = m_appliedCommit[chat ? 1 : 0];
    applied = std::max(applied, m_handledCommit);
}

void CommunicationHistoryAdapter::OnEventsChanged(HistoryItemRecords records, bool chat, std::uint64_t commit) {
    if (!m_started.load(std::memory_order_acquire) || !records || !m_communicationHistoryService) {
        return;
    }
    bool& readAgain = m_readingAgain[chat ? 1 : 0];
    if (commit != 0 && commit < m_appliedCommit[chat ? 1 : 0] && !readAgain) {
        // Read before a change of another process that the list shows already: read again (once:
        // a read made now holds every change a handler has seen).
        readAgain = true;
        MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, adapterFunction<"OnEventsChanged">,
                 "A list read before a change it shows already is read again");
        if (chat) {
            RequestRecentChatEvents();
        } else {
            RequestEvents();
        }
        return;
    }
    readAgain = false;
    auto added = std::make_shared<ItemVector>();
    auto removed = std::make_shared<ItemVector>();
    auto list = std::make_shared<ItemVector>();
    // Room beyond the records for the additions that follow, so the first of them does not move
    // (and free) the whole vector on the user-interface thread.
    list->reserve(records->size() + records->size() / 8 + 16);
    added->reserve(records->size());
    const mivo::ScopedBlockArena arena;
    ItemBuildContext lookups(m_unifiedFactory, &arena);
    for (const auto& record : *records) {
        if (!record) {
            MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, adapterFunction<"OnEventsChanged">,
                     "Skipping an empty record");
            continue;
        }
        std::shared_ptr<CommunicationHistoryItem> item =
            lookups.make<CommunicationHistoryItemImpl>(record, m_unifiedFactory, true, lookups);
        list->push_back(item);
        added->push_back(std::move(item));
    }
    auto replaced = chat ? m_communicationHistoryService->getChatEvents() : m_communicationHistoryService->getCallEvents();
    if (chat) {
        m_communicationHistoryService->setChatEvents(list);
    } else {
        m_communicationHistoryService->setCallEvents(list);
    }
    m_publishedCommit[chat ? 1 : 0] = commit;
    sendEventsToPlugin(chat, std::move(added), std::move(removed),
                       std::make_shared<RetiredLists>(RetiredLists{std::move(replaced), std::move(records)}));
}

CommunicationHistoryItemList CommunicationHistoryAdapter::getEventsByType(mivo::HistoryMediaType mediaType) const {
    if (!m_communicationHistoryService) {
        return nullptr;
    }
    return isCallMediaType(mediaType) ? m_communicationHistoryService->getCallEvents()
                                      : m_communicationHistoryService->getChatEvents();
}

void CommunicationHistoryAdapter::setEventsByType(CommunicationHistoryItemList list, mivo::HistoryMediaType mediaType) {
    if (!m_communicationHistoryService) {
        return;
    }
    if (isCallMediaType(mediaType)) {
        m_communicationHistoryService->setCallEvents(std::move(list));
    } else {
        m_communicationHistoryService->setChatEvents(std::move(list));
    }
}

void CommunicationHistoryAdapter::sendEventsToPlugin(bool chat, CommunicationHistoryItemList added,
                                                     CommunicationHistoryItemList removed,
                                                     std::shared_ptr<RetiredLists> retired) {
    // The service is held by this adapter for the life of the process, so a plain pointer stays valid.
    CommunicationHistoryServiceImpl* service = m_communicationHistoryService.get();
    if (service == nullptr) {
        return;
    }
    std::shared_ptr<mivo::Task> task;
    if (chat) {
        task = std::make_shared<NerraCoreUtils::FunctionTask>(
            [service, added, removed, retired]() mutable {
                service->onChatEventsChanged(added, removed);
                retired.reset();
            },
            "Calling CommunicationHistoryServiceImpl::onChatEventsChanged from CommunicationHistoryAdapter");
    } else {
        task = std::make_shared<NerraCoreUtils::FunctionTask>(
            [service, added, removed, retired]() mutable {
                service->onCallEventsChanged(added, removed);
                retired.reset();
            },
            "Calling CommunicationHistoryServiceImpl::onCallEventsChanged from CommunicationHistoryAdapter");
    }
    enqueueServices(std::move(task), adapterFunction<"sendEventsToPlugin">);
}

void CommunicationHistoryAdapter::onEventAdded(std::shared_ptr<mivo::HistoryItem> record) {
    runsOn(services);
    constexpr const char* kFunction = adapterFunction<"onEventAdded">;
    if (!record) {
        MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, kFunction, "mivoEvent is null. ");
        return;
    }
    const mivo::HistoryMediaType mediaType = record->getMediaType();
    MIVO_LOG_AT(kAdapterLog, 615, MIVO_LOG_DEBUG, kFunction,
                "New event has been added for MediaType: " << static_cast<int>(mediaType));
    if (!isPublishedMediaType(mediaType)) {
        return;
    }
    // Appended at the end: nothing is sorted or dropped, no earlier item of the same id looked for.
    applyEventChange(std::move(record), [](ItemVector& list, std::shared_ptr<CommunicationHistoryItem> item,
                                           ItemVector& /*removed*/) { list.push_back(std::move(item)); });
}

void CommunicationHistoryAdapter::onEventModified(std::shared_ptr<mivo::HistoryItem> record) {
    runsOn(services);
    constexpr const char* kFunction = adapterFunction<"onEventModified">;
    if (!record || !isPublishedMediaType(record->getMediaType())) {
        MIVO_LOG_AT(kAdapterLog, 653, MIVO_LOG_DEBUG, kFunction, "mivoEvent is null. ");
        return;
    }
    const mivo::HistoryMediaType mediaType = record->getMediaType();
    MIVO_LOG_AT(kAdapterLog, 657, MIVO_LOG_DEBUG, kFunction,
                "Detected modified event for MediaType " << static_cast<int>(mediaType));
    // The first item of the same id is replaced in its place; without one the list stays as it is.
    // The search starts where the last modified item was found and wraps around: the changes of
    // one command (read or delete many) come in the order of its ids, so when that is the list's
    // order each is found in a step or two instead of a walk of the whole list.
    std::size_t& hint = m_modifiedAt[mediaType == mivo::HistoryMediaTypeChat ? 1 : 0];
    applyEventChange(std::move(record), [&hint](ItemVector& list, std::shared_ptr<CommunicationHistoryItem> item,
                                                ItemVector& removed) {
        const auto eventId = item->getEventId();
        const auto sameId = [eventId](const auto& old) { return old && old->getEventId() == eventId; };
        const auto from = list.begin() + static_cast<std::ptrdiff_t>(std::min(hint, list.size()));
        auto match = std::find_if(from, list.end(), sameId);
        if (match == list.end()) {
            match = std::find_if(list.begin(), from, sameId);
            if (match == from) {
                match = list.end();
            }
        }
        if (match != list.end()) {
            hint = static_cast<std::size_t>(match - list.begin()) + 1;
            removed.push_back(*match);
            *match = std::move(item);
        }
    });
}

template <class Edit>
void CommunicationHistoryAdapter::applyEventChange(std::shared_ptr<mivo::HistoryItem> record, Edit edit) {
    const mivo::HistoryMediaType mediaType = record->getMediaType();
    const bool chat = mediaType == mivo::HistoryMediaTypeChat;
    if (!m_started.load(std::memory_order_acquire) || alreadyPublished(chat)) {
        return;
    }
    auto list = getEventsByType(mediaType);
    if (!list) {
        return;
    }
    // Built before anything changes: an item that cannot be built leaves list and observers as they are.
    std::shared_ptr<CommunicationHistoryItem> item = buildItem(std::move(record), m_unifiedFactory, false);
    auto added = std::make_shared<ItemVector>(1, item);
    auto removed = std::make_shared<ItemVector>();
    noteApplied(chat);
    edit(*list, std::move(item), *removed);
    setEventsByType(list, mediaType);
    sendEventsToPlugin(chat, std::move(added), std::move(removed));
}

void CommunicationHistoryAdapter::onStoreOpened() {
    runsOn(services);
    MIVO_LOG(kAdapterLog, MIVO_LOG_DEBUG, adapterFunction<"onStoreOpened">,
             "History store opened; the lists are published anew");
    if (!m_started.load(std::memory_order_acquire)) {
        return;
    }
    // The reads run on the background dispatcher behind whatever writes were queued before them.
    RequestEvents();
    if (publishesRecentChats()) {
        RequestRecentChatEvents();
    }
}

void CommunicationHistoryAdapter::onEventsPurged(std::vector<long long> ids, bool chat) {
    runsOn(services);
    MIVO_LOG_AT(kAdapterLog, 694, MIVO_LOG_DEBUG, adapterFunction<"onEventsPurged">, "Purging events");
    if (!m_started.load(std::memory_order_acquire) || !m_communicationHistoryService || alreadyPublished(chat)) {
        return;
    }
    auto added = std::make_shared<ItemVector>();
    auto removed = std::make_shared<ItemVector>();
    auto list = chat ? m_communicationHistoryService->getChatEvents() : m_communicationHistoryService->getCallEvents();
    if (ids.empty() || !list) {
        return;
    }
    // One pass over the list, whatever the number of ids: every match of an id goes to that id's
    // bucket and the remaining items move up in their order. The buckets are then reported in the
    // order of the ids (a repeated id keeps its first place), each in list order: the same result
    // as a walk of the list per id. One id is compared directly, several found by binary search.
    std::vector<std::pair<long long, std::size_t>> bucketOfId;
    bucketOfId.reserve(ids.size());
    for (std::size_t position = 0; position < ids.size(); ++position) {
        bucketOfId.emplace_back(ids[position], position);
    }
    std::sort(bucketOfId.begin(), bucketOfId.end());
    std::vector<ItemVector> buckets(ids.size());
    if (ids.size() == 1) {
        takeOutPurged(*list, buckets, [only = ids.front()](long long id) { return id == only ? std::size_t{0} : kNoBucket; });
    } else {
        takeOutPurged(*list, buckets, [&bucketOfId](long long id) {
            const auto found =
                std::lower_bound(bucketOfId.begin(), bucketOfId.end(), std::make_pair(id, std::size_t{0}));
            return found != bucketOfId.end() && found->first == id ? found->second : kNoBucket;
        });
    }
    noteApplied(chat);
    for (auto& bucket : buckets) {
        removed->insert(removed->end(), std::make_move_iterator(bucket.begin()), std::make_move_iterator(bucket.end()));
    }
    if (chat) {
        m_communicationHistoryService->setChatEvents(list);
    } else {
        m_communicationHistoryService->setCallEvents(list);
    }
    sendEventsToPlugin(chat, std::move(added), std::move(removed));
}

} // namespace MivoUnified
