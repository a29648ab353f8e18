// The command table, its suggestions and help, and running one command line.
#include "Commands.h"

#include "CommandHandlers.h"
#include "Shell.h"
#include "TextWidth.h"

#include <algorithm>

namespace console {
namespace {

/// What a command may do, which decides whether inspection mode accepts it.
enum class Access {
    // runCommand only asks whether a command is Reads; the other two values differ just in the
    // wording of the refusal.
    Reads,        ///< works on the plug-in's lists and on a file opened read-only
    Changes,      ///< changes the history: refused while inspecting
    NeedsPlugin,  ///< drives the plug-in without changing the history: refused while inspecting
};

// One row of the table. The views point at string literals, so they stay valid for the whole run;
// a name or summary built at run time would need an owner.
struct Command {
    std::string_view name;
    std::string_view summary;
    Access access;
    // Called anew for each app that is made, so one run's parsed words never carry over to the
    // next.
    CommandDefine define;
};

// Declared ahead because the table refers to it, while its definition needs the table and makeApp.
CommandRun defineHelp(CLI::App& app);

// Built on the first call and not changed afterwards, so the pointers findCommand returns stay
// valid. The order of the rows is the order of help and commandNames, and it also counts in
// nearestCommand, where the earlier of two equally near names normally stays.
const std::vector<Command>& commandTable() {
    static const std::vector<Command> table = {
        {"start", "start the call history: the plug-in opens the user's store and publishes the lists",
         Access::NeedsPlugin, defineStart},
        {"stop", "stop the call history: the plug-in clears the call list and closes the store", Access::NeedsPlugin,
         defineStop},
        {"call", "record a call; a PARTY is a jid, a SIP URI or a phone number (at most one number or URI)",
         Access::Changes, defineCall},
        {"chat", "note a chat with these contacts (the first one names the conversation)", Access::Changes,
         defineChat},
        {"calls", "list the calls, newest first (deleted ones only with --deleted or --all)", Access::Reads,
         defineCalls},
        {"chats", "list the recent chats, newest first (deleted ones only with --deleted or --all)", Access::Reads,
         defineChats},
        {"find", "look for a name, jid, SIP URI or number in the calls and chats, newest first", Access::Reads,
         defineFind},
        {"summary", "count the calls of each kind, the unread missed calls, the chats, the talk time and the "
                    "busiest parties",
         Access::Reads, defineSummary},
        {"export", "write the calls and chats (filtered as calls lists them) to a CSV or JSON file", Access::Reads,
         defineExport},
        {"import", "record the events of a file export wrote (csv or json) through the plug-in: all of it or, "
                   "when a row is wrong, nothing",
         Access::Changes, defineImport},
        {"backup", "copy the history file, consistent as it is now, to a new file (mode 0600), also while the "
                   "plug-in runs",
         Access::Reads, defineBackup},
        {"refresh", "read both lists from the file again (another process may have written it)", Access::Reads,
         defineRefresh},
        {"read", "mark events read", Access::Changes, defineRead},
        {"unread", "mark events unread", Access::Changes, defineUnread},
        {"delete", "mark events deleted (hidden from the lists unless asked for, until purged)", Access::Changes,
         defineDelete},
        {"undelete", "restore deleted events", Access::Changes, defineUndelete},
        {"purge", "remove events for good", Access::Changes, definePurge},
        {"purge-deleted", "remove every deleted event for good", Access::Changes, definePurgeDeleted},
        {"max", "keep at most N calls and N chats (0: no limit; every start sets 250 again)", Access::Changes,
         defineMax},
        {"line", "switch to line N: stored calls get line ids and new calls are recorded on N", Access::Changes,
         defineLine},
        {"power", "report a power event through the system monitor", Access::NeedsPlugin, definePower},
        {"reset", "reset the user's data (removes the history directory) and restart the history", Access::Changes,
         defineReset},
        {"watch", "print the changes the service announces, as its observers receive them", Access::NeedsPlugin,
         defineWatch},
        {"users", "list the histories in the data directory", Access::Reads, defineUsers},
        {"status", "show the plug-in, the data directory, the user, the line and the list sizes", Access::Reads,
         defineStatus},
        {"help", "list the commands, or show one command's arguments and options", Access::Reads, defineHelp},
        {"quit", "stop the history and leave (also: exit, end of input)", Access::Reads, defineQuit},
    };
    return table;
}

const Command* findCommand(const std::string& name) {
    // "exit" is an alias without a row of its own, so help and commandNames do not list it. Other
    // names must match exactly, including case.
    const std::string wanted = name == "exit" ? "quit" : name;
    const auto& table = commandTable();
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const Command& command) { return command.name == wanted; });
    return found == table.end() ? nullptr : &*found;
}

/// The edits (a letter added, removed, changed, or two neighbours swapped) that make one word the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the number of edits between the first i letters of a and the first j of b. The
    // extra row and column stand for the empty prefix.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        // Reaching an empty prefix from i letters takes i removals; the row filled next holds the
        // additions in the same way.
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of removing a letter of a, adding a letter of b, or pairing the two
            // letters, which is free when they are equal and otherwise one change.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two swapped neighbours count as one edit instead of two changes: "raed" is at
            // distance 1 from "read". The tests for i and j above 1 keep the look back by two
            // letters inside the words and the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

/// True when the letters of `word` appear in `name` in their order (a letter or more left out).
bool isSubsequence(std::string_view word, std::string_view name) {
    // Counts the letters of the word matched so far; each letter takes the earliest place left in
    // the name. "cals" is found in "calls" but not in "call", which has no s. An empty word
    // matches every name.
    std::size_t at = 0;
    for (const char c : name) {
        if (at < word.size() && word[at] == c) {
            ++at;
        }
    }
    return at == word.size();
}

/// The command nearest to a word that names none, when one is near enough to be what was meant
/// (at most two edits, and fewer than half its letters); empty otherwise. Of two as near, the one
/// the word leaves letters out of ("cals": calls rather than call). A long word is not looked at.
std::string nearestCommand(const std::string& word) {
    // The distance table grows with the length of the word and is built for each command, so the
    // length is capped before any work is done.
    constexpr std::size_t kLongestLookedAt = 64;
    if (word.size() > kLongestLookedAt) {
        return {};
    }
    std::string_view nearest;
    // Starts one above the largest distance accepted, since a first candidate must be strictly
    // below it. Four letters give min(3, 2) = 2, so one edit is allowed; six give 3, so two are;
    // one or two letters give 1, so no near name is offered.
    std::size_t best = std::min<std::size_t>(3, (word.size() + 1) / 2);
    for (const auto& command : commandTable()) {
        const std::size_t distance = editDistance(word, command.name);
        // The start value of best is a limit and not the distance of a candidate, so a tie counts
        // only once nearest is set. For "cals", call is taken first at distance 1; calls ties with
        // it and wins, because the letters of "cals" appear in order in calls and not in call.
        const bool better = distance < best || (distance == best && !nearest.empty() &&
                                                 isSubsequence(word, command.name) && !isSubsequence(word, nearest));
        if (better) {
            best = distance;
            nearest = command.name;
        }
    }
    return std::string(nearest);
}

/// The command's CLI11 app; `run` receives what runs it once the words are parsed.
std::unique_ptr<CLI::App> makeApp(const Command& command, CommandRun& run) {
    auto app = std::make_unique<CLI::App>(std::string(command.summary), std::string(command.name));
    app->set_help_flag("-h,--help", "show this command's arguments and options");
    app->get_formatter()->column_width(22);
    // Has to come before the loop below, which goes over the options that define adds. Those
    // options are bound to state that the runner owns, so the caller must keep `run` at least as
    // long as it uses the app.
    run = command.define(*app);
    // The names of positional arguments say what they are; CLI11's type names add nothing.
    for (auto* option : app->get_options()) {
        if (option->get_positional()) {
            option->type_name("");
        }
    }
    return app;
}

/// "call [OPTIONS] KIND PARTY..." as CLI11 writes it for the command.
std::string usageOf(CLI::App& app) {
    // make_usage belongs to CLI11's Formatter and not to its base class, hence the cast. With
    // another kind of formatter the usage is just the command's name.
    const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
    std::string usage = formatter ? formatter->make_usage(&app, app.get_name()) : app.get_name();
    // Cuts what CLI11 writes before the command's name, such as its label, so that the usage
    // starts with the name; trailing blanks and newlines go next.
    usage.erase(0, usage.find(app.get_name()));
    usage.erase(usage.find_last_not_of(" \n") + 1);
    // Every command takes --help; "[OPTIONS]" is shown only for a command that takes others.
    const auto options = app.get_options([](const CLI::Option* option) { return option->nonpositional(); });
    // The help flag is itself one of the options counted, so a size of 1 means that the command
    // has none of its own, as with help, whose COMMAND is positional.
    if (options.size() <= 1) {
        if (const auto at = usage.find(" [OPTIONS]"); at != std::string::npos) {
            // 10 is the length of " [OPTIONS]" with its leading space, so no double space stays
            // behind.
            usage.erase(at, 10);
        }
    }
    return usage;
}

// Each failure in runCommand is reported through here. Both flags are only ever set here, so a
// later command that succeeds does not clear an earlier failure.
void fail(Session& session, const std::string& command, const std::string& message, const std::string& usage) {
    session.failed = true;
    session.output.error(session.location, command, message, usage);
    if (session.bail) {
        session.quit = true;
    }
}

// Meant for commands that are not Reads, as any access other than Changes is worded as needing the
// plug-in: "stop" gives "stop" needs the plug-in, "read" gives "read" changes the history.
std::string refusalWhileInspecting(const Command& command) {
    return "\"" + std::string(command.name) + "\" " +
           (command.access == Access::Changes ? "changes the history" : "needs the plug-in") +
           ", and the history is open read-only for inspection";
}

CommandRun defineHelp(CLI::App& app) {
    // Shared because the option writes into the string during parsing, after this function has
    // returned, and the runner reads it later. The runner's copy of the pointer keeps the string
    // alive for both.
    auto topic = std::make_shared<std::string>();
    app.add_option("COMMAND", *topic, "the command to show");
    return [topic](Session& session) {
        std::vector<const Command*> shown;
        // An empty topic means that no COMMAND was given, and then the whole table is shown.
        if (!topic->empty()) {
            const Command* command = findCommand(*topic);
            if (!command) {
                throw CommandError("no command \"" + *topic + "\" (help lists the commands)");
            }
            shown.push_back(command);
        } else {
            for (const auto& command : commandTable()) {
                shown.push_back(&command);
            }
        }
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        std::string text;
        for (const auto* command : shown) {
            // The app is made only for its texts and is never parsed or run. The runner is still
            // held beside it, because it owns the state the app's options are bound to.
            CommandRun unused;
            auto commandApp = makeApp(*command, unused);
            const std::string usage = usageOf(*commandApp);
            list.push_back({{"name", command->name}, {"usage", usage}, {"summary", command->summary}});
            // A single command gets CLI11's full help with its options; in the list each one gets
            // a usage line and its summary.
            text += shown.size() == 1 ? commandApp->help() : usage + "\n    " + std::string(command->summary) + "\n";
        }
        if (session.output.json()) {
            // "commands" is an array even for a single topic, so a reader of the JSON handles one
            // shape. The notes on times and ids below are for the text form only.
            session.output.document({{"command", "help"}, {"ok", true}, {"commands", list}});
            return;
        }
        if (topic->empty()) {
            text += "\nTIME is now, seconds since 1970, or \"YYYY-MM-DD HH:MM[:SS]\" in local time, with an optional Z "
                    "or offset (+02:00); --since and --until also take today, yesterday, YYYY-MM-DD and spans back "
                    "from now (7d, 12h, 2w). D is SECONDS, M:SS or H:MM:SS.\nIDs are the numbers in the ID column. Lines "
                    "starting with # are comments. \"help COMMAND\" shows a command's options.\n";
        }
        session.output.text(wrapToWidth(text, terminalWidth()));
    };
}

} // namespace

std::vector<std::string> commandNames() {
    std::vector<std::string> names;
    for (const auto& command : commandTable()) {
        names.emplace_back(command.name);
    }
    return names;
}

std::vector<std::string> optionNames(const std::string& name) {
    std::vector<std::string> names;
    // Goes through findCommand, so "exit" yields the options of quit.
    const Command* command = findCommand(name);
    if (!command) {
        return names;
    }
    // The names are read from a throwaway app, so they follow the define functions and there is no
    // second list to keep in step.
    CommandRun unused;
    auto app = makeApp(*command, unused);
    for (const auto* option : app->get_options()) {
        // CLI11 keeps long names without their dashes. Positional arguments have none and add
        // nothing, while the help flag adds "--help".
        for (const auto& longName : option->get_lnames()) {
            names.push_back("--" + longName);
        }
    }
    return names;
}

void runCommand(Session& session, const std::vector<std::string>& words) {
    // An empty line is not an error; the return also protects the calls of front() below, which
    // need at least one word.
    if (words.empty()) {
        return;
    }
    const Command* command = findCommand(words.front());
    if (!command) {
        const auto nearest = nearestCommand(words.front());
        // For "cals" this reads: unknown command "cals" (did you mean "calls"? help lists the
        // commands). Without a near name the question is left out.
        fail(session, words.front(),
             "unknown command \"" + words.front() + "\" (" +
                 (nearest.empty() ? std::string() : "did you mean \"" + nearest + "\"? ") + "help lists the commands)",
             "");
        return;
    }
    // The name from the table and not the word typed, so a failure of "exit" is reported under
    // "quit".
    const std::string name(command->name);
    // Checked before the words are parsed, so while inspecting even "stop --help" is refused;
    // "help stop" still works, because help itself is Reads.
    if (!session.host && command->access != Access::Reads) {
        fail(session, name, refusalWhileInspecting(*command), "");
        return;
    }
    // Declared before the app so that it is destroyed after it: the app's options point into state
    // that this runner owns.
    CommandRun run;
    auto app = makeApp(*command, run);
    // The range also stops short of the first word, the command's name: read 3 5 is parsed from
    // {"5", "3"}. Parsing only stores the words; nothing runs until run(session) below.
    try {
        // CLI11 takes the words last first.
        app->parse(std::vector<std::string>(words.rbegin(), words.rend() - 1));
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports --help by throwing, and CallForHelp is itself a ParseError, so this
        // handler must stay ahead of the next one or asking for help would count as a failure. The
        // JSON has the same shape as that of the help command.
        session.output.json() ? session.output.document({{"command", "help"},
                                                         {"ok", true},
                                                         {"commands", nlohmann::ordered_json::array(
                                                                          {{{"name", name},
                                                                            {"usage", usageOf(*app)},
                                                                            {"summary", command->summary}}})}})
                              : session.output.text(wrapToWidth(app->help(), terminalWidth()));
        return;
    } catch (const CLI::ParseError& error) {
        // The words did not fit the command, so the usage is added. The command has not started,
        // and the records of the previous one are still in place.
        fail(session, name, error.what(), usageOf(*app) + "  (help " + name + " for more)");
        return;
    }
    // Done just before the run, so that the waits see only what this command causes. An error left
    // from an earlier command would make waitFor report Refused as soon as it found the condition
    // not yet met. While inspecting there is no host to clear.
    if (session.host) {
        session.host->watcher().clearJournal();
        session.host->errors().clear();
    }
    // What the command prints goes through the pager when it is longer than the screen.
    struct Paged {
        // The destructor calls endCommand on every way out. Since the object lives outside the try
        // block, the messages the handlers below print through fail still come before endCommand.
        Output& output;
        explicit Paged(Output& out) : output(out) { output.beginCommand(); }
        ~Paged() { output.endCommand(); }
        Paged(const Paged&) = delete;
        Paged& operator=(const Paged&) = delete;
    } paged(session.output);
    try {
        run(session);
    } catch (const CommandInterrupted& error) {
        fail(session, name, error.what(), "");
        // When the interrupted command cannot be abandoned the session ends, whether or not bail
        // is set.
        if (!abandonInterruptedCommand()) {
            session.quit = true;
        }
    } catch (const CommandError& error) {
        // The error itself says whether the words were at fault; only then is the usage shown with
        // it.
        fail(session, name, error.what(), error.withUsage() ? usageOf(*app) + "  (help " + name + " for more)" : "");
    } catch (const std::exception& error) {
        // Takes whatever else derives from std::exception, such as a failed allocation, so that it
        // ends the command and not the shell.
        fail(session, name, error.what(), "");
    }
}

} // namespace console
