// The read-only queries that serve a host showing a large history a page at a time: one page of a
// list in the store's order, and the counts a summary needs, both made by SQLite without reading
// the lists whole.
#include "HistoryDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

namespace mivo::internal {
namespace {

// The columns in the order readEvent expects (those of every event query of the store). The row
// value comparison lets SQLite start the walk of events_by_kind_and_date at the place given.
constexpr char kPageOfEventsSql[] =
    "SELECT id, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted, "
    "local_participant, remote_participants FROM events WHERE kind = ?1 AND (date, id) < (?2, ?3) "
    "ORDER BY date DESC, id DESC LIMIT ?4";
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

HistoryCounts HistoryDatabase::countsOfLists() {
    HistoryCounts counts;
    if (!m_statements) {
        return counts;
    }
    const auto count = [&](const char* sql, std::optional<EventKind> kind) {
        Statement statement(m_db, sql);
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

void HistoryDatabase::backupTo(const std::string& path) {
    // Made here, exclusively and without following a link, so the copy is a new file of ours
    // whatever the umask; SQLite then opens that very file.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
    }
    const bool private_ = ::fchmod(descriptor, 0600) == 0;
    ::close(descriptor);
    sqlite3* copy = nullptr;
    int rc = private_ ? sqlite3_open_v2(path.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr)
                      : SQLITE_CANTOPEN;
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", m_db, "main");
        if (backup == nullptr) {
            rc = sqlite3_errcode(copy);
        } else {
            // One step: the whole file in one read of the source, so the copy is one snapshot.
            rc = sqlite3_backup_step(backup, -1);
            const int finished = sqlite3_backup_finish(backup);
            rc = rc == SQLITE_DONE ? finished : rc;
        }
    }
    const std::string message = copy != nullptr ? sqlite3_errmsg(copy) : sqlite3_errstr(rc);
    const int closed = sqlite3_close(copy);
    if (rc == SQLITE_OK && closed == SQLITE_OK) {
        return;
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        ::unlink((path + suffix).c_str());
    }
    // Not a DatabaseError: which file failed (the copy's disk may be full) is not known, and a
    // failed copy must not count against the history itself.
    throw std::runtime_error("the backup to " + path + " failed: " + message);
}

} // namespace mivo::internal
