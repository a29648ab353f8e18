// Reading the program's command line.
#include "ConsoleOptions.h"

#include <string_view>
#include <vector>

namespace console {
namespace {

struct ValueOption {
    std::string_view name;
    std::optional<std::string> ConsoleOptions::*field;
};

struct FlagOption {
    std::string_view name;
    bool ConsoleOptions::*field;
};

const ValueOption kValueOptions[] = {
    {"--profile", &ConsoleOptions::profile},  {"--data-dir", &ConsoleOptions::dataDirectory},
    {"--user", &ConsoleOptions::user},        {"--plugin-dir", &ConsoleOptions::pluginDirectory},
    {"--log-file", &ConsoleOptions::logFile},
};

const FlagOption kFlagOptions[] = {
    {"--demo", &ConsoleOptions::demo},   {"--json", &ConsoleOptions::json}, {"--echo", &ConsoleOptions::echo},
    {"--debug", &ConsoleOptions::debug}, {"--help", &ConsoleOptions::help}, {"-h", &ConsoleOptions::help},
};

} // namespace

ConsoleOptionsResult parseConsoleOptions(int argc, char** argv) {
    ConsoleOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const auto equals = word.find('=');
        const std::string name = word.rfind("--", 0) == 0 ? word.substr(0, equals) : word;
        bool matched = false;
        for (const auto& option : kValueOptions) {
            if (option.name != name) {
                continue;
            }
            matched = true;
            if (equals != std::string::npos && name != word) {
                options.*option.field = word.substr(equals + 1);
            } else if (i + 1 < argc) {
                options.*option.field = argv[++i];
            } else {
                return {std::nullopt, "option " + name + " needs a value"};
            }
            if ((options.*option.field)->empty()) {
                return {std::nullopt, "option " + name + " needs a value that is not empty"};
            }
        }
        for (const auto& option : kFlagOptions) {
            if (option.name == word) {
                matched = true;
                options.*option.field = true;
            }
        }
        if (matched) {
            continue;
        }
        if (word.size() > 1 && word.front() == '-') {
            return {std::nullopt, "unknown option " + word};
        }
        if (options.script) {
            return {std::nullopt, "only one script can be run, not \"" + *options.script + "\" and \"" + word + "\""};
        }
        options.script = word;
    }
    if (options.demo && options.script) {
        return {std::nullopt, "--demo runs its own script; give no script with it"};
    }
    return {options, {}};
}

std::string consoleUsage() {
    return "usage: history-console [OPTIONS] [SCRIPT]\n"
           "\n"
           "Loads the communication history plug-in as the client's host does and drives it from an\n"
           "interactive shell, from SCRIPT (a file of commands, \"-\" for standard input) or, when standard\n"
           "input is not a terminal, from standard input. `help` inside lists the commands.\n"
           "\n"
           "  --profile FILE     the signed-in user, contacts, lines and configuration (JSON); default: a\n"
           "                     built-in sample profile (the one in examples/profile.json)\n"
           "  --data-dir DIR     where the history lives; default: the user's data directory\n"
           "  --user JID         sign in as JID (its history file is the one opened)\n"
           "  --plugin-dir DIR   where libCommunicationHistoryService.so is; default: ../lib beside the binary\n"
           "  --demo             run the built-in tour in a fresh temporary data directory\n"
           "  --json             print every result as one JSON document per line\n"
           "  --echo             print each script line before its result\n"
           "  --debug            log debug lines of every logger\n"
           "  --log-file FILE    write the log to FILE instead of standard error\n"
           "  --help             print this text\n"
           "\n"
           "Exit status: 0 when every command succeeded, 1 when a script command failed, 2 when the host\n"
           "could not start.\n";
}

} // namespace console
