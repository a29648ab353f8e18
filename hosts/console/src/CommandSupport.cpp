// What the commands share: the plug-in's host and its waits, replies in text or JSON, the lists'
// counts and the texts of ids and lines (CommandHandlers.h). Shell thread only.
#include "CommandHandlers.h"

#include "HistorySummary.h"
#include "TextWidth.h"

#include <cstdint>
#include <string>
#include <vector>

namespace console {

// Every path to the plug-in in this file comes through here, so the null host of an inspecting
// session turns into an error message instead of a null dereference, even if a handler is reached
// without the check in runCommand.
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

// Turns the outcome of a wait into a plain return or a CommandError, so the two await functions
// report failures in the same words.
void failUnlessDone(ConsoleHost& host, ConsoleHost::WaitOutcome outcome) {
    switch (outcome) {
    case ConsoleHost::WaitOutcome::Done:
        return;
    case ConsoleHost::WaitOutcome::Refused:
        // runCommand clears the error records before it runs a command, so the first record
        // belongs to this command and not to an earlier one.
        throw CommandError("the history store did not do it: " + host.errors().first().value_or("no reason given"),
                           false);
    case ConsoleHost::WaitOutcome::TimedOut:
        // Leaves the switch for the throw below it, so nothing but Done lets the caller go on.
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

// Looks up each id before throwing, so one message names all the unknown ones. Callers must check
// before they change anything, because the message says that nothing was changed. An empty list
// passes, and an unknown id given twice is named twice.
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
        // The fields follow "command" and "ok" in the order they were added. A field with one of
        // those two names would replace its value.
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
        // An empty text marks the first id, so {3, 5} becomes "#3, #5" and no ids give an empty
        // string.
        text += (text.empty() ? "#" : ", #") + std::to_string(id);
    }
    return text;
}

StoredCounts listCounts(Session& session) {
    if (!session.host) {
        const auto counts = session.stored->counts();
        // No value means the read failed, which is reported as an error rather than as a history
        // with zero events.
        if (!counts) {
            throw CommandError("the history file " + printable(session.stored->path()) + " cannot be read now", false);
        }
        return *counts;
    }
    const auto lists = currentLists(session);
    // Filled by position: calls, chats, then unread missed calls. The local reference keeps the
    // snapshot alive while the calls are counted.
    return {lists->calls.size(), lists->chats.size(), unreadMissedCalls(lists->calls)};
}

} // namespace console
