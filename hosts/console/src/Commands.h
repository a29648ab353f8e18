#pragma once
// The console's commands: one table of names, summaries and CLI11 definitions, and running one
// command line. Shell thread only.
#include "Session.h"

#include <string>
#include <string_view>
#include <vector>

namespace console {

/// Every command's name, in the order help lists them.
[[nodiscard]] std::vector<std::string> commandNames();

/// The option names ("--video") that the command takes; empty for an unknown command.
[[nodiscard]] std::vector<std::string> optionNames(const std::string& command);

/// Runs one command given as words (the first is the command's name). A command that cannot do
/// what was asked prints why (with the usage when the words were wrong), marks the session failed
/// (and, under bail, ends it) and returns; nothing throws.
void runCommand(Session& session, const std::vector<std::string>& words);

} // namespace console
