#pragma once
// Times and durations as the console reads and prints them. A time is seconds since the Unix
// epoch, read and shown in the local time zone (TZ); a duration is whole seconds.
#include <cstdint>
#include <optional>
#include <string>

namespace console {

/// "now", a number of seconds since the epoch, or a local "YYYY-MM-DD HH:MM[:SS]" (a 'T' may
/// stand for the blank). Empty when the text is none of these or names no real moment.
[[nodiscard]] std::optional<std::int64_t> parseTime(const std::string& text, std::int64_t now);

/// "SECONDS", "M:SS" or "H:MM:SS". Empty for anything else, negative values included.
[[nodiscard]] std::optional<std::int64_t> parseDuration(const std::string& text);

/// "YYYY-MM-DD HH:MM" in local time.
[[nodiscard]] std::string formatTime(std::int64_t seconds);

/// "M:SS" below an hour, else "H:MM:SS".
[[nodiscard]] std::string formatDuration(std::int64_t seconds);

/// A whole decimal number of the given range, with no sign for unsigned use (min >= 0) and no
/// trailing characters.
[[nodiscard]] std::optional<std::int64_t> parseInteger(const std::string& text, std::int64_t min, std::int64_t max);

} // namespace console
