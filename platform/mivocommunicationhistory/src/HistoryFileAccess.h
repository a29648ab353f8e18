#pragma once
// Who may reach a history file. A history names whom a person called and chatted with, so before a
// writable open the store makes sure that only the process's user can read, write or replace it:
//
//   the path's folders ─► links above the file are resolved; a link at the file's own name is not
//   the history folder ─► owned by this user (or root), writable by nobody else; 0700 if ours
//   the file, -wal, -shm, -journal ─► owned by this user (or root), writable by nobody else; 0600
//   a missing file ─► made 0600 with O_EXCL, so nothing slips in between the check and the open
//
// What belongs to the user and is more open than that (a history made under umask 022 by an
// older version) is narrowed, and the caller logs it once; what belongs to somebody else, or is
// writable by others and cannot be narrowed, is refused with a text naming the path, its owner,
// its mode and the fix. Any thread; it touches only the file system.
#include <optional>
#include <string>
#include <vector>

namespace mivo::internal {

/// The path with the links in its folders followed (the folder as the kernel resolves it, then the
/// file's own name, which is left as it is so that a link there is still seen). Empty, with
/// `error` saying why, when the folder cannot be resolved (it does not exist).
[[nodiscard]] std::optional<std::string> withFoldersResolved(const std::string& path, std::string& error);

struct FileAccess {
    std::string refusal;                 ///< empty when the file may be used; else why not and the fix
    std::vector<std::string> narrowed;   ///< paths whose modes were narrowed to 0700 or 0600
};

/// Checks, and narrows where it is the user's own, the folder of `path` (already resolved) and the
/// file with its -wal, -shm and -journal as far as they exist.
[[nodiscard]] FileAccess checkPrivateAccess(const std::string& path);

struct WritableOpening {
    std::string path;              ///< the path to open, its folders resolved; empty when refused
    std::string refusal;           ///< why it may not be opened, with the fix; empty when it may
    bool cannotCreate = false;     ///< the refusal is that no file can be made there
    std::vector<std::string> narrowed;
};

/// Everything before a writable open of `path`: its folders resolved, the access checked and
/// narrowed, and a missing file made 0600.
[[nodiscard]] WritableOpening prepareWritableOpening(const std::string& path);

/// Makes an empty file at `path` with mode 0600 whatever the umask; nothing at the path is
/// followed or replaced. True when it was made or when something was there already (the caller
/// looks at it); false, with `error`, when it cannot be made.
[[nodiscard]] bool createPrivateFile(const std::string& path, std::string& error);

/// "0644" for the permission bits of `mode`.
[[nodiscard]] std::string modeText(unsigned mode);

} // namespace mivo::internal
