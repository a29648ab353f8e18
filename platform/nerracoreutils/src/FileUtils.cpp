// History file names and directories.
//
// Names: escapeFileName folds ASCII letters to lower case and writes every other byte outside
// [a-z0-9_-] as "%XX" (upper-case hex). '.', '/', NUL and control bytes are all escaped, so the
// result is one path component that is never "." or "..", and two texts that differ in more than
// letter case give different names. A result longer than kMaxNameBytes is cut at an escape
// boundary and ends in "%h" and a 64-bit FNV-1a hash of the whole escaped text, lower-case hex;
// "%h" never appears in a plain escaped name, so a cut name cannot equal an uncut one.
//
// Where the files go is HistoryLocation's; the link-safe tree removal is LinkSafeTreeRemoval's.
#include "NerraCoreUtils/FileUtils.h"

#include "CoreUtilsLog.h"
#include "FileDescriptor.h"
#include "LinkSafeTreeRemoval.h"
#include "NerraCoreUtils/HistoryLocation.h"
#include "PathText.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace NerraCoreUtils {
namespace {

using internal::Descriptor;
using internal::FileUtilsScope;
using internal::kCoreUtilsLog;
using internal::kDirectoryFlags;
using internal::withoutTrailingSeparators;

constexpr std::size_t kMaxNameBytes = 200;
constexpr char kHashMarker[] = "%h";
constexpr std::size_t kHashDigits = 16;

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
    return HistoryLocation::current().fileOf(name);
}

std::string FileUtils::getHistoryDirectory() { return HistoryLocation::current().directory(); }

void FileUtils::setHistoryRoot(const std::string& root) { HistoryLocation::useRoot(root); }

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

bool FileUtils::removeDirectory(const std::string& path) { return internal::removeTreeWithoutFollowingLinks(path); }

} // namespace NerraCoreUtils
