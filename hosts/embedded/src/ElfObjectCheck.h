#pragma once
// Looking at a module file before dlopen maps it. dlopen trusts the file's headers: a file cut
// short (an interrupted install or copy) is mapped past its end and the host dies of SIGBUS when
// it touches the missing pages; a file for another machine is refused by the loader only with a
// terse reason. Any thread; it only reads the file.
#include <string>

namespace MivoUnified::internal {

/// Empty when the file at `path` is a whole ELF shared object of the machine and class of the
/// running host (its header, and every program header, loaded segment and the section header
/// table lying inside the file); else why not. A file that cannot be opened gives "" too: dlopen
/// then says why in its own words.
[[nodiscard]] std::string elfObjectProblem(const std::string& path);

} // namespace MivoUnified::internal
