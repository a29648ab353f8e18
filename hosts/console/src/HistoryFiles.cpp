// Listing the history files of a data directory.
#include "HistoryFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace console {
namespace {

// Lists SQLite history files by name and lstat facts, without opening them. historyFiles keeps
// regular files with the right extension, adds in the size and time of each one's write-ahead log,
// and has userOfFile decode the user from the name; usersText joins those users for display.
// keptAside and isWritableHistory start from the path of one history file and look beside it.
// Nothing is cached, and a directory that cannot be opened gives an empty list, not an error.
constexpr char kExtension[] = ".sqlite";

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

/// The name with its percent escapes undone; a '%' that starts no escape stays as it is.
std::string unescape(const std::string& name) {
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Both digits must lie inside the name, so a trailing "%4" is copied as it stands. "%40"
        // gives 4 * 16 + 0 = 64, which is '@'. A decoded byte is not scanned again: "%2540" ends
        // as "%40".
        if (name[i] == '%' && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
            text += static_cast<char>(hexValue(name[i + 1]) * 16 + hexValue(name[i + 2]));
            i += 2;
            continue;
        }
        text += name[i];
    }
    return text;
}

/// Size and time of last change of a regular file (not through a link); false when there is none.
bool fileFacts(const std::string& path, std::uintmax_t& bytes, std::int64_t& changed) {
    struct stat facts {};
    if (lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return false;
    }
    // Accumulates instead of assigning, so that calls for a file and its log combine: 4096 and
    // 8192 bytes make 12288, with the later of the two times. A failed call leaves both values
    // untouched.
    bytes += static_cast<std::uintmax_t>(facts.st_size);
    changed = std::max<std::int64_t>(changed, facts.st_mtim.tv_sec);
    return true;
}

} // namespace

std::string userOfFile(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // sizeof counts the terminating zero, so the extension is 7 characters long. The name must be
    // longer than that, and a bare ".sqlite" is not cut to nothing.
    const bool extension = name.size() > sizeof kExtension - 1 &&
                           name.compare(name.size() - (sizeof kExtension - 1), std::string::npos, kExtension) == 0;
    return unescape(extension ? name.substr(0, name.size() - (sizeof kExtension - 1)) : name);
}

std::vector<HistoryFile> historyFiles(const std::string& historyDirectory) {
    std::vector<HistoryFile> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(historyDirectory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() <= sizeof kExtension - 1 ||
            name.compare(name.size() - (sizeof kExtension - 1), std::string::npos, kExtension) != 0) {
            continue;
        }
        HistoryFile file;
        file.path = entry->path().string();
        if (!fileFacts(file.path, file.bytes, file.changed)) {
            continue;
        }
        // The result is ignored because a history need not have a log; the facts of the main file
        // then stand alone.
        fileFacts(file.path + "-wal", file.bytes, file.changed);
        file.user = userOfFile(file.path);
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const HistoryFile& a, const HistoryFile& b) { return a.user < b.user; });
    return files;
}

std::string usersText(const std::vector<HistoryFile>& files) {
    std::string text;
    for (const auto& file : files) {
        text += (text.empty() ? "" : ", ") + file.user;
    }
    return text.empty() ? "none" : text;
}

std::vector<std::string> keptAside(const std::string& historyFile) {
    std::vector<std::string> kept;
    const std::filesystem::path path(historyFile);
    const std::string prefix = path.filename().string() + ".corrupt-";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The log files kept beside a copy are part of it.
        if (name.rfind(prefix, 0) == 0 && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos) {
            kept.push_back(entry->path().string());
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

bool isWritableHistory(const std::string& historyFile) {
    const std::string directory = std::filesystem::path(historyFile).parent_path().string();
    if (::access(historyFile.c_str(), R_OK) != 0) {
        return true;  // not a read-only history: missing or unreadable, which opening reports
    }
    // The directory counts too, since SQLite creates its journal or log files beside the database.
    return ::access(historyFile.c_str(), W_OK) == 0 && ::access(directory.c_str(), W_OK) == 0;
}

} // namespace console
