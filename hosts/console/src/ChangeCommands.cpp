// The commands that change stored events: marking read, unread, deleted or restored, purging,
// and the maximum number kept. Each takes event ids, refusing ids that no list shows, or the
// filters of calls, which choose from both published lists; then it waits until the published
// lists show the change. A change chosen by filters can be tried with --dry-run, and one of more
// than one event is confirmed: asked in the shell, --yes in a script.
#include "CommandHandlers.h"

#include "Shell.h"
#include "TimeText.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace console {
namespace {

/// Which list holds the id, if any.
const ItemView* findPublished(const HistorySnapshot& lists, std::int64_t id) {
    if (const auto* call = findItem(lists.calls, id)) {
        return call;
    }
    return findItem(lists.chats, id);
}

MivoUnified::ServiceEventIdList serviceIds(const std::vector<std::int64_t>& ids) {
    auto list = std::make_shared<std::vector<std::int32_t>>();
    for (const auto id : ids) {
        list->push_back(static_cast<std::int32_t>(id));
    }
    return list;
}

/// The words of a command that changes events chosen by id or by filters.
struct ChangeWords {
    std::vector<std::string> ids;
    FilterWords filters;
    bool dryRun = false;
    bool yes = false;
};

/// What a change applies to: the ids given or chosen, and the published lists they were found in.
struct Targets {
    std::vector<std::int64_t> ids;
    bool byFilters = false;
    std::shared_ptr<const HistorySnapshot> before;
};

Targets targetsOf(Session& session, const ChangeWords& words) {
    Targets targets;
    targets.byFilters = anyFilter(words.filters);
    if (targets.byFilters && !words.ids.empty()) {
        throw CommandError("give event ids or filters, not both");
    }
    if (!targets.byFilters && words.ids.empty()) {
        throw CommandError("give event ids, or filters that choose the events (as calls takes them)");
    }
    const auto filter = targets.byFilters ? readFilter(words.filters) : EventFilter{};
    if (!targets.byFilters) {
        targets.ids = readEventIds(words.ids);
    }
    requireStarted(session, "the plug-in has no open store to change");
    auto& host = pluginHost(session);
    targets.before = host.published();
    if (!targets.byFilters) {
        requireListed(*targets.before, targets.ids);
        return targets;
    }
    const EventMatcher matches(filter, *session.numbers);
    const auto lists = currentLists(session);
    for (const Event* event : selectEvents(*lists, matches)) {
        targets.ids.push_back(event->item->id);
    }
    return targets;
}

/// The ids as idsText gives them, the first ten only of a longer list ("#1, #2, ... and 802 more").
std::string someIdsText(const std::vector<std::int64_t>& ids) {
    constexpr std::size_t kShown = 10;
    if (ids.size() <= kShown) {
        return idsText(ids);
    }
    return idsText({ids.begin(), ids.begin() + kShown}) + " and " + std::to_string(ids.size() - kShown) + " more";
}

/// "1 event" or "12 events".
std::string eventsText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " event" : " events");
}

/// False when nothing is to be changed: a dry run, no event chosen, or a change of several events
/// chosen by filters that was not confirmed (asked in the shell; a script must give --yes).
bool goAhead(Session& session, const ChangeWords& words, const Targets& targets, std::string_view command,
             const std::string& change, std::size_t count) {
    const std::string what = change + " " + eventsText(count);
    if (words.dryRun) {
        reply(session, command, "would " + what + (targets.ids.empty() ? "" : ": " + someIdsText(targets.ids)),
              {{"dryRun", true}, {"count", count}, {"ids", targets.ids}});
        return false;
    }
    if (targets.ids.empty()) {
        reply(session, command, "no event matches; nothing changed", {{"count", 0}, {"ids", targets.ids}});
        return false;
    }
    if (!targets.byFilters || count <= 1 || words.yes) {
        return true;
    }
    const auto answer = session.output.json() ? std::nullopt : confirm(what + "?");
    if (!answer) {
        throw CommandError("this would " + what + ": give --yes to do it (--dry-run lists them)", false);
    }
    if (!*answer) {
        reply(session, command, "nothing changed", {{"count", 0}, {"ids", std::vector<std::int64_t>()}});
    }
    return *answer;
}

struct Mark {
    std::string_view command;
    void (MivoUnified::CommunicationHistoryService::*operation)(MivoUnified::ServiceEventIdList);
    bool ItemView::*field;
    bool value;
    std::string_view done;
    std::string_view verb;  ///< what a question or a dry run says it would do
};

constexpr Mark kRead{"read", &MivoUnified::CommunicationHistoryService::MarkEventsRead, &ItemView::read, true,
                     "marked read", "mark read"};
constexpr Mark kUnread{"unread", &MivoUnified::CommunicationHistoryService::MarkEventsUnread, &ItemView::read, false,
                       "marked unread", "mark unread"};
constexpr Mark kDelete{"delete", &MivoUnified::CommunicationHistoryService::DeleteEvents, &ItemView::deleted, true,
                       "deleted", "delete"};
constexpr Mark kUndelete{"undelete", &MivoUnified::CommunicationHistoryService::UndeleteEvents, &ItemView::deleted,
                         false, "restored", "restore"};

void runMark(Session& session, const ChangeWords& words, const Mark& mark) {
    const auto targets = targetsOf(session, words);
    const auto& ids = targets.ids;
    std::vector<std::int64_t> changing;
    for (const auto id : ids) {
        if (findPublished(*targets.before, id)->*mark.field != mark.value) {
            changing.push_back(id);
        }
    }
    // Events already in that state are left out of the count, not out of the call.
    if (!goAhead(session, words, targets, mark.command, std::string(mark.verb), changing.size())) {
        return;
    }
    (pluginHost(session).service().*mark.operation)(serviceIds(ids));
    // Done when every item that had to change shows the new state (or has left the lists).
    awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
        return std::all_of(changing.begin(), changing.end(), [&](std::int64_t id) {
            const ItemView* item = findPublished(lists, id);
            return !item || item->*mark.field == mark.value;
        });
    });
    // An event that left the lists meanwhile was removed (by another process, say): not changed.
    const auto after = pluginHost(session).published();
    std::vector<std::int64_t> gone;
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(gone),
                 [&](std::int64_t id) { return findPublished(*after, id) == nullptr; });
    if (!gone.empty()) {
        throw CommandError(idsText(gone) + " no longer " + (gone.size() == 1 ? "exists" : "exist") +
                               " (removed meanwhile): nothing was " + std::string(mark.done),
                           false);
    }
    const std::string text = std::string(mark.done) + " " +
                             (targets.byFilters ? eventsText(changing.size()) + " (" + someIdsText(ids) + ")" : idsText(ids));
    reply(session, mark.command, text, {{"ids", ids}, {"count", changing.size()}});
}

/// A command that changes events given by id or chosen by the filters of calls.
CommandRun defineChange(CLI::App& app, void (*run)(Session&, const ChangeWords&)) {
    auto words = std::make_shared<ChangeWords>();
    app.add_option("ID", words->ids, "event ids, as the ID column shows them (or choose them with the filters)");
    addFilterOptions(app, words->filters, kCommonFilters | kCallFilters);
    app.add_flag("--dry-run", words->dryRun, "say which events would change, and change nothing");
    app.add_flag("--yes", words->yes, "change several events chosen by filters without asking");
    return [words, run](Session& session) { run(session, *words); };
}

void runPurge(Session& session, const ChangeWords& words) {
    const auto targets = targetsOf(session, words);
    if (!goAhead(session, words, targets, "purge", "purge", targets.ids.size())) {
        return;
    }
    const auto& ids = targets.ids;
    const auto& before = targets.before;
    // Chats are removed the way the client removes recent chats; everything else as events.
    auto chatIds = std::make_shared<std::vector<long long>>();
    std::vector<std::int64_t> otherIds;
    for (const auto id : ids) {
        if (findItem(before->chats, id)) {
            chatIds->push_back(id);
        } else {
            otherIds.push_back(id);
        }
    }
    auto& service = pluginHost(session).service();
    if (!chatIds->empty()) {
        service.DeleteRecentChatEvents(chatIds);
    }
    if (!otherIds.empty()) {
        service.PurgeEvents(serviceIds(otherIds));
    }
    awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
        return std::none_of(ids.begin(), ids.end(), [&](std::int64_t id) { return findPublished(lists, id) != nullptr; });
    });
    reply(session, "purge",
          "purged " + (targets.byFilters ? eventsText(ids.size()) + " (" + someIdsText(ids) + ")" : idsText(ids)),
          {{"ids", ids}, {"count", ids.size()}});
}

std::vector<std::int64_t> deletedIds(const HistorySnapshot& lists) {
    std::vector<std::int64_t> ids;
    for (const auto* list : {&lists.calls, &lists.chats}) {
        for (const auto& item : *list) {
            if (item->deleted) {
                ids.push_back(item->id);
            }
        }
    }
    return ids;
}

} // namespace

CommandRun defineRead(CLI::App& app) {
    return defineChange(app, [](Session& session, const ChangeWords& words) { runMark(session, words, kRead); });
}

CommandRun defineUnread(CLI::App& app) {
    return defineChange(app, [](Session& session, const ChangeWords& words) { runMark(session, words, kUnread); });
}

CommandRun defineDelete(CLI::App& app) {
    return defineChange(app, [](Session& session, const ChangeWords& words) { runMark(session, words, kDelete); });
}

CommandRun defineUndelete(CLI::App& app) {
    return defineChange(app, [](Session& session, const ChangeWords& words) { runMark(session, words, kUndelete); });
}

CommandRun definePurge(CLI::App& app) {
    return defineChange(app, runPurge);
}

CommandRun definePurgeDeleted(CLI::App&) {
    return [](Session& session) {
        requireStarted(session, "the plug-in has no open store to change");
        auto& host = pluginHost(session);
        const auto deleted = deletedIds(*host.published());
        host.service().PurgeDeletedEvents();
        awaitPublished(session,
                       [&](const HistorySnapshot& lists, const std::vector<Delta>&) { return deletedIds(lists).empty(); });
        reply(session, "purge-deleted", deleted.empty() ? "no deleted events were listed" : "purged " + idsText(deleted),
              {{"ids", deleted}});
    };
}

CommandRun defineMax(CLI::App& app) {
    auto word = std::make_shared<std::string>();
    app.add_option("N", *word, "the most calls and the most chats kept; 0 for no limit")->required();
    return [word](Session& session) {
        const auto max = parseInteger(*word, 0, std::numeric_limits<std::int32_t>::max());
        if (!max) {
            throw CommandError("\"" + *word + "\" is not a number of events (0 to 2147483647)");
        }
        requireStarted(session, "the plug-in has no open store to cap");
        auto& host = pluginHost(session);
        const auto limit = static_cast<std::size_t>(*max);
        const auto before = host.published();
        host.service().SetMaxEvents(static_cast<int>(*max));
        awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
            return limit == 0 || (lists.calls.size() <= limit && lists.chats.size() <= limit);
        });
        const auto after = host.published();
        const auto total = [](const HistorySnapshot& lists) { return lists.calls.size() + lists.chats.size(); };
        const auto removed = total(*before) - std::min(total(*before), total(*after));
        const std::string text = limit == 0 ? "the store keeps every event"
                                            : "the store keeps at most " + std::to_string(limit) + " calls and " +
                                                  std::to_string(limit) + " chats (" + std::to_string(removed) +
                                                  " removed)";
        reply(session, "max", text, {{"max", limit}, {"removedCount", removed}});
    };
}

} // namespace console
