// Reading the values that commands take.
#include "CommandArguments.h"

#include "TimeText.h"

#include <algorithm>
#include <limits>

namespace console {

// Turns command words into checked values: the parsers signal bad text with an empty result, which
// the readers turn into a CommandError, so a returned value has passed its check.
std::int64_t readEventId(const std::string& text) {
    // Emptiness is tested first because front() on an empty string is undefined; a single '#' is
    // dropped.
    const std::string digits = !text.empty() && text.front() == '#' ? text.substr(1) : text;
    // Ids are later narrowed to 32 bits for the service, where 4294967297 would become 1, another
    // event's id.
    const auto id =
        parseInteger(digits, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!id) {
        throw CommandError("\"" + text + "\" is not an event id (a whole number of at most 32 bits)");
    }
    return *id;
}

std::vector<std::int64_t> readEventIds(const std::vector<std::string>& words) {
    if (words.empty()) {
        throw CommandError("no event id given");
    }
    std::vector<std::int64_t> ids;
    for (const auto& word : words) {
        const auto id = readEventId(word);
        // Compared after parsing, so "3 #3 1" gives 3, 1 in the order first given.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
    return ids;
}

unsigned int readLineId(const std::string& text) {
    const auto id = parseInteger(text, 0, std::numeric_limits<unsigned int>::max());
    if (!id) {
        throw CommandError("\"" + text + "\" is not a line id (a whole number from 0 to 4294967295)");
    }
    return static_cast<unsigned int>(*id);
}

std::int64_t readTime(const std::string& text, std::int64_t now) {
    const auto time = parseTime(text, now);
    // The parser words its own refusal, passed on unchanged.
    if (!time.seconds) {
        throw CommandError(time.problem);
    }
    return *time.seconds;
}

std::int64_t readDuration(const std::string& text) {
    const auto duration = parseDuration(text);
    if (!duration) {
        throw CommandError("\"" + text + "\" is not a duration (SECONDS, M:SS or H:MM:SS, at most 2147483647 seconds)");
    }
    return *duration;
}

} // namespace console
