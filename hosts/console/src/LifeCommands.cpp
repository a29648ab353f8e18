// The commands for the history's life (start, stop, refresh, watch, status) and the shell's quit.
#include "CommandHandlers.h"

#include "ListedHistory.h"
#include "TextWidth.h"

#include <algorithm>
#include <filesystem>

namespace console {
namespace {

/// "history started: 3 calls, 2 chats published".
void replyLife(Session& session, std::string_view command) {
    auto& host = pluginHost(session);
    const bool started = host.isStarted();
    // The list pointer is taken once and kept in a local, so the text and the JSON below count the
    // same snapshot even if a new one is published meanwhile.
    const auto lists = host.published();
    const std::string text = std::string("history ") + (started ? "started" : "stopped") + ": " +
                             std::to_string(lists->calls.size()) + " calls, " + std::to_string(lists->chats.size()) +
                             " chats published";
    reply(session, command, text,
          {{"started", started}, {"callCount", lists->calls.size()}, {"chatCount", lists->chats.size()}});
}

} // namespace

CommandRun defineStart(CLI::App&) {
    return [](Session& session) {
        auto& host = pluginHost(session);
        // Read before start() is called, since afterwards isStarted() could no longer tell a fresh
        // start from a repeated one. Both the error check and the wait for held chats apply to a
        // fresh start only.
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
            // One chat delta is expected for each held chat, plus one for the chat list itself
            // when the host publishes chats: 2 held chats then give 3 deltas to wait for, or 2
            // when it does not.
            const std::size_t expected = session.heldChats + (host.publishesChats() ? 1 : 0);
            // Cleared before the wait, so a wait that ends in an exception does not leave the same
            // chats to be waited for again at the next start. The number needed is already in
            // expected.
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
        // The stop comes before the reply, so the reply shows the state after it, along with the
        // counts of the lists the host still has as published.
        pluginHost(session).stop();
        replyLife(session, "stop");
    };
}

CommandRun defineRefresh(CLI::App&) {
    return [](Session& session) {
        if (session.host) {
            // The check comes first, so a stopped history is refused before anything is refreshed
            // or forgotten. The counts are taken only after both steps, so they belong to the
            // refreshed history.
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
    // The parser writes the word into this string after defineWatch has returned. The lambda holds
    // a share of it, which keeps it alive for both the parse and the run.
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
        // The overload with an error code does not throw: when the path cannot be examined it
        // gives false, and status can still print its other fields.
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
        // Adds one field to the end. The order of these calls is the order of the text lines and
        // of the JSON keys, so a new field belongs where it should be shown.
        const auto add = [&](std::string label, std::string text, nlohmann::ordered_json json) {
            fields.push_back({std::move(label), std::move(text), std::move(json)});
        };
        using Json = nlohmann::ordered_json;
        if (session.host) {
            add("plug-in", session.host->pluginPath(),
                Json{{"mode", "plugin"}, {"plugin", session.host->pluginPath()}});
        } else {
            add("mode", "read-only inspection (the plug-in is not started)", Json{{"mode", "read-only"}});
        }
        add("data directory", session.dataDirectory,
            Json{{"dataDirectory", session.dataDirectory}, {"historyDirectory", session.historyDirectory}});
        add("history file", session.historyFile + (fileExists ? "" : " (not created yet)"),
            Json{{"historyFile", session.historyFile}, {"historyFileExists", fileExists}});
        // "created" is in the JSON in either case, but its empty label drops the text line unless
        // this session made the file.
        add(session.opening.created ? "created" : "", "this session made the history file: there was none",
            Json{{"created", session.opening.created}});
        if (!session.opening.keptAs.empty()) {
            add("recovered",
                "the file was damaged; it was kept as " + session.opening.keptAs + " and a fresh history started",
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
            // Without a line the text says "none" and the JSON gets an empty object, so the "line"
            // key is absent rather than null.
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
                // Merges the keys of each field into one flat object behind "command" and "ok". A
                // key used by two fields would keep only the later value, so keys must differ
                // between fields.
                document.update(field.json);
            }
            session.output.document(document);
            return;
        }
        std::string text;
        for (const auto& field : fields) {
            if (!field.label.empty()) {
                // Pads each label so that the values start in one column: "line" gets 12 spaces
                // and "data directory" gets 2, and with the colon both take 17 characters. A label
                // must not be longer than 16, or the unsigned subtraction wraps round to a huge
                // count.
                text += field.label + ":" + std::string(16 - field.label.size(), ' ') + printable(field.text) + "\n";
            }
        }
        session.output.text(wrapToWidth(text, terminalWidth()));
    };
}

CommandRun defineQuit(CLI::App&) {
    // Only sets the flag; nothing is stopped or released here.
    return [](Session& session) { session.quit = true; };
}

} // namespace console
