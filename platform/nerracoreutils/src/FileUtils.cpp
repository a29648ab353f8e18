// History file names and directories.
//
// Names: escapeFileName folds ASCII letters to lower case and writes every other byte outside
// [a-z0-9_-] as "%XX" (upper-case hex). '.', '/', NUL and control bytes are all escaped, so the
// result is one path component that is never "." or "..", and two texts that differ in more than
// letter case give different names. A result longer than kMaxNameBytes is cut at an escape
// boundary and ends in "%h" and a 64-bit FNV-1a hash of the whole escaped text, lower-case hex;
// "%h" never appears in a plain escaped name, so a cut name cannot equal an uncut one.
//
// Removal: removeDirectory walks the tree through directory descriptors opened with O_NOFOLLOW
// and looks at every entry with fstatat(AT_SYMLINK_NOFOLLOW), so it never leaves the tree through
// a symbolic link, also when entries are swapped while it runs: a link is unlinked like a file.
#include "NerraCoreUtils/FileUtils.h"

#include "mivologger/MivoLogger.h"
#include "support/PlainMutex.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace NerraCoreUtils {
namespace {

constinit mivo::logging::LogSource kCoreUtilsLog{"NerraCoreUtils"};
using FileUtilsScope = mivo::logging::LogScope<"NerraCoreUtils::FileUtils">;

constexpr std::size_t kMaxNameBytes = 200;
constexpr char kHashMarker[] = "%h";
constexpr std::size_t kHashDigits = 16;
constexpr char kHistoryFolder[] = "history";
constexpr char kHistoryFileSuffix[] = ".sqlite";
constexpr char kDefaultRootFolder[] = "communication-history";

bool isPlainNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool isLowerHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string hashSuffix(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string suffix(kHashMarker);
    for (int shift = 60; shift >= 0; shift -= 4) {
        suffix.push_back(kDigits[(hash >> shift) & 0xF]);
    }
    return suffix;
}

// True when the text already is a safe escaped name (plain bytes and "%XX" escapes, possibly
// ending in the hash form), so that it can be used as it is.
bool isEscapedName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameBytes) {
        return false;
    }
    const std::size_t marker = name.find(kHashMarker);
    const std::size_t plainEnd = marker == std::string::npos ? name.size() : marker;
    if (marker != std::string::npos) {
        const std::size_t digitsAt = marker + std::strlen(kHashMarker);
        if (name.size() - digitsAt != kHashDigits) {
            return false;
        }
        for (std::size_t i = digitsAt; i < name.size(); ++i) {
            if (!isLowerHexDigit(name[i])) {
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < plainEnd; ++i) {
        if (isPlainNameByte(static_cast<unsigned char>(name[i]))) {
            continue;
        }
        if (name[i] != '%' || i + 2 >= plainEnd || !isUpperHexDigit(name[i + 1]) ||
            !isUpperHexDigit(name[i + 2])) {
            return false;
        }
        i += 2;
    }
    return true;
}

// The root set by the host. Never destroyed, so that calls made while the process exits still work.
struct RootSetting {
    mivo::PlainMutex mutex;
    std::string root GUARDED_BY(mutex);  ///< empty while the default applies
};

RootSetting& rootSetting() {
    static RootSetting* setting = new RootSetting;
    return *setting;
}

std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string absoluteWithoutTrailingSeparator(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    return withoutTrailingSeparators(absolute.lexically_normal().string());
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    MIVO_LOG(kCoreUtilsLog, MIVO_LOG_ERROR, FileUtilsScope::function<"getHistoryDirectory">,
             "No home directory known; the history root is made under the current directory");
    return absoluteWithoutTrailingSeparator(".");
}

std::string historyRoot() {
    {
        RootSetting& setting = rootSetting();
        mivo::PlainLock guard(setting.mutex);
        if (!setting.root.empty()) {
            return setting.root;
        }
    }
    if (const char* root = std::getenv("MIVO_HISTORY_ROOT"); root != nullptr && *root != '\0') {
        return absoluteWithoutTrailingSeparator(root);
    }
    // A relative XDG_DATA_HOME is not valid and is ignored, as for every XDG variable.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base = dataHome != nullptr && *dataHome == '/' ? std::string(dataHome)
                                                               : homeDirectory() + "/.local/share";
    return absoluteWithoutTrailingSeparator(base + "/" + kDefaultRootFolder);
}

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

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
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

std::string FileUtils::escapeFileName(const std::string& name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(name.size());
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c - 'A' + 'a');
        }
        if (isPlainNameByte(c)) {
            escaped.push_back(static_cast<char>(c));
            continue;
        }
        escaped.push_back('%');
        escaped.push_back(kDigits[c >> 4]);
        escaped.push_back(kDigits[c & 0xF]);
    }
    if (escaped.size() <= kMaxNameBytes) {
        return escaped;
    }
    const std::string suffix = hashSuffix(escaped);
    std::size_t keep = kMaxNameBytes - suffix.size();
    // Never cut inside an escape: step back to the start of a "%XX" that the cut would split.
    for (std::size_t back = 1; back <= 2 && back <= keep; ++back) {
        if (escaped[keep - back] == '%') {
            keep -= back;
            break;
        }
    }
    return escaped.substr(0, keep) + suffix;
}

std::string FileUtils::getHistoryFileName(const std::string& escapedName) {
    std::string name = escapedName;
    if (!isEscapedName(name)) {
        // Empty text has no escaped form; it gets the hash form, which no other text gives.
        name = name.empty() ? hashSuffix(name) : escapeFileName(name);
    }
    return getHistoryDirectory() + "/" + name + kHistoryFileSuffix;
}

std::string FileUtils::getHistoryDirectory() {
    const std::string root = historyRoot();
    return root == "/" ? root + kHistoryFolder : root + "/" + kHistoryFolder;
}

void FileUtils::setHistoryRoot(const std::string& root) {
    std::string absolute = root.empty() ? std::string() : absoluteWithoutTrailingSeparator(root);
    RootSetting& setting = rootSetting();
    mivo::PlainLock guard(setting.mutex);
    setting.root = std::move(absolute);
}

bool FileUtils::createParentDirectory(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) {
        return true;
    }
    // Each missing folder is made 0700 whatever the umask: the history is nobody else's. Folders
    // that are there, also through links, are used as they are.
    std::filesystem::path reached;
    for (const auto& part : parent) {
        reached /= part;
        if (::mkdir(reached.c_str(), S_IRWXU) == 0) {
            Descriptor made(::open(reached.c_str(), kDirectoryFlags));
            if (!made.valid() || ::fchmod(made.get(), S_IRWXU) != 0) {
                MIVO_LOG(kCoreUtilsLog, MIVO_LOG_ERROR, FileUtilsScope::function<"createParentDirectory">,
                         "Could not make directory " + reached.string() + " private: " + std::strerror(errno));
                return false;
            }
            continue;
        }
        if (errno != EEXIST) {
            MIVO_LOG(kCoreUtilsLog, MIVO_LOG_ERROR, FileUtilsScope::function<"createParentDirectory">,
                     "Could not create directory " + reached.string() + ": " + std::strerror(errno));
            return false;
        }
    }
    std::error_code error;
    if (std::filesystem::is_directory(parent, error)) {
        return true;
    }
    MIVO_LOG(kCoreUtilsLog, MIVO_LOG_ERROR, FileUtilsScope::function<"createParentDirectory">,
             "Could not create directory " + parent.string() + ": something else is in its place");
    return false;
}

bool FileUtils::isDirectory(const std::string& path) {
    // Without the trailing separators, or lstat would follow a link named by the path.
    const std::string plain = withoutTrailingSeparators(path);
    struct stat status {};
    return !plain.empty() && ::lstat(plain.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool FileUtils::removeDirectory(const std::string& path) {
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

} // namespace NerraCoreUtils
