#pragma once
// How text from outside (names, jids and numbers from contacts, profiles and stored records) is
// shown on a terminal, and how much room it takes there. Text is UTF-8 whatever the locale; it is
// measured a user-perceived character (grapheme cluster) at a time, so wide letters, emoji, flags
// and families joined by zero-width joiners count two columns and combining marks none. Nothing
// shown can move the cursor, break a table's line or send the terminal commands: control
// characters and bytes that are not UTF-8 are written escaped, as the log escapes them
// (support/EscapedText.h), save the joiners inside an emoji. Well-formed multi-byte text is
// written as it is.
// Any thread.
#include <cstddef>
#include <string>

namespace console {

/// Sets the program's locale from the environment (LANG, LC_ALL, ...). Main thread, first thing.
void useEnvironmentLocale();

/// The text made safe to print, escaped as above.
[[nodiscard]] std::string printable(const std::string& text);

/// Terminal columns that printable(text) takes.
[[nodiscard]] std::size_t displayWidth(const std::string& text);

/// Terminal columns of text that is printable already (what printable or fitToWidth gave).
[[nodiscard]] std::size_t shownWidth(const std::string& shown);

/// printable(text) cut to at most `width` columns, ending in "…" when something was cut.
[[nodiscard]] std::string fitToWidth(const std::string& text, std::size_t width);

/// Printable text with each line longer than `width` columns broken between words; a broken line
/// goes on under its text (under the description of "  --since TIME    from then on"), and only a
/// word longer than the room is cut. Width 0 (not a terminal) leaves the text as it is.
[[nodiscard]] std::string wrapToWidth(const std::string& shown, std::size_t width);

/// The width of the terminal standard output goes to; 0 when it is not a terminal (a pipe or a
/// file gets whole lines).
[[nodiscard]] std::size_t terminalWidth();

} // namespace console
