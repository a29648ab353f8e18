// The command table, running one command line, and the commands for the history's life, the
// lists and the shell itself.
#include "Commands.h"

#include "CommandHandlers.h"

#include "NerraCoreUtils/FileUtils.h"
#include "NerraCoreUtils/StringUtils.h"

#include <algorithm>
#include <filesystem>

namespace console {
namespace {

// Holds the table that ties each command name to its help text, its accepted options and its
// handler, and runs one line of words through it. runCommand finds the entry, clears the journal
// of changes, parses the remaining words and calls the handler. It also turns a CommandError into
// printed output and a failed session. Handlers that change something wait in awaitPublished and
// answer through reply, which covers both text and JSON. The list, status and help handlers build
// their JSON themselves.
struct Command {
    CommandInfo info;
    // An empty list means that any word read as an option is refused before the handler runs.
    std::vector<OptionSpec> options;
    void (*run)(Session&, const Arguments&);
};

// The table is built on the first call and lives until the program ends, so the pointers that
// findCommand hands out stay valid. Its order is also the order in which help lists the commands.
const std::vector<Command>& commandTable() {
    static const std::vector<Command> table = {
        {{"start", "start", "start the call history: the plug-in opens the user's store and publishes the lists"},
         {},
         runStart},
        {{"stop", "stop", "stop the call history: the plug-in clears the call list and closes the store"}, {}, runStop},
        {{"call", "call missed|received|placed|forwarded PARTY... [--video] [--duration D] [--at TIME] [--line N]",
          "record a call; a PARTY is a jid, a SIP URI or a phone number (at most one number or URI)"},
         {{"--video", false}, {"--audio", false}, {"--duration", true}, {"--at", true}, {"--line", true}},
         runCall},
        {{"chat", "chat JID... [--at TIME]", "note a chat with these contacts (the first one names the conversation)"},
         {{"--at", true}},
         runChat},
        {{"calls", "calls", "list the published calls"}, {}, runCalls},
        {{"chats", "chats", "list the published chats"}, {}, runChats},
        {{"read", "read ID...", "mark events read"}, {}, runRead},
        {{"unread", "unread ID...", "mark events unread"}, {}, runUnread},
        {{"delete", "delete ID...", "mark events deleted (they stay listed, flagged, until purged)"}, {}, runDelete},
        {{"undelete", "undelete ID...", "restore deleted events"}, {}, runUndelete},
        {{"purge", "purge ID...", "remove events for good"}, {}, runPurge},
        {{"purge-deleted", "purge-deleted", "remove every deleted event for good"}, {}, runPurgeDeleted},
        {{"max", "max N", "keep at most N calls and N chats (0: no limit; every start sets 250 again)"}, {}, runMax},
        {{"line", "line N|none", "switch to line N: stored calls get line ids and new calls are recorded on N"},
         {},
         runLine},
        {{"power", "power unknown|suspend|resume|battery-low", "report a power event through the system monitor"},
         {},
         runPower},
        {{"reset", "reset", "reset the user's data (removes the history directory) and restart the history"},
         {},
         runReset},
        {{"watch", "watch on|off", "print the changes the service announces, as its observers receive them"},
         {},
         runWatch},
        {{"status", "status", "show the plug-in, the data directory, the user, the line and the list sizes"},
         {},
         runStatus},
        {{"help", "help [COMMAND]", "list the commands, or show one command's usage"}, {}, runHelp},
        {{"quit", "quit", "stop the history and leave (also: exit, end of input, Ctrl-C)"}, {}, runQuit},
    };
    return table;
}

// "exit" is looked up as "quit", so it has no entry of its own, yet "help exit" still works. An
// unknown name gives null.
const Command* findCommand(const std::string& name) {
    const std::string wanted = name == "exit" ? "quit" : name;
    const auto& table = commandTable();
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const Command& command) { return command.info.name == wanted; });
    return found == table.end() ? nullptr : &*found;
}

// Returns an empty string when the profile configures no local user or an empty one. runStatus
// tests for that before it touches the file system.
std::string historyFileOf(const Profile& profile) {
    const auto user = profile.config.find("LocalClientUserJID");
    if (user == profile.config.end() || user->second.empty()) {
        return {};
    }
    // The jid is escaped first because it becomes part of a file name.
    return NerraCoreUtils::FileUtils::getHistoryFileName(NerraCoreUtils::FileUtils::escapeFileName(user->second));
}

/// "history started: 3 calls, 2 chats".
void replyLife(Session& session, std::string_view command) {
    // replyLife reads the state afresh, so it must be called after the start or stop it reports.
    const bool started = session.host.isStarted();
    const auto lists = session.host.snapshot();
    const std::string text = std::string("history ") + (started ? "started" : "stopped") + ": " +
                             std::to_string(lists.calls.size()) + " calls, " + std::to_string(lists.chats.size()) +
                             " chats published";
    reply(session, command, text, {{"started", started}, {"calls", lists.calls.size()}, {"chats", lists.chats.size()}});
}

void replyList(Session& session, std::string_view command, const ItemViews& published,
               std::string (*render)(const ItemViews&)) {
    const bool started = session.host.isStarted();
    const auto items = newestFirst(published);
    if (session.output.json()) {
        // The command's name doubles as the key of the list, so "calls" yields a "calls" array
        // next to "started".
        session.output.document(
            {{"command", command}, {"ok", true}, {"started", started}, {std::string(command), itemsJson(items)}});
        return;
    }
    const std::string table = render(items);
    // The lists can still be shown after a stop, so the text says that they may be out of date.
    // JSON readers get the "started" field for this.
    session.output.text(started ? table : table + "(the history is stopped: this is what was published last)\n");
}

} // namespace

std::vector<CommandInfo> commandInfos() {
    std::vector<CommandInfo> infos;
    for (const auto& command : commandTable()) {
        infos.push_back(command.info);
    }
    return infos;
}

void runCommand(Session& session, const std::vector<std::string>& words) {
    // An empty line does nothing and does not mark the session as failed.
    if (words.empty()) {
        return;
    }
    const Command* command = findCommand(words.front());
    if (!command) {
        session.failed = true;
        session.output.error(words.front(), "unknown command \"" + words.front() + "\" (help lists the commands)", "");
        return;
    }
    // Conditions that count changes, such as the one in runStart, look at the whole journal.
    // Without this, changes left over from an earlier command would satisfy them too early.
    session.host.watcher().clearJournal();
    try {
        // Parsing happens inside the try block, so a bad option is reported the same way as an
        // error from the handler. The first word is the command's name and is left out.
        const Arguments arguments(std::vector<std::string>(words.begin() + 1, words.end()), command->options);
        command->run(session, arguments);
    } catch (const CommandError& error) {
        session.failed = true;
        // Errors raised with withUsage set to false pass an empty usage, because the command was
        // typed correctly and only its effect failed.
        session.output.error(std::string(command->info.name), error.what(),
                             error.withUsage() ? std::string(command->info.usage) : std::string());
    }
}

Published awaitPublished(Session& session, const ConsoleHost::Condition& done) {
    // While the history is stopped nothing would be published, so waiting would only use up the
    // whole timeout. Draining still lets queued work finish before the command replies.
    if (!session.host.isStarted()) {
        session.host.drain();
        return Published::Stopped;
    }
    if (session.host.waitUntil(done, kPublishTimeout)) {
        return Published::Yes;
    }
    // A timeout is a warning and not an error: the session is not marked as failed here, and the
    // caller goes on with its reply.
    session.output.warning("the plug-in published no such change within " + std::to_string(kPublishTimeout.count()) +
                           " seconds");
    return Published::TimedOut;
}

void reply(Session& session, std::string_view command, const std::string& text, nlohmann::ordered_json fields,
           Published published, std::string_view stoppedNote) {
    // An empty stoppedNote selects the default wording. The note is shown only when `published` is
    // Stopped, so a handler must pass on what awaitPublished returned to have it appear.
    const std::string note(stoppedNote.empty() ? "the history is stopped: nothing is published until it starts"
                                               : stoppedNote);
    if (session.output.json()) {
        nlohmann::ordered_json document{{"command", command}, {"ok", true}};
        // update overwrites keys that already exist, so `fields` must not contain "command" or
        // "ok". Being an ordered document, it keeps those two first and puts the note last.
        document.update(fields);
        if (published == Published::Stopped) {
            document["note"] = note;
        }
        session.output.document(document);
        return;
    }
    session.output.text(published == Published::Stopped ? text + "\nnote: " + note : text);
}

// The id is not required to belong to the profile: one that matches no line is still described,
// with a note instead of a number.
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
        // The separator depends on whether any text exists yet, so the first id gets no comma. An
        // empty list gives an empty string, and callers that may have none need wording of their
        // own.
        text += (text.empty() ? "#" : ", #") + std::to_string(id);
    }
    return text;
}

void runStart(Session& session, const Arguments& arguments) {
    arguments.expectCount(0, 0);
    // Must be read before start(), after which it could no longer tell a fresh start from a
    // repeated one.
    const bool wasStarted = session.host.isStarted();
    session.host.start();
    // Chats noted while stopped were held by the plug-in and are stored once the store is open;
    // each comes back as a delta of its own after the chat list that the start publishes.
    if (!wasStarted && session.heldChats > 0) {
        const auto config = session.profile.config.find("RememberChatListForDesktop");
        // A missing setting counts as on. Only the value "off", in any letter case, stops the chat
        // list from being published at the start.
        const bool publishesChats = config == session.profile.config.end() ||
                                    !NerraCoreUtils::caseInsensitiveStringEquals(config->second, "off");
        // With two held chats this expects three chat changes, one for the list and one for each
        // chat. With the chat list switched off it expects two.
        const std::size_t expected = session.heldChats + (publishesChats ? 1 : 0);
        awaitPublished(session, [&](const HistorySnapshot&, const std::vector<Delta>& journal) {
            // The journal is counted rather than the lists, because the lists alone do not tell
            // whether each held chat has already come back.
            return static_cast<std::size_t>(std::count_if(journal.begin(), journal.end(), [](const Delta& delta) {
                       return delta.kind == ListKind::Chats;
                   })) >= expected;
        });
    }
    // Reset even when the wait timed out, so that a later start does not expect the same chats
    // again.
    session.heldChats = 0;
    replyLife(session, "start");
}

void runStop(Session& session, const Arguments& arguments) {
    arguments.expectCount(0, 0);
    session.host.stop();
    replyLife(session, "stop");
}

void runCalls(Session& session, const Arguments& arguments) {
    arguments.expectCount(0, 0);
    // The local keeps the lists in place while replyList works on a reference into them.
    const auto lists = session.host.snapshot();
    replyList(session, "calls", lists.calls, callTable);
}

void runChats(Session& session, const Arguments& arguments) {
    arguments.expectCount(0, 0);
    const auto lists = session.host.snapshot();
    replyList(session, "chats", lists.chats, chatTable);
}

void runWatch(Session& session, const Arguments& arguments) {
    arguments.expectCount(1, 1);
    const auto& state = arguments.positional().front();
    // Checked before the watcher is touched, so a mistyped word leaves the present setting as it
    // was.
    if (state != "on" && state != "off") {
        throw CommandError("watch is on or off, not \"" + state + "\"");
    }
    session.host.watcher().setWatching(state == "on");
    reply(session, "watch", "watch is " + state, {{"watch", state == "on"}});
}

void runStatus(Session& session, const Arguments& arguments) {
    arguments.expectCount(0, 0);
    const auto& profile = session.profile;
    const std::string historyFile = historyFileOf(profile);
    std::error_code unreadable;
    // The error_code overload reports failure without throwing, so a path that cannot be examined
    // is shown as not existing and status still answers.
    const bool fileExists = !historyFile.empty() && std::filesystem::exists(historyFile, unreadable);
    const bool started = session.host.isStarted();
    const auto lists = session.host.snapshot();
    const std::string user = profile.user ? profile.user->name + " <" + profile.user->jid + ">" : "nobody";
    if (session.output.json()) {
        // "line" is null when no line is selected and "user" is an empty string when nobody is
        // signed in, so both keys are present in either case.
        nlohmann::ordered_json document{
            {"command", "status"},
            {"ok", true},
            {"plugin", session.host.pluginPath()},
            {"dataDirectory", session.dataDirectory},
            {"historyDirectory", NerraCoreUtils::FileUtils::getHistoryDirectory()},
            {"historyFile", historyFile},
            {"historyFileExists", fileExists},
            {"user", profile.user ? profile.user->jid : ""},
            {"started", started},
            {"line", session.line ? nlohmann::ordered_json(*session.line) : nlohmann::ordered_json()},
            {"watch", session.host.watcher().watching()},
            {"calls", lists.calls.size()},
            {"chats", lists.chats.size()}};
        session.output.document(document);
        return;
    }
    const std::vector<std::vector<std::string>> rows = {
        {"plug-in", session.host.pluginPath()},
        {"data directory", session.dataDirectory},
        {"history file", historyFile.empty() ? "(no local user configured: the plug-in picks a placeholder)"
                                             : historyFile + (fileExists ? "" : " (not created yet)")},
        {"signed in", user},
        {"history", started ? "started" : "stopped"},
        {"line", session.line ? describeLine(profile, *session.line) : "none"},
        {"watch", session.host.watcher().watching() ? "on" : "off"},
        {"published", std::to_string(lists.calls.size()) + " calls, " + std::to_string(lists.chats.size()) + " chats"},
    };
    std::string text;
    for (const auto& row : rows) {
        // Pads the labels so that the values line up: "data directory" has 14 letters and gets 2
        // spaces. A label longer than 16 would make the unsigned subtraction wrap, so widen the 16
        // before adding one.
        text += row[0] + ":" + std::string(16 - row[0].size(), ' ') + row[1] + "\n";
    }
    session.output.text(text);
}

void runHelp(Session& session, const Arguments& arguments) {
    arguments.expectCount(0, 1);
    std::vector<CommandInfo> shown;
    if (!arguments.positional().empty()) {
        const Command* command = findCommand(arguments.positional().front());
        // Thrown as a CommandError, so runCommand prints it together with the usage of help
        // itself.
        if (!command) {
            throw CommandError("no command \"" + arguments.positional().front() + "\"");
        }
        shown.push_back(command->info);
    } else {
        shown = commandInfos();
    }
    if (session.output.json()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& info : shown) {
            list.push_back({{"name", info.name}, {"usage", info.usage}, {"summary", info.summary}});
        }
        session.output.document({{"command", "help"}, {"ok", true}, {"commands", list}});
        return;
    }
    std::string text;
    for (const auto& info : shown) {
        text += std::string(info.usage) + "\n    " + std::string(info.summary) + "\n";
    }
    // The notes on TIME, D and ID go only with the full list, not with the help for a single
    // command.
    if (arguments.positional().empty()) {
        text += "\nTIME is now, seconds since 1970, or \"YYYY-MM-DD HH:MM[:SS]\" in local time; D is SECONDS, M:SS or "
                "H:MM:SS.\nIDs are the numbers in the ID column. Lines starting with # are comments.\n";
    }
    session.output.text(text);
}

void runQuit(Session& session, const Arguments& arguments) {
    arguments.expectCount(0, 0);
    // Only raises a flag and then returns like any other command; the history is not stopped here.
    session.quit = true;
}

} // namespace console
