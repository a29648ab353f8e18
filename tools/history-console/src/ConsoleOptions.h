#pragma once
// The program's command line.
#include <optional>
#include <string>

namespace console {

struct ConsoleOptions {
    std::optional<std::string> profile;
    std::optional<std::string> dataDirectory;
    std::optional<std::string> user;
    std::optional<std::string> pluginDirectory;
    std::optional<std::string> logFile;
    /// A file of commands; "-" for standard input.
    std::optional<std::string> script;
    bool demo = false;
    bool json = false;
    bool echo = false;
    bool debug = false;
    bool help = false;
};

/// The options, or what is wrong with them.
struct ConsoleOptionsResult {
    std::optional<ConsoleOptions> options;
    std::string error;
};

[[nodiscard]] ConsoleOptionsResult parseConsoleOptions(int argc, char** argv);

/// The program's usage text.
[[nodiscard]] std::string consoleUsage();

} // namespace console
