// The program's options: one CLI11 table, the checks between options, --help and --version.
#include "ConsoleOptions.h"

#include <CLI/CLI.hpp>

namespace console {
namespace {

// Turns argv into either a filled ConsoleOptions or a text with an exit status; nothing here
// prints or exits. The options are registered on one CLI11 app, whose callbacks and flags write
// straight into a local options object. Once the parse has gone through, conflictIn looks for
// combinations that the table does not rule out, and only then does --file switch on readOnly.
// addTextOption and addHostOptions bind to fields the caller passes in, so another host can use
// them with its own options.
constexpr int kExitUsage = 2;

constexpr char kDescription[] =
    "Loads the communication history plug-in as the client's host does and drives it from an\n"
    "interactive shell, from SCRIPT (a file of commands, \"-\" for standard input) or, when standard\n"
    "input is not a terminal, from standard input. `help` inside lists the commands.\n\n"
    "With --read-only or --file the plug-in is not started: the history file is opened read-only and\n"
    "only commands that read are accepted.\n";

// parseConsoleOptions itself gives 0 or kExitUsage, which has to agree with the 2 named here;
// status 1 comes from running a script.
constexpr char kFooter[] =
    "Exit status: 0 when every command succeeded, 1 when a command of a script failed, 2 when the\n"
    "host could not start or the command line is wrong.";

/// Options that cannot go together, and why, in the words of the error.
std::string conflictIn(const ConsoleOptions& options) {
    // The first conflict found is the one reported: `--demo --file x --trim` gets this message and
    // not the one about --trim.
    if (options.demo && (options.dataDirectory || options.file || options.readOnly)) {
        // The tour resets the user data of its data directory: it only plays in one of its own.
        return "--demo runs in a fresh temporary data directory of its own and takes no --data-dir, --file or "
               "--read-only";
    }
    // Any SCRIPT counts, "-" included, because the test is whether the field is set and not what
    // it holds.
    if (options.demo && options.script) {
        return "--demo runs its own script; give no script with it";
    }
    // --file is tested beside --read-only because readOnly is derived from it only after this
    // function has found no conflict.
    if (options.trim && (options.readOnly || options.file)) {
        return "--trim is about starting the plug-in; with --read-only or --file nothing is removed";
    }
    // --file together with --read-only passes, since the one already implies the other.
    if (options.file && (options.dataDirectory || options.user)) {
        return "--file names the history file itself; give no --data-dir or --user with it";
    }
    // The empty string means "no conflict"; the caller tests for exactly that.
    return {};
}

} // namespace

CLI::Option* addTextOption(CLI::App& app, const std::string& name, std::optional<std::string>& field,
                           const std::string& description) {
    // The callback keeps a reference to the field, so the field must stay where it is until the
    // parse is over. It runs only when the option is given, which leaves the field unset
    // otherwise. In a CLI11 check a non-empty string is the error, so an empty value ends in a
    // ParseError and never reaches the field.
    return app.add_option_function<std::string>(name, [&field](const std::string& value) { field = value; },
                                                 description)
        ->check([](const std::string& value) { return value.empty() ? std::string("is empty") : std::string(); });
}

void addHostOptions(CLI::App& app, std::optional<std::string>& profile, std::optional<std::string>& dataDirectory,
                    std::optional<std::string>& user, const std::string& userHelp) {
    // The defaults named in these help texts are words only: an option not given leaves its field
    // unset, and whoever reads the field has to apply the default.
    addTextOption(app, "--profile", profile,
                  "the signed-in user, contacts, lines and configuration (JSON);\n"
                  "default: the built-in sample profile (examples/profile.json)")
        ->type_name("FILE");
    addTextOption(app, "--data-dir", dataDirectory,
                  "the history root, which holds history/<user>.sqlite;\n"
                  "default: $MIVO_HISTORY_ROOT, else $XDG_DATA_HOME/communication-history")
        ->type_name("DIR");
    addTextOption(app, "--user", user, userHelp)->type_name("JID");
}

// Without a line break at the end; parseConsoleOptions adds one to the text it returns.
std::string consoleVersion() {
    return std::string("history-console ") + HISTORY_CONSOLE_VERSION;
}

ConsoleOptionsResult parseConsoleOptions(int argc, char** argv) {
    // Declared before the app, whose callbacks and flags hold references into it.
    ConsoleOptions options;
    CLI::App app(kDescription, "history-console");
    app.footer(kFooter);
    app.set_version_flag("--version", consoleVersion(), "print the program's version and exit");
    app.set_help_flag("-h,--help", "print this text and exit");
    app.get_formatter()->column_width(24);

    addHostOptions(app, options.profile, options.dataDirectory, options.user,
                   "sign in as JID: its history file is the one opened");
    addTextOption(app, "--plugin-dir", options.pluginDirectory,
                  "where libCommunicationHistoryService.so is; default: the plug-in directory\n"
                  "of this installation (lib/communication-history/plugins)")
        ->type_name("DIR");
    addTextOption(app, "--log-file", options.logFile, "write the log to FILE instead of standard error")
        ->type_name("FILE");
    app.add_flag("--read-only", options.readOnly,
                 "inspect the history without the plug-in: the file is opened read-only\n"
                 "and nothing can change it");
    addTextOption(app, "--file", options.file, "inspect this history file (implies --read-only)")->type_name("PATH");
    app.add_flag("--trim", options.trim,
                 "start the plug-in even when the history holds more calls or chats than the\n"
                 "250 of each a start keeps (the others are removed); without it such a start\n"
                 "is refused, or asked about at a terminal");
    app.add_flag("--demo", options.demo, "run the built-in tour in a fresh temporary data directory");
    app.add_flag("--json", options.json, "print every result as one JSON object per line (docs/console-json.md)");
    app.add_flag("--utc", options.utc, "show times in UTC instead of the local time zone");
    app.add_flag("--no-pager", options.noPager,
                 "never page long output (on a terminal it goes through $PAGER, else \"less -FRX\";\n"
                 "PAGER= turns paging off too)");
    app.add_flag("--echo", options.echo, "print each script line before its result");
    app.add_flag("--bail", options.bail, "stop at the first command that fails");
    app.add_flag("--debug", options.debug, "log debug lines of every logger");
    // A name without dashes makes a positional argument. It takes one value, so a second bare word
    // is left over and fails the parse.
    addTextOption(app, "SCRIPT", options.script, "a file of commands; \"-\" for standard input")->type_name("");

    // CLI11 derives CallForHelp and CallForVersion from ParseError, so their handlers must come
    // first; in the other order --help would end as a usage error with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return {std::nullopt, app.help(), 0};
    } catch (const CLI::CallForVersion&) {
        return {std::nullopt, consoleVersion() + "\n", 0};
    } catch (const CLI::ParseError& error) {
        return {std::nullopt,
                "history-console: " + std::string(error.what()) + "\nRun with --help for more information.\n",
                kExitUsage};
    }
    // Checked after the whole parse because options may come in any order.
    if (const auto conflict = conflictIn(options); !conflict.empty()) {
        return {std::nullopt, "history-console: " + conflict + "\nRun with --help for more information.\n", kExitUsage};
    }
    // From here on readOnly alone tells whether the plug-in stays out, however that was asked for.
    if (options.file) {
        options.readOnly = true;
    }
    return {options, {}, 0};
}

} // namespace console
