// The commands that change stored events: marking read, unread, deleted or restored, purging,
// and the maximum number kept. Each waits until the published lists show the change.
#include "CommandHandlers.h"

#include "TimeText.h"

#include <algorithm>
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

/// "(not published: #9)" for ids that no list shows; they are passed on all the same.
std::string unknownNote(const std::vector<std::int64_t>& unknown) {
    return unknown.empty() ? std::string() : " (not published: " + idsText(unknown) + ")";
}

struct Mark {
    std::string_view command;
    void (MivoUnified::CommunicationHistoryService::*operation)(MivoUnified::ServiceEventIdList);
    bool ItemView::*field;
    bool value;
    std::string_view done;
};

void runMark(Session& session, const Arguments& arguments, const Mark& mark) {
    const auto ids = readEventIds(arguments.positional());
    const auto before = session.host.snapshot();
    std::vector<std::int64_t> changing;
    std::vector<std::int64_t> unknown;
    for (const auto id : ids) {
        const ItemView* item = findPublished(before, id);
        if (!item) {
            unknown.push_back(id);
        } else if (item->*mark.field != mark.value) {
            changing.push_back(id);
        }
    }
    (session.host.service().*mark.operation)(serviceIds(ids));
    // Done when every item that had to change shows the new state (or has left the lists).
    const auto published = awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
        return std::all_of(changing.begin(), changing.end(), [&](std::int64_t id) {
            const ItemView* item = findPublished(lists, id);
            return !item || item->*mark.field == mark.value;
        });
    });
    reply(session, mark.command, std::string(mark.done) + " " + idsText(ids) + unknownNote(unknown),
          {{"ids", ids}, {"unpublished", unknown}}, published);
}

} // namespace

void runRead(Session& session, const Arguments& arguments) {
    runMark(session, arguments,
            {"read", &MivoUnified::CommunicationHistoryService::MarkEventsRead, &ItemView::read, true, "marked read"});
}

void runUnread(Session& session, const Arguments& arguments) {
    runMark(session, arguments,
            {"unread", &MivoUnified::CommunicationHistoryService::MarkEventsUnread, &ItemView::read, false,
             "marked unread"});
}

void runDelete(Session& session, const Arguments& arguments) {
    runMark(session, arguments,
            {"delete", &MivoUnified::CommunicationHistoryService::DeleteEvents, &ItemView::deleted, true, "deleted"});
}

void runUndelete(Session& session, const Arguments& arguments) {
    runMark(
        session, arguments,
        {"undelete", &MivoUnified::CommunicationHistoryService::UndeleteEvents, &ItemView::deleted, false, "restored"});
}

void runPurge(Session& session, const Arguments& arguments) {
    const auto ids = readEventIds(arguments.positional());
    const auto before = session.host.snapshot();
    // Chats are removed the way the client removes recent chats; everything else as events.
    auto chatIds = std::make_shared<std::vector<long long>>();
    std::vector<std::int64_t> otherIds;
    std::vector<std::int64_t> present;
    std::vector<std::int64_t> unknown;
    for (const auto id : ids) {
        if (findItem(before.chats, id)) {
            chatIds->push_back(id);
        } else {
            otherIds.push_back(id);
        }
        (findPublished(before, id) ? present : unknown).push_back(id);
    }
    if (!chatIds->empty()) {
        session.host.service().DeleteRecentChatEvents(chatIds);
    }
    if (!otherIds.empty()) {
        session.host.service().PurgeEvents(serviceIds(otherIds));
    }
    const auto published = awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
        return std::none_of(present.begin(), present.end(),
                            [&](std::int64_t id) { return findPublished(lists, id) != nullptr; });
    });
    reply(session, "purge", "purged " + idsText(ids) + unknownNote(unknown), {{"ids", ids}, {"unpublished", unknown}},
          published);
}

void runPurgeDeleted(Session& session, const Arguments& arguments) {
    arguments.expectCount(0, 0);
    auto deletedIds = [](const HistorySnapshot& lists) {
        std::vector<std::int64_t> ids;
        for (const auto* list : {&lists.calls, &lists.chats}) {
            for (const auto& item : *list) {
                if (item.deleted) {
                    ids.push_back(item.id);
                }
            }
        }
        return ids;
    };
    const auto deleted = deletedIds(session.host.snapshot());
    session.host.service().PurgeDeletedEvents();
    const auto published = awaitPublished(
        session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) { return deletedIds(lists).empty(); });
    reply(session, "purge-deleted", deleted.empty() ? "no deleted events were published" : "purged " + idsText(deleted),
          {{"ids", deleted}}, published);
}

void runMax(Session& session, const Arguments& arguments) {
    arguments.expectCount(1, 1);
    const auto max = parseInteger(arguments.positional().front(), 0, std::numeric_limits<std::int32_t>::max());
    if (!max) {
        throw CommandError("\"" + arguments.positional().front() + "\" is not a number of events (0 or more)");
    }
    const auto limit = static_cast<std::size_t>(*max);
    const auto before = session.host.snapshot();
    session.host.service().SetMaxEvents(static_cast<int>(*max));
    const auto published = awaitPublished(session, [&](const HistorySnapshot& lists, const std::vector<Delta>&) {
        return limit == 0 || (lists.calls.size() <= limit && lists.chats.size() <= limit);
    });
    const auto after = session.host.snapshot();
    const auto removed = (before.calls.size() + before.chats.size()) -
                         std::min(before.calls.size() + before.chats.size(), after.calls.size() + after.chats.size());
    const std::string text = limit == 0
                                 ? "the store keeps every event"
                                 : "the store keeps at most " + std::to_string(limit) + " calls and " +
                                       std::to_string(limit) + " chats (" + std::to_string(removed) + " removed)";
    reply(session, "max", text, {{"max", limit}, {"removed", removed}}, published);
}

} // namespace console
