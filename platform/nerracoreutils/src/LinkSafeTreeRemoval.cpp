// Deleting a directory tree without ever following a symbolic link: the walk goes through
// directory descriptors opened with O_NOFOLLOW and looks at every entry with
// fstatat(AT_SYMLINK_NOFOLLOW), so it never leaves the tree through a link, also when entries are
// swapped while it runs: a link is unlinked like a file.
#include "LinkSafeTreeRemoval.h"

#include "CoreUtilsLog.h"
#include "FileDescriptor.h"
#include "PathText.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace NerraCoreUtils::internal {
namespace {

// Splits a path (trailing separators already gone) into its parent and last component.
void splitLast(const std::string& path, std::string& parent, std::string& last) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        parent = ".";
        last = path;
        return;
    }
    parent = slash == 0 ? "/" : path.substr(0, slash);
    last = path.substr(slash + 1);
}
constexpr const char* kRemoveFunction = FileUtilsScope::function<"removeDirectory">;

void logRemoveFailure(const std::string& what, const std::string& name, int error) {
    MIVO_LOG(kCoreUtilsLog, MIVO_LOG_ERROR, kRemoveFunction, what + " " + name + ": " + std::strerror(error));
}

// The names in the directory, read before any of them is removed.
bool listEntries(int directory, const std::string& where, std::vector<std::string>& names) {
    const int listing = ::dup(directory);
    if (listing < 0) {
        logRemoveFailure("Could not read directory", where, errno);
        return false;
    }
    DIR* stream = ::fdopendir(listing);
    if (stream == nullptr) {
        logRemoveFailure("Could not read directory", where, errno);
        ::close(listing);
        return false;
    }
    errno = 0;
    while (dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    const int readError = errno;
    ::closedir(stream);
    if (readError != 0) {
        logRemoveFailure("Could not read directory", where, readError);
        return false;
    }
    return true;
}

// Removes everything inside the open directory; the directory itself stays.
bool removeContents(int directory, const std::string& where) {
    std::vector<std::string> names;
    if (!listEntries(directory, where, names)) {
        return false;
    }
    bool removedAll = true;
    for (const std::string& name : names) {
        const std::string path = where + "/" + name;
        struct stat status {};
        if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                logRemoveFailure("Could not examine", path, errno);
                removedAll = false;
            }
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            Descriptor child(::openat(directory, name.c_str(), kDirectoryFlags));
            if (child.valid()) {
                removedAll = removeContents(child.get(), path) && removedAll;
                if (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                    logRemoveFailure("Could not remove directory", path, errno);
                    removedAll = false;
                }
                continue;
            }
            if (errno != ELOOP && errno != ENOTDIR) {
                logRemoveFailure("Could not open directory", path, errno);
                removedAll = false;
                continue;
            }
            // Replaced by a link or a file since it was examined: unlink it as such below.
        }
        if (::unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
            logRemoveFailure("Could not remove", path, errno);
            removedAll = false;
        }
    }
    return removedAll;
}
} // namespace

bool removeTreeWithoutFollowingLinks(const std::string& path) {
    // Trailing separators would make the kernel follow a link at the top; they are dropped.
    const std::string top = withoutTrailingSeparators(path);
    std::string parentPath;
    std::string last;
    splitLast(top, parentPath, last);
    if (top.empty() || top == "/" || last == "." || last == "..") {
        MIVO_LOG(kCoreUtilsLog, MIVO_LOG_ERROR, kRemoveFunction, "Refusing to remove directory \"" + path + "\"");
        return false;
    }
    Descriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) {
        if (errno == ENOENT) {
            return true;
        }
        logRemoveFailure("Could not open the parent of", top, errno);
        return false;
    }
    Descriptor directory(::openat(parent.get(), last.c_str(), kDirectoryFlags));
    if (!directory.valid()) {
        const int error = errno;
        if (error == ENOENT) {
            return true;
        }
        if (error == ELOOP) {
            MIVO_LOG(kCoreUtilsLog, MIVO_LOG_ERROR, kRemoveFunction,
                     "Refusing to remove " + top + ": it is a symbolic link, not a directory");
            return false;
        }
        logRemoveFailure("Could not open directory", top, error);
        return false;
    }
    if (!removeContents(directory.get(), top)) {
        return false;
    }
    // Removing the entry by name from the parent's descriptor: if it was swapped for a link since
    // it was opened, this fails (ENOTDIR) instead of following it.
    if (::unlinkat(parent.get(), last.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        logRemoveFailure("Could not remove directory", top, errno);
        return false;
    }
    return true;
}

} // namespace NerraCoreUtils::internal
