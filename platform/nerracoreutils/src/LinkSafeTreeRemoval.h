#pragma once
// Deleting a directory tree without ever following a symbolic link (FileUtils::removeDirectory).
#include <string>

namespace NerraCoreUtils::internal {

/// Deletes the tree at the path: links inside are removed, their targets never touched; a top
/// directory that is itself a link is refused, as are "", "/", "." and "..". True when the tree is
/// gone (also when it was never there). Every failure is logged.
bool removeTreeWithoutFollowingLinks(const std::string& path);

} // namespace NerraCoreUtils::internal
