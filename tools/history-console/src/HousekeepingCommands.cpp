// The commands for the phone's line, power events and the reset of the user's data.
#include "CommandHandlers.h"

#include "NerraCoreUtils/FileUtils.h"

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
        std::count_if(lists.calls.begin(), lists.calls.end(), [](const ItemView& call) { return call.line == 0; }));
}

} // namespace

void runLine(Session& session, const Arguments& arguments) {
    arguments.expectCount(1, 1);
    const auto& word = arguments.positional().front();
    if (word == "none") {
        session.line.reset();
        reply(session, "line", "new calls are recorded without a line", {{"line", nullptr}});
        return;
    }
    const unsigned int id = readLineId(word);
    // Until the store is open the plug-in's line update would hold its background work for a
    // long while and then be dropped.
    if (!session.host.isStarted()) {
        throw CommandError("the history is stopped: start it before switching lines", false);
    }
    const auto before = session.host.snapshot();
    const std::size_t withoutLine = callsWithoutLine(before);
    session.line = id;
    session.host.service().UpdateLineID(id);
    // Stored calls without a line id are given one, and the call list is published anew.
    const auto published = awaitPublished(session, [&](const HistorySnapshot&, const std::vector<Delta>& journal) {
        return withoutLine == 0 || std::any_of(journal.begin(), journal.end(),
                                               [](const Delta& delta) { return delta.kind == ListKind::Calls; });
    });
    const std::size_t given = withoutLine - std::min(withoutLine, callsWithoutLine(session.host.snapshot()));
    reply(session, "line",
          "switched to line " + describeLine(session.profile, id) + "; " + std::to_string(given) +
              " stored calls were given a line id; new calls are recorded on this line",
          {{"line", id}, {"callsGivenLine", given}}, published);
}

void runPower(Session& session, const Arguments& arguments) {
    arguments.expectCount(1, 1);
    const auto& word = arguments.positional().front();
    const auto found = std::find_if(std::begin(kPowerNames), std::end(kPowerNames),
                                    [&](const PowerName& power) { return power.name == word; });
    if (found == std::end(kPowerNames)) {
        throw CommandError("\"" + word + "\" is not a power event (unknown, suspend, resume or battery-low)");
    }
    if (!session.host.reportPowerEvent(found->type)) {
        throw CommandError("there is no system monitor to report through", false);
    }
    const auto journal = session.host.watcher().journal();
    const bool told =
        std::any_of(journal.begin(), journal.end(), [](const Delta& delta) { return delta.kind == ListKind::Power; });
    reply(session, "power",
          "reported power event " + word +
              (told ? ": the service told its observers" : ": the service's observers were not told"),
          {{"power", word}, {"observed", told}});
}

void runReset(Session& session, const Arguments& arguments) {
    arguments.expectCount(0, 0);
    const std::string directory = NerraCoreUtils::FileUtils::getHistoryDirectory();
    const bool existed = NerraCoreUtils::FileUtils::isDirectory(directory);
    const bool wasStarted = session.host.isStarted();
    const std::size_t callbacks = session.host.resetUserData();
    const bool removed = existed && !NerraCoreUtils::FileUtils::isDirectory(directory);
    if (callbacks == 0) {
        reply(session, "reset", "no reset-data callback is registered: nothing was reset",
              {{"callbacks", 0}, {"removed", false}});
        return;
    }
    // The open store's file is gone with the directory: a restart opens a fresh one, as the
    // client's next sign-in would.
    if (wasStarted) {
        session.host.stop();
        session.host.start();
    }
    std::string text = removed   ? "reset user data: removed " + directory
                       : existed ? "reset user data: the history directory " + directory + " is still there"
                                 : "reset user data: there was no history directory";
    if (wasStarted) {
        const auto lists = session.host.snapshot();
        text += "; history restarted with " + std::to_string(lists.calls.size()) + " calls and " +
                std::to_string(lists.chats.size()) + " chats";
    }
    reply(session, "reset", text, {{"callbacks", callbacks}, {"removed", removed}, {"restarted", wasStarted}});
}

} // namespace console
