#pragma once
// Keeping a damaged history file, or the companions a moved one left behind: they are renamed
// aside, never deleted. Any thread; the caller
// makes sure no connection of its own has the file open.
#include <optional>
#include <string>

namespace mivo::internal {

/// Renames the file, and its -wal and -shm companions when present, to
/// "<path>.corrupt-<UTC time>" (plus "-wal"/"-shm"), with a counter appended when that name is
/// taken. Either all present parts move or none does. The new path of the file, or empty with
/// `error` saying why.
[[nodiscard]] std::optional<std::string> moveAside(const std::string& path, std::string& error);

/// Renames the -wal and -shm at the path (there without their file) to
/// "<path>.moved-<UTC time>-wal" and "-shm". False with `error` when one cannot move.
[[nodiscard]] bool moveCompanionsAside(const std::string& path, std::string& error);

} // namespace mivo::internal
