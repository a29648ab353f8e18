#pragma once
// The handlers behind the command table, grouped by concern over several sources, and what they
// share: replying in text or JSON and waiting for a change to be published. Shell thread only.
#include "CommandArguments.h"
#include "Session.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace console {

/// How long a command waits for its effect to be published before it warns and goes on.
inline constexpr std::chrono::seconds kPublishTimeout{10};

enum class Published {
    Yes,       ///< the effect reached the published lists
    Stopped,   ///< the history is stopped: nothing was waited for
    TimedOut,  ///< a warning has been printed
};

/// With the history started, waits until `done` holds (warning after kPublishTimeout); with it
/// stopped, only lets the dispatchers run dry.
Published awaitPublished(Session& session, const ConsoleHost::Condition& done);

/// The result of a command: the text in text mode, else {"command", "ok": true, fields...}. A
/// stopped history adds a note to either: `stoppedNote`, or by default that nothing is published.
void reply(Session& session, std::string_view command, const std::string& text,
           nlohmann::ordered_json fields = nlohmann::ordered_json::object(), Published published = Published::Yes,
           std::string_view stoppedNote = {});

/// "#1, #2, #3".
[[nodiscard]] std::string idsText(const std::vector<std::int64_t>& ids);
/// "2 (2002)", or a note that the selected device has no such line.
[[nodiscard]] std::string describeLine(const Profile& profile, unsigned int id);

// Commands.cpp: the history's life, lists and the shell itself.
void runStart(Session& session, const Arguments& arguments);
void runStop(Session& session, const Arguments& arguments);
void runStatus(Session& session, const Arguments& arguments);
void runCalls(Session& session, const Arguments& arguments);
void runChats(Session& session, const Arguments& arguments);
void runWatch(Session& session, const Arguments& arguments);
void runHelp(Session& session, const Arguments& arguments);
void runQuit(Session& session, const Arguments& arguments);

// RecordingCommands.cpp: new calls and chats.
void runCall(Session& session, const Arguments& arguments);
void runChat(Session& session, const Arguments& arguments);

// ChangeCommands.cpp: changes to stored events.
void runRead(Session& session, const Arguments& arguments);
void runUnread(Session& session, const Arguments& arguments);
void runDelete(Session& session, const Arguments& arguments);
void runUndelete(Session& session, const Arguments& arguments);
void runPurge(Session& session, const Arguments& arguments);
void runPurgeDeleted(Session& session, const Arguments& arguments);
void runMax(Session& session, const Arguments& arguments);

// HousekeepingCommands.cpp: lines, power events and the reset of user data.
void runLine(Session& session, const Arguments& arguments);
void runPower(Session& session, const Arguments& arguments);
void runReset(Session& session, const Arguments& arguments);

} // namespace console
