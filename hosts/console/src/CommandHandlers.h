#pragma once
// The handlers behind the command table, grouped by concern over several sources, and what they
// share: replying in text or JSON and waiting for a change to be published. Each define function
// adds the command's arguments and options to its CLI11 app, bound to state that the returned
// runner owns. Shell thread only.
#include "CommandArguments.h"
#include "EventFilter.h"
#include "Session.h"
#include "StoredHistory.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace console {

/// Which filters a command takes.
enum FilterSet : unsigned {
    kCommonFilters = 1,  ///< --with, --unread, --since, --until, --deleted, --all
    kCallFilters = 2,    ///< --missed, --video, --line
    kPaging = 4,         ///< --limit, --offset
    kNoWithOption = 8,   ///< the text is the command's argument (find)
};

/// The words of the filter options, read once the command runs.
struct FilterWords {
    std::string with;
    std::string since;
    std::string until;
    std::string line;
    std::string limit;
    std::string offset;
    bool missed = false;
    bool unread = false;
    bool video = false;
    bool deleted = false;
    bool all = false;
};

/// Adds the options of the set to the command, bound to the words (ListCommands.cpp).
void addFilterOptions(CLI::App& app, FilterWords& words, unsigned set);
/// True when a filter other than paging was given.
[[nodiscard]] bool anyFilter(const FilterWords& words);
/// The filter the words give; throws CommandError on a bad value.
[[nodiscard]] EventFilter readFilter(const FilterWords& words);

/// Runs a command whose words have been parsed.
using CommandRun = std::function<void(Session&)>;
using CommandDefine = CommandRun (*)(CLI::App&);

/// How long a command waits for its effect to be published before it fails.
inline constexpr std::chrono::seconds kPublishTimeout{10};

/// The plug-in's host. Commands that need it are refused before they run while inspecting.
[[nodiscard]] ConsoleHost& pluginHost(Session& session);
/// Throws CommandError unless the history is started; `what` says what a stopped history cannot do.
void requireStarted(Session& session, std::string_view what);
/// Waits until `done` holds; throws CommandError when the store refused the change or nothing was
/// published within kPublishTimeout.
void awaitPublished(Session& session, const ConsoleHost::Condition& done);
/// The same for a condition on the announcements alone, which reads no published list.
void awaitAnnounced(Session& session, const ConsoleHost::Announced& done);
/// The lists newest first: the published ones with what the store keeps of each party (or, while
/// inspecting, the stored ones). Made once per change of the history and shared.
[[nodiscard]] HistoryListsRef currentLists(Session& session);
/// How many calls and chats the lists hold and the unread missed calls: the published lists, or
/// the file's own counts while inspecting. Throws CommandError when the file cannot be read.
[[nodiscard]] StoredCounts listCounts(Session& session);
/// Throws CommandError naming the ids that neither list shows.
void requireListed(const HistorySnapshot& lists, const std::vector<std::int64_t>& ids);

/// The result of a command: the text in text mode, else {"command", "ok": true, fields...}. A note
/// is added to either when not empty.
void reply(Session& session, std::string_view command, const std::string& text,
           nlohmann::ordered_json fields = nlohmann::ordered_json::object(), const std::string& note = {});

/// "#1, #2, #3".
[[nodiscard]] std::string idsText(const std::vector<std::int64_t>& ids);
/// "2 (2002)", or a note that the selected device has no such line.
[[nodiscard]] std::string describeLine(const Profile& profile, unsigned int id);

// Commands.cpp: the history's life, lists and the shell itself.
CommandRun defineStart(CLI::App& app);
CommandRun defineStop(CLI::App& app);
CommandRun defineStatus(CLI::App& app);
CommandRun defineRefresh(CLI::App& app);
CommandRun defineWatch(CLI::App& app);
CommandRun defineQuit(CLI::App& app);

// ListCommands.cpp: listings with filters, find, summary and export.
CommandRun defineCalls(CLI::App& app);
CommandRun defineChats(CLI::App& app);
CommandRun defineFind(CLI::App& app);
CommandRun defineSummary(CLI::App& app);
CommandRun defineExport(CLI::App& app);

// RecordingCommands.cpp: new calls and chats.
CommandRun defineCall(CLI::App& app);
CommandRun defineChat(CLI::App& app);

// ChangeCommands.cpp: changes to stored events.
CommandRun defineRead(CLI::App& app);
CommandRun defineUnread(CLI::App& app);
CommandRun defineDelete(CLI::App& app);
CommandRun defineUndelete(CLI::App& app);
CommandRun definePurge(CLI::App& app);
CommandRun definePurgeDeleted(CLI::App& app);
CommandRun defineMax(CLI::App& app);

// HousekeepingCommands.cpp: lines, power events, the reset of user data and the users' histories.
CommandRun defineLine(CLI::App& app);
CommandRun definePower(CLI::App& app);
CommandRun defineReset(CLI::App& app);
CommandRun defineUsers(CLI::App& app);

// ImportCommand.cpp: the events of an exported file, recorded through the plug-in.
CommandRun defineImport(CLI::App& app);

// BackupCommand.cpp: a consistent copy of the history file.
CommandRun defineBackup(CLI::App& app);

} // namespace console
