#pragma once
// A history file opened read-only through the store library, for inspection: the plug-in is not
// started, so nothing caps, migrates, recovers or moves the file, and the store's records are
// shown directly, as events of the same kind as the plug-in's published items. Shell thread only.
#include "Event.h"

#include "mivocommunicationhistory/HistoryItem.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace mivo {
class HistoryManager;
}

namespace console {

class StoredHistory {
public:
    /// Opens the file read-only and reads both lists; null with `error` saying why when it cannot.
    [[nodiscard]] static std::unique_ptr<StoredHistory> open(const std::string& path, std::string& error);
    ~StoredHistory();
    StoredHistory(const StoredHistory&) = delete;
    StoredHistory& operator=(const StoredHistory&) = delete;

    /// The lists as read at the open or the last reload, newest first.
    [[nodiscard]] const HistoryListsRef& lists() const { return m_lists; }
    /// Reads both lists again; false (the old lists kept) when the file cannot be read now.
    bool reload();
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    StoredHistory(std::string path, std::shared_ptr<mivo::HistoryManager> store);

    std::string m_path;
    std::shared_ptr<mivo::HistoryManager> m_store;
    HistoryListsRef m_lists;
};

/// The event of one stored record: its parties as stored, its line from the local participant.
[[nodiscard]] Event eventOfRecord(const mivo::HistoryItem& record);

/// What the store keeps of the parties of every call and chat of the file, by event id, read
/// read-only; empty with `error` saying why when the file cannot be read.
using StoredPartiesById = std::unordered_map<std::int64_t, std::shared_ptr<const PartyList>>;
[[nodiscard]] std::optional<StoredPartiesById> readStoredParties(const std::string& path, std::string& error);

} // namespace console
