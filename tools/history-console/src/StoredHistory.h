#pragma once
// A history file opened read-only through the store library, for inspection: the plug-in is not
// started, so nothing caps, migrates, recovers or moves the file, and the store's records are
// shown directly, in the same views as the plug-in's published items. Shell thread only.
#include "ItemView.h"

#include "mivocommunicationhistory/HistoryItem.h"

#include <memory>
#include <optional>
#include <string>

namespace mivo {
class HistoryManager;
}

namespace console {

struct Session;

class StoredHistory {
public:
    /// Opens the file read-only and reads both lists; null with `error` saying why when it cannot.
    [[nodiscard]] static std::unique_ptr<StoredHistory> open(const std::string& path, std::string& error);
    ~StoredHistory();
    StoredHistory(const StoredHistory&) = delete;
    StoredHistory& operator=(const StoredHistory&) = delete;

    /// The lists as read at the open or the last reload.
    [[nodiscard]] const HistorySnapshot& lists() const { return m_lists; }
    /// Reads both lists again; false (the old lists kept) when the file cannot be read now.
    bool reload();
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    StoredHistory(std::string path, std::shared_ptr<mivo::HistoryManager> store);

    std::string m_path;
    std::shared_ptr<mivo::HistoryManager> m_store;
    HistorySnapshot m_lists;
};

/// The view of one stored record: its parties as stored, its line from the local participant.
[[nodiscard]] ItemView viewOfRecord(const mivo::HistoryItem& record);

/// Gives the published views what the store keeps of each party (so that a party no contact
/// matched still shows its jid or number), reading the session's file read-only. Leaves the views
/// as they are when the file cannot be read.
void addStoredParties(Session& session, HistorySnapshot& lists);

} // namespace console
