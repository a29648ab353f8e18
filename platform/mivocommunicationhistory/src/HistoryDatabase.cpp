// The events table: the statements that read and write event rows, and the counts of the
// events of each kind kept in memory. The schema is made and migrated by HistoryConnection.cpp.
#include "HistoryDatabase.h"

#include "EventColumns.h"
#include "EventFingerprint.h"
#include "StoreLogSource.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace mivo::internal {
namespace {

constexpr char kDataVersionSql[] = "PRAGMA data_version";
using events::Column;

// Columns, placeholders and parameter numbers of these come from the table's list (EventColumns.h).
constexpr events::SqlText kInsertEventSql = events::insertSql("INSERT", false);
constexpr events::SqlText kReplaceEventSql = events::updateSql();
// OR IGNORE skips a row whose id is taken without raising an error. The change count of 0 that
// this leaves is how importEvents learns that the event needs another id.
constexpr events::SqlText kInsertEventWithIdSql = events::insertSql("INSERT OR IGNORE", true);
constexpr events::SqlText kSelectAllEventsSql = events::selectSql(events::readBack, " ORDER BY id");
constexpr events::SqlText kSelectEventSql = events::selectSql(events::readBack, " WHERE id = ?1");
// One statement per kind, with the kind written in (see the cap's query below for why).
constexpr events::SqlText eventsOfKindSql(int kind) {
    // For kind 1 this gives " WHERE kind = 1 ORDER BY date DESC, id DESC". The id settles equal
    // dates: two calls dated 100 with ids 4 and 7 are listed as 7, then 4.
    events::SqlText rest;
    rest << " WHERE kind = " << kind << " ORDER BY date DESC, id DESC";
    return events::selectSql(events::readBack, rest.view());
}
constexpr events::SqlText kSelectOtherEventsSql = eventsOfKindSql(0);
constexpr events::SqlText kSelectCallEventsSql = eventsOfKindSql(1);
constexpr events::SqlText kSelectChatEventsSql = eventsOfKindSql(2);
// Only the first remote participant is matched: a chat stored with remotes a and b is found by a,
// not by b. A chat stored with a NULL first_remote_jid matches no argument.
constexpr events::SqlText kSelectChatByFirstRemoteJidSql = events::selectSql(
    events::readBack,
    " WHERE kind = 2 AND first_remote_jid = ?1 AND is_deleted = 0 ORDER BY date DESC, id DESC LIMIT 1");
// The second condition leaves a row that already holds the value untouched, so the change count
// tells whether anything changed. It relies on flags being stored as exactly 0 or 1, as
// bindEventFields does.
constexpr char kSetReadSql[] = "UPDATE events SET is_read = ?2 WHERE id = ?1 AND is_read <> ?2";
constexpr char kSetDeletedSql[] = "UPDATE events SET is_deleted = ?2 WHERE id = ?1 AND is_deleted <> ?2";
constexpr char kSelectKindSql[] = "SELECT kind FROM events WHERE id = ?1";
// The kind is read first rather than returned by the delete: RETURNING makes SQLite build a
// temporary table at every use, which cost more than the delete itself.
constexpr char kDeleteEventSql[] = "DELETE FROM events WHERE id = ?1";
constexpr char kSelectDeletedEventsSql[] = "SELECT id, kind FROM events WHERE is_deleted = 1 ORDER BY id";
constexpr char kCountEventsOfKindSql[] = "SELECT COUNT(*) FROM events WHERE kind = ?1";
// Served by events_purge_order, which holds the rows in this order. One statement per kind, with
// the kind written in: a bound kind would make SQLite prepare the statement again at every use,
// since the partial index on chats may serve one value and not another.
#define MIVO_FIRST_TO_PURGE_SQL(kind) \
    "SELECT id FROM events WHERE kind = " kind " AND id <> ?2 ORDER BY is_deleted DESC, date ASC, id ASC LIMIT ?1"
constexpr char kSelectFirstOtherToPurgeSql[] = MIVO_FIRST_TO_PURGE_SQL("0");
constexpr char kSelectFirstCallToPurgeSql[] = MIVO_FIRST_TO_PURGE_SQL("1");
constexpr char kSelectFirstChatToPurgeSql[] = MIVO_FIRST_TO_PURGE_SQL("2");
#undef MIVO_FIRST_TO_PURGE_SQL

// The calls and chats as ExternalChanges compares them: every stored field, in id order. Only the
// last column is left out, so each is read at its place in the table.
constexpr bool storedField(const events::ColumnInfo& column) {
    // The column is recognised by its address, so the caller has to pass the element of kColumns
    // itself. A copy would never match, and the column would be selected after all.
    return &column != &events::kColumns[events::position(Column::FirstRemoteJid)];
}
// eventStamps reads the columns at their table positions. If the column left out were not the
// last, each one after it would be read one place off.
static_assert(events::position(Column::FirstRemoteJid) == events::kColumnCount - 1);
constexpr events::SqlText kSelectEventStampsSql = events::selectSql(storedField, " WHERE kind IN (1, 2) ORDER BY id");
constexpr char kDeleteAllEventsSql[] = "DELETE FROM events";

/// The encoded participants of a record; they must outlive the query they are bound to, which
/// binds them without a copy.
struct EncodedParticipants {
    // The remote list is fetched once and kept, so the blob and the first jid are taken from the
    // same list. A missing list stays apart from an empty one: only the latter is encoded.
    explicit EncodedParticipants(const HistoryItem& item) : remotes(item.getRemoteParticipants()) {
        if (const auto participant = item.getLocalParticipant()) {
            local = encodeParticipant(*participant);
        }
        if (remotes) {
            remoteBlob = encodeParticipantList(*remotes);
        }
    }

    // Unset when the record has no local participant; the column is then written as NULL.
    std::optional<std::string> local;
    std::shared_ptr<HistoryParticipantList> remotes;
    std::string remoteBlob;
};

/// Binds the fields of a record, every column but id, as the insert and replace statements number
/// them.
void bindEventFields(Query& query, const HistoryItem& item, const EncodedParticipants& encoded) {
    using events::parameter;
    // The kind is not a field of the record but follows from its media type, so a change of media
    // type can move an event to another list. Counts have to be adjusted with the same mapping.
    query.bind(parameter(Column::Kind), static_cast<long long>(kindOfMediaType(item.getMediaType())))
        .bind(parameter(Column::Date), static_cast<long long>(item.getDate()))
        .bind(parameter(Column::Duration), static_cast<long long>(item.getDuration()))
        .bind(parameter(Column::CallType), static_cast<long long>(item.getCallType()))
        .bind(parameter(Column::MediaType), static_cast<long long>(item.getMediaType()))
        .bind(parameter(Column::ProtocolType), static_cast<long long>(item.getProtocolType()))
        .bind(parameter(Column::Read), item.IsRead() ? 1LL : 0LL)
        .bind(parameter(Column::Conference), item.IsConf() ? 1LL : 0LL)
        .bind(parameter(Column::Deleted), item.IsDeleted() ? 1LL : 0LL);
    // NULL is bound outright rather than left out, so the stored value does not depend on what the
    // reused statement held for an earlier record.
    if (encoded.local) {
        query.bind(parameter(Column::Local), *encoded.local);
    } else {
        query.bindNull(parameter(Column::Local));
    }
    // No list gives NULL for both columns. An empty list gives a blob and a NULL jid. A list whose
    // first entry is null gives a blob and an empty view for the jid, so the first entry is never
    // dereferenced unchecked.
    if (!encoded.remotes) {
        query.bindNull(parameter(Column::Remotes)).bindNull(parameter(Column::FirstRemoteJid));
        return;
    }
    query.bind(parameter(Column::Remotes), encoded.remoteBlob);
    if (encoded.remotes->empty()) {
        query.bindNull(parameter(Column::FirstRemoteJid));
        return;
    }
    const auto& first = encoded.remotes->front();
    query.bind(parameter(Column::FirstRemoteJid), first ? std::string_view(first->getJid()) : std::string_view());
}

} // namespace

// The statements in regular use, prepared once per connection. Preparing them needs the events
// table, so a database without a schema has none, and the methods usable on such a store test
// m_statements first. Rarer statements are prepared where they are used.
struct HistoryDatabase::Statements {
    explicit Statements(sqlite3* db)
        : insertEvent(db, kInsertEventSql.c_str()),
          replaceEvent(db, kReplaceEventSql.c_str()),
          selectEvent(db, kSelectEventSql.c_str()),
          selectKind(db, kSelectKindSql),
          selectEventsOfKind{Statement(db, kSelectOtherEventsSql.c_str()), Statement(db, kSelectCallEventsSql.c_str()),
                             Statement(db, kSelectChatEventsSql.c_str())},
          selectChatByFirstRemoteJid(db, kSelectChatByFirstRemoteJidSql.c_str()),
          setRead(db, kSetReadSql),
          setDeleted(db, kSetDeletedSql),
          deleteEvent(db, kDeleteEventSql),
          selectDeletedEvents(db, kSelectDeletedEventsSql),
          countEventsOfKind(db, kCountEventsOfKindSql),
          selectFirstToPurge{Statement(db, kSelectFirstOtherToPurgeSql), Statement(db, kSelectFirstCallToPurgeSql),
                             Statement(db, kSelectFirstChatToPurgeSql)},
          dataVersion(db, kDataVersionSql) {}

    Statement insertEvent;
    Statement replaceEvent;
    Statement selectEvent;
    Statement selectKind;
    /// Indexed by EventKind.
    Statement selectEventsOfKind[3];
    Statement selectChatByFirstRemoteJid;
    Statement setRead;
    Statement setDeleted;
    Statement deleteEvent;
    Statement selectDeletedEvents;
    Statement countEventsOfKind;
    /// Indexed by EventKind.
    Statement selectFirstToPurge[3];
    // Run at the start of each write transaction to see whether the counts still hold.
    Statement dataVersion;
};

// Takes over the connection only. Until adopt has filled m_statements and the counts, the object
// is not ready for use.
HistoryDatabase::HistoryDatabase(std::unique_ptr<HistoryConnection> connection) : m_connection(std::move(connection)) {}

// Defined here because destroying m_statements needs the complete Statements type, which only this
// source file has.
HistoryDatabase::~HistoryDatabase() = default;

HistoryDatabase::OpenResult HistoryDatabase::open(const std::string& path, const OpenOptions& options,
                                                  long long idFloor) {
    return adopt(HistoryConnection::open(path, options, idFloor));
}

HistoryDatabase::OpenResult HistoryDatabase::openForReading(const std::string& path, const OpenOptions& options) {
    return adopt(HistoryConnection::openForReading(path, options));
}

// The second half of both ways to open. A refused file passes through with its status and detail.
// An accepted one must still let its statements be prepared and its rows counted; if either fails,
// the result carries no database and the connection is closed on return.
HistoryDatabase::OpenResult HistoryDatabase::adopt(HistoryConnection::Opening opening) {
    OpenResult result{opening.status, std::move(opening.detail), std::move(opening.warning), nullptr,
                      opening.highestId};
    if (!opening.connection) {
        return result;
    }
    std::unique_ptr<HistoryDatabase> database(new HistoryDatabase(std::move(opening.connection)));
    // A database without a schema has no table to prepare against, so it is kept without
    // statements and its read methods return empty results.
    if (!opening.empty) {
        try {
            database->m_statements = std::make_unique<Statements>(database->m_connection->handle());
            database->loadCounts();
        } catch (const DatabaseError& error) {
            result.detail = error.what();
            result.status = HistoryConnection::statusOfError(error);
            // The highest id is asked for only when the file turned out damaged. After other
            // failures the value from the opening stands.
            if (result.status == OpenStatus::Corrupt) {
                result.highestId = database->highestIdBestEffort();
            }
            return result;
        }
    }
    // Called only once nothing more can refuse the file. On the failure path above, the connection
    // therefore closes without folding in companions it found beside the file.
    database->m_connection->taken();
    result.database = std::move(database);
    return result;
}

// Returns events of every kind in id order, including those marked deleted.
std::shared_ptr<HistoryItemList> HistoryDatabase::allEvents() {
    auto events = std::make_shared<HistoryItemList>();
    if (!m_statements) {
        return events;
    }
    Statement statement(m_connection->handle(), kSelectAllEventsSql.c_str());
    Query query(statement);
    ParticipantDecoder decoder;
    while (query.next()) {
        events->push_back(readEvent(query, decoder));
    }
    return events;
}

// Events keep their ids where these are free. With id 2 already taken, importing 1, 2 and 3 keeps
// 1 and 3, stores the second under a new id and returns 1. Null entries are skipped and not
// counted. No transaction is opened here, so a caller that wants all or nothing must hold one.
std::size_t HistoryDatabase::importEvents(const HistoryItemList& events) {
    std::size_t renumbered = 0;
    Statement insertWithId(m_connection->handle(), kInsertEventWithIdSql.c_str());
    for (const auto& event : events) {
        if (!event) {
            continue;
        }
        {
            // Declared before the query so that it is destroyed after it: the query holds the
            // encoded bytes without a copy.
            const EncodedParticipants encoded(*event);
            Query query(insertWithId);
            bindEventFields(query, *event, encoded);
            query.bind(events::parameter(Column::Id), event->getId());
            query.run();
        }
        // The change count belongs to the latest write on the connection, so it has to be read
        // before insertEvent runs another.
        if (sqlite3_changes64(m_connection->handle()) > 0) {
            adjustCount(static_cast<long long>(kindOfMediaType(event->getMediaType())), 1);
            continue;
        }
        (void)insertEvent(*event);
        ++renumbered;
    }
    return renumbered;
}

// BEGIN IMMEDIATE takes the write lock before the counts are verified. No other connection can
// then change the rows between that check and the end of the transaction.
HistoryDatabase::Transaction::Transaction(HistoryDatabase& database) : m_database(database) {
    m_database.m_connection->begin();
    try {
        m_database.reloadCountsIfChangedElsewhere();
    } catch (const DatabaseError&) {
        // The destructor does not run for a transaction that was never made.
        m_database.m_connection->rollbackIfOpen();
        throw;
    }
    // Copied after the reload, so that an undo returns to counts that match the file and not to
    // outdated ones.
    m_countsBefore = m_database.m_counts;
}

// A transaction left without commit, for example by an exception, is undone here: first the counts
// in memory, then the rows.
HistoryDatabase::Transaction::~Transaction() {
    if (m_done) {
        return;
    }
    m_database.m_counts = m_countsBefore;
    // SQLite ends a transaction on its own after some errors, such as a full disk. The counts
    // still had to be put back, but there is nothing left to roll back.
    if (!m_database.inTransaction()) {
        return;
    }
    // A failed rollback leaves nothing more to undo: SQLite has then rolled back on its own.
    try {
        m_database.m_connection->rollback();
    } catch (const DatabaseError&) {
    }
}

void HistoryDatabase::Transaction::commit() {
    m_database.m_connection->commit();
    // Set only after the commit succeeded. If it throws, the destructor still restores the counts
    // and rolls back.
    m_done = true;
}

// The counts are remembered along with the savepoint, because SQLite can undo only the rows.
HistoryDatabase::Savepoint::Savepoint(HistoryDatabase& database)
    : m_database(database), m_countsBefore(database.m_counts) {
    m_database.m_connection->savepoint();
}

HistoryDatabase::Savepoint::~Savepoint() { (void)undo(); }

// True means that the enclosing transaction still stands and can go on, or that there was nothing
// left to undo. False means that the transaction is gone or the rollback failed, so its earlier
// work cannot be relied on.
bool HistoryDatabase::Savepoint::undo() {
    if (m_done) {
        return true;
    }
    // Marked before the attempt, so that the destructor does not repeat an undo that failed.
    m_done = true;
    m_database.m_counts = m_countsBefore;
    if (!m_database.inTransaction()) {
        return false;
    }
    try {
        m_database.m_connection->rollbackToSavepoint();
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the release takes it off
        // the stack.
        m_database.m_connection->releaseSavepoint();
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

void HistoryDatabase::Savepoint::release() {
    m_database.m_connection->releaseSavepoint();
    // Reached only when the release succeeded; otherwise the destructor undoes the work since the
    // savepoint.
    m_done = true;
}

// A plain BEGIN takes no lock yet: the snapshot is fixed by the first read after it, and later
// reads up to end() see that same state.
HistoryDatabase::ReadSnapshot::ReadSnapshot(HistoryDatabase& database) : m_database(database) {
    m_database.m_connection->beginReading();
}

HistoryDatabase::ReadSnapshot::~ReadSnapshot() {
    // Without end(), for example after an exception, the read transaction is rolled back. It wrote
    // nothing, so nothing is lost, and the call does not throw.
    if (m_open) {
        m_database.m_connection->rollbackIfOpen();
    }
}

void HistoryDatabase::ReadSnapshot::end() {
    m_open = false;
    // After an error SQLite may already have closed the transaction, and a COMMIT without one
    // would fail.
    if (m_database.inTransaction()) {
        m_database.m_connection->endReading();
    }
}

bool HistoryDatabase::reclaimAndCheckpoint() {
    if (!m_connection->reclaimAndCheckpoint()) {
        return false;
    }
    // Cleared only once the WAL was emptied, since its older frames can still hold removed
    // content. When a reader prevented that, the flag stays set.
    m_removedContent = false;
    return true;
}

// Gives the id, kind and fingerprint of each call and chat in id order, so two results can be
// compared side by side. Events of kind 0 are left out.
std::vector<HistoryDatabase::EventStamp> HistoryDatabase::eventStamps() {
    std::vector<EventStamp> stamps;
    if (!m_statements) {
        return stamps;
    }
    // The counts serve only as a size hint; one that is out of date costs a reallocation, not a
    // row.
    stamps.reserve(static_cast<std::size_t>(m_counts[static_cast<int>(EventKind::Call)] +
                                            m_counts[static_cast<int>(EventKind::Chat)]));
    Statement statement(m_connection->handle(), kSelectEventStampsSql.c_str());
    Query query(statement);
    // Keeps a NULL column apart from an empty blob, so the two can be told apart in the
    // fingerprint.
    const auto column = [&query](int index) -> std::optional<std::string_view> {
        if (query.isNull(index)) {
            return std::nullopt;
        }
        // The view points into SQLite's own buffer, which is valid only until the next step. The
        // fingerprint is therefore computed before the loop moves on.
        return query.bytes(index);
    };
    while (query.next()) {
        StoredEventFields fields;
        using events::position;
        fields.date = query.integer(position(Column::Date));
        fields.duration = query.integer(position(Column::Duration));
        fields.callType = query.integer(position(Column::CallType));
        fields.mediaType = query.integer(position(Column::MediaType));
        fields.protocolType = query.integer(position(Column::ProtocolType));
        fields.read = query.integer(position(Column::Read)) != 0;
        fields.conference = query.integer(position(Column::Conference)) != 0;
        fields.deleted = query.integer(position(Column::Deleted)) != 0;
        fields.local = column(position(Column::Local));
        fields.remotes = column(position(Column::Remotes));
        // The query admits only kinds 1 and 2, so the cast yields either a call or a chat.
        stamps.push_back({query.integer(position(Column::Id)),
                          static_cast<EventKind>(query.integer(position(Column::Kind))), fingerprintOf(fields)});
    }
    return stamps;
}

long long HistoryDatabase::dataVersion() {
    if (!m_statements) {
        return 0;
    }
    Query query(m_statements->dataVersion);
    return query.next() ? query.integer(0) : 0;
}

// Rows of every kind go, even a kind outside the enum. The counts are cleared only after the
// delete succeeded.
void HistoryDatabase::removeAllEvents() {
    Statement statement(m_connection->handle(), kDeleteAllEventsSql);
    Query(statement).run();
    m_counts = {};
}

// The id held by the item is ignored; the table assigns one and it is returned. The count changes
// after the insert has run, so a failed insert leaves it as it was.
long long HistoryDatabase::insertEvent(const HistoryItem& item) {
    const EncodedParticipants encoded(item);
    Query query(m_statements->insertEvent);
    bindEventFields(query, item, encoded);
    query.run();
    adjustCount(static_cast<long long>(kindOfMediaType(item.getMediaType())), 1);
    return sqlite3_last_insert_rowid(m_connection->handle());
}

// The old kind is read first because the new media type may belong to another one. A call replaced
// by a chat takes 1 from the calls and adds 1 to the chats; within one kind the two adjustments
// cancel out. An unknown id returns false with nothing written.
bool HistoryDatabase::replaceEvent(const HistoryItem& item) {
    long long oldKind = 0;
    {
        Query kindQuery(m_statements->selectKind);
        kindQuery.bind(1, item.getId());
        if (!kindQuery.next()) {
            return false;
        }
        oldKind = kindQuery.integer(0);
    }
    const EncodedParticipants encoded(item);
    Query query(m_statements->replaceEvent);
    bindEventFields(query, item, encoded);
    query.bind(events::parameter(Column::Id), item.getId());
    query.run();
    // The overwritten row's former bytes can remain in the WAL, so a replacement counts as removed
    // content just as a deletion does.
    m_removedContent = true;
    adjustCount(oldKind, -1);
    adjustCount(static_cast<long long>(kindOfMediaType(item.getMediaType())), 1);
    return true;
}

// Null when the id is unknown or the store has no schema. An event marked deleted is still
// returned.
std::shared_ptr<HistoryItem> HistoryDatabase::loadEvent(long long id) {
    if (!m_statements) {
        return nullptr;
    }
    Query query(m_statements->selectEvent);
    query.bind(1, id);
    ParticipantDecoder decoder;
    return query.next() ? readEvent(query, decoder) : nullptr;
}

// True only when the flag changed. An unknown id and an event already in the wanted state both
// give false.
bool HistoryDatabase::setRead(long long id, bool read) {
    Query query(m_statements->setRead);
    query.bind(1, id).bind(2, read ? 1LL : 0LL).run();
    return sqlite3_changes64(m_connection->handle()) > 0;
}

// Only marks the row. It stays in the table and in the count of its kind until deleteEvent removes
// it.
bool HistoryDatabase::setDeleted(long long id, bool deleted) {
    Query query(m_statements->setDeleted);
    query.bind(1, id).bind(2, deleted ? 1LL : 0LL).run();
    return sqlite3_changes64(m_connection->handle()) > 0;
}

bool HistoryDatabase::deleteEvent(long long id, bool chat) {
    long long kind = 0;
    {
        Query kindQuery(m_statements->selectKind);
        kindQuery.bind(1, id);
        if (!kindQuery.next()) {
            return false;
        }
        kind = kindQuery.integer(0);
    }
    // The caller says whether it means a chat, and an id of the other sort is left alone. With
    // chat true, an event of kind 1 compares as false against true, so nothing is deleted.
    if ((kind == static_cast<long long>(EventKind::Chat)) != chat) {
        return false;
    }
    Query(m_statements->deleteEvent).bind(1, id).run();
    m_removedContent = true;
    // The kind read before the delete is needed here, since the row can no longer be asked.
    adjustCount(kind, -1);
    return true;
}

// Both values are collected before the caller acts on them, so it can delete rows without a select
// still running over them.
std::vector<std::pair<long long, EventKind>> HistoryDatabase::deletedEvents() {
    std::vector<std::pair<long long, EventKind>> events;
    Query query(m_statements->selectDeletedEvents);
    while (query.next()) {
        events.emplace_back(query.integer(0), static_cast<EventKind>(query.integer(1)));
    }
    return events;
}

// Newest first, with events marked deleted included.
std::shared_ptr<HistoryItemList> HistoryDatabase::listEvents(EventKind kind) {
    auto events = std::make_shared<HistoryItemList>();
    if (!m_statements) {
        return events;
    }
    // One allocation for the list instead of its growth steps, which cost more than the count.
    events->reserve(static_cast<std::size_t>(std::max(countEvents(kind), 0LL)));
    Query query(m_statements->selectEventsOfKind[static_cast<int>(kind)]);
    // One decoder for the whole read: rows naming the same participants share them. The records
    // are made in one arena, which goes with the last of them.
    ParticipantDecoder decoder;
    const ScopedBlockArena arena;
    while (query.next()) {
        events->push_back(readEvent(query, decoder, &arena));
    }
    return events;
}

// Returns the newest chat with this first participant that is not marked deleted, or null.
std::shared_ptr<HistoryItem> HistoryDatabase::findChatByFirstRemoteJid(std::string_view jid) {
    if (!m_statements) {
        return nullptr;
    }
    Query query(m_statements->selectChatByFirstRemoteJid);
    query.bind(1, jid);
    ParticipantDecoder decoder;
    return query.next() ? readEvent(query, decoder) : nullptr;
}

// Answered from memory without a query; events marked deleted are included. A kind outside the
// array makes at() throw std::out_of_range.
long long HistoryDatabase::countEvents(EventKind kind) const { return m_counts.at(static_cast<std::size_t>(kind)); }

void HistoryDatabase::loadCounts() {
    // The version first: at open, outside a transaction, a write by another connection between
    // the two reads then only makes the next transaction count once more.
    long long dataVersion = 0;
    {
        Query version(m_statements->dataVersion);
        dataVersion = version.next() ? version.integer(0) : 0;
    }
    // Filled apart from the members, so that a failing query leaves the old counts and their
    // version together.
    EventCounts counts{};
    for (std::size_t kind = 0; kind < counts.size(); ++kind) {
        Query query(m_statements->countEventsOfKind);
        query.bind(1, static_cast<long long>(kind));
        counts[kind] = query.next() ? query.integer(0) : 0;
    }
    // This is the version from before the counting. If 4 was read and another connection then
    // moved it to 5, 4 is stored, and the next transaction sees the difference and counts again.
    m_dataVersion = dataVersion;
    m_counts = counts;
}

// Run inside the write transaction. This connection's own commits do not move the version, so
// adjustCount keeps the counts right without a recount until another connection writes.
void HistoryDatabase::reloadCountsIfChangedElsewhere() {
    long long version = 0;
    {
        Query query(m_statements->dataVersion);
        version = query.next() ? query.integer(0) : 0;
    }
    if (version != m_dataVersion) {
        loadCounts();
    }
}

void HistoryDatabase::adjustCount(long long kind, long long delta) {
    // A kind this code does not write (a row changed by hand) is in no list and under no cap.
    if (kind >= 0 && kind < static_cast<long long>(m_counts.size())) {
        m_counts[static_cast<std::size_t>(kind)] += delta;
    }
}

// Selects without deleting. Events marked deleted come first, then the oldest. Take id 5 dated 10,
// id 6 dated 30 and marked deleted, and id 7 dated 10: the order is 6, 5, 7. With count 2 and kept
// 5, the result is 6 and 7.
std::vector<long long> HistoryDatabase::firstToPurge(EventKind kind, long long count, long long kept) {
    std::vector<long long> ids;
    Query query(m_statements->selectFirstToPurge[static_cast<int>(kind)]);
    query.bind(1, count);
    query.bind(2, kept);
    while (query.next()) {
        ids.push_back(query.integer(0));
    }
    return ids;
}

// The query must stand on a row and select the readBack columns, since they are read by readIndex.
// The decoder is passed in so that rows of one read can share participants.
std::shared_ptr<HistoryItem> HistoryDatabase::readEvent(const Query& query, ParticipantDecoder& decoder,
                                                       const ScopedBlockArena* arena) {
    // With an arena the record is made inside it, which suits long lists; without one it gets an
    // allocation of its own.
    auto item = arena != nullptr ? arena->make<HistoryItem>() : std::make_shared<HistoryItem>();
    item->setId(query.integer(events::readIndex(Column::Id)));
    item->setDate(query.integer(events::readIndex(Column::Date)));
    item->setDuration(query.integer(events::readIndex(Column::Duration)));
    item->setCallType(static_cast<int>(query.integer(events::readIndex(Column::CallType))));
    item->setMediaType(static_cast<int>(query.integer(events::readIndex(Column::MediaType))));
    item->setProtocolType(static_cast<int>(query.integer(events::readIndex(Column::ProtocolType))));
    item->setIsRead(query.integer(events::readIndex(Column::Read)) != 0);
    item->setIsConf(query.integer(events::readIndex(Column::Conference)) != 0);
    item->setIsDeleted(query.integer(events::readIndex(Column::Deleted)) != 0);
    // Stays null both when the column is NULL, which is normal, and when its bytes cannot be
    // decoded, which is logged. Damaged participants never cost the caller the event itself.
    const HistoryParticipant* local = nullptr;
    if (!query.isNull(events::readIndex(Column::Local))) {
        local = decoder.local(query.bytes(events::readIndex(Column::Local)));
        if (local == nullptr) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR,
                     logging::LogScope<"mivo::internal::HistoryDatabase">::function<"readEvent">,
                     "Event " << item->getId() << " in " << m_connection->path()
                              << " has an unreadable local participant; it is returned without one");
        }
    }
    const std::vector<HistoryParticipant>* remotes = nullptr;
    if (!query.isNull(events::readIndex(Column::Remotes))) {
        remotes = decoder.remotes(query.bytes(events::readIndex(Column::Remotes)));
        if (remotes == nullptr) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR,
                     logging::LogScope<"mivo::internal::HistoryDatabase">::function<"readEvent">,
                     "Event " << item->getId() << " in " << m_connection->path()
                              << " has unreadable remote participants; it is returned without them");
        }
    }
    // Either pointer may be null here, for a part that is absent or could not be read.
    item->setReadParticipants(decoder.row(local, remotes));
    return item;
}

} // namespace mivo::internal
