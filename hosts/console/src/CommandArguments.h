#pragma once
// What a command reports when it cannot do what was asked, and the readers of the values that
// commands take. Every reader throws CommandError with what was wrong.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace console {

/// A command that failed: bad words (`withUsage` asks for the command's usage to be printed as
/// well) or an effect that did not happen.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& message, bool withUsage = true)
        : std::runtime_error(message), m_withUsage(withUsage) {}
    [[nodiscard]] bool withUsage() const { return m_withUsage; }

private:
    bool m_withUsage;
};

/// A command ended at a safe point by SIGINT or SIGTERM (Shell.h).
class CommandInterrupted : public CommandError {
public:
    CommandInterrupted() : CommandError("interrupted", false) {}
};

/// An event id as the service carries it (32 bits, signed); "#3" is taken for 3.
[[nodiscard]] std::int64_t readEventId(const std::string& text);
/// One or more ids; repeated ids are passed once.
[[nodiscard]] std::vector<std::int64_t> readEventIds(const std::vector<std::string>& words);
/// A line id: a whole number from 0 to 4294967295.
[[nodiscard]] unsigned int readLineId(const std::string& text);
/// A time as parseTime reads it.
[[nodiscard]] std::int64_t readTime(const std::string& text, std::int64_t now);
[[nodiscard]] std::int64_t readDuration(const std::string& text);

} // namespace console
