// Splitting a command's words into arguments and options, and reading their values.
#include "CommandArguments.h"

#include "TimeText.h"

#include <algorithm>
#include <limits>

namespace console {

// Sorts a command's words into positional arguments and options in one pass, then offers readers
// that turn single words into ids, lines, times and durations. The constructor checks options only
// against the accepted list; the number of positional arguments is left to expectCount, which each
// command calls for itself. Whatever is wrong is thrown as CommandError, quoting the offending
// text where there is one, so commands need no error paths of their own.
Arguments::Arguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& accepted) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Words shorter than three characters cannot name an option, so "-5" stays positional and
        // can still be read as a negative id.
        if (optionsEnded || word.size() < 3 || word.compare(0, 2, "--") != 0) {
            if (word == "--") {
                optionsEnded = true;
                continue;
            }
            m_positional.push_back(word);
            continue;
        }
        const auto equals = word.find('=');
        // Without an equals sign `equals` is npos and substr returns the whole word. "--at=5"
        // gives the name "--at" and, further down, the value "5".
        const std::string name = word.substr(0, equals);
        const auto accepting = std::find_if(accepted.begin(), accepted.end(),
                                       [&](const OptionSpec& option) { return option.name == name; });
        if (accepting == accepted.end()) {
            throw CommandError("unknown option " + name);
        }
        if (!accepting->takesValue) {
            if (equals != std::string::npos) {
                throw CommandError("option " + name + " takes no value");
            }
            m_options.emplace_back(name, std::string());
            continue;
        }
        if (equals != std::string::npos) {
            m_options.emplace_back(name, word.substr(equals + 1));
            continue;
        }
        if (i + 1 >= words.size()) {
            throw CommandError("option " + name + " needs a value");
        }
        // The next word is taken as the value even if it starts with dashes, and the increment
        // keeps the loop from reading it again.
        m_options.emplace_back(name, words[++i]);
    }
}

bool Arguments::has(std::string_view option) const {
    return std::any_of(m_options.begin(), m_options.end(), [&](const auto& entry) { return entry.first == option; });
}

// An option without a value is stored with an empty string, so it differs from one that was not
// given, which yields nullopt.
std::optional<std::string> Arguments::value(std::string_view option) const {
    std::optional<std::string> found;
    for (const auto& [name, value] : m_options) {
        if (name == option) {
            found = value;
        }
    }
    return found;
}

void Arguments::expectCount(std::size_t min, std::size_t max) const {
    const auto count = m_positional.size();
    if (count < min) {
        throw CommandError(min == 1 ? "an argument is missing" : "arguments are missing");
    }
    if (count > max) {
        // `count` is greater than `max` here, so the index is valid and names the first surplus
        // argument.
        throw CommandError("too many arguments (from \"" + m_positional[max] + "\" on)");
    }
}

std::int64_t readEventId(const std::string& text) {
    // Only one leading # is dropped, and the error below quotes the text as it was typed.
    const std::string digits = !text.empty() && text.front() == '#' ? text.substr(1) : text;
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
        // The linear search keeps the order in which ids were first given: "3 5 #3" becomes 3, 5.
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
    // The range passed to parseInteger makes this narrowing lossless.
    return static_cast<unsigned int>(*id);
}

std::int64_t readTime(const std::string& text, std::int64_t now) {
    const auto time = parseTime(text, now);
    if (!time) {
        throw CommandError("\"" + text + "\" is not a time (now, seconds since 1970, or \"YYYY-MM-DD HH:MM[:SS]\")");
    }
    return *time;
}

std::int64_t readDuration(const std::string& text) {
    const auto duration = parseDuration(text);
    if (!duration) {
        throw CommandError("\"" + text + "\" is not a duration (SECONDS, M:SS or H:MM:SS)");
    }
    return *duration;
}

} // namespace console
