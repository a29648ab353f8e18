// Ownership and modes of a history file, its side files and its folder, checked before a writable open.
#include "HistoryFileAccess.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mivo::internal {
namespace {

constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

std::string errorText(int error) { return std::generic_category().message(error); }

/// "uid 1000 (alice)", or "uid 1000" for an id without a name.
std::string userText(uid_t uid) {
    std::string text = "uid " + std::to_string(uid);
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr) {
        text += std::string(" (") + found->pw_name + ")";
    }
    return text;
}

std::string quoted(const std::string& path) {
    std::string text = "'";
    for (const char c : path) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

/// The refusal of `path`, whose owner or mode does not do, with the commands that make it do.
std::string refusalOf(const std::string& path, const struct stat& info, bool folder) {
    const uid_t self = ::geteuid();
    const char* wanted = folder ? "700" : "600";
    return path + " is owned by " + userText(info.st_uid) + " with mode " + modeText(info.st_mode) +
           ": a history " + (folder ? "folder" : "file") + " must belong to this user (" + userText(self) +
           ") or to root and be writable by nobody else. If it is not yours, remove it; if it is, run: chown " +
           std::to_string(self) + " " + quoted(path) + " && chmod " + wanted + " " + quoted(path);
}

/// Checks one existing entry; narrows it to `narrowTo` (folder) or to its owner's bits (file)
/// when it is ours and more open. False with `refusal` set when it may not be used.
bool checkOne(const std::string& path, const struct stat& info, bool folder, FileAccess& access) {
    const uid_t self = ::geteuid();
    const bool ours = info.st_uid == self;
    if (!ours && info.st_uid != 0) {
        access.refusal = refusalOf(path, info, folder);
        return false;
    }
    const mode_t permissions = info.st_mode & 07777;
    if (folder && (permissions & S_ISVTX) != 0 && (permissions & kOthersWrite) != 0) {
        // A shared folder such as /tmp: others may make the side files before SQLite does.
        access.refusal = refusalOf(path, info, folder) + " (it is a shared folder; keep the history in a folder of its own)";
        return false;
    }
    const mode_t narrowed = folder ? kFolderMode : (permissions & S_IRWXU);
    if (permissions == narrowed || (!ours && (permissions & kOthersWrite) == 0)) {
        return true;  // private already, or root's and writable only by root
    }
    if (!ours) {
        access.refusal = refusalOf(path, info, folder);
        return false;
    }
    if (::chmod(path.c_str(), narrowed) != 0) {
        if ((permissions & kOthersWrite) == 0) {
            return true;  // readable by others but not changeable now (a read-only mount): left
        }
        access.refusal = refusalOf(path, info, folder) + " (it cannot be narrowed now: " + errorText(errno) + ")";
        return false;
    }
    access.narrowed.push_back(path + " (" + modeText(permissions) + " to " + modeText(narrowed) + ")");
    return true;
}

} // namespace

std::string modeText(unsigned mode) {
    std::string text = "0000";
    for (int digit = 3; digit >= 0; --digit) {
        text[static_cast<std::size_t>(digit)] = static_cast<char>('0' + (mode & 7));
        mode >>= 3;
    }
    return text;
}

std::optional<std::string> withFoldersResolved(const std::string& path, std::string& error) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) {
        error = "its folder " + folder + " cannot be reached: " + errorText(errno);
        return std::nullopt;
    }
    std::string real(resolved);
    std::free(resolved);
    return (real == "/" ? real : real + "/") + name;
}

FileAccess checkPrivateAccess(const std::string& path) {
    FileAccess access;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        access.refusal = "its folder " + folder + " cannot be looked at: " + errorText(errno);
        return access;
    }
    // The folder first: once nobody else may write it, nobody else can swap the files in it.
    if (!checkOne(folder, info, true, access)) {
        return access;
    }
    for (const char* suffix : {"", kSideFiles[0], kSideFiles[1], kSideFiles[2]}) {
        const std::string file = path + suffix;
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;  // missing; a link or something else is refused by the probe
        }
        if (!checkOne(file, info, false, access)) {
            return access;
        }
    }
    return access;
}

WritableOpening prepareWritableOpening(const std::string& path) {
    WritableOpening opening;
    auto resolved = withFoldersResolved(path, opening.refusal);
    if (!resolved) {
        opening.cannotCreate = true;
        return opening;
    }
    FileAccess access = checkPrivateAccess(*resolved);
    opening.narrowed = std::move(access.narrowed);
    if (!access.refusal.empty()) {
        opening.refusal = std::move(access.refusal);
        return opening;
    }
    struct stat info {};
    if (::lstat(resolved->c_str(), &info) != 0 && errno == ENOENT && !createPrivateFile(*resolved, opening.refusal)) {
        opening.cannotCreate = true;
        return opening;
    }
    opening.path = std::move(*resolved);
    return opening;
}

bool createPrivateFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == EEXIST) {
            return true;
        }
        error = "it cannot be made: " + errorText(errno);
        return false;
    }
    // The umask may have taken bits the owner needs; nobody else gets any.
    const bool narrowed = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    const int saved = errno;
    ::close(fd);
    if (!narrowed) {
        error = "its mode cannot be set to 0600: " + errorText(saved);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

} // namespace mivo::internal
