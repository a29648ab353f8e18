// Parsing and printing of times, durations and plain numbers typed at the console.
#include "TimeText.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

namespace console {
namespace {

/// Splits on one separator; empty parts are kept so that "1::2" fails later.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        // Without another separator `end` is npos, and the huge count makes substr take all that
        // is left. Text without a separator therefore gives one part, and empty text gives one
        // empty part, so callers can rely on at least one.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool allDigits(const std::string& text) {
    // The loop below would accept empty text, so it is refused here.
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::int64_t> parseInteger(const std::string& text, std::int64_t min, std::int64_t max) {
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "12x". A number too big for 64 bits comes back as an error, not a wrapped value.
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parseTime(const std::string& text, std::int64_t now) {
    if (text == "now") {
        return now;
    }
    // Digits alone are taken as epoch seconds; a number too large gives empty here and is not
    // tried as a date.
    if (allDigits(text)) {
        return parseInteger(text, 0, std::numeric_limits<std::int64_t>::max());
    }
    std::string normal = text;
    if (const auto t = normal.find('T'); t != std::string::npos) {
        normal[t] = ' ';
    }
    // Only the first blank separates date from clock. A second one stays in a clock part, where
    // parseInteger refuses it.
    const auto blank = normal.find(' ');
    if (blank == std::string::npos) {
        return std::nullopt;
    }
    const auto date = split(normal.substr(0, blank), '-');
    const auto clock = split(normal.substr(blank + 1), ':');
    if (date.size() != 3 || clock.size() < 2 || clock.size() > 3) {
        return std::nullopt;
    }
    const auto year = parseInteger(date[0], 1970, 9999);
    const auto month = parseInteger(date[1], 1, 12);
    const auto day = parseInteger(date[2], 1, 31);
    const auto hour = parseInteger(clock[0], 0, 23);
    const auto minute = parseInteger(clock[1], 0, 59);
    const auto second = clock.size() == 3 ? parseInteger(clock[2], 0, 59) : std::optional<std::int64_t>(0);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    std::tm fields{};
    // tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    fields.tm_year = static_cast<int>(*year - 1900);
    fields.tm_mon = static_cast<int>(*month - 1);
    fields.tm_mday = static_cast<int>(*day);
    fields.tm_hour = static_cast<int>(*hour);
    fields.tm_min = static_cast<int>(*minute);
    fields.tm_sec = static_cast<int>(*second);
    // A negative value lets mktime work out whether daylight saving time applies at that moment.
    fields.tm_isdst = -1;
    // mktime rewrites its argument, so the typed values are copied first for the comparison below.
    std::tm asked = fields;
    const std::time_t moment = std::mktime(&fields);
    // mktime moves an impossible date such as April 31 to the next month: refuse it.
    if (moment == static_cast<std::time_t>(-1) || fields.tm_mday != asked.tm_mday || fields.tm_mon != asked.tm_mon) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(moment);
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
        // Later parts need exactly two digits: "1:05" is 65 seconds, while "1:5" is refused.
        if (!value || (i > 0 && parts[i].size() != 2)) {
            return std::nullopt;
        }
        // Each further part moves the earlier ones up by a factor of 60: "1:02:03" goes 1, 62,
        // 3723. With the first part capped at 32 bits and at most three parts, this cannot
        // overflow.
        total = total * 60 + *value;
    }
    return total;
}

std::string formatTime(std::int64_t seconds) {
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm fields{};
    // This fails when the year does not fit tm's int; the bare number is shown instead.
    if (localtime_r(&moment, &fields) == nullptr) {
        return std::to_string(seconds);
    }
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &fields) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

std::string formatDuration(std::int64_t seconds) {
    // Division and remainder both keep the sign, so -75 would come out as "-1:-15"; the plain
    // number is printed instead.
    if (seconds < 0) {
        return std::to_string(seconds);
    }
    char text[48];
    if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else {
        // For 3725 the parts are 1, 62 % 60 = 2 and 5, giving "1:02:05".
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    }
    return text;
}

} // namespace console
