// The read-only queries that serve a host showing a large history a page at a time: one page of a
// list in the store's order, and the counts a summary needs, both made by SQLite without reading
// the lists whole.
#include "HistoryDatabase.h"

#include <algorithm>
#include <limits>

namespace mivo::internal {
namespace {

// The columns in the order readEvent expects (those of every event query of the store). The row
// value comparison lets SQLite start the walk of events_by_kind_and_date at the place given.
constexpr char kPageOfEventsSql[] =
    "SELECT id, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted, "
    "local_participant, remote_participants FROM events WHERE kind = ?1 AND (date, id) < (?2, ?3) "
    "ORDER BY date DESC, id DESC LIMIT ?4";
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
    Statement statement(m_db, kPageOfEventsSql);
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
    Statement statement(m_db, kTallyEventsSql);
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

} // namespace mivo::internal
