// The commands that change stored events: marking read, unread, deleted or restored, purging,
// and the maximum number kept. Each refuses ids that no list shows, then waits until the
// published lists show the change.
#include "CommandHandlers.h"

#include "TimeText.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace console {
namespace {

/// Which list holds the id, if any.
const ItemView* findPublished(const HistorySnapshot& lists, std::int64_t id) {
    // Calls are searched before chats, and null means that neither list has the id. Callers use
    // the pointer only while they hold the snapshot it was found in.
    if (const auto* call = findItem(lists.calls, id)) {
        return call;
    }
    return findItem(lists.chats, id);
}

// Narrowing to 32 bits loses nothing here, because the ids passed in come from readEventIds, which
// refuses anything outside the signed 32-bit range.
MivoUnified::ServiceEventIdList serviceIds(const std::vector<std::int64_t>& ids) {
    auto list = std::make_shared<std::vector<std::int32_t>>();
    for (const auto id : ids) {
        list->push_back(static_cast<std::int32_t>(id));
    }
    return list;
}

/// The ids of a command that takes them, checked and published.
std::vector<std::int64_t> listedIds(Session& session, const std::vector<std::string>& words,
                                    std::shared_ptr<const HistorySnapshot>& before) {
    // The words are read before the store is looked at, so a malformed id is reported as such even
    // while the history is stopped.
    const auto ids = readEventIds(words);
    requireStarted(session, "the plug-in has no open store to change");
    // The snapshot goes back to the caller through `before`, so that the caller decides on the
    // same lists the ids were checked against.
    before = pluginHost(session).published();
    requireListed(*before, ids);
    return ids;
}

// What sets one marking command apart from the next, so that runMark can serve all four: the
// service operation to call, the flag of ItemView that shows its effect, and the value the flag
// must reach. `done` is worded to fit both the reply and the error, as in "marked read #3" and
// "nothing was marked read".
struct Mark {
    std::string_view command;
    void (MivoUnified::CommunicationHistoryService::*operation)(MivoUnified::ServiceEventIdList);
    bool ItemView::*field;
    bool value;
    std::string_view done;
};

constexpr Mark kRead{"read", &MivoUnified::CommunicationHistoryService::MarkEventsRead, &ItemView::read, true,
                     "marked read"};
constexpr Mark kUnread{"unread", &MivoUnified::CommunicationHistoryService::MarkEventsUnread, &ItemView::read, false,
                       "marked unread"};
// Deleting only sets a flag, so this command and kUndelete watch the same field for opposite
// values.
constexpr Mark kDelete{"delete", &MivoUnified::CommunicationHistoryService::DeleteEvents, &ItemView::deleted, true,
                       "deleted"};
constexpr Mark kUndelete{"undelete", &MivoUnified::CommunicationHistoryService::UndeleteEvents, &ItemView::deleted,
                         false, "restored"};

// Sends all the ids to the service, but waits only for those whose flag differs from the wanted
// value. For "read 3 5" with event 3 already read, the service gets both ids and `changing` holds
// only 5.
void runMark(Session& session, const std::vector<std::string>& words, const Mark& mark) {
    std::shared_ptr<const HistorySnapshot> before;
    const auto ids = listedIds(session, words, before);
    std::vector<std::int64_t> changing;
    for (const auto id : ids) {
        // The lookup is dereferenced without a null check. This relies on listedIds having refused
        // ids that are not in `before`, so both must use the same snapshot.
        if (findPublished(*before, id)->*mark.field != mark.value) {
            changing.push_back(id);
        }
    }
    (pluginHost(session).service().*mark.operation)(serviceIds(ids));
    // Done when every item that had to change shows the new state (or has left the lists).
    awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
        // With nothing to change, all_of over the empty list is true and the wait is met at once.
        return std::all_of(changing.begin(), changing.end(), [&](std::int64_t id) {
            const ItemView* item = findPublished(lists, id);
            // A missing event counts as done, otherwise its removal would hold the command until
            // the timeout. The check after the wait reports it.
            return !item || item->*mark.field == mark.value;
        });
    });
    // An event that left the lists meanwhile was removed (by another process, say): not changed.
    const auto after = pluginHost(session).published();
    // All the ids are checked here, not just the changing ones, since an event that already had
    // the right flag can also have been removed.
    std::vector<std::int64_t> gone;
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(gone),
                 [&](std::int64_t id) { return findPublished(*after, id) == nullptr; });
    if (!gone.empty()) {
        // The false keeps the usage from being printed, because the command was typed correctly.
        throw CommandError(idsText(gone) + " no longer " + (gone.size() == 1 ? "exists" : "exist") +
                               " (removed meanwhile): nothing was " + std::string(mark.done),
                           false);
    }
    reply(session, mark.command, std::string(mark.done) + " " + idsText(ids), {{"ids", ids}});
}

/// A command that takes event ids.
CommandRun defineWithIds(CLI::App& app, void (*run)(Session&, const std::vector<std::string>&)) {
    // The option is bound to this vector and fills it when the command line is parsed, after this
    // function has returned. The returned closure shares ownership, so it must stay alive for as
    // long as `app` may still parse.
    auto words = std::make_shared<std::vector<std::string>>();
    app.add_option("ID", *words, "event ids, as the ID column shows them")->required();
    return [words, run](Session& session) { run(session, *words); };
}

// Splits the ids by the list that shows them, since chats and other events go to different service
// calls, then waits until neither list shows any of them.
void runPurge(Session& session, const std::vector<std::string>& words) {
    std::shared_ptr<const HistorySnapshot> before;
    const auto ids = listedIds(session, words, before);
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
    // Each service call is made only when it has ids, so purging only calls never touches the chat
    // operation.
    if (!chatIds->empty()) {
        service.DeleteRecentChatEvents(chatIds);
    }
    if (!otherIds.empty()) {
        service.PurgeEvents(serviceIds(otherIds));
    }
    awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
        return std::none_of(ids.begin(), ids.end(), [&](std::int64_t id) { return findPublished(lists, id) != nullptr; });
    });
    reply(session, "purge", "purged " + idsText(ids), {{"ids", ids}});
}

// Gives the flagged ids with calls before chats. definePurgeDeleted uses it twice: to name what is
// about to go, and to see when nothing flagged is left.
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

// The closure captures nothing, so it converts to the plain function pointer that defineWithIds
// takes. The same holds for the three definitions after it.
CommandRun defineRead(CLI::App& app) {
    return defineWithIds(app, [](Session& session, const std::vector<std::string>& words) { runMark(session, words, kRead); });
}

CommandRun defineUnread(CLI::App& app) {
    return defineWithIds(app,
                         [](Session& session, const std::vector<std::string>& words) { runMark(session, words, kUnread); });
}

CommandRun defineDelete(CLI::App& app) {
    return defineWithIds(app,
                         [](Session& session, const std::vector<std::string>& words) { runMark(session, words, kDelete); });
}

CommandRun defineUndelete(CLI::App& app) {
    return defineWithIds(
        app, [](Session& session, const std::vector<std::string>& words) { runMark(session, words, kUndelete); });
}

// runPurge already has the signature that defineWithIds wants, so it needs no wrapper.
CommandRun definePurge(CLI::App& app) {
    return defineWithIds(app, runPurge);
}

CommandRun definePurgeDeleted(CLI::App&) {
    return [](Session& session) {
        requireStarted(session, "the plug-in has no open store to change");
        auto& host = pluginHost(session);
        // The ids are collected before the purge because the lists no longer show them afterwards.
        // They are only for the reply: the service call takes no ids and is made even when none
        // were listed.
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
        // The upper bound is the largest 32-bit signed value, so the later casts to int and to
        // size_t keep the number intact.
        const auto max = parseInteger(*word, 0, std::numeric_limits<std::int32_t>::max());
        if (!max) {
            throw CommandError("\"" + *word + "\" is not a number of events (0 to 2147483647)");
        }
        requireStarted(session, "the plug-in has no open store to cap");
        auto& host = pluginHost(session);
        const auto limit = static_cast<std::size_t>(*max);
        // Taken before the cap is set, as the starting point for counting what was removed.
        const auto before = host.published();
        host.service().SetMaxEvents(static_cast<int>(*max));
        awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
            // A limit of 0 has no effect on the lists to wait for, so the condition holds at once.
            // Otherwise calls and chats are each held to the limit, not their sum.
            return limit == 0 || (lists.calls.size() <= limit && lists.chats.size() <= limit);
        });
        const auto after = host.published();
        const auto total = [](const HistorySnapshot& lists) { return lists.calls.size() + lists.chats.size(); };
        // The sizes are unsigned, so a plain subtraction would wrap if events arrived meanwhile.
        // Going from 10 to 6 gives 10 - 6 = 4 removed; going from 5 to 7 gives 5 - 5 = 0.
        const auto removed = total(*before) - std::min(total(*before), total(*after));
        const std::string text = limit == 0 ? "the store keeps every event"
                                            : "the store keeps at most " + std::to_string(limit) + " calls and " +
                                                  std::to_string(limit) + " chats (" + std::to_string(removed) +
                                                  " removed)";
        reply(session, "max", text, {{"max", limit}, {"removedCount", removed}});
    };
}

} // namespace console
