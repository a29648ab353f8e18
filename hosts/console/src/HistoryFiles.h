#pragma once
// The history files of a data directory: which users have one, how large and how recent it is.
// A file's user is its name with the escaping undone ("alice%40example%2Ecom.sqlite" is
// alice@example.com, in the lower case the file name keeps). Only the file system is read. Any
// thread.
#include <cstdint>
#include <string>
#include <vector>

namespace console {

struct HistoryFile {
    std::string user;
    std::string path;
    /// The file and its write-ahead log.
    std::uintmax_t bytes = 0;
    /// Seconds since the epoch of the last write to the file or its log.
    std::int64_t changed = 0;
};

/// The user a history file belongs to, read from its name.
[[nodiscard]] std::string userOfFile(const std::string& path);

/// The history files directly inside the history directory, by user; links and the copies of
/// damaged files that the store kept aside are left out.
[[nodiscard]] std::vector<HistoryFile> historyFiles(const std::string& historyDirectory);

/// "alice@example.com, bob@example.com" or "none".
[[nodiscard]] std::string usersText(const std::vector<HistoryFile>& files);

/// The copies of damaged files kept aside beside the history file ("<file>.corrupt-<time>").
[[nodiscard]] std::vector<std::string> keptAside(const std::string& historyFile);

/// False when this process may read the existing history file but not write it or its directory
/// (the store then serves reads and refuses changes); true otherwise.
[[nodiscard]] bool isWritableHistory(const std::string& historyFile);

} // namespace console
