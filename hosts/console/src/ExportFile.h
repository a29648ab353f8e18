#pragma once
// Writing a whole file so that a failure never leaves half a file where a good one was, nor
// replaces a file that was not to be replaced:
//
//   write into "<dir>/.<name>.XXXXXX" ─► fsync ─► rename onto <name> ─► fsync <dir>
//        │ any failure: the temporary file is removed, <name> is as it was
//        └ without `replace`, the rename refuses a <name> that exists (also one made meanwhile)
//
// The file is made 0600 whatever the umask, also when it replaces one (whose mode, set-id and
// sticky bits are not copied); a file of another user is never replaced. Shell thread only.
#include <functional>
#include <string>
#include <string_view>

namespace console {

/// Writes one part of a file; throws CommandError when it cannot.
using WritePart = std::function<void(std::string_view)>;

/// Writes what `fill` gives, a part at a time, as the file at `path`, with the guarantees above:
/// a failure, or anything `fill` throws, leaves nothing behind.
void writeFileInParts(const std::string& path, bool replace, const std::function<void(const WritePart&)>& fill);

/// Writes `content` as the file at `path`. Throws CommandError saying what failed (the path
/// exists and `replace` is false, the directory cannot be written, the disk is full...).
void writeWholeFile(const std::string& path, const std::string& content, bool replace);

} // namespace console
