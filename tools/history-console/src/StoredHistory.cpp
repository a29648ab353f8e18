// Reading a history file read-only through the store library.
#include "StoredHistory.h"

#include "Session.h"

#include "mivocommunicationhistory/HistoryManager.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace console {
namespace {

/// The store opened read-only, or null with the reason.
std::shared_ptr<mivo::HistoryManager> openReadOnly(const std::string& path, std::string& error) {
    auto status = mivo::HistoryOpenStatus::Closed;
    auto store = mivo::HistoryManager::getFileSystemInstance(path, mivo::HistoryOpenMode::ReadOnly, status);
    if (!store) {
        error = std::string("the store cannot read it (") + mivo::describe(status) + ")";
    }
    return store;
}

ItemViews viewsOfRecords(const std::shared_ptr<mivo::HistoryItemList>& records) {
    ItemViews views;
    if (!records) {
        return views;
    }
    for (const auto& record : *records) {
        if (record) {
            views.push_back(viewOfRecord(*record));
        }
    }
    return views;
}

/// The line id as the plug-in reads it: leading digits of the text, 0 when there are none.
unsigned int lineOf(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0) {
        return 0;
    }
    return static_cast<unsigned int>(value);
}

} // namespace

std::unique_ptr<StoredHistory> StoredHistory::open(const std::string& path, std::string& error) {
    auto store = openReadOnly(path, error);
    if (!store) {
        return nullptr;
    }
    std::unique_ptr<StoredHistory> history(new StoredHistory(path, std::move(store)));
    if (!history->reload()) {
        error = "the history file " + path + " cannot be read";
        return nullptr;
    }
    return history;
}

StoredHistory::StoredHistory(std::string path, std::shared_ptr<mivo::HistoryManager> store)
    : m_path(std::move(path)), m_store(std::move(store)) {}

StoredHistory::~StoredHistory() {
    if (m_store) {
        m_store->uninitialize();
    }
}

bool StoredHistory::reload() {
    const auto calls = m_store->getCallHistoryItems();
    const auto chats = m_store->getRecentChatHistoryItems();
    if (!calls || !chats) {
        return false;
    }
    m_lists = {viewsOfRecords(calls), viewsOfRecords(chats)};
    return true;
}

ItemView viewOfRecord(const mivo::HistoryItem& record) {
    ItemView view;
    view.id = record.getId();
    view.time = record.getDate();
    view.duration = record.getDuration();
    view.callType = record.getCallType();
    view.mediaType = record.getMediaType();
    view.read = record.IsRead();
    view.deleted = record.IsDeleted();
    if (const auto local = record.getLocalParticipant()) {
        view.line = lineOf(local->getLineID());
    }
    if (const auto remotes = record.getRemoteParticipants()) {
        for (const auto& participant : *remotes) {
            if (!participant) {
                continue;
            }
            PartyView party{participant->getDisplayName(), participant->getJid(), {}};
            if (!participant->GetNumber().empty()) {
                party.numbers.push_back(participant->GetNumber());
            }
            view.stored.push_back(std::move(party));
            // The last participant's number and hunt group are the event's, as the plug-in reads them.
            view.number = participant->GetNumber();
            view.huntGroup = participant->getHuntGroup();
        }
    }
    return view;
}

void addStoredParties(Session& session, HistorySnapshot& lists) {
    std::string error;
    const auto stored = StoredHistory::open(session.historyFile, error);
    if (!stored) {
        return;
    }
    std::map<std::int64_t, const ItemView*> byId;
    for (const auto* list : {&stored->lists().calls, &stored->lists().chats}) {
        for (const auto& view : *list) {
            byId[view.id] = &view;
        }
    }
    for (auto* list : {&lists.calls, &lists.chats}) {
        for (auto& view : *list) {
            if (const auto found = byId.find(view.id); found != byId.end()) {
                view.stored = found->second->stored;
            }
        }
    }
}

} // namespace console
