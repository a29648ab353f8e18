#pragma once
// How much room text takes on a terminal. Text is UTF-8 whatever the locale; each character is
// measured with wcwidth in a UTF-8 character set (the environment's locale when it is a UTF-8 one,
// else C.UTF-8), so wide letters count two columns and combining marks none. Control characters
// and bytes that are not UTF-8 are shown as U+FFFD, so stored text can neither move the cursor nor
// send the terminal commands. Any thread.
#include <cstddef>
#include <string>

namespace console {

/// Sets the program's locale from the environment (LANG, LC_ALL, ...). Main thread, first thing.
void useEnvironmentLocale();

/// The text made safe to print: control characters and broken UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string printable(const std::string& text);

/// Terminal columns that printable(text) takes.
[[nodiscard]] std::size_t displayWidth(const std::string& text);

/// printable(text) cut to at most `width` columns, ending in "…" when something was cut.
[[nodiscard]] std::string fitToWidth(const std::string& text, std::size_t width);

/// The width of the terminal standard output goes to; 0 when it is not a terminal (a pipe or a
/// file gets whole lines).
[[nodiscard]] std::size_t terminalWidth();

} // namespace console
