// Looking at a history path and its WAL companions before SQLite opens anything.
#include "HistoryFileProbe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mivo::internal {
namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";  // 15 characters and the NUL: 16 bytes
// Reaches just past offset 19, the last byte looked at.
constexpr std::size_t kHeaderBytes = 20;
constexpr const char* kCompanions[] = {"-wal", "-shm"};

// Without AT_SYMLINK_NOFOLLOW this judges a link's target, so a dangling link counts as not
// accessible.
bool accessible(const std::string& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

} // namespace

FileProbe probeFile(const std::string& path) {
    FileProbe probe;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return probe;
    }
    if (S_ISLNK(info.st_mode)) {
        probe.kind = FileProbe::Kind::Link;
        return probe;
    }
    if (!S_ISREG(info.st_mode)) {
        probe.kind = FileProbe::Kind::Other;
        return probe;
    }
    probe.kind = FileProbe::Kind::File;
    probe.size = static_cast<std::uint64_t>(info.st_size);
    probe.readable = accessible(path, R_OK);
    probe.writable = accessible(path, W_OK);
    // The path may have changed since lstat: O_NOFOLLOW fails on a link put there meanwhile, and
    // O_NONBLOCK keeps a FIFO from blocking the open. A failed open leaves both header flags
    // false.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        unsigned char header[kHeaderBytes] = {};
        const ssize_t got = ::pread(fd, header, sizeof header, 0);
        ::close(fd);
        // Each flag needs its own bytes to have been read: a 17-byte file can set sqliteHeader but
        // not walHeaderMode, and an empty one sets neither.
        if (got >= 16) {
            probe.sqliteHeader = std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) == 0;
        }
        if (got >= static_cast<ssize_t>(kHeaderBytes)) {
            probe.walHeaderMode = header[18] == 2 && header[19] == 2;
        }
    }
    for (const char* suffix : kCompanions) {
        const std::string companion = path + suffix;
        struct stat companionInfo {};
        if (::lstat(companion.c_str(), &companionInfo) != 0) {
            continue;
        }
        if (S_ISLNK(companionInfo.st_mode)) {
            probe.companionIsLink = true;
        }
        if (!accessible(companion, R_OK | W_OK)) {
            probe.companionNotWritable = true;
        }
        // The letter after the dash tells the two suffixes apart.
        if (suffix[1] == 'w') {
            probe.walExists = true;
            probe.walSize = static_cast<std::uint64_t>(companionInfo.st_size);
        } else {
            probe.shmExists = true;
        }
    }
    // SQLite makes a -journal only in rollback mode, but one left there would be taken up.
    struct stat journalInfo {};
    if (::lstat((path + "-journal").c_str(), &journalInfo) == 0 && S_ISLNK(journalInfo.st_mode)) {
        probe.companionIsLink = true;
    }
    return probe;
}

bool repairCompanionPermissions(const std::string& path, std::string& error) {
    struct stat mainInfo {};
    if (::stat(path.c_str(), &mainInfo) != 0) {
        error = "cannot look at " + path + ": " + std::generic_category().message(errno);
        return false;
    }
    for (const char* suffix : kCompanions) {
        const std::string companion = path + suffix;
        struct stat info {};
        // Links are passed over because chmod would follow them and change the target's mode.
        if (::lstat(companion.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || accessible(companion, R_OK | W_OK)) {
            continue;
        }
        // Bits are only added: a 0444 companion beside a 0600 main file becomes 0644. The 0666
        // mask passes on read and write bits alone, and 07777 drops the file type that st_mode
        // also carries. Access is tested again because chmod can succeed without helping: if the
        // main file is 0444 too, nothing is gained.
        if (info.st_uid != ::geteuid() ||
            ::chmod(companion.c_str(), (info.st_mode | (mainInfo.st_mode & 0666)) & 07777) != 0 ||
            !accessible(companion, R_OK | W_OK)) {
            error = companion + " cannot be written and its permissions cannot be given back";
            // A -wal already changed keeps its new mode when the -shm fails.
            return false;
        }
    }
    return true;
}

} // namespace mivo::internal
