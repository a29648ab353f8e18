#pragma once
// The console's commands: their names, usage lines and handlers, and running one command line.
// Shell thread only.
#include "Session.h"

#include <string>
#include <string_view>
#include <vector>

namespace console {

struct CommandInfo {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
};

/// Every command, in the order help lists them.
[[nodiscard]] std::vector<CommandInfo> commandInfos();

/// Runs one command given as words (the first is the command's name). A bad command or argument
/// prints what was wrong and the usage, marks the session failed and returns; nothing throws.
void runCommand(Session& session, const std::vector<std::string>& words);

} // namespace console
