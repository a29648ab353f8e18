// The commands for the phone's line, power events, the reset of the user's data and the list of
// the users' histories.
#include "CommandHandlers.h"

#include "HistoryFiles.h"
#include "ListedHistory.h"
#include "StoredHistory.h"
#include "TextWidth.h"
#include "TimeText.h"

#include "NerraCoreUtils/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace console {
namespace {

struct PowerName {
    std::string_view name;
    MivoSystemMonitor::PowerEventType type;
};

constexpr PowerName kPowerNames[] = {
    {"unknown", MivoSystemMonitor::PowerEventTypeEnum::PowerEventUnknown},
    {"suspend", MivoSystemMonitor::PowerEventTypeEnum::PowerEventSuspend},
    {"resume", MivoSystemMonitor::PowerEventTypeEnum::PowerEventResume},
    {"battery-low", MivoSystemMonitor::PowerEventTypeEnum::PowerEventBatteryLow},
};

std::size_t callsWithoutLine(const HistorySnapshot& lists) {
    return static_cast<std::size_t>(
        std::count_if(lists.calls.begin(), lists.calls.end(), [](const ItemRef& call) { return call->line == 0; }));
}

/// An open descriptor of the history directory, so that after a reset the directory that was there
/// can be asked whether it was removed, whatever has been made at its path since.
class DirectoryHandle {
public:
    explicit DirectoryHandle(const std::string& path)
        : m_descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~DirectoryHandle() {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    [[nodiscard]] bool existed() const { return m_descriptor >= 0; }
    /// True once the directory has no name left: it and everything in it was removed.
    [[nodiscard]] bool removed() const {
        struct stat facts {};
        return m_descriptor >= 0 && fstat(m_descriptor, &facts) == 0 && facts.st_nlink == 0;
    }

private:
    int m_descriptor;
};

} // namespace

CommandRun defineLine(CLI::App& app) {
    auto word = std::make_shared<std::string>();
    app.add_option("N", *word, "a line id, or none to record new calls without a line")->required();
    return [word](Session& session) {
        if (*word == "none") {
            session.line.reset();
            reply(session, "line", "new calls are recorded without a line");
            return;
        }
        const unsigned int id = readLineId(*word);
        // Until the store is open the plug-in's line update would hold its background work for a
        // long while and then be dropped.
        requireStarted(session, "the plug-in has no open store to give line ids in");
        auto& host = pluginHost(session);
        const std::size_t withoutLine = callsWithoutLine(*host.published());
        host.service().UpdateLineID(id);
        // Stored calls without a line id are given one, and the call list is published anew.
        awaitPublished(session, [&](const HistorySnapshot&, const std::vector<Delta>& journal) {
            return withoutLine == 0 || std::any_of(journal.begin(), journal.end(),
                                                   [](const Delta& delta) { return delta.kind == ListKind::Calls; });
        });
        session.line = id;
        const std::size_t given = withoutLine - std::min(withoutLine, callsWithoutLine(*host.published()));
        reply(session, "line",
              "switched to line " + describeLine(session.profile, id) + "; " + std::to_string(given) +
                  " stored calls were given a line id; new calls are recorded on this line",
              {{"line", id}, {"callsGivenLine", given}});
    };
}

CommandRun definePower(CLI::App& app) {
    auto word = std::make_shared<std::string>();
    app.add_option("EVENT", *word, "unknown, suspend, resume or battery-low")->required();
    return [word](Session& session) {
        const auto found = std::find_if(std::begin(kPowerNames), std::end(kPowerNames),
                                        [&](const PowerName& power) { return power.name == *word; });
        if (found == std::end(kPowerNames)) {
            throw CommandError("\"" + *word + "\" is not a power event (unknown, suspend, resume or battery-low)");
        }
        auto& host = pluginHost(session);
        if (!host.reportPowerEvent(found->type)) {
            throw CommandError("there is no system monitor to report through", false);
        }
        const auto journal = host.watcher().journal();
        const bool told = std::any_of(journal.begin(), journal.end(),
                                      [](const Delta& delta) { return delta.kind == ListKind::Power; });
        reply(session, "power",
              "reported power event " + *word +
                  (told ? ": the service told its observers" : ": the service's observers were not told"),
              {{"power", *word}, {"observed", told}});
    };
}

CommandRun defineReset(CLI::App&) {
    return [](Session& session) {
        auto& host = pluginHost(session);
        const std::string directory = NerraCoreUtils::FileUtils::getHistoryDirectory();
        const DirectoryHandle before(directory);
        const bool wasStarted = host.isStarted();
        const std::size_t callbacks = host.resetUserData();
        if (callbacks == 0) {
            throw CommandError("no reset-data callback is registered: nothing was reset", false);
        }
        // The descriptor names the directory that was there, whatever the plug-in has made at its
        // path since: the answer is the removal's own, not a look at the path.
        const bool removed = before.removed();
        // The fresh file's ids start again: what was read of the old one is of other events.
        session.listed->forgetStored();
        // The open store's file is gone with the directory: a restart opens a fresh one, as the
        // client's next sign-in would.
        if (wasStarted) {
            host.stop();
            host.start();
        }
        if (before.existed() && !removed) {
            throw CommandError("the history directory " + directory + " could not be removed", false);
        }
        std::string text = removed ? "reset user data: removed " + directory
                                   : "reset user data: there was no history directory";
        if (wasStarted) {
            const auto lists = host.published();
            text += "; history restarted with " + std::to_string(lists->calls.size()) + " calls and " +
                    std::to_string(lists->chats.size()) + " chats";
        }
        reply(session, "reset", text,
              {{"callbacks", callbacks}, {"directoryRemoved", removed}, {"restarted", wasStarted}});
    };
}

CommandRun defineUsers(CLI::App&) {
    return [](Session& session) {
        const std::string& directory = session.historyDirectory;
        const auto files = historyFiles(directory);
        nlohmann::ordered_json users = nlohmann::ordered_json::array();
        std::vector<std::vector<std::string>> rows;
        for (const auto& file : files) {
            std::string error;
            const auto stored = StoredHistory::open(file.path, error);
            // Plain values rather than an optional, which an optimising build warns of falsely.
            StoredCounts counts;
            bool counted = false;
            if (stored) {
                if (const auto read = stored->counts()) {
                    counts = *read;
                    counted = true;
                } else {
                    error = "the history file " + file.path + " cannot be read";
                }
            }
            nlohmann::ordered_json user{{"user", file.user}, {"file", file.path}};
            if (counted) {
                user["callCount"] = counts.calls;
                user["chatCount"] = counts.chats;
            } else {
                user["unreadable"] = error;
            }
            user["bytes"] = file.bytes;
            user["changeTime"] = file.changed;
            user["changed"] = isoTime(file.changed);
            users.push_back(user);
            rows.push_back({file.user, counted ? std::to_string(counts.calls) : "?",
                            counted ? std::to_string(counts.chats) : "?", std::to_string(file.bytes),
                            formatTime(file.changed)});
        }
        if (session.output.json()) {
            session.output.document({{"command", "users"}, {"ok", true}, {"historyDirectory", directory}, {"users", users}});
            return;
        }
        if (files.empty()) {
            session.output.text("no histories in " + directory + "\n");
            return;
        }
        session.output.text(renderTable({{"USER", true}, {"CALLS"}, {"CHATS"}, {"BYTES"}, {"CHANGED"}}, rows,
                                        terminalWidth()));
    };
}

} // namespace console
