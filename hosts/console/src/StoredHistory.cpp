// Reading a history file read-only through the store library.
#include "StoredHistory.h"

#include "ServicesFramework/ParticipantContact.h"
#include "mivocommunicationhistory/HistoryManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace console {
namespace {

/// The store opened read-only, or null with the reason.
std::shared_ptr<mivo::HistoryManager> openReadOnly(const std::string& path, std::string& error) {
    auto status = mivo::HistoryOpenStatus::Closed;
    auto store = mivo::HistoryManager::getFileSystemInstance(path, mivo::HistoryOpenMode::ReadOnly, status);
    // Only a null store counts as failure; `status` then supplies the reason, and `error` is left
    // untouched on success.
    if (!store) {
        error = std::string("the store cannot read it (") + mivo::describe(status) + ")";
    }
    return store;
}

/// The line id as the plug-in reads it: leading digits of the text, 0 when there are none.
unsigned int lineOf(const std::string& text) {
    // strtol sets errno on overflow but does not clear it on success, so a leftover error would
    // make a good line id read as 0.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Trailing text is accepted: "12ab" gives 12, while "ab" leaves `end` at the start and gives
    // 0. A number too large for a long also gives 0.
    if (end == text.c_str() || errno != 0) {
        return 0;
    }
    return static_cast<unsigned int>(value);
}

// The result is not null: a record without remote participants gives an empty list.
// readStoredPartiesOf relies on this, as its null means that the event does not exist.
std::shared_ptr<const PartyList> partiesOf(const mivo::HistoryItem& record) {
    auto parties = std::make_shared<PartyList>();
    if (const auto remotes = record.getRemoteParticipants()) {
        parties->reserve(remotes->size());
        for (const auto& participant : *remotes) {
            if (!participant) {
                continue;
            }
            PartyView party{participant->getDisplayName(), participant->getJid(), {}, {}};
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
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<StoredHistory> history(new StoredHistory(path, std::move(store)));
    // One event read tells that the file can be read, without reading more of it.
    if (!history->m_store->readPage(false, {}, 1)) {
        // Returning here destroys `history`, whose destructor uninitializes the store.
        error = "the history file " + path + " cannot be read";
        return nullptr;
    }
    return history;
}

// `m_lists` starts as an empty list object rather than null, so lists() can be dereferenced before
// the first reload.
StoredHistory::StoredHistory(std::string path, std::shared_ptr<mivo::HistoryManager> store)
    : m_path(std::move(path)), m_store(std::move(store)), m_lists(std::make_shared<const HistoryLists>()) {}

StoredHistory::~StoredHistory() {
    if (m_store) {
        m_store->uninitialize();
    }
}

namespace {

/// One list read a page at a time, in the store's order.
class PagedList {
public:
    // A list that is not `used` starts as ended: peek() returns null without touching the store,
    // and failed() stays false, so it cannot make the walk fail.
    PagedList(mivo::HistoryManager& store, MivoUnified::ParticipantContactLookups* contacts, bool chat, bool used)
        : m_store(store), m_contacts(contacts), m_chat(chat), m_ended(!used) {}

    /// The next event, or null at the end of the list or when it cannot be read (`failed`).
    const Event* peek() {
        // The page starts empty, so the first peek() loads it. Repeated calls without a pop()
        // return the same event, and a pointer stays valid until a later peek() refills the page.
        if (m_next == m_page.size() && !m_ended) {
            fill();
        }
        return m_next < m_page.size() ? &m_page[m_next] : nullptr;
    }
    // Call only after peek() returned an event: stepping past the end of the page would make the
    // refill test in peek() miss.
    void pop() { ++m_next; }
    [[nodiscard]] bool failed() const { return m_failed; }

private:
    void fill() {
        const auto records = m_store.readPage(m_chat, m_after, m_pageSize);
        m_page.clear();
        m_next = 0;
        if (!records) {
            // Ending the list as well keeps peek() from retrying the read; forEach() reports the
            // failure.
            m_failed = m_ended = true;
            return;
        }
        // A page shorter than asked for is the last. A list of exactly 64 events fills the first
        // page, so a second, empty read is what ends it. This must be tested before `m_pageSize`
        // grows below.
        m_ended = records->size() < m_pageSize;
        for (const auto& record : *records) {
            if (record) {
                m_page.push_back(eventOfRecord(*record, m_contacts));
            }
        }
        if (!records->empty() && records->back()) {
            // The next page continues after this record. The id goes with the date because several
            // events can share one date.
            m_after = {records->back()->getDate(), records->back()->getId()};
        }
        // Pages grow 64, 256, 1024 and then stay at 1024.
        m_pageSize = std::min(m_pageSize * 4, StoredHistory::kLargestPage);
    }

    mivo::HistoryManager& m_store;
    MivoUnified::ParticipantContactLookups* const m_contacts;
    const bool m_chat;
    bool m_ended;
    bool m_failed = false;
    mivo::HistoryPosition m_after;
    std::size_t m_pageSize = StoredHistory::kFirstPage;
    std::vector<Event> m_page;
    std::size_t m_next = 0;
};

} // namespace

bool StoredHistory::forEach(StoredLists lists, const std::function<bool(const Event&)>& visit) {
    PagedList calls(*m_store, m_contacts, false, lists != StoredLists::Chats);
    PagedList chats(*m_store, m_contacts, true, lists != StoredLists::Calls);
    for (;;) {
        const Event* call = calls.peek();
        const Event* chat = chats.peek();
        // A list that failed also gives null here, so the other one is still walked to its end
        // before the failure is returned.
        if (!call && !chat) {
            break;
        }
        // The same merge as selectEvents over both lists: a call goes first unless the chat is newer.
        const bool takeCall = !chat || (call && !newerThan(*chat, *call));
        // The event lives in its list's page, so a visitor that keeps it must copy it, as reload()
        // does.
        const bool more = visit(takeCall ? *call : *chat);
        (takeCall ? calls : chats).pop();
        if (!more) {
            break;
        }
    }
    // Stopping early is no failure: a page that was not reached cannot turn the result false.
    return !calls.failed() && !chats.failed();
}

bool StoredHistory::reload() {
    auto lists = std::make_shared<HistoryLists>();
    if (!forEach(StoredLists::Both, [&](const Event& event) {
            (isChat(*event.item) ? lists->chats : lists->calls).push_back(event);
            return true;
        })) {
        return false;
    }
    // Replaced only after a complete walk; whoever still holds the previous lists keeps them
    // unchanged.
    m_lists = std::move(lists);
    return true;
}

bool StoredHistory::backupTo(const std::string& path) {
    return m_store->backupTo(path);
}

std::optional<StoredCounts> StoredHistory::counts() {
    const auto counted = m_store->countEvents();
    if (!counted) {
        return std::nullopt;
    }
    return StoredCounts{static_cast<std::size_t>(counted->calls), static_cast<std::size_t>(counted->chats),
                        static_cast<std::size_t>(counted->unreadMissedCalls)};
}

// The event carries two party lists: the view's holds only matched contacts, the other holds the
// parties as stored. Without `contacts` the first stays empty.
Event eventOfRecord(const mivo::HistoryItem& record, MivoUnified::ParticipantContactLookups* contacts) {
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
            // A null entry at the end leaves the number and hunt group of the participant before
            // it.
            if (!participant) {
                continue;
            }
            // Overwritten on each pass: with remote numbers 201 and 305 the view keeps 305, while
            // partiesOf() keeps both.
            view->number = participant->GetNumber();
            view->huntGroup = participant->getHuntGroup();
            if (!contacts) {
                continue;
            }
            const auto matched = MivoUnified::matchParticipantContact(*contacts, participant->getJid(), participant->GetNumber(),
                                                                      participant->getDisplayName());
            // A participant without a contact adds nothing, so the view's parties can be fewer
            // than the stored ones and do not line up with them by index.
            if (matched.contact) {
                view->parties.push_back(partyOfContact(*matched.contact));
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
    // Done before the results are checked, so the failing path uninitializes the store too.
    store->uninitialize();
    // One unreadable list fails the whole call, so a caller does not mistake a partial map for the
    // full file.
    if (!calls || !chats) {
        error = "the history file " + path + " cannot be read";
        return std::nullopt;
    }
    StoredPartiesById byId;
    byId.reserve(calls->size() + chats->size());
    for (const auto* records : {calls.get(), chats.get()}) {
        for (const auto& record : *records) {
            if (record) {
                // A record without remote participants still gets an entry, with an empty list,
                // which tells it apart from an id the file does not have.
                byId[record->getId()] = partiesOf(*record);
            }
        }
    }
    return byId;
}

std::optional<std::shared_ptr<const PartyList>> readStoredPartiesOf(const std::string& path, std::int64_t id) {
    std::string error;
    const auto store = openReadOnly(path, error);
    if (!store) {
        return std::nullopt;
    }
    const auto record = store->readEvent(id);
    store->uninitialize();
    // The outer level tells whether the read worked, the inner one whether the event exists.
    if (!record) {
        return std::nullopt;
    }
    // A missing event returns an optional that holds a null pointer, not nullopt, so callers must
    // test both before using the list.
    return *record ? partiesOf(**record) : nullptr;
}

} // namespace console
