// The history file's schema, its migrations, and the statements that read and write event rows.
//
// Schema version 1:
//   events: one row per stored event. id is AUTOINCREMENT, so an id is never handed out twice,
//   also after the newest events were purged and the file reopened. kind is derived from the
//   media type (0 other, 1 call, 2 chat) and keys the list index; the participants are blobs
//   (HistoryRecordCodec.h); first_remote_jid repeats the jid of the first remote participant so
//   that the chat of a conversation is found through an index.
//   events_by_kind_and_date: whole lists, newest first, read without a sort and without a scan of
//   the other kinds.
//   chats_by_first_remote_jid: the chat of a conversation.
//
// Schema version 2:
//   events_purge_order: the events of a kind in the order the cap removes them (soft-deleted
//   first, then the oldest by date, then id), so that picking them reads only the rows removed.
#include "HistoryDatabase.h"

#include "EventFingerprint.h"
#include "HistoryFileAccess.h"
#include "HistoryFileProbe.h"
#include "StoreLogSource.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace mivo::internal {
namespace {

constexpr char kCreateEventsTableSql[] =
    "CREATE TABLE events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "kind INTEGER NOT NULL, "
    "date INTEGER NOT NULL, "
    "duration INTEGER NOT NULL, "
    "call_type INTEGER NOT NULL, "
    "media_type INTEGER NOT NULL, "
    "protocol_type INTEGER NOT NULL, "
    "is_read INTEGER NOT NULL, "
    "is_conf INTEGER NOT NULL, "
    "is_deleted INTEGER NOT NULL, "
    "local_participant BLOB, "
    "remote_participants BLOB, "
    "first_remote_jid BLOB)";
constexpr char kCreateEventsByKindIndexSql[] =
    "CREATE INDEX events_by_kind_and_date ON events (kind, date, id)";
constexpr char kCreateChatsByFirstRemoteJidIndexSql[] =
    "CREATE INDEX chats_by_first_remote_jid ON events (first_remote_jid, date, id) WHERE kind = 2";

constexpr char kCreatePurgeOrderIndexSql[] =
    "CREATE INDEX events_purge_order ON events (kind, is_deleted DESC, date, id)";
// The missed calls a client's badge counts; kept small, since few calls stay unread and missed.
constexpr char kCreateUnreadMissedIndexSql[] =
    "CREATE INDEX events_unread_missed ON events (date) WHERE kind = 1 AND call_type = 1 AND is_read = 0 "
    "AND is_deleted = 0";

constexpr const char* kSchemaVersion1[] = {
    kCreateEventsTableSql,
    kCreateEventsByKindIndexSql,
    kCreateChatsByFirstRemoteJidIndexSql,
};
constexpr const char* kSchemaVersion2[] = {
    kCreatePurgeOrderIndexSql,
};
constexpr const char* kSchemaVersion3[] = {
    kCreateUnreadMissedIndexSql,
};

/// kMigrations[v] brings a file of schema version v to version v + 1. A later version appends
/// its step here and raises HistoryDatabase::kSchemaVersion.
constexpr std::span<const char* const> kMigrations[] = {
    kSchemaVersion1,
    kSchemaVersion2,
    kSchemaVersion3,
};
static_assert(std::size(kMigrations) == HistoryDatabase::kSchemaVersion);

constexpr char kUserVersionSql[] = "PRAGMA user_version";
constexpr char kQuickCheckSql[] = "PRAGMA quick_check(1)";
constexpr char kCountSchemaObjectsSql[] = "SELECT COUNT(*) FROM sqlite_schema";
constexpr char kJournalModeWalSql[] = "PRAGMA journal_mode = WAL";
constexpr char kSynchronousFullSql[] = "PRAGMA synchronous = FULL";
constexpr char kPageSizeSql[] = "PRAGMA page_size";
constexpr char kJournalSizeLimitSql[] = "PRAGMA journal_size_limit = ";
constexpr char kDataVersionSql[] = "PRAGMA data_version";
constexpr char kHighestSequenceSql[] = "SELECT MAX(seq) FROM sqlite_sequence WHERE name = 'events'";
constexpr char kHighestIdSql[] = "SELECT MAX(id) FROM events";
// The id sequence of events: raised to ?1 when lower, or started at ?1 when it has no entry yet.
constexpr char kRaiseSequenceSql[] = "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'events' AND seq < ?1";
constexpr char kAddSequenceSql[] =
    "INSERT INTO sqlite_sequence (name, seq) SELECT 'events', ?1 "
    "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'events')";
// Prepared, never run, against a file of schema version 1 or later: it prepares only when the
// store's events table with every column the store reads is there.
constexpr char kLayoutCheckSql[] =
    "SELECT id, kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted, "
    "local_participant, remote_participants, first_remote_jid FROM events ORDER BY id LIMIT 0";

constexpr char kBeginSql[] = "BEGIN IMMEDIATE";
constexpr char kBeginDeferredSql[] = "BEGIN";
constexpr char kCommitSql[] = "COMMIT";
constexpr char kRollbackSql[] = "ROLLBACK";
constexpr char kSavepointSql[] = "SAVEPOINT write";
constexpr char kReleaseSavepointSql[] = "RELEASE write";
constexpr char kRollbackToSavepointSql[] = "ROLLBACK TO write";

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
        : begin(db, kBeginSql), commit(db, kCommitSql), rollback(db, kRollbackSql), savepoint(db, kSavepointSql),
          releaseSavepoint(db, kReleaseSavepointSql), rollbackToSavepoint(db, kRollbackToSavepointSql),
          insertEvent(db, kInsertEventSql),
          replaceEvent(db, kReplaceEventSql), selectEvent(db, kSelectEventSql), selectKind(db, kSelectKindSql),
          selectEventsOfKind{Statement(db, kSelectOtherEventsSql), Statement(db, kSelectCallEventsSql),
                             Statement(db, kSelectChatEventsSql)},
          selectChatByFirstRemoteJid(db, kSelectChatByFirstRemoteJidSql),
          setRead(db, kSetReadSql), setDeleted(db, kSetDeletedSql), deleteEvent(db, kDeleteEventSql),
          selectDeletedEvents(db, kSelectDeletedEventsSql), countEventsOfKind(db, kCountEventsOfKindSql),
          selectFirstToPurge{Statement(db, kSelectFirstOtherToPurgeSql), Statement(db, kSelectFirstCallToPurgeSql),
                             Statement(db, kSelectFirstChatToPurgeSql)},
          dataVersion(db, kDataVersionSql) {}

    Statement begin;
    Statement commit;
    Statement rollback;
    Statement savepoint;
    Statement releaseSavepoint;
    Statement rollbackToSavepoint;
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

HistoryDatabase::HistoryDatabase(sqlite3* db, std::string path, bool writable)
    : m_db(db), m_path(std::move(path)), m_writable(writable) {}

HistoryDatabase::~HistoryDatabase() {
    m_statements.reset();
    // A connection whose file has moved closes without a checkpoint and without removing the
    // -wal and -shm by name (SQLite checks): at the path they may belong to another file now.
    sqlite3_close_v2(m_db);
}

namespace {

using OpenStatus = HistoryDatabase::OpenStatus;
using OpenResult = HistoryDatabase::OpenResult;

/// The open status a failure of SQLite means while a file is being looked at.
OpenStatus statusOfSetUpError(const DatabaseError& error) {
    switch (error.kind()) {
    case FaultKind::Corrupt:
        return (error.resultCode() & 0xff) == SQLITE_NOTADB ? OpenStatus::NotADatabase : OpenStatus::Corrupt;
    case FaultKind::Transient:
        return OpenStatus::Unavailable;
    case FaultKind::Failure:
        // Our own statements do not prepare against this file: its tables are not ours.
        return OpenStatus::UnknownLayout;
    }
    return OpenStatus::UnknownLayout;
}

/// The path as an SQLite URI ("file:" and the path with every byte outside the unreserved set
/// percent-encoded, so '?', '#' and '%' in a file name stay part of the name).
std::string fileUri(const std::string& path, const char* query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
            continue;
        }
        uri += '%';
        uri += kHex[byte >> 4];
        uri += kHex[byte & 0x0f];
    }
    return uri + "?" + query;
}

/// The status for a path that is not a plain file, or empty when it is one.
std::optional<OpenResult> refuseUnlessPlainFile(const FileProbe& probe, const std::string& path) {
    switch (probe.kind) {
    case FileProbe::Kind::Missing:
    case FileProbe::Kind::File:
        break;
    case FileProbe::Kind::Link:
        return OpenResult{OpenStatus::Link, "a symbolic link is in its place and is not followed", {}, nullptr};
    case FileProbe::Kind::Other: {
        std::error_code ignored;
        const bool directory = std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored));
        return OpenResult{OpenStatus::CannotCreate,
                          std::string(directory ? "a directory" : "something else") + " is in its place", {}, nullptr};
    }
    }
    if (probe.companionIsLink) {
        return OpenResult{OpenStatus::Link, "a symbolic link is in the place of its -wal, -shm or -journal", {}, nullptr};
    }
    return std::nullopt;
}

/// The warning that names what was narrowed, logged once: the next opening finds nothing to do.
std::string narrowedWarning(const std::vector<std::string>& narrowed) {
    if (narrowed.empty()) {
        return {};
    }
    std::string text = "only this user may read it now; narrowed:";
    for (const std::string& entry : narrowed) {
        text += " " + entry;
    }
    return text;
}

/// Opens a connection; on failure the result says why.
sqlite3* connect(const std::string& name, int flags, const OpenOptions& options, OpenResult& result) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   options.vfs.empty() ? nullptr : options.vfs.c_str());
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(handle, 1);
        sqlite3_busy_timeout(handle, options.busyTimeoutMilliseconds);
        return handle;
    }
    result.detail = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(handle);
    const bool cannotCreate = (rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_PERM;
    result.status = cannotCreate ? OpenStatus::CannotCreate : OpenStatus::Unavailable;
    return nullptr;
}

/// True when the integrity check's report names a result code that is no damage: the check met
/// an I/O error or the like ("... error code=266") rather than a damaged page.
bool checkCouldNotRead(const std::string& report) {
    for (const char* marker : {"error code=", "error code "}) {
        for (auto at = report.find(marker); at != std::string::npos; at = report.find(marker, at + 1)) {
            const char* digits = report.c_str() + at + std::strlen(marker);
            char* end = nullptr;
            const long code = std::strtol(digits, &end, 10);
            if (end != digits && classifyResult(static_cast<int>(code)) == FaultKind::Transient) {
                return true;
            }
        }
    }
    return false;
}

/// Opened for the check's "ok"; else Corrupt, or Unavailable when the check could not read a page
/// (an I/O error, a full cache), which says nothing about damage. `detail` says which.
OpenStatus statusOfCheck(const std::string& check, std::string& detail) {
    if (check == "ok") {
        return OpenStatus::Opened;
    }
    const bool unreadable = checkCouldNotRead(check);
    detail = (unreadable ? "the integrity check could not read the file: " : "integrity check: ") + check;
    std::replace(detail.begin(), detail.end(), '\n', ' ');
    return unreadable ? OpenStatus::Unavailable : OpenStatus::Corrupt;
}

} // namespace

HistoryDatabase::OpenResult HistoryDatabase::open(const std::string& givenPath, const OpenOptions& options,
                                                  long long idFloor) {
    // Links in the folders above are followed, the access is checked and a new file is made 0600.
    const WritableOpening opening = prepareWritableOpening(givenPath);
    if (!opening.refusal.empty()) {
        return {opening.cannotCreate ? OpenStatus::CannotCreate : OpenStatus::NotPrivate, opening.refusal, {}, nullptr};
    }
    const std::string& path = opening.path;
    const FileProbe probe = probeFile(path);
    if (auto refused = refuseUnlessPlainFile(probe, path)) {
        return std::move(*refused);
    }
    OpenResult result;
    result.warning = narrowedWarning(opening.narrowed);
    if (probe.kind == FileProbe::Kind::File) {
        if (!probe.readable) {
            return {OpenStatus::Unreadable, "the file may not be read", {}, nullptr};
        }
        // SQLite would open a file it may not write read-only and make its -wal and -shm with the
        // file's permissions: side files that would keep every later opening read-only.
        if (!probe.writable) {
            return {OpenStatus::ReadOnlyFile, "the file may not be written", {}, nullptr};
        }
        if (probe.companionNotWritable) {
            std::string error;
            if (!repairCompanionPermissions(path, error)) {
                return {OpenStatus::Unavailable, error, {}, nullptr};
            }
            result.warning += std::string(result.warning.empty() ? "" : "; ") +
                              "its -wal or -shm could not be written and was given the file's permissions";
        }
        if (probe.size > 0 && !probe.sqliteHeader) {
            return {OpenStatus::NotADatabase, "the file does not start like an SQLite database", {}, nullptr};
        }
    }
    sqlite3* handle = connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, options, result);
    if (handle == nullptr) {
        return result;
    }
    std::unique_ptr<HistoryDatabase> database(new HistoryDatabase(handle, givenPath, true));
    database->m_idFloor = idFloor;
    database->m_companionsWereThere = probe.walExists || probe.shmExists;
    database->m_busyTimeoutMilliseconds = options.busyTimeoutMilliseconds;
    database->m_inlineCheckpointFrames = options.inlineCheckpointFrames;
    finishOpening(std::move(database), &HistoryDatabase::setUp, result);
    return result;
}

void HistoryDatabase::finishOpening(std::unique_ptr<HistoryDatabase> database,
                                    OpenStatus (HistoryDatabase::*setUpStep)(std::string&), OpenResult& result) {
    try {
        result.status = ((*database).*setUpStep)(result.detail);
    } catch (const DatabaseError& error) {
        result.detail = error.what();
        result.status = statusOfSetUpError(error);
    }
    if (result.status == OpenStatus::Opened) {
        result.database = std::move(database);
    } else if (result.status == OpenStatus::Corrupt) {
        result.highestId = database->highestIdBestEffort();
    }
}

HistoryDatabase::OpenResult HistoryDatabase::openForReading(const std::string& givenPath, const OpenOptions& options) {
    std::string unreachable;
    const auto resolved = withFoldersResolved(givenPath, unreachable);
    if (!resolved) {
        return {OpenStatus::Missing, "there is no file at the path (" + unreachable + ")", {}, nullptr};
    }
    const std::string& path = *resolved;
    const FileProbe probe = probeFile(path);
    if (auto refused = refuseUnlessPlainFile(probe, path)) {
        return std::move(*refused);
    }
    if (probe.kind == FileProbe::Kind::Missing) {
        return {OpenStatus::Missing, "there is no file at the path", {}, nullptr};
    }
    if (!probe.readable) {
        return {OpenStatus::Unreadable, "the file may not be read", {}, nullptr};
    }
    if (probe.size > 0 && !probe.sqliteHeader) {
        return {OpenStatus::NotADatabase, "the file does not start like an SQLite database", {}, nullptr};
    }
    OpenResult result;
    // A WAL file can be read with its -wal only through a -shm; SQLite would create whichever
    // companion is missing. With both there the WAL is read (another connection may be writing);
    // otherwise the main file is read as it is, which is all there is unless a -wal without its
    // -shm was left by a crash.
    const bool withWal = probe.walHeaderMode && probe.walExists && probe.shmExists;
    if (probe.walHeaderMode && probe.walSize > 0 && !probe.shmExists) {
        result.warning = "its -wal has no -shm beside it; changes not yet copied into the file are not shown";
    }
    sqlite3* handle =
        connect(fileUri(path, withWal ? "mode=ro" : "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, options,
                result);
    if (handle == nullptr) {
        return result;
    }
    finishOpening(std::unique_ptr<HistoryDatabase>(new HistoryDatabase(handle, givenPath, false)),
                  &HistoryDatabase::setUpForReading, result);
    return result;
}

HistoryDatabase::OpenStatus HistoryDatabase::inspect(long long version, bool quickCheck, bool& empty,
                                                     std::string& detail) {
    empty = false;
    if (version > kSchemaVersion || version < 0) {
        detail = "schema version " + std::to_string(version) + ", this program knows up to " +
                 std::to_string(kSchemaVersion);
        return OpenStatus::NewerVersion;
    }
    if (quickCheck) {
        if (const OpenStatus checked = statusOfCheck(queryText(kQuickCheckSql), detail); checked != OpenStatus::Opened) {
            return checked;
        }
    }
    if (version == 0) {
        if (queryInteger(kCountSchemaObjectsSql) != 0) {
            detail = "an SQLite database with tables of its own and no schema version";
            return OpenStatus::UnknownLayout;
        }
        empty = true;
        return OpenStatus::Opened;
    }
    // Every column the store reads, from the table it keeps them in; preparing reads nothing.
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, kLayoutCheckSql, -1, &statement, nullptr);
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK) {
        detail = "schema version " + std::to_string(version) + " without the store's events table (" +
                 sqlite3_errmsg(m_db) + ")";
        return OpenStatus::UnknownLayout;
    }
    return OpenStatus::Opened;
}

HistoryDatabase::OpenStatus HistoryDatabase::checkIntegrity(std::string& detail) {
    try {
        execute(kBeginDeferredSql);
        const OpenStatus status = statusOfCheck(queryText(kQuickCheckSql), detail);
        execute(kCommitSql);
        return status;
    } catch (const DatabaseError& error) {
        if (sqlite3_get_autocommit(m_db) == 0) {
            sqlite3_exec(m_db, kRollbackSql, nullptr, nullptr, nullptr);
        }
        detail = error.what();
        return statusOfSetUpError(error);
    }
}

HistoryDatabase::OpenStatus HistoryDatabase::inspectInOneSnapshot(bool quickCheck, bool& empty, std::string& detail) {
    // One read transaction: the version, the check and the schema are seen as of one moment, also
    // while another process is making the file (its version and its tables commit together).
    execute(kBeginDeferredSql);
    try {
        const OpenStatus status = inspect(queryInteger(kUserVersionSql), quickCheck, empty, detail);
        execute(kCommitSql);
        return status;
    } catch (const DatabaseError&) {
        if (sqlite3_get_autocommit(m_db) == 0) {
            sqlite3_exec(m_db, kRollbackSql, nullptr, nullptr, nullptr);
        }
        throw;
    }
}

HistoryDatabase::OpenStatus HistoryDatabase::setUpForReading(std::string& detail) {
    bool empty = false;
    const OpenStatus status = inspectInOneSnapshot(true, empty, detail);
    if (status != OpenStatus::Opened || empty) {
        return status;
    }
    m_statements = std::make_unique<Statements>(m_db);
    loadCounts();
    return OpenStatus::Opened;
}

HistoryDatabase::OpenStatus HistoryDatabase::setUp(std::string& detail) {
    // Until the file is taken nothing is written to it. Reading a WAL file makes its -wal and -shm
    // when they are not there; then a closing checkpoint (of nothing) removes them again, so a
    // refused file is left without side files. Companions that were there may hold another
    // connection's changes, which are not folded into a file that is refused.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, m_companionsWereThere ? 1 : 0, nullptr);
    // The file is looked at through this connection, under SQLite's locks: another process may be
    // making or checkpointing it right now, and a read without locks could see it half written.
    // The full check for damage is left out here: the store runs it once the file is open
    // (checkIntegrity), off the start's path.
    bool empty = false;
    if (const OpenStatus status = inspectInOneSnapshot(false, empty, detail); status != OpenStatus::Opened) {
        return status;
    }
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        detail = "the file is read-only";
        return OpenStatus::Unavailable;
    }
    const std::string journalMode = switchToWal();
    if (journalMode != "wal") {
        detail = "the journal stays in mode " + journalMode;
        return OpenStatus::Unavailable;
    }
    execute(kSynchronousFullSql);
    setUpErasure();
    limitWalSize();
    // Replaces SQLite's own checkpoint inside every commit that passes 1000 frames: the store
    // checkpoints when it is idle (HistoryManager::Impl), and inside a commit only past a far limit.
    sqlite3_wal_hook(m_db, &HistoryDatabase::onWalCommit, this);
    if (const OpenStatus status = createOrMigrate(detail); status != OpenStatus::Opened) {
        return status;
    }
    m_statements = std::make_unique<Statements>(m_db);
    loadCounts();
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return OpenStatus::Opened;
}

std::string HistoryDatabase::switchToWal() {
    // Two connections switching one new file at once both hold a read lock and want the write
    // lock: SQLite then answers one of them "busy" at once instead of waiting, to avoid a
    // deadlock. That one waits a little and asks again, within the busy timeout.
    int waited = 0;
    for (int pause = 1;; pause = std::min(pause * 2, 50)) {
        try {
            return queryText(kJournalModeWalSql);
        } catch (const DatabaseError& error) {
            if ((error.resultCode() & 0xff) != SQLITE_BUSY || waited >= m_busyTimeoutMilliseconds) {
                throw;
            }
        }
        sqlite3_sleep(pause);
        waited += pause;
    }
}

void HistoryDatabase::limitWalSize() {
    if (m_inlineCheckpointFrames <= 0) {
        return;
    }
    // A frame is a page and its 24-byte header; the WAL file starts with a 32-byte header. Both
    // numbers are our own; PRAGMA takes no bound parameters.
    const long long pageSize = queryInteger(kPageSizeSql);
    const long long limit = 32 + static_cast<long long>(m_inlineCheckpointFrames) * (pageSize + 24);
    const std::string sql = kJournalSizeLimitSql + std::to_string(limit);
    (void)queryInteger(sql.c_str());
}

HistoryDatabase::OpenStatus HistoryDatabase::createOrMigrate(std::string& detail) {
    // Another process may be making or migrating the same file right now: with the write lock
    // held, what it did is seen here and is not done twice.
    execute(kBeginSql);
    try {
        const long long version = queryInteger(kUserVersionSql);
        bool empty = false;
        // The content was checked before the lock was taken; a file made in between is new.
        if (const OpenStatus status = inspect(version, false, empty, detail); status != OpenStatus::Opened) {
            execute(kRollbackSql);
            return status;
        }
        for (long long step = version; step < kSchemaVersion; ++step) {
            for (const char* sql : kMigrations[step]) {
                execute(sql);
            }
        }
        if (version < kSchemaVersion) {
            // The version is our own constant; PRAGMA takes no bound parameters.
            const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
            execute(setVersion.c_str());
        }
        if (m_idFloor > 0) {
            raiseIdFloor(m_idFloor);
        }
        execute(kCommitSql);
        return OpenStatus::Opened;
    } catch (const DatabaseError&) {
        if (sqlite3_get_autocommit(m_db) == 0) {
            sqlite3_exec(m_db, kRollbackSql, nullptr, nullptr, nullptr);
        }
        throw;
    }
}

bool HistoryDatabase::hasMoved() const {
    int moved = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) {
        return false;
    }
    return moved != 0;
}

long long HistoryDatabase::highestIdBestEffort() {
    long long highest = 0;
    for (const char* sql : {kHighestSequenceSql, kHighestIdSql}) {
        try {
            highest = std::max(highest, queryInteger(sql));
        } catch (const DatabaseError&) {
            // A damaged file may tell one of the two, or neither.
        }
    }
    return highest;
}

std::shared_ptr<HistoryItemList> HistoryDatabase::allEvents() {
    auto events = std::make_shared<HistoryItemList>();
    if (!m_statements) {
        return events;
    }
    Statement statement(m_db, kSelectAllEventsSql);
    Query query(statement);
    ParticipantDecoder decoder;
    while (query.next()) {
        events->push_back(readEvent(query, decoder));
    }
    return events;
}

std::size_t HistoryDatabase::importEvents(const HistoryItemList& events) {
    std::size_t renumbered = 0;
    Statement insertWithId(m_db, kInsertEventWithIdSql);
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
        if (sqlite3_changes64(m_db) > 0) {
            adjustCount(static_cast<long long>(kindOfMediaType(event->getMediaType())), 1);
            continue;
        }
        (void)insertEvent(*event);
        ++renumbered;
    }
    return renumbered;
}

void HistoryDatabase::raiseIdFloor(long long floor) {
    Statement raise(m_db, kRaiseSequenceSql);
    Query(raise).bind(1, floor).run();
    Statement add(m_db, kAddSequenceSql);
    Query(add).bind(1, floor).run();
}

void HistoryDatabase::execute(const char* sql) {
    Statement statement(m_db, sql);
    Query(statement).run();
}

long long HistoryDatabase::queryInteger(const char* sql) {
    Statement statement(m_db, sql);
    Query query(statement);
    return query.next() ? query.integer(0) : 0;
}

std::string HistoryDatabase::queryText(const char* sql) {
    Statement statement(m_db, sql);
    Query query(statement);
    if (!query.next()) {
        return {};
    }
    const std::string_view text = query.bytes(0);
    return std::string(text);
}

HistoryDatabase::Transaction::Transaction(HistoryDatabase& database) : m_database(database) {
    Query(m_database.m_statements->begin).run();
    try {
        m_database.reloadCountsIfChangedElsewhere();
    } catch (const DatabaseError&) {
        // The destructor does not run for a transaction that was never made.
        sqlite3_exec(m_database.m_db, kRollbackSql, nullptr, nullptr, nullptr);
        throw;
    }
    m_countsBefore = m_database.m_counts;
}

HistoryDatabase::Transaction::~Transaction() {
    if (m_done) {
        return;
    }
    m_database.m_counts = m_countsBefore;
    if (sqlite3_get_autocommit(m_database.m_db) != 0) {
        return;
    }
    // A failed rollback leaves nothing more to undo: SQLite has then rolled back on its own.
    try {
        Query(m_database.m_statements->rollback).run();
    } catch (const DatabaseError&) {
    }
}

void HistoryDatabase::Transaction::commit() {
    Query(m_database.m_statements->commit).run();
    m_done = true;
}

HistoryDatabase::Savepoint::Savepoint(HistoryDatabase& database)
    : m_database(database), m_countsBefore(database.m_counts) {
    Query(m_database.m_statements->savepoint).run();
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
        Query(m_database.m_statements->rollbackToSavepoint).run();
        Query(m_database.m_statements->releaseSavepoint).run();
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

void HistoryDatabase::Savepoint::release() {
    Query(m_database.m_statements->releaseSavepoint).run();
    m_done = true;
}

bool HistoryDatabase::inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

HistoryDatabase::ReadSnapshot::ReadSnapshot(HistoryDatabase& database) : m_database(database) {
    m_database.execute(kBeginDeferredSql);
}

HistoryDatabase::ReadSnapshot::~ReadSnapshot() {
    if (m_open && m_database.inTransaction()) {
        sqlite3_exec(m_database.m_db, kRollbackSql, nullptr, nullptr, nullptr);
    }
}

void HistoryDatabase::ReadSnapshot::end() {
    m_open = false;
    if (m_database.inTransaction()) {
        m_database.execute(kCommitSql);
    }
}

std::vector<HistoryDatabase::EventStamp> HistoryDatabase::eventStamps() {
    std::vector<EventStamp> stamps;
    if (!m_statements) {
        return stamps;
    }
    stamps.reserve(static_cast<std::size_t>(m_counts[static_cast<int>(EventKind::Call)] +
                                            m_counts[static_cast<int>(EventKind::Chat)]));
    Statement statement(m_db, kSelectEventStampsSql);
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
    Statement statement(m_db, kDeleteAllEventsSql);
    Query(statement).run();
    m_counts = {};
}

int HistoryDatabase::onWalCommit(void* self, sqlite3* db, const char* name, int frames) {
    auto& database = *static_cast<HistoryDatabase*>(self);
    database.m_walFrames = frames;
    if (database.m_inlineCheckpointFrames > 0 && frames >= database.m_inlineCheckpointFrames) {
        // What SQLite's own hook does; a checkpoint that cannot finish now is tried again later.
        int logFrames = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) == SQLITE_OK &&
            copied == logFrames) {
            database.m_walFrames = 0;
        }
    }
    return SQLITE_OK;
}

bool HistoryDatabase::checkpoint() {
    int logFrames = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    if (rc != SQLITE_OK) {
        throw DatabaseError(rc, std::string("checkpoint: ") + sqlite3_errmsg(m_db));
    }
    const bool all = copied == logFrames;
    if (all) {
        m_walFrames = 0;
    }
    return all;
}

long long HistoryDatabase::insertEvent(const HistoryItem& item) {
    const EncodedParticipants encoded(item);
    Query query(m_statements->insertEvent);
    bindEventFields(query, item, encoded);
    query.run();
    adjustCount(static_cast<long long>(kindOfMediaType(item.getMediaType())), 1);
    return sqlite3_last_insert_rowid(m_db);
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
    return sqlite3_changes64(m_db) > 0;
}

bool HistoryDatabase::setDeleted(long long id, bool deleted) {
    Query query(m_statements->setDeleted);
    query.bind(1, id).bind(2, deleted ? 1LL : 0LL).run();
    return sqlite3_changes64(m_db) > 0;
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
                     "Event " << item->getId() << " in " << m_path
                              << " has an unreadable local participant; it is returned without one");
        }
    }
    const std::vector<HistoryParticipant>* remotes = nullptr;
    if (!query.isNull(kRemotesColumn)) {
        remotes = decoder.remotes(query.bytes(kRemotesColumn));
        if (remotes == nullptr) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR,
                     logging::LogScope<"mivo::internal::HistoryDatabase">::function<"readEvent">,
                     "Event " << item->getId() << " in " << m_path
                              << " has unreadable remote participants; it is returned without them");
        }
    }
    item->setReadParticipants(decoder.row(local, remotes));
    return item;
}

} // namespace mivo::internal
