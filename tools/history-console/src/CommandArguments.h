#pragma once
// The words of one command after its name: positional arguments and "--name [value]" options
// (also "--name=value"; "--" ends the options), checked against what the command accepts, and the
// readers of the values commands take. Every reader throws CommandError with what was wrong.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace console {

/// A bad command or argument. `withUsage` asks for the command's usage to be printed as well.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& message, bool withUsage = true)
        : std::runtime_error(message), m_withUsage(withUsage) {}
    [[nodiscard]] bool withUsage() const { return m_withUsage; }

private:
    bool m_withUsage;
};

struct OptionSpec {
    std::string_view name;  ///< with its dashes: "--at"
    bool takesValue = false;
};

class Arguments {
public:
    /// Throws CommandError for an option the command does not take or one missing its value.
    Arguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& accepted);

    [[nodiscard]] const std::vector<std::string>& positional() const { return m_positional; }
    [[nodiscard]] bool has(std::string_view option) const;
    /// The value of the last occurrence, or empty when the option was not given.
    [[nodiscard]] std::optional<std::string> value(std::string_view option) const;

    /// Throws unless the number of positional arguments lies in [min, max].
    void expectCount(std::size_t min, std::size_t max) const;

private:
    std::vector<std::string> m_positional;
    std::vector<std::pair<std::string, std::string>> m_options;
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
