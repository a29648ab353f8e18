// Renaming a damaged history file and its WAL companions aside, or companions left without their file.
#include "HistoryFileRecovery.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <ctime>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace mivo::internal {
namespace {

constexpr std::array<const char*, 3> kParts = {"", "-wal", "-shm"};

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

/// A base name none of whose parts exists yet.
std::string freeBase(const std::string& path, const char* why = ".corrupt-") {
    const std::string stamped = path + why + utcStamp();
    for (int counter = 0;; ++counter) {
        std::string base = counter == 0 ? stamped : stamped + "." + std::to_string(counter);
        bool taken = false;
        for (const char* part : kParts) {
            taken = taken || exists(base + part);
        }
        if (!taken) {
            return base;
        }
    }
}

} // namespace

std::optional<std::string> moveAside(const std::string& path, std::string& error) {
    const std::string base = freeBase(path);
    // The main file moves first: if it cannot, nothing has moved. A WAL left behind would be
    // replayed into the fresh store, so a companion that cannot follow brings the others back.
    std::vector<std::pair<std::string, std::string>> moved;
    for (const char* part : kParts) {
        const std::string from = path + part;
        if (part[0] != '\0' && !exists(from)) {
            continue;
        }
        const std::string to = base + part;
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            error = "cannot rename " + from + ": " + std::generic_category().message(errno);
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                std::rename(it->second.c_str(), it->first.c_str());
            }
            return std::nullopt;
        }
        moved.emplace_back(from, to);
    }
    return base;
}

bool moveCompanionsAside(const std::string& path, std::string& error) {
    const std::string base = freeBase(path, ".moved-");
    for (const char* part : kParts) {
        const std::string from = path + part;
        if (part[0] == '\0' || !exists(from)) {
            continue;
        }
        if (std::rename(from.c_str(), (base + part).c_str()) != 0) {
            error = "cannot rename " + from + ": " + std::generic_category().message(errno);
            return false;
        }
    }
    return true;
}

} // namespace mivo::internal
