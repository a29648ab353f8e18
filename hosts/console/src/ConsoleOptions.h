#pragma once
// The program's command line, parsed with CLI11 from one table of options that also makes the
// --help text. Main thread, before anything else runs.
#include <optional>
#include <string>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace console {

/// An optional string bound to an option: CLI11 fills a plain string, the caller keeps emptiness.
/// An empty value is refused by the parser.
CLI::Option* addTextOption(CLI::App& app, const std::string& name, std::optional<std::string>& field,
                           const std::string& description);

/// Adds the options every host of the tree takes, bound to the host's fields: --profile FILE,
/// --data-dir DIR and --user JID (`userHelp` says what signing in as JID opens). An empty value is
/// refused by the parser.
void addHostOptions(CLI::App& app, std::optional<std::string>& profile, std::optional<std::string>& dataDirectory,
                    std::optional<std::string>& user, const std::string& userHelp);

struct ConsoleOptions {
    std::optional<std::string> profile;
    /// The history root; without it the platform's default applies (MIVO_HISTORY_ROOT, else the
    /// user's data directory).
    std::optional<std::string> dataDirectory;
    std::optional<std::string> user;
    std::optional<std::string> pluginDirectory;
    std::optional<std::string> logFile;
    /// A file of commands; "-" for standard input.
    std::optional<std::string> script;
    /// A history file to inspect, named directly (implies readOnly).
    std::optional<std::string> file;
    bool readOnly = false;
    /// Start the plug-in even when its cap removes events the history holds now.
    bool trim = false;
    bool demo = false;
    bool json = false;
    bool echo = false;
    bool debug = false;
    bool bail = false;
    bool utc = false;
    bool noPager = false;
};

/// What the command line asks for: options to run with, or text to print and an exit status
/// (--help and --version print to standard output and exit 0; a usage error prints one line and a
/// pointer to --help to standard error and exits 2).
struct ConsoleOptionsResult {
    std::optional<ConsoleOptions> options;
    std::string text;
    int exitStatus = 0;
};

[[nodiscard]] ConsoleOptionsResult parseConsoleOptions(int argc, char** argv);

/// "history-console 0.1.0".
[[nodiscard]] std::string consoleVersion();

} // namespace console
