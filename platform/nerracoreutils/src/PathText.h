#pragma once
// Path text shared by the file helpers' units.
#include <filesystem>
#include <string>
#include <system_error>

namespace NerraCoreUtils::internal {

/// The path without trailing separators ("/" stays "/").
inline std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

/// The path made absolute (against the current directory) and lexically normal.
inline std::string absoluteWithoutTrailingSeparator(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    return withoutTrailingSeparators(absolute.lexically_normal().string());
}

} // namespace NerraCoreUtils::internal
