// Reading a history file read-only through the store library.
#include "StoredHistory.h"

#include "mivocommunicationhistory/HistoryManager.h"

#include <cerrno>
#include <cstdlib>

namespace console {
namespace {

/// The store opened read-only, or null with the reason.
std::shared_ptr<mivo::HistoryManager> openReadOnly(const std::string& path, std::string& error) {
    auto status = mivo::HistoryOpenStatus::Closed;
    // A failed open yields a null store and leaves the cause in status; the error text is written
    // only then, so on success the caller's string keeps what it held.
    auto store = mivo::HistoryManager::getFileSystemInstance(path, mivo::HistoryOpenMode::ReadOnly, status);
    if (!store) {
        error = std::string("the store cannot read it (") + mivo::describe(status) + ")";
    }
    return store;
}

// Null records are skipped, so the result can be shorter than the input. Sorting here means
// callers need not rely on the order in which the store returns its records.
std::vector<Event> eventsOfRecords(const mivo::HistoryItemList& records) {
    std::vector<Event> events;
    events.reserve(records.size());
    for (const auto& record : records) {
        if (record) {
            events.push_back(eventOfRecord(*record));
        }
    }
    sortNewestFirst(events);
    return events;
}

/// The line id as the plug-in reads it: leading digits of the text, 0 when there are none.
unsigned int lineOf(const std::string& text) {
    // strtol sets errno on failure but never clears it, so a value left by an earlier call would
    // turn a valid line id into 0.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // "12ab" gives 12 because parsing stops at the first non-digit; "ab" leaves end at the start
    // and gives 0, as does a number too large for long.
    if (end == text.c_str() || errno != 0) {
        return 0;
    }
    return static_cast<unsigned int>(value);
}

// Never returns null: a record without remote participants gets an empty list.
std::shared_ptr<const PartyList> partiesOf(const mivo::HistoryItem& record) {
    auto parties = std::make_shared<PartyList>();
    if (const auto remotes = record.getRemoteParticipants()) {
        parties->reserve(remotes->size());
        for (const auto& participant : *remotes) {
            if (!participant) {
                continue;
            }
            PartyView party{participant->getDisplayName(), participant->getJid(), {}, {}};
            // An empty number is not stored, so a party without one has an empty numbers list
            // rather than a blank entry.
            if (!participant->GetNumber().empty()) {
                party.numbers.push_back(participant->GetNumber());
            }
            parties->push_back(std::move(party));
        }
    }
    return parties;
}

} // namespace

std::unique_ptr<StoredHistory> StoredHistory::open(const std::string& path, std::string& error) {
    auto store = openReadOnly(path, error);
    if (!store) {
        return nullptr;
    }
    std::unique_ptr<StoredHistory> history(new StoredHistory(path, std::move(store)));
    // The lists are loaded before the object is handed out. If that fails, destroying history also
    // uninitializes the store.
    if (!history->reload()) {
        error = "the history file " + path + " cannot be read";
        return nullptr;
    }
    return history;
}

StoredHistory::StoredHistory(std::string path, std::shared_ptr<mivo::HistoryManager> store)
    : m_path(std::move(path)), m_store(std::move(store)), m_lists(std::make_shared<const HistoryLists>()) {}

StoredHistory::~StoredHistory() {
    if (m_store) {
        m_store->uninitialize();
    }
}

bool StoredHistory::reload() {
    const auto calls = m_store->getCallHistoryItems();
    const auto chats = m_store->getRecentChatHistoryItems();
    // Both lists must be there before m_lists is replaced, so a failed reload keeps the previous
    // ones.
    if (!calls || !chats) {
        return false;
    }
    // A new object is swapped in instead of changing the old one, so a holder of the earlier
    // pointer still sees a consistent pair of lists.
    m_lists = std::make_shared<const HistoryLists>(HistoryLists{eventsOfRecords(*calls), eventsOfRecords(*chats)});
    return true;
}

Event eventOfRecord(const mivo::HistoryItem& record) {
    auto view = std::make_shared<ItemView>();
    view->id = record.getId();
    view->time = record.getDate();
    view->duration = record.getDuration();
    view->callType = record.getCallType();
    view->mediaType = record.getMediaType();
    view->read = record.IsRead();
    view->deleted = record.IsDeleted();
    if (const auto local = record.getLocalParticipant()) {
        view->line = lineOf(local->getLineID());
    }
    if (const auto remotes = record.getRemoteParticipants()) {
        // The last participant's number and hunt group are the event's, as the plug-in reads them.
        for (const auto& participant : *remotes) {
            // Each participant overwrites the one before: with numbers 101 and 102 the event's
            // number is 102, while partiesOf keeps both.
            if (participant) {
                view->number = participant->GetNumber();
                view->huntGroup = participant->getHuntGroup();
            }
        }
    }
    return {std::move(view), partiesOf(record)};
}

std::optional<StoredPartiesById> readStoredParties(const std::string& path, std::string& error) {
    const auto store = openReadOnly(path, error);
    if (!store) {
        return std::nullopt;
    }
    const auto calls = store->getCallHistoryItems();
    const auto chats = store->getRecentChatHistoryItems();
    // Called ahead of the check so that the failure path closes the store too; no StoredHistory
    // owns it here to do so.
    store->uninitialize();
    if (!calls || !chats) {
        error = "the history file " + path + " cannot be read";
        return std::nullopt;
    }
    StoredPartiesById byId;
    byId.reserve(calls->size() + chats->size());
    for (const auto* records : {calls.get(), chats.get()}) {
        for (const auto& record : *records) {
            if (record) {
                // Chats come second, so if an id is in both lists, the chat's parties replace the
                // call's.
                byId[record->getId()] = partiesOf(*record);
            }
        }
    }
    return byId;
}

} // namespace console
