#pragma once
// Reading commands: an interactive shell with line editing and history (readline), or a script
// (a file or standard input), one command per line. Lines whose first non-blank character is '#'
// are comments. Ctrl-D (end of input), Ctrl-C (SIGINT) and SIGTERM end the session after the
// command in progress; the caller then shuts the host down. Shell thread only.
#include "Session.h"

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace console {

/// The words of a line: blanks separate them, "double" or 'single' quotes group them. Empty for
/// a blank or comment line. Throws CommandError on an unclosed quote.
[[nodiscard]] std::vector<std::string> splitWords(const std::string& line);

/// Makes SIGINT and SIGTERM end the session instead of the process.
void installInterruptHandlers();
/// True once SIGINT or SIGTERM came.
[[nodiscard]] bool interrupted();

/// Runs each line of the script. With `echo`, prints each command ("> call ...") and comment
/// before its result (text mode only).
void runScript(Session& session, std::istream& script, bool echo);

/// Runs the interactive shell on the terminal until quit, end of input or an interrupt.
void runInteractive(Session& session);

} // namespace console
