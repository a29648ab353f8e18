#pragma once
// Times and durations as the console reads and prints them. A time is seconds since the Unix
// epoch. It is shown with its offset, in the local time zone (TZ) or, once showTimesInUtc(true)
// was called, in UTC; it is read as ISO 8601 with "Z" or an offset, or as a local time, which must
// name exactly one moment. A duration is whole seconds.
//
// showTimesInUtc is called once on the main thread before other threads start; the rest may be
// called from any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace console {

/// The latest time the console reads or shows: 9999-12-31T23:59:59Z.
inline constexpr std::int64_t kLatestTime = 253402300799;

/// Shows times in UTC instead of the local zone.
void showTimesInUtc(bool utc);

/// A time read from text, or why the text names no moment.
struct TimeReading {
    std::optional<std::int64_t> seconds;
    std::string problem;
};

/// "now"; seconds since the epoch; "YYYY-MM-DD HH:MM[:SS]" ('T' may stand for the blank) with an
/// optional "Z" or offset ("+02:00", "+0200", "-05"; a blank may come before it). Without an offset
/// the time is local: a time skipped by a daylight-saving change is refused, and one that happens
/// twice needs an offset. Times from 1970 to 9999 only.
[[nodiscard]] TimeReading parseTime(const std::string& text, std::int64_t now);

/// A bound of a listing: what parseTime reads, and also "today" and "yesterday" (the start of the
/// day, in the zone times are shown in), a day alone ("2024-05-02", its start) and a span back from
/// now ("7d", "12h", "2w").
[[nodiscard]] TimeReading parseMoment(const std::string& text, std::int64_t now);

/// "SECONDS", "M:SS" or "H:MM:SS", at most 2147483647 seconds. Empty for anything else, negative
/// values included.
[[nodiscard]] std::optional<std::int64_t> parseDuration(const std::string& text);

/// "2024-05-02 10:55 +02:00".
[[nodiscard]] std::string formatTime(std::int64_t seconds);
/// ISO 8601 with seconds and offset: "2024-05-02T10:55:00+02:00", or "...Z" when showing UTC.
[[nodiscard]] std::string isoTime(std::int64_t seconds);

/// "2024-05-02": the day of the moment, in the zone times are shown in.
[[nodiscard]] std::string dayText(std::int64_t seconds);
/// The ISO week of the moment in the zone times are shown in ("2024-W18"), and its month ("2024-05").
[[nodiscard]] std::string weekText(std::int64_t seconds);
[[nodiscard]] std::string monthText(std::int64_t seconds);

/// "M:SS" below an hour, else "H:MM:SS".
[[nodiscard]] std::string formatDuration(std::int64_t seconds);

/// A whole decimal number of the given range, with no sign for unsigned use (min >= 0) and no
/// trailing characters.
[[nodiscard]] std::optional<std::int64_t> parseInteger(const std::string& text, std::int64_t min, std::int64_t max);

} // namespace console
