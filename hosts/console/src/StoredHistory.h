#pragma once
// A history file opened read-only through the store library, for inspection: the plug-in is not
// started, so nothing caps, migrates, recovers or moves the file, and the store's records are
// shown directly, as events of the same kind as the plug-in's published items. Nothing is read
// whole: listings walk the store's order of each list a page at a time and stop once they have
// what they show, and the counts come from the store's own. Shell thread only.
#include "Event.h"

#include "mivocommunicationhistory/HistoryItem.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace mivo {
class HistoryManager;
}
namespace MivoUnified {
class ParticipantContactLookups;
}

namespace console {

/// Which lists a walk covers.
enum class StoredLists { Calls, Chats, Both };

/// What the file holds, counted by the store.
struct StoredCounts {
    std::size_t calls = 0;
    std::size_t chats = 0;
    /// Missed, unread and not deleted.
    std::size_t unreadMissed = 0;
};

class StoredHistory {
public:
    /// Opens the file read-only and checks that it can be read; null with `error` saying why when
    /// it cannot.
    [[nodiscard]] static std::unique_ptr<StoredHistory> open(const std::string& path, std::string& error);
    ~StoredHistory();
    StoredHistory(const StoredHistory&) = delete;
    StoredHistory& operator=(const StoredHistory&) = delete;

    /// From now on each event's parties are matched to contacts as the plug-in matches them
    /// (ServicesFramework/ParticipantContact.h), so they show and are found by the contacts' names.
    /// Only contacts the lookups have are matched; the lookups must outlive the history.
    void matchContactsWith(MivoUnified::ParticipantContactLookups* lookups) { m_contacts = lookups; }

    /// Gives `visit` the events of the lists newest first (the two lists merged), read from the
    /// file a page at a time (as the file is now: another process may have written it), until
    /// `visit` returns false or the lists end. Holds one page of each list at a time. False when
    /// the file cannot be read now (`visit` may have seen the first pages).
    bool forEach(StoredLists lists, const std::function<bool(const Event&)>& visit);
    /// Reads both lists whole, newest first, for lists(); false (the old lists kept) when the file
    /// cannot be read now. For a caller that shows everything (the listings walk instead).
    bool reload();
    /// The lists as read by the last reload; empty lists before the first.
    [[nodiscard]] const HistoryListsRef& lists() const { return m_lists; }
    /// The counts as the file holds them now; nullopt when it cannot be read.
    [[nodiscard]] std::optional<StoredCounts> counts();
    /// A consistent copy of the file as it is now, made at `path` (mode 0600) through the
    /// store's online backup; false when it could not be made (nothing is left at `path`).
    [[nodiscard]] bool backupTo(const std::string& path);
    [[nodiscard]] const std::string& path() const { return m_path; }

    /// Events read per page: the first page of a walk is small (a listing of a few), the later
    /// ones larger, up to this.
    static constexpr std::size_t kLargestPage = 1024;
    static constexpr std::size_t kFirstPage = 64;

private:
    StoredHistory(std::string path, std::shared_ptr<mivo::HistoryManager> store);

    std::string m_path;
    std::shared_ptr<mivo::HistoryManager> m_store;
    HistoryListsRef m_lists;
    MivoUnified::ParticipantContactLookups* m_contacts = nullptr;
};

/// The event of one stored record: its parties as stored (and, with `contacts`, the contacts they
/// match), its line from the local participant.
[[nodiscard]] Event eventOfRecord(const mivo::HistoryItem& record,
                                  MivoUnified::ParticipantContactLookups* contacts = nullptr);

/// What the store keeps of the parties of every call and chat of the file, by event id, read
/// read-only; empty with `error` saying why when the file cannot be read.
using StoredPartiesById = std::unordered_map<std::int64_t, std::shared_ptr<const PartyList>>;
[[nodiscard]] std::optional<StoredPartiesById> readStoredParties(const std::string& path, std::string& error);
/// What the store keeps of the parties of the one event with this id, read read-only; nullopt
/// when the file cannot be read, null when it has no such event.
[[nodiscard]] std::optional<std::shared_ptr<const PartyList>> readStoredPartiesOf(const std::string& path,
                                                                                 std::int64_t id);

} // namespace console
