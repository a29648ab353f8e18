// Parsing and printing of times, durations and plain numbers typed at the console.
//
// A local time is turned into a moment without mktime's guesses: every offset the zone uses
// within a day of it is tried, and the moments whose local fields come back unchanged are the
// answers. None means a daylight-saving gap, two mean the hour that happens twice.
#include "TimeText.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

namespace console {
namespace {

// The one piece of shared state here: the formatters, shownFields and startOfDay consult it, while
// localFields does not, so a typed time without an offset is read as local even when output is in
// UTC. Relaxed order is enough because the flag publishes no other data.
std::atomic<bool> g_utc{false};

/// Splits on one separator; empty parts are kept so that "1::2" fails later.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        // On the last part `end` is npos and the count is far too large, which substr cuts to the
        // rest of the text. Text without a separator therefore gives one part, and empty text
        // gives one empty part.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Empty text gives false, so callers that pass this test have at least one digit and no sign or
// blank.
bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

/// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day falls at the very end of its year, where it shifts no other month.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are lowered by 399 first to get the floor
    // and keep yearOfEra within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // March becomes month 0 and February month 11; (153 * m + 2) / 5 gives the days before month
    // m. For January m is 10, so 1532 / 5 = 306 days lie between 1 March and 1 January.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years hold 146097 days, and 719468 moves day 0 to the Unix epoch. For 1970-01-01 the
    // year becomes 1969, era 4 and yearOfEra 369, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table unchecked; callers run it through
// parseInteger with that range first.
std::int64_t daysInMonth(std::int64_t year, std::int64_t month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

struct Fields {
    std::int64_t year, month, day, hour, minute, second;
};

/// The moment the fields name when read as UTC.
std::int64_t utcSeconds(const Fields& fields) {
    return daysFromCivil(fields.year, fields.month, fields.day) * 86400 + fields.hour * 3600 + fields.minute * 60 +
           fields.second;
}

/// The local fields and offset of a moment; false when the C library cannot say.
bool localFields(std::int64_t seconds, std::tm& fields) {
    const auto moment = static_cast<std::time_t>(seconds);
    return localtime_r(&moment, &fields) != nullptr;
}

/// "+02:00" for 7200 seconds.
std::string offsetText(long offset) {
    const char sign = offset < 0 ? '-' : '+';
    // The sign is taken off before dividing, so the minutes never carry a minus of their own:
    // -19800 gives 5 and 30, printed "-05:30". Seconds in an offset are dropped.
    const long magnitude = offset < 0 ? -offset : offset;
    char text[32];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, magnitude / 3600 % 100, magnitude / 60 % 60);
    return text;
}

/// The fields of the moment as shown: local, or UTC when showing UTC. False when unknown.
bool shownFields(std::int64_t seconds, std::tm& fields) {
    const auto moment = static_cast<std::time_t>(seconds);
    if (g_utc.load(std::memory_order_relaxed)) {
        return gmtime_r(&moment, &fields) != nullptr;
    }
    return localtime_r(&moment, &fields) != nullptr;
}

/// "+02:00", "-0530", "+05" or "Z" as seconds east of UTC.
std::optional<long> parseOffset(const std::string& text) {
    if (text == "Z" || text == "z") {
        return 0L;
    }
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) {
        return std::nullopt;
    }
    std::string digits = text.substr(1);
    // Only a colon after two hour digits is removed, so "+05:30" and "+0530" both continue as
    // "0530". A colon anywhere else stays and fails the digit test.
    if (digits.size() == 5 && digits[2] == ':') {
        digits.erase(2, 1);
    }
    if (!allDigits(digits) || (digits.size() != 2 && digits.size() != 4)) {
        return std::nullopt;
    }
    // stol cannot throw here, since the text is known to be exactly two digits.
    const long hours = std::stol(digits.substr(0, 2));
    const long minutes = digits.size() == 4 ? std::stol(digits.substr(2, 2)) : 0;
    if (hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    // Minutes are added before the sign is applied, so "-0530" means -(18000 + 1800) = -19800 and
    // not -18000 + 1800.
    const long offset = hours * 3600 + minutes * 60;
    return text[0] == '-' ? -offset : offset;
}

/// The moments whose local fields are exactly these.
std::set<std::int64_t> localMoments(const Fields& fields) {
    const std::int64_t asUtc = utcSeconds(fields);
    std::set<long> offsets;
    // The fields read as UTC miss the real moment by the zone's offset, which is less than a day,
    // so probing up to a day either side finds the offsets in force before and after a nearby
    // clock change. The set drops repeats.
    for (const std::int64_t probe : {asUtc - 86400, asUtc - 43200, asUtc, asUtc + 43200, asUtc + 86400}) {
        std::tm local{};
        if (localFields(probe, local)) {
            offsets.insert(local.tm_gmtoff);
        }
    }
    std::set<std::int64_t> moments;
    for (const long offset : offsets) {
        // For 02:30 on a night when +02:00 falls back to +01:00, the candidates are 00:30Z and
        // 01:30Z and both read back as 02:30. When the clocks instead jump from 02:00 to 03:00,
        // they read back as 01:30 and 03:30, so neither is kept.
        const std::int64_t candidate = asUtc - offset;
        std::tm local{};
        if (localFields(candidate, local) && local.tm_year + 1900 == fields.year && local.tm_mon + 1 == fields.month &&
            local.tm_mday == fields.day && local.tm_hour == fields.hour && local.tm_min == fields.minute &&
            local.tm_sec == fields.second) {
            moments.insert(candidate);
        }
    }
    return moments;
}

/// The first moment of the day in the zone times are shown in: midnight, or the first hour or half
/// hour after it that exists where the clocks skip midnight.
std::optional<std::int64_t> startOfDay(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (g_utc.load(std::memory_order_relaxed)) {
        return utcSeconds({year, month, day, 0, 0, 0});
    }
    // Tried in rising order, so the earliest wall time that exists wins. Where the clocks jump
    // from 00:00 to 01:00, 0 and 30 give no moment and 60 does.
    for (const std::int64_t minutes : {0, 30, 60, 90, 120, 180}) {
        const auto moments = localMoments({year, month, day, minutes / 60, minutes % 60, 0});
        if (!moments.empty()) {
            // The set is sorted, so a midnight that happens twice yields its earlier occurrence.
            return *moments.begin();
        }
    }
    return std::nullopt;
}

constexpr char kTimeForms[] =
    "now, seconds since 1970, or YYYY-MM-DD HH:MM[:SS] with an optional Z or offset such as +02:00";

// Builds each refusal: no seconds, and the typed text quoted before the reason. A successful
// reading leaves the problem empty.
TimeReading refused(const std::string& text, const std::string& why) {
    return {std::nullopt, "\"" + text + "\" " + why};
}

} // namespace

void showTimesInUtc(bool utc) {
    g_utc.store(utc, std::memory_order_relaxed);
}

std::optional<std::int64_t> parseInteger(const std::string& text, std::int64_t min, std::int64_t max) {
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    // from_chars skips no blanks and reports overflow as an error. The check on `end` refuses
    // trailing characters, so "12x" fails although 12 was read.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

TimeReading parseTime(const std::string& text, std::int64_t now) {
    if (text == "now") {
        return {now, {}};
    }
    // Text of digits alone is always taken as epoch seconds, so "20240502" is a count of seconds
    // and not a date. With no sign possible, the range check can fail only for too large a number.
    if (allDigits(text)) {
        const auto seconds = parseInteger(text, 0, kLatestTime);
        return seconds ? TimeReading{seconds, {}} : refused(text, "is past the year 9999");
    }
    // Date, clock and the optional zone: "2024-05-02T10:00:00+02:00", "2024-05-02 10:00 Z".
    std::string normal = text;
    if (normal.size() > 10 && (normal[10] == 'T' || normal[10] == 't')) {
        normal[10] = ' ';
    }
    // The shortest accepted form, "2024-05-02 10:00", has 16 characters. The size test comes first
    // so that normal[10] and the substr calls below stay in range.
    if (normal.size() < 16 || normal[10] != ' ') {
        return refused(text, std::string("is not a time (") + kTimeForms + ")");
    }
    std::string clockText = normal.substr(11);
    std::optional<long> offset;
    // A clock holds only digits and colons, so the first of these characters starts the zone. The
    // date was already cut off, so its hyphens cannot be mistaken for a sign. In "10:00 +02:00"
    // the match is the blank, and the erase below leaves "10:00".
    if (const auto zone = clockText.find_first_of("Zz+- "); zone != std::string::npos) {
        const auto zoneStart = clockText.find_first_not_of(' ', zone);
        offset = zoneStart == std::string::npos ? std::nullopt : parseOffset(clockText.substr(zoneStart));
        if (!offset) {
            return refused(text, "has an offset that is not Z, +HH:MM, +HHMM or +HH");
        }
        clockText.erase(zone);
    }
    const auto date = split(normal.substr(0, 10), '-');
    const auto clock = split(clockText, ':');
    if (date.size() != 3 || date[0].size() != 4 || date[1].size() != 2 || date[2].size() != 2 || clock.size() < 2 ||
        clock.size() > 3) {
        return refused(text, std::string("is not a time (") + kTimeForms + ")");
    }
    const auto year = parseInteger(date[0], 1970, 9999);
    const auto month = parseInteger(date[1], 1, 12);
    const auto day = parseInteger(date[2], 1, 31);
    const auto hour = parseInteger(clock[0], 0, 23);
    const auto minute = parseInteger(clock[1], 0, 59);
    const auto second = clock.size() == 3 ? parseInteger(clock[2], 0, 59) : std::optional<std::int64_t>(0);
    if (!year || !month || !day || !hour || !minute || !second || clock[0].size() != 2 || clock[1].size() != 2) {
        return refused(text, std::string("is not a time (") + kTimeForms + ")");
    }
    // Runs after the check above has proved that year and month hold values in range, which
    // daysInMonth needs. It turns away 2023-02-29 but lets 2024-02-29 through.
    if (*day > daysInMonth(*year, *month)) {
        return refused(text, "is not a day of the calendar");
    }
    const Fields fields{*year, *month, *day, *hour, *minute, *second};
    std::int64_t seconds = 0;
    if (offset) {
        // An offset counts seconds east of UTC, so it is subtracted: 10:00 at +02:00 is 08:00Z.
        seconds = utcSeconds(fields) - *offset;
    } else {
        const auto moments = localMoments(fields);
        if (moments.empty()) {
            return refused(text, "does not exist in the local time zone (the clocks skip it)");
        }
        if (moments.size() > 1) {
            std::string offsets;
            // Moments come in ascending order, so the offset of the earlier occurrence is named
            // first.
            for (const auto moment : moments) {
                std::tm local{};
                localFields(moment, local);
                offsets += (offsets.empty() ? "" : " or ") + offsetText(local.tm_gmtoff);
            }
            return refused(text, "happens twice in the local time zone: add its offset (" + offsets + ")");
        }
        seconds = *moments.begin();
    }
    // A valid year is not enough, because the offset can push the moment over either end:
    // 1970-01-01 00:00 +02:00 comes to -7200.
    if (seconds < 0 || seconds > kLatestTime) {
        return refused(text, "is outside 1970 to 9999");
    }
    return {seconds, {}};
}

TimeReading parseMoment(const std::string& text, std::int64_t now) {
    static constexpr char kMomentForms[] =
        "a time, today, yesterday, a day (YYYY-MM-DD) or a span back from now such as 7d, 12h or 2w";
    if (text == "today" || text == "yesterday") {
        std::tm fields{};
        if (!shownFields(now, fields)) {
            return refused(text, "cannot be told: the time zone gives no date for now");
        }
        auto start = startOfDay(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
        // One second before today's start lies in the previous day however long that day was.
        // Subtracting 86400 could miss it when a clock change makes the day 23 or 25 hours long.
        if (start && text == "yesterday" && shownFields(*start - 1, fields)) {
            start = startOfDay(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
        }
        return start ? TimeReading{start, {}} : refused(text, "has no start in the local time zone");
    }
    if (text.size() >= 2 && allDigits(text.substr(0, text.size() - 1)) && std::string_view("dhw").find(text.back()) != std::string_view::npos) {
        // Days and weeks are fixed lengths of 86400 and 604800 seconds, so "1d" across a clock
        // change lands on a different wall-clock hour.
        const std::int64_t unit = text.back() == 'h' ? 3600 : text.back() == 'd' ? 86400 : 7 * 86400;
        // Capping the count at now / unit keeps the result at or after 1970 and also keeps count *
        // unit from overflowing.
        const auto count = parseInteger(text.substr(0, text.size() - 1), 0, now / unit);
        if (!count) {
            return refused(text, "reaches back before 1970");
        }
        return {now - *count * unit, {}};
    }
    // A day alone has to be caught before parseTime, which demands a clock. The hyphen positions
    // tell it from ten digits of epoch seconds.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        const auto year = parseInteger(text.substr(0, 4), 1970, 9999);
        const auto month = parseInteger(text.substr(5, 2), 1, 12);
        const auto day = parseInteger(text.substr(8, 2), 1, 31);
        if (!year || !month || !day) {
            return refused(text, std::string("is not ") + kMomentForms);
        }
        if (*day > daysInMonth(*year, *month)) {
            return refused(text, "is not a day of the calendar");
        }
        const auto start = startOfDay(*year, *month, *day);
        return start ? TimeReading{start, {}} : refused(text, "has no start in the local time zone");
    }
    auto reading = parseTime(text, now);
    // This matches the wording of parseTime's refusals, so the two must change together. Only the
    // general refusal is replaced by the longer list of forms; specific ones, such as a skipped or
    // repeated hour, pass through.
    if (!reading.seconds && reading.problem.find("is not a time") != std::string::npos) {
        return refused(text, std::string("is not ") + kMomentForms);
    }
    return reading;
}

std::optional<std::int64_t> parseDuration(const std::string& text) {
    const auto parts = split(text, ':');
    if (parts.size() > 3) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The leading part may be any size; minutes and seconds after it stay below 60.
        const std::int64_t max = i == 0 ? std::numeric_limits<std::int32_t>::max() : 59;
        const auto value = parseInteger(parts[i], 0, max);
        if (!value || (i > 0 && parts[i].size() != 2)) {
            return std::nullopt;
        }
        // Each further part shifts the total by 60, so the last part is always seconds: "1:02:03"
        // goes 1, 62, 3723, while "90" alone is 90 seconds. Three parts of the largest size still
        // fit 64 bits, so the limit can wait until after the loop.
        total = total * 60 + *value;
    }
    if (total > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return total;
}

std::string formatTime(std::int64_t seconds) {
    std::tm fields{};
    char text[32];
    // strftime returns 0 when the result does not fit, leaving the buffer unusable; the raw
    // seconds are printed then, as they are when the zone gives no fields.
    if (!shownFields(seconds, fields) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &fields) == 0) {
        return std::to_string(seconds);
    }
    return std::string(text) + " " + offsetText(fields.tm_gmtoff);
}

std::string isoTime(std::int64_t seconds) {
    std::tm fields{};
    char text[32];
    if (!shownFields(seconds, fields) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields) == 0) {
        return std::to_string(seconds);
    }
    return std::string(text) + (g_utc.load(std::memory_order_relaxed) ? "Z" : offsetText(fields.tm_gmtoff));
}

namespace {

// Shared by the day, week and month texts, so they agree on the zone and on the fallback to plain
// seconds.
std::string periodText(std::int64_t seconds, const char* format) {
    std::tm fields{};
    char text[32];
    if (!shownFields(seconds, fields) || std::strftime(text, sizeof text, format, &fields) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

} // namespace

std::string dayText(std::int64_t seconds) {
    return periodText(seconds, "%Y-%m-%d");
}

std::string weekText(std::int64_t seconds) {
    // %G is the year the ISO week belongs to, which can differ from the calendar year: 2024-12-30
    // gives "2025-W01", where %Y would give 2024.
    return periodText(seconds, "%G-W%V");
}

std::string monthText(std::int64_t seconds) {
    return periodText(seconds, "%Y-%m");
}

std::string formatDuration(std::int64_t seconds) {
    // Negative input is returned as a bare number, because / and % would put a minus sign in
    // several parts.
    if (seconds < 0) {
        return std::to_string(seconds);
    }
    char text[48];
    // 3599 gives "59:59" and 3600 gives "1:00:00". The leading part is not padded and hours never
    // roll over into days.
    if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    }
    return text;
}

} // namespace console
