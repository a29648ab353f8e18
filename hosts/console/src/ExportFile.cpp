// Writing a file through a temporary file beside it and a rename.
#include "ExportFile.h"

#include "CommandArguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace console {
namespace {

// Writes a file so that its path shows either what was there before or the complete new content.
// writeFileInParts checks the target, lets the caller fill a temporary file in the same directory,
// syncs it and then moves it into place; writeWholeFile is the case of a single part. A failure up
// to that move is thrown as a CommandError, and unwinding makes TemporaryFile close and remove its
// file.
std::string reason(int error) {
    return std::strerror(error);
}

/// An export holds the user's history: only the user may read it, whatever the umask and whatever
/// the mode of a file it replaces.
constexpr mode_t kExportMode = S_IRUSR | S_IWUSR;

/// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
public:
    // The pattern must end in XXXXXX: mkostemp writes the chosen name into m_path, which is what
    // path() gives from then on.
    explicit TemporaryFile(std::string pattern) : m_path(std::move(pattern)) {
        m_descriptor = mkostemp(m_path.data(), O_CLOEXEC);
    }
    ~TemporaryFile() {
        closeDescriptor();
        if (!m_kept && m_descriptor != kNeverOpened) {
            unlink(m_path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] bool opened() const { return m_descriptor >= 0; }
    [[nodiscard]] int descriptor() const { return m_descriptor; }
    [[nodiscard]] const std::string& path() const { return m_path; }
    /// Closes it; false (errno set) when the close reports a failed write.
    bool closeDescriptor() {
        // A repeated close counts as success, so the destructor can call this after an explicit
        // close.
        if (m_descriptor < 0) {
            return true;
        }
        const int result = close(m_descriptor);
        // Set even when close fails: Linux has released the descriptor by then, and closing it
        // again could hit a file opened since.
        m_descriptor = kClosed;
        return result == 0;
    }
    void keep() { m_kept = true; }

private:
    // Two negative values, because a closed file must still be removed by the destructor, while
    // one that was never created must not be.
    static constexpr int kNeverOpened = -1;
    static constexpr int kClosed = -2;
    std::string m_path;
    int m_descriptor = kNeverOpened;
    bool m_kept = false;
};

bool writeAll(int descriptor, std::string_view content) {
    std::size_t written = 0;
    // write may take less than it is given: if 4096 of 10000 bytes are accepted, the next round
    // offers the remaining 5904.
    while (written < content.size()) {
        const ssize_t count = write(descriptor, content.data() + written, content.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

/// Puts the file in place without replacing anything there; false with errno set when it cannot.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only the errors that mean "not supported" lead on to the hard link; others, such as EEXIST,
    // go back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the flag: a hard link refuses an existing name as well.
    if (link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    unlink(from.c_str());
    return true;
}

// Syncing a file does not cover its directory entry, so the rename needs this to survive a crash.
// A failure is not reported, as the file is already in place.
void syncDirectory(const std::string& directory) {
    const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

} // namespace

void writeWholeFile(const std::string& path, const std::string& content, bool replace) {
    writeFileInParts(path, replace, [&](const WritePart& write) { write(content); });
}

void writeFileInParts(const std::string& path, bool replace, const std::function<void(const WritePart&)>& fill) {
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    // A path that ends in a slash, such as "out/", has an empty file name.
    if (name.empty() || name == "." || name == "..") {
        throw CommandError("\"" + path + "\" names no file", false);
    }
    struct stat existing {};
    // lstat looks at a symbolic link itself, so even a dangling link counts as existing, and a
    // replacing rename swaps the link and not its target.
    const bool exists = lstat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        throw CommandError(path + " is a directory", false);
    }
    if (exists && !replace) {
        throw CommandError(path + " exists; nothing was written (--force replaces it)", false);
    }
    // Renaming over a file takes rights on the directory, not on the file, so the system alone
    // might allow this.
    if (exists && existing.st_uid != geteuid()) {
        throw CommandError(path + " belongs to another user (uid " + std::to_string(existing.st_uid) +
                               "); nothing was written, and it is not replaced",
                           false);
    }
    const std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
    TemporaryFile temporary(directory + "/." + name + ".XXXXXX");
    if (!temporary.opened()) {
        throw CommandError("cannot write in " + directory + ": " + reason(errno) + "; nothing was written", false);
    }
    // Reads errno when called, so it has to be called right after the step that failed.
    const auto failed = [&] {
        return CommandError("cannot write " + path + ": " + reason(errno) +
                                (exists ? "; the file there was left as it was" : "; nothing was left behind"),
                            false);
    };
    if (fchmod(temporary.descriptor(), kExportMode) != 0) {
        throw failed();
    }
    fill([&](std::string_view part) {
        if (!writeAll(temporary.descriptor(), part)) {
            throw failed();
        }
    });
    // The data is synced before the rename; otherwise a crash could leave the final name on
    // incomplete content.
    if (fsync(temporary.descriptor()) != 0 || !temporary.closeDescriptor()) {
        throw failed();
    }
    const bool placed =
        replace ? std::rename(temporary.path().c_str(), path.c_str()) == 0 : renameWithoutReplacing(temporary.path(), path);
    if (!placed) {
        // Saved first, since building the messages may change errno.
        const int error = errno;
        // Catches a file that appeared after the lstat check above.
        if (error == EEXIST) {
            throw CommandError(path + " exists; nothing was written (--force replaces it)", false);
        }
        throw CommandError("cannot put " + path + " in place: " + reason(error), false);
    }
    // The temporary name is gone now, so the destructor must not unlink it.
    temporary.keep();
    syncDirectory(directory);
}

} // namespace console
