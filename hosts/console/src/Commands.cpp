// The command table, running one command line, and the commands for the history's life, the
// lists and the shell itself.
#include "Commands.h"

#include "CommandHandlers.h"
#include "HistorySummary.h"
#include "ListedHistory.h"
#include "Shell.h"
#include "StoredHistory.h"
#include "TextWidth.h"

#include "NerraCoreUtils/FileUtils.h"

#include <algorithm>
#include <filesystem>

namespace console {
namespace {

/// What a command may do, which decides whether inspection mode accepts it.
enum class Access {
    Reads,        ///< works on the plug-in's lists and on a file opened read-only
    Changes,      ///< changes the history: refused while inspecting
    NeedsPlugin,  ///< drives the plug-in without changing the history: refused while inspecting
};

struct Command {
    std::string_view name;
    std::string_view summary;
    Access access;
    CommandDefine define;
};

CommandRun defineHelp(CLI::App& app);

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
    const std::string wanted = name == "exit" ? "quit" : name;
    const auto& table = commandTable();
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const Command& command) { return command.name == wanted; });
    return found == table.end() ? nullptr : &*found;
}

/// The edits (a letter added, removed, changed, or two neighbours swapped) that make one word the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

/// True when the letters of `word` appear in `name` in their order (a letter or more left out).
bool isSubsequence(std::string_view word, std::string_view name) {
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
    constexpr std::size_t kLongestLookedAt = 64;
    if (word.size() > kLongestLookedAt) {
        return {};
    }
    std::string_view nearest;
    std::size_t best = std::min<std::size_t>(3, (word.size() + 1) / 2);
    for (const auto& command : commandTable()) {
        const std::size_t distance = editDistance(word, command.name);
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
    const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
    std::string usage = formatter ? formatter->make_usage(&app, app.get_name()) : app.get_name();
    usage.erase(0, usage.find(app.get_name()));
    usage.erase(usage.find_last_not_of(" \n") + 1);
    // Every command takes --help; "[OPTIONS]" is shown only for a command that takes others.
    const auto options = app.get_options([](const CLI::Option* option) { return option->nonpositional(); });
    if (options.size() <= 1) {
        if (const auto at = usage.find(" [OPTIONS]"); at != std::string::npos) {
            usage.erase(at, 10);
        }
    }
    return usage;
}

void fail(Session& session, const std::string& command, const std::string& message, const std::string& usage) {
    session.failed = true;
    session.output.error(session.location, command, message, usage);
    if (session.bail) {
        session.quit = true;
    }
}

std::string refusalWhileInspecting(const Command& command) {
    return "\"" + std::string(command.name) + "\" " +
           (command.access == Access::Changes ? "changes the history" : "needs the plug-in") +
           ", and the history is open read-only for inspection";
}

/// "history started: 3 calls, 2 chats published".
void replyLife(Session& session, std::string_view command) {
    auto& host = pluginHost(session);
    const bool started = host.isStarted();
    const auto lists = host.published();
    const std::string text = std::string("history ") + (started ? "started" : "stopped") + ": " +
                             std::to_string(lists->calls.size()) + " calls, " + std::to_string(lists->chats.size()) +
                             " chats published";
    reply(session, command, text,
          {{"started", started}, {"callCount", lists->calls.size()}, {"chatCount", lists->chats.size()}});
}

CommandRun defineHelp(CLI::App& app) {
    auto topic = std::make_shared<std::string>();
    app.add_option("COMMAND", *topic, "the command to show");
    return [topic](Session& session) {
        std::vector<const Command*> shown;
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
            CommandRun unused;
            auto commandApp = makeApp(*command, unused);
            const std::string usage = usageOf(*commandApp);
            list.push_back({{"name", command->name}, {"usage", usage}, {"summary", command->summary}});
            text += shown.size() == 1 ? commandApp->help() : usage + "\n    " + std::string(command->summary) + "\n";
        }
        if (session.output.json()) {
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
    const Command* command = findCommand(name);
    if (!command) {
        return names;
    }
    CommandRun unused;
    auto app = makeApp(*command, unused);
    for (const auto* option : app->get_options()) {
        for (const auto& longName : option->get_lnames()) {
            names.push_back("--" + longName);
        }
    }
    return names;
}

void runCommand(Session& session, const std::vector<std::string>& words) {
    if (words.empty()) {
        return;
    }
    const Command* command = findCommand(words.front());
    if (!command) {
        const auto nearest = nearestCommand(words.front());
        fail(session, words.front(),
             "unknown command \"" + words.front() + "\" (" +
                 (nearest.empty() ? std::string() : "did you mean \"" + nearest + "\"? ") + "help lists the commands)",
             "");
        return;
    }
    const std::string name(command->name);
    if (!session.host && command->access != Access::Reads) {
        fail(session, name, refusalWhileInspecting(*command), "");
        return;
    }
    CommandRun run;
    auto app = makeApp(*command, run);
    try {
        // CLI11 takes the words last first.
        app->parse(std::vector<std::string>(words.rbegin(), words.rend() - 1));
    } catch (const CLI::CallForHelp&) {
        session.output.json() ? session.output.document({{"command", "help"},
                                                         {"ok", true},
                                                         {"commands", nlohmann::ordered_json::array(
                                                                          {{{"name", name},
                                                                            {"usage", usageOf(*app)},
                                                                            {"summary", command->summary}}})}})
                              : session.output.text(wrapToWidth(app->help(), terminalWidth()));
        return;
    } catch (const CLI::ParseError& error) {
        fail(session, name, error.what(), usageOf(*app) + "  (help " + name + " for more)");
        return;
    }
    if (session.host) {
        session.host->watcher().clearJournal();
        session.host->errors().clear();
    }
    // What the command prints goes through the pager when it is longer than the screen.
    struct Paged {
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
        if (!abandonInterruptedCommand()) {
            session.quit = true;
        }
    } catch (const CommandError& error) {
        fail(session, name, error.what(), error.withUsage() ? usageOf(*app) + "  (help " + name + " for more)" : "");
    } catch (const std::exception& error) {
        fail(session, name, error.what(), "");
    }
}

ConsoleHost& pluginHost(Session& session) {
    if (!session.host) {
        throw CommandError("the plug-in is not running: the history is open read-only for inspection", false);
    }
    return *session.host;
}

void requireStarted(Session& session, std::string_view what) {
    if (!pluginHost(session).isStarted()) {
        throw CommandError("the history is stopped: " + std::string(what) + " (start it first)", false);
    }
}

namespace {

void failUnlessDone(ConsoleHost& host, ConsoleHost::WaitOutcome outcome) {
    switch (outcome) {
    case ConsoleHost::WaitOutcome::Done:
        return;
    case ConsoleHost::WaitOutcome::Refused:
        throw CommandError("the history store did not do it: " + host.errors().first().value_or("no reason given"),
                           false);
    case ConsoleHost::WaitOutcome::TimedOut:
        break;
    }
    throw CommandError("the plug-in published no such change within " + std::to_string(kPublishTimeout.count()) +
                           " seconds",
                       false);
}

} // namespace

void awaitPublished(Session& session, const ConsoleHost::Condition& done) {
    auto& host = pluginHost(session);
    failUnlessDone(host, host.waitUntil(done, kPublishTimeout));
}

void awaitAnnounced(Session& session, const ConsoleHost::Announced& done) {
    auto& host = pluginHost(session);
    failUnlessDone(host, host.waitUntilAnnounced(done, kPublishTimeout));
}

void requireListed(const HistorySnapshot& lists, const std::vector<std::int64_t>& ids) {
    std::vector<std::int64_t> unknown;
    for (const auto id : ids) {
        if (!findItem(lists.calls, id) && !findItem(lists.chats, id)) {
            unknown.push_back(id);
        }
    }
    if (!unknown.empty()) {
        throw CommandError(std::string(unknown.size() == 1 ? "no event " : "no events ") + idsText(unknown) +
                               " (calls and chats list the events there are); nothing was changed",
                           false);
    }
}

void reply(Session& session, std::string_view command, const std::string& text, nlohmann::ordered_json fields,
           const std::string& note) {
    if (session.output.json()) {
        nlohmann::ordered_json document{{"command", command}, {"ok", true}};
        document.update(fields);
        if (!note.empty()) {
            document["note"] = note;
        }
        session.output.document(document);
        return;
    }
    session.output.text(note.empty() ? text : text + "\nnote: " + note);
}

std::string describeLine(const Profile& profile, unsigned int id) {
    for (const auto& line : profile.lines) {
        if (line.id == id) {
            return std::to_string(line.id) + " (" + line.number + ")";
        }
    }
    return std::to_string(id) + " (not a line of the selected device)";
}

std::string idsText(const std::vector<std::int64_t>& ids) {
    std::string text;
    for (const auto id : ids) {
        text += (text.empty() ? "#" : ", #") + std::to_string(id);
    }
    return text;
}

StoredCounts listCounts(Session& session) {
    if (!session.host) {
        const auto counts = session.stored->counts();
        if (!counts) {
            throw CommandError("the history file " + printable(session.stored->path()) + " cannot be read now", false);
        }
        return *counts;
    }
    const auto lists = currentLists(session);
    return {lists->calls.size(), lists->chats.size(), unreadMissedCalls(lists->calls)};
}

CommandRun defineStart(CLI::App&) {
    return [](Session& session) {
        auto& host = pluginHost(session);
        const bool wasStarted = host.isStarted();
        host.start();
        if (!wasStarted) {
            if (const auto error = host.errors().first()) {
                throw CommandError("the history could not be opened: " + *error, false);
            }
        }
        // Chats noted while stopped were held by the plug-in and are stored once the store is open;
        // each comes back as a delta of its own after the chat list that the start publishes.
        if (!wasStarted && session.heldChats > 0) {
            const std::size_t expected = session.heldChats + (host.publishesChats() ? 1 : 0);
            session.heldChats = 0;
            awaitPublished(session, [&](const HistorySnapshot&, const std::vector<Delta>& journal) {
                return static_cast<std::size_t>(std::count_if(journal.begin(), journal.end(), [](const Delta& delta) {
                           return delta.kind == ListKind::Chats;
                       })) >= expected;
            });
        }
        session.heldChats = 0;
        replyLife(session, "start");
    };
}

CommandRun defineStop(CLI::App&) {
    return [](Session& session) {
        pluginHost(session).stop();
        replyLife(session, "stop");
    };
}

CommandRun defineRefresh(CLI::App&) {
    return [](Session& session) {
        if (session.host) {
            requireStarted(session, "the plug-in has no store to read");
            session.host->refresh();
            session.listed->forgetStored();
        }
        // While inspecting every command reads the file as it is now: this tells what it holds.
        const auto counts = listCounts(session);
        reply(session, "refresh",
              "read " + std::to_string(counts.calls) + " calls and " + std::to_string(counts.chats) + " chats from " +
                  printable(session.historyFile),
              {{"callCount", counts.calls}, {"chatCount", counts.chats}});
    };
}

CommandRun defineWatch(CLI::App& app) {
    auto state = std::make_shared<std::string>();
    app.add_option("STATE", *state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    return [state](Session& session) {
        pluginHost(session).watcher().setWatching(*state == "on");
        reply(session, "watch", "watch is " + *state, {{"watch", *state == "on"}});
    };
}

CommandRun defineStatus(CLI::App&) {
    return [](Session& session) {
        const auto& profile = session.profile;
        std::error_code unreadable;
        const bool fileExists = std::filesystem::exists(session.historyFile, unreadable);
        const bool started = session.host && session.host->isStarted();
        const auto counts = listCounts(session);
        // Each field once, for both forms: its line of text (none when the label is empty) and its
        // JSON keys (none when empty), in the order both show them.
        struct Field {
            std::string label;
            std::string text;
            nlohmann::ordered_json json;
        };
        std::vector<Field> fields;
        const auto add = [&](std::string label, std::string text, nlohmann::ordered_json json) {
            fields.push_back({std::move(label), std::move(text), std::move(json)});
        };
        using Json = nlohmann::ordered_json;
        if (session.host) {
            add("plug-in", session.host->pluginPath(), Json{{"mode", "plugin"}, {"plugin", session.host->pluginPath()}});
        } else {
            add("mode", "read-only inspection (the plug-in is not started)", Json{{"mode", "read-only"}});
        }
        add("data directory", session.dataDirectory,
            Json{{"dataDirectory", session.dataDirectory}, {"historyDirectory", session.historyDirectory}});
        add("history file", session.historyFile + (fileExists ? "" : " (not created yet)"),
            Json{{"historyFile", session.historyFile}, {"historyFileExists", fileExists}});
        add(session.opening.created ? "created" : "", "this session made the history file: there was none",
            Json{{"created", session.opening.created}});
        if (!session.opening.keptAs.empty()) {
            add("recovered", "the file was damaged; it was kept as " + session.opening.keptAs + " and a fresh history started",
                Json{{"keptAs", session.opening.keptAs}, {"damage", session.opening.reason}});
        }
        if (!session.opening.unwritable.empty()) {
            add("writable", "no, at the start: changes are refused while the file cannot be written",
                Json{{"unwritable", session.opening.unwritable}});
        }
        if (session.host) {
            add("signed in", profile.user ? profile.user->name + " <" + profile.user->jid + ">" : "nobody",
                Json{{"user", profile.user ? profile.user->jid : ""}});
            add("history", started ? "started" : "stopped", Json{{"started", started}});
            add("line", session.line ? describeLine(profile, *session.line) : "none",
                session.line ? Json{{"line", *session.line}} : Json::object());
            add("watch", session.host->watcher().watching() ? "on" : "off",
                Json{{"watch", session.host->watcher().watching()}});
        }
        add(session.host ? "published" : "stored",
            std::to_string(counts.calls) + " calls, " + std::to_string(counts.chats) + " chats",
            Json{{"callCount", counts.calls}, {"chatCount", counts.chats}});
        add("unread missed", std::to_string(counts.unreadMissed), Json{{"unreadMissedCount", counts.unreadMissed}});

        if (session.output.json()) {
            Json document{{"command", "status"}, {"ok", true}};
            for (const auto& field : fields) {
                document.update(field.json);
            }
            session.output.document(document);
            return;
        }
        std::string text;
        for (const auto& field : fields) {
            if (!field.label.empty()) {
                text += field.label + ":" + std::string(16 - field.label.size(), ' ') + printable(field.text) + "\n";
            }
        }
        session.output.text(wrapToWidth(text, terminalWidth()));
    };
}

CommandRun defineQuit(CLI::App&) {
    return [](Session& session) { session.quit = true; };
}

} // namespace console
