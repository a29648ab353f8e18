// The events table: the statements that read and write event rows, and the counts of the
// events of each kind kept in memory. The schema is made and migrated by HistoryConnection.cpp.
#include "HistoryDatabase.h"

#include "EventFingerprint.h"
#include "StoreLogSource.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace mivo::internal {
namespace {

constexpr char kDataVersionSql[] = "PRAGMA data_version";
// The columns every event query returns, in the order readEvent expects.
#define MIVO_EVENT_COLUMNS                                                                           \
    "id, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted, "      \
    "local_participant, remote_participants"

constexpr char kInsertEventSql[] =
    "INSERT INTO events (kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, "
    "is_deleted, local_participant, remote_participants, first_remote_jid) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr char kReplaceEventSql[] =
    "UPDATE events SET kind = ?1, date = ?2, duration = ?3, call_type = ?4, media_type = ?5, "
    "protocol_type = ?6, is_read = ?7, is_conf = ?8, is_deleted = ?9, local_participant = ?10, "
    "remote_participants = ?11, first_remote_jid = ?12 WHERE id = ?13";
constexpr char kInsertEventWithIdSql[] =
    "INSERT OR IGNORE INTO events (kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, "
    "is_deleted, local_participant, remote_participants, first_remote_jid, id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
constexpr char kSelectAllEventsSql[] = "SELECT " MIVO_EVENT_COLUMNS " FROM events ORDER BY id";
constexpr char kSelectEventSql[] = "SELECT " MIVO_EVENT_COLUMNS " FROM events WHERE id = ?1";
// One statement per kind, with the kind written in (see the cap's query below for why).
#define MIVO_EVENTS_OF_KIND_SQL(kind) \
    "SELECT " MIVO_EVENT_COLUMNS " FROM events WHERE kind = " kind " ORDER BY date DESC, id DESC"
constexpr char kSelectOtherEventsSql[] = MIVO_EVENTS_OF_KIND_SQL("0");
constexpr char kSelectCallEventsSql[] = MIVO_EVENTS_OF_KIND_SQL("1");
constexpr char kSelectChatEventsSql[] = MIVO_EVENTS_OF_KIND_SQL("2");
#undef MIVO_EVENTS_OF_KIND_SQL
constexpr char kSelectChatByFirstRemoteJidSql[] =
    "SELECT " MIVO_EVENT_COLUMNS " FROM events WHERE kind = 2 AND first_remote_jid = ?1 AND is_deleted = 0 "
    "ORDER BY date DESC, id DESC LIMIT 1";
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

// The calls and chats as ExternalChanges compares them: every stored field, in id order.
constexpr char kSelectEventStampsSql[] =
    "SELECT id, kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted, "
    "local_participant, remote_participants FROM events WHERE kind IN (1, 2) ORDER BY id";
constexpr char kDeleteAllEventsSql[] = "DELETE FROM events";

#undef MIVO_EVENT_COLUMNS

enum EventColumn : int {
    kIdColumn = 0,
    kDateColumn,
    kDurationColumn,
    kCallTypeColumn,
    kMediaTypeColumn,
    kProtocolTypeColumn,
    kReadColumn,
    kConferenceColumn,
    kDeletedColumn,
    kLocalColumn,
    kRemotesColumn,
};

/// The encoded participants of a record; they must outlive the query they are bound to, which
/// binds them without a copy.
struct EncodedParticipants {
    explicit EncodedParticipants(const HistoryItem& item) : remotes(item.getRemoteParticipants()) {
        if (const auto participant = item.getLocalParticipant()) {
            local = encodeParticipant(*participant);
        }
        if (remotes) {
            remoteBlob = encodeParticipantList(*remotes);
        }
    }

    std::optional<std::string> local;
    std::shared_ptr<HistoryParticipantList> remotes;
    std::string remoteBlob;
};

/// Binds the fields of a record as parameters 1 to 12 of the insert and replace statements.
void bindEventFields(Query& query, const HistoryItem& item, const EncodedParticipants& encoded) {
    query.bind(1, static_cast<long long>(kindOfMediaType(item.getMediaType())))
        .bind(2, static_cast<long long>(item.getDate()))
        .bind(3, static_cast<long long>(item.getDuration()))
        .bind(4, static_cast<long long>(item.getCallType()))
        .bind(5, static_cast<long long>(item.getMediaType()))
        .bind(6, static_cast<long long>(item.getProtocolType()))
        .bind(7, item.IsRead() ? 1LL : 0LL)
        .bind(8, item.IsConf() ? 1LL : 0LL)
        .bind(9, item.IsDeleted() ? 1LL : 0LL);
    if (encoded.local) {
        query.bind(10, *encoded.local);
    } else {
        query.bindNull(10);
    }
    if (!encoded.remotes) {
        query.bindNull(11).bindNull(12);
        return;
    }
    query.bind(11, encoded.remoteBlob);
    if (encoded.remotes->empty()) {
        query.bindNull(12);
        return;
    }
    const auto& first = encoded.remotes->front();
    query.bind(12, first ? std::string_view(first->getJid()) : std::string_view());
}

} // namespace

struct HistoryDatabase::Statements {
    explicit Statements(sqlite3* db)
        : insertEvent(db, kInsertEventSql),
          replaceEvent(db, kReplaceEventSql),
          selectEvent(db, kSelectEventSql),
          selectKind(db, kSelectKindSql),
          selectEventsOfKind{Statement(db, kSelectOtherEventsSql), Statement(db, kSelectCallEventsSql),
                             Statement(db, kSelectChatEventsSql)},
          selectChatByFirstRemoteJid(db, kSelectChatByFirstRemoteJidSql),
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
    Statement dataVersion;
};

HistoryDatabase::HistoryDatabase(std::unique_ptr<HistoryConnection> connection) : m_connection(std::move(connection)) {}

HistoryDatabase::~HistoryDatabase() = default;

HistoryDatabase::OpenResult HistoryDatabase::open(const std::string& path, const OpenOptions& options,
                                                  long long idFloor) {
    return adopt(HistoryConnection::open(path, options, idFloor));
}

HistoryDatabase::OpenResult HistoryDatabase::openForReading(const std::string& path, const OpenOptions& options) {
    return adopt(HistoryConnection::openForReading(path, options));
}

HistoryDatabase::OpenResult HistoryDatabase::adopt(HistoryConnection::Opening opening) {
    OpenResult result{opening.status, std::move(opening.detail), std::move(opening.warning), nullptr,
                      opening.highestId};
    if (!opening.connection) {
        return result;
    }
    std::unique_ptr<HistoryDatabase> database(new HistoryDatabase(std::move(opening.connection)));
    if (!opening.empty) {
        try {
            database->m_statements = std::make_unique<Statements>(database->m_connection->handle());
            database->loadCounts();
        } catch (const DatabaseError& error) {
            result.detail = error.what();
            result.status = HistoryConnection::statusOfError(error);
            if (result.status == OpenStatus::Corrupt) {
                result.highestId = database->highestIdBestEffort();
            }
            return result;
        }
    }
    database->m_connection->taken();
    result.database = std::move(database);
    return result;
}

std::shared_ptr<HistoryItemList> HistoryDatabase::allEvents() {
    auto events = std::make_shared<HistoryItemList>();
    if (!m_statements) {
        return events;
    }
    Statement statement(m_connection->handle(), kSelectAllEventsSql);
    Query query(statement);
    ParticipantDecoder decoder;
    while (query.next()) {
        events->push_back(readEvent(query, decoder));
    }
    return events;
}

std::size_t HistoryDatabase::importEvents(const HistoryItemList& events) {
    std::size_t renumbered = 0;
    Statement insertWithId(m_connection->handle(), kInsertEventWithIdSql);
    for (const auto& event : events) {
        if (!event) {
            continue;
        }
        {
            const EncodedParticipants encoded(*event);
            Query query(insertWithId);
            bindEventFields(query, *event, encoded);
            query.bind(13, event->getId());
            query.run();
        }
        if (sqlite3_changes64(m_connection->handle()) > 0) {
            adjustCount(static_cast<long long>(kindOfMediaType(event->getMediaType())), 1);
            continue;
        }
        (void)insertEvent(*event);
        ++renumbered;
    }
    return renumbered;
}

HistoryDatabase::Transaction::Transaction(HistoryDatabase& database) : m_database(database) {
    m_database.m_connection->begin();
    try {
        m_database.reloadCountsIfChangedElsewhere();
    } catch (const DatabaseError&) {
        // The destructor does not run for a transaction that was never made.
        m_database.m_connection->rollbackIfOpen();
        throw;
    }
    m_countsBefore = m_database.m_counts;
}

HistoryDatabase::Transaction::~Transaction() {
    if (m_done) {
        return;
    }
    m_database.m_counts = m_countsBefore;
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
    m_done = true;
}

HistoryDatabase::Savepoint::Savepoint(HistoryDatabase& database)
    : m_database(database), m_countsBefore(database.m_counts) {
    m_database.m_connection->savepoint();
}

HistoryDatabase::Savepoint::~Savepoint() { (void)undo(); }

bool HistoryDatabase::Savepoint::undo() {
    if (m_done) {
        return true;
    }
    m_done = true;
    m_database.m_counts = m_countsBefore;
    if (!m_database.inTransaction()) {
        return false;
    }
    try {
        m_database.m_connection->rollbackToSavepoint();
        m_database.m_connection->releaseSavepoint();
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

void HistoryDatabase::Savepoint::release() {
    m_database.m_connection->releaseSavepoint();
    m_done = true;
}

HistoryDatabase::ReadSnapshot::ReadSnapshot(HistoryDatabase& database) : m_database(database) {
    m_database.m_connection->beginReading();
}

HistoryDatabase::ReadSnapshot::~ReadSnapshot() {
    if (m_open) {
        m_database.m_connection->rollbackIfOpen();
    }
}

void HistoryDatabase::ReadSnapshot::end() {
    m_open = false;
    if (m_database.inTransaction()) {
        m_database.m_connection->endReading();
    }
}

bool HistoryDatabase::reclaimAndCheckpoint() {
    if (!m_connection->reclaimAndCheckpoint()) {
        return false;
    }
    m_removedContent = false;
    return true;
}

std::vector<HistoryDatabase::EventStamp> HistoryDatabase::eventStamps() {
    std::vector<EventStamp> stamps;
    if (!m_statements) {
        return stamps;
    }
    stamps.reserve(static_cast<std::size_t>(m_counts[static_cast<int>(EventKind::Call)] +
                                            m_counts[static_cast<int>(EventKind::Chat)]));
    Statement statement(m_connection->handle(), kSelectEventStampsSql);
    Query query(statement);
    const auto column = [&query](int index) -> std::optional<std::string_view> {
        if (query.isNull(index)) {
            return std::nullopt;
        }
        return query.bytes(index);
    };
    while (query.next()) {
        StoredEventFields fields;
        fields.date = query.integer(2);
        fields.duration = query.integer(3);
        fields.callType = query.integer(4);
        fields.mediaType = query.integer(5);
        fields.protocolType = query.integer(6);
        fields.read = query.integer(7) != 0;
        fields.conference = query.integer(8) != 0;
        fields.deleted = query.integer(9) != 0;
        fields.local = column(10);
        fields.remotes = column(11);
        stamps.push_back({query.integer(0), static_cast<EventKind>(query.integer(1)), fingerprintOf(fields)});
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

void HistoryDatabase::removeAllEvents() {
    Statement statement(m_connection->handle(), kDeleteAllEventsSql);
    Query(statement).run();
    m_counts = {};
}

long long HistoryDatabase::insertEvent(const HistoryItem& item) {
    const EncodedParticipants encoded(item);
    Query query(m_statements->insertEvent);
    bindEventFields(query, item, encoded);
    query.run();
    adjustCount(static_cast<long long>(kindOfMediaType(item.getMediaType())), 1);
    return sqlite3_last_insert_rowid(m_connection->handle());
}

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
    query.bind(13, item.getId());
    query.run();
    m_removedContent = true;
    adjustCount(oldKind, -1);
    adjustCount(static_cast<long long>(kindOfMediaType(item.getMediaType())), 1);
    return true;
}

std::shared_ptr<HistoryItem> HistoryDatabase::loadEvent(long long id) {
    if (!m_statements) {
        return nullptr;
    }
    Query query(m_statements->selectEvent);
    query.bind(1, id);
    ParticipantDecoder decoder;
    return query.next() ? readEvent(query, decoder) : nullptr;
}

bool HistoryDatabase::setRead(long long id, bool read) {
    Query query(m_statements->setRead);
    query.bind(1, id).bind(2, read ? 1LL : 0LL).run();
    return sqlite3_changes64(m_connection->handle()) > 0;
}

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
    if ((kind == static_cast<long long>(EventKind::Chat)) != chat) {
        return false;
    }
    Query(m_statements->deleteEvent).bind(1, id).run();
    m_removedContent = true;
    adjustCount(kind, -1);
    return true;
}

std::vector<std::pair<long long, EventKind>> HistoryDatabase::deletedEvents() {
    std::vector<std::pair<long long, EventKind>> events;
    Query query(m_statements->selectDeletedEvents);
    while (query.next()) {
        events.emplace_back(query.integer(0), static_cast<EventKind>(query.integer(1)));
    }
    return events;
}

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

std::shared_ptr<HistoryItem> HistoryDatabase::findChatByFirstRemoteJid(std::string_view jid) {
    if (!m_statements) {
        return nullptr;
    }
    Query query(m_statements->selectChatByFirstRemoteJid);
    query.bind(1, jid);
    ParticipantDecoder decoder;
    return query.next() ? readEvent(query, decoder) : nullptr;
}

long long HistoryDatabase::countEvents(EventKind kind) const { return m_counts.at(static_cast<std::size_t>(kind)); }

void HistoryDatabase::loadCounts() {
    // The version first: at open, outside a transaction, a write by another connection between
    // the two reads then only makes the next transaction count once more.
    long long dataVersion = 0;
    {
        Query version(m_statements->dataVersion);
        dataVersion = version.next() ? version.integer(0) : 0;
    }
    EventCounts counts{};
    for (std::size_t kind = 0; kind < counts.size(); ++kind) {
        Query query(m_statements->countEventsOfKind);
        query.bind(1, static_cast<long long>(kind));
        counts[kind] = query.next() ? query.integer(0) : 0;
    }
    m_dataVersion = dataVersion;
    m_counts = counts;
}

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

std::shared_ptr<HistoryItem> HistoryDatabase::readEvent(const Query& query, ParticipantDecoder& decoder,
                                                       const ScopedBlockArena* arena) {
    auto item = arena != nullptr ? arena->make<HistoryItem>() : std::make_shared<HistoryItem>();
    item->setId(query.integer(kIdColumn));
    item->setDate(query.integer(kDateColumn));
    item->setDuration(query.integer(kDurationColumn));
    item->setCallType(static_cast<int>(query.integer(kCallTypeColumn)));
    item->setMediaType(static_cast<int>(query.integer(kMediaTypeColumn)));
    item->setProtocolType(static_cast<int>(query.integer(kProtocolTypeColumn)));
    item->setIsRead(query.integer(kReadColumn) != 0);
    item->setIsConf(query.integer(kConferenceColumn) != 0);
    item->setIsDeleted(query.integer(kDeletedColumn) != 0);
    const HistoryParticipant* local = nullptr;
    if (!query.isNull(kLocalColumn)) {
        local = decoder.local(query.bytes(kLocalColumn));
        if (local == nullptr) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR,
                     logging::LogScope<"mivo::internal::HistoryDatabase">::function<"readEvent">,
                     "Event " << item->getId() << " in " << m_connection->path()
                              << " has an unreadable local participant; it is returned without one");
        }
    }
    const std::vector<HistoryParticipant>* remotes = nullptr;
    if (!query.isNull(kRemotesColumn)) {
        remotes = decoder.remotes(query.bytes(kRemotesColumn));
        if (remotes == nullptr) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR,
                     logging::LogScope<"mivo::internal::HistoryDatabase">::function<"readEvent">,
                     "Event " << item->getId() << " in " << m_connection->path()
                              << " has unreadable remote participants; it is returned without them");
        }
    }
    item->setReadParticipants(decoder.row(local, remotes));
    return item;
}

} // namespace mivo::internal
