// The read-only queries that serve a host showing a large history a page at a time: one page of a
// list in the store's order, and the counts a summary needs, both made by SQLite without reading
// the lists whole.
#include "HistoryDatabase.h"

#include "EventColumns.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace mivo::internal {
namespace {

// The columns readEvent reads. The row value comparison lets SQLite start the walk of
// events_by_kind_and_date at the place given.
constexpr events::SqlText kPageOfEventsSql =
    events::selectSql(events::readBack,
                      " WHERE kind = ?1 AND (date, id) < (?2, ?3) ORDER BY date DESC, id DESC LIMIT ?4");
constexpr char kCountOfKindSql[] = "SELECT COUNT(*) FROM events WHERE kind = ?1";
// The same condition as the partial index events_unread_missed, which then serves it.
constexpr char kCountUnreadMissedSql[] =
    "SELECT COUNT(*) FROM events WHERE kind = 1 AND call_type = 1 AND is_read = 0 AND is_deleted = 0";
constexpr char kTallyEventsSql[] =
    "SELECT media_type, call_type, is_read, is_deleted, COUNT(*), TOTAL(duration) FROM events WHERE kind = ?1 "
    "GROUP BY media_type, call_type, is_read, is_deleted ORDER BY media_type, call_type, is_read, is_deleted";

} // namespace

std::shared_ptr<HistoryItemList> HistoryDatabase::pageOfEvents(EventKind kind, const HistoryPosition& after,
                                                               std::size_t count) {
    auto events = std::make_shared<HistoryItemList>();
    if (!m_statements || count == 0) {
        return events;
    }
    const auto limit = static_cast<long long>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
    events->reserve(static_cast<std::size_t>(limit));
    Statement statement(m_connection->handle(), kPageOfEventsSql.c_str());
    Query query(statement);
    query.bind(1, static_cast<long long>(kind)).bind(2, after.date).bind(3, after.id).bind(4, limit);
    ParticipantDecoder decoder;
    while (query.next()) {
        events->push_back(readEvent(query, decoder));
    }
    return events;
}

std::vector<HistoryTally> HistoryDatabase::tallyEvents(EventKind kind) {
    std::vector<HistoryTally> tallies;
    if (!m_statements) {
        return tallies;
    }
    Statement statement(m_connection->handle(), kTallyEventsSql);
    Query query(statement);
    query.bind(1, static_cast<long long>(kind));
    while (query.next()) {
        HistoryTally tally;
        tally.mediaType = static_cast<int>(query.integer(0));
        tally.callType = static_cast<int>(query.integer(1));
        tally.read = query.integer(2) != 0;
        tally.deleted = query.integer(3) != 0;
        tally.count = query.integer(4);
        // TOTAL gives a real; durations are whole seconds, and their sum fits a 64-bit integer.
        tally.totalDuration = query.integer(5);
        tallies.push_back(tally);
    }
    return tallies;
}

HistoryCounts HistoryDatabase::countsOfLists() {
    HistoryCounts counts;
    if (!m_statements) {
        return counts;
    }
    const auto count = [&](const char* sql, std::optional<EventKind> kind) {
        Statement statement(m_connection->handle(), sql);
        Query query(statement);
        if (kind) {
            query.bind(1, static_cast<long long>(*kind));
        }
        return query.next() ? query.integer(0) : 0;
    };
    counts.calls = count(kCountOfKindSql, EventKind::Call);
    counts.chats = count(kCountOfKindSql, EventKind::Chat);
    counts.unreadMissedCalls = count(kCountUnreadMissedSql, std::nullopt);
    return counts;
}

} // namespace mivo::internal
