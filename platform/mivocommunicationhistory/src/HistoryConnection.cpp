// Opening and vetting a history file, its schema and migrations, and the connection's
// transactions and checkpoints.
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
#include "HistoryConnection.h"

#include "EventColumns.h"
#include "HistoryFileAccess.h"
#include "HistoryFileProbe.h"
#include "StoreLogSource.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace mivo::internal {
namespace {

using ConnectionScope = logging::LogScope<"mivo::internal::HistoryConnection">;

// The table as its column list makes it; the text is stored in the file (EventColumns.h).
constexpr events::SqlText kCreateEventsTableSql = events::createTableSql();
constexpr char kCreateEventsByKindIndexSql[] = "CREATE INDEX events_by_kind_and_date ON events (kind, date, id)";
constexpr char kCreateChatsByFirstRemoteJidIndexSql[] =
    "CREATE INDEX chats_by_first_remote_jid ON events (first_remote_jid, date, id) WHERE kind = 2";

constexpr char kCreatePurgeOrderIndexSql[] =
    "CREATE INDEX events_purge_order ON events (kind, is_deleted DESC, date, id)";
// The missed calls a client's badge counts; kept small, since few calls stay unread and missed.
constexpr char kCreateUnreadMissedIndexSql[] =
    "CREATE INDEX events_unread_missed ON events (date) WHERE kind = 1 AND call_type = 1 AND is_read = 0 "
    "AND is_deleted = 0";

constexpr const char* kSchemaVersion1[] = {
    kCreateEventsTableSql.c_str(),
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
/// its step here and raises HistoryConnection::kSchemaVersion.
constexpr std::span<const char* const> kMigrations[] = {
    kSchemaVersion1,
    kSchemaVersion2,
    kSchemaVersion3,
};
static_assert(std::size(kMigrations) == HistoryConnection::kSchemaVersion);

constexpr char kUserVersionSql[] = "PRAGMA user_version";
constexpr char kQuickCheckSql[] = "PRAGMA quick_check(1)";
constexpr char kCountSchemaObjectsSql[] = "SELECT COUNT(*) FROM sqlite_schema";
constexpr char kJournalModeWalSql[] = "PRAGMA journal_mode = WAL";
constexpr char kSynchronousFullSql[] = "PRAGMA synchronous = FULL";
constexpr char kPageSizeSql[] = "PRAGMA page_size";
constexpr char kJournalSizeLimitSql[] = "PRAGMA journal_size_limit = ";
constexpr char kHighestSequenceSql[] = "SELECT MAX(seq) FROM sqlite_sequence WHERE name = 'events'";
constexpr char kHighestIdSql[] = "SELECT MAX(id) FROM events";
// The id sequence of events: raised to ?1 when lower, or started at ?1 when it has no entry yet.
constexpr char kRaiseSequenceSql[] = "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'events' AND seq < ?1";
constexpr char kAddSequenceSql[] =
    "INSERT INTO sqlite_sequence (name, seq) SELECT 'events', ?1 "
    "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'events')";
// Prepared, never run, against a file of schema version 1 or later: it prepares only when the
// store's events table with every column the store reads is there.
constexpr events::SqlText kLayoutCheckSql = events::selectSql(events::everyColumn, " ORDER BY id LIMIT 0");

constexpr char kBeginSql[] = "BEGIN IMMEDIATE";
constexpr char kBeginDeferredSql[] = "BEGIN";
constexpr char kCommitSql[] = "COMMIT";
constexpr char kRollbackSql[] = "ROLLBACK";
constexpr char kSavepointSql[] = "SAVEPOINT write";
constexpr char kReleaseSavepointSql[] = "RELEASE write";
constexpr char kRollbackToSavepointSql[] = "ROLLBACK TO write";

} // namespace

struct HistoryConnection::Statements {
    explicit Statements(sqlite3* db)
        : begin(db, kBeginSql),
          commit(db, kCommitSql),
          rollback(db, kRollbackSql),
          savepoint(db, kSavepointSql),
          releaseSavepoint(db, kReleaseSavepointSql),
          rollbackToSavepoint(db, kRollbackToSavepointSql) {}

    Statement begin;
    Statement commit;
    Statement rollback;
    Statement savepoint;
    Statement releaseSavepoint;
    Statement rollbackToSavepoint;
};

HistoryConnection::HistoryConnection(sqlite3* db, std::string path, bool writable)
    : m_db(db), m_path(std::move(path)), m_writable(writable), m_statements(std::make_unique<Statements>(db)) {}

HistoryConnection::~HistoryConnection() {
    m_statements.reset();
    // A connection whose file has moved closes without a checkpoint and without removing the
    // -wal and -shm by name (SQLite checks): at the path they may belong to another file now.
    // With every statement finalized above, a failure is a failed closing checkpoint: what it did
    // not copy stays in the -wal, which the next opening reads.
    if (const int rc = sqlite3_close_v2(m_db); rc != SQLITE_OK) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, ConnectionScope::function<"~HistoryConnection">,
                 "Closing the history file " << m_path << " failed (" << sqlite3_errstr(rc)
                                             << "); its -wal is left for the next opening");
    }
}

namespace {

using OpenStatus = HistoryConnection::OpenStatus;
using Opening = HistoryConnection::Opening;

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
std::optional<Opening> refuseUnlessPlainFile(const FileProbe& probe, const std::string& path) {
    switch (probe.kind) {
    case FileProbe::Kind::Missing:
    case FileProbe::Kind::File:
        break;
    case FileProbe::Kind::Link:
        return Opening{OpenStatus::Link, "a symbolic link is in its place and is not followed", {}, nullptr};
    case FileProbe::Kind::Other: {
        std::error_code ignored;
        const bool directory = std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored));
        return Opening{OpenStatus::CannotCreate,
                       std::string(directory ? "a directory" : "something else") + " is in its place",
                       {},
                       nullptr};
    }
    }
    if (probe.companionIsLink) {
        return Opening{OpenStatus::Link, "a symbolic link is in the place of its -wal, -shm or -journal", {}, nullptr};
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
sqlite3* connect(const std::string& name, int flags, const OpenOptions& options, Opening& result) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   options.vfs.empty() ? nullptr : options.vfs.c_str());
    if (rc == SQLITE_OK) {
        // Both only fail on a handle that is not open; a connection without them would misjudge
        // errors or fail at once on a busy file, so it is not used.
        const int extended = sqlite3_extended_result_codes(handle, 1);
        const int busy =
            extended == SQLITE_OK ? sqlite3_busy_timeout(handle, options.busyTimeoutMilliseconds) : SQLITE_OK;
        if (extended == SQLITE_OK && busy == SQLITE_OK) {
            return handle;
        }
        result.detail = std::string("the connection could not be set up: ") +
                        sqlite3_errstr(extended != SQLITE_OK ? extended : busy);
        result.status = OpenStatus::Unavailable;
        (void)sqlite3_close_v2(handle); // nothing was read or written through it
        return nullptr;
    }
    result.detail = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    // A handle that did not open holds no file: closing it only frees it, and has nothing to say.
    (void)sqlite3_close_v2(handle);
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

HistoryConnection::Opening HistoryConnection::open(const std::string& givenPath, const OpenOptions& options,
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
    Opening result;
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
    std::unique_ptr<HistoryConnection> connection(new HistoryConnection(handle, givenPath, true));
    connection->m_idFloor = idFloor;
    connection->m_companionsWereThere = probe.walExists || probe.shmExists;
    connection->m_busyTimeoutMilliseconds = options.busyTimeoutMilliseconds;
    connection->m_inlineCheckpointFrames = options.inlineCheckpointFrames;
    finishOpening(std::move(connection), &HistoryConnection::setUp, result);
    return result;
}

void HistoryConnection::finishOpening(std::unique_ptr<HistoryConnection> connection,
                                      OpenStatus (HistoryConnection::*setUpStep)(std::string&, bool&),
                                      Opening& result) {
    try {
        result.status = ((*connection).*setUpStep)(result.detail, result.empty);
    } catch (const DatabaseError& error) {
        result.detail = error.what();
        result.status = statusOfSetUpError(error);
    }
    if (result.status == OpenStatus::Opened) {
        result.connection = std::move(connection);
    } else if (result.status == OpenStatus::Corrupt) {
        result.highestId = connection->highestIdBestEffort();
    }
}

HistoryConnection::OpenStatus HistoryConnection::statusOfError(const DatabaseError& error) {
    return statusOfSetUpError(error);
}

HistoryConnection::Opening HistoryConnection::openForReading(const std::string& givenPath, const OpenOptions& options) {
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
    Opening result;
    // A WAL file can be read with its -wal only through a -shm; SQLite would create whichever
    // companion is missing. With both there the WAL is read (another connection may be writing);
    // otherwise the main file is read as it is, which is all there is unless a -wal without its
    // -shm was left by a crash.
    const bool withWal = probe.walHeaderMode && probe.walExists && probe.shmExists;
    if (probe.walHeaderMode && probe.walSize > 0 && !probe.shmExists) {
        result.warning = "its -wal has no -shm beside it; changes not yet copied into the file are not shown";
    }
    sqlite3* handle = connect(fileUri(path, withWal ? "mode=ro" : "immutable=1"),
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, options, result);
    if (handle == nullptr) {
        return result;
    }
    finishOpening(std::unique_ptr<HistoryConnection>(new HistoryConnection(handle, givenPath, false)),
                  &HistoryConnection::setUpForReading, result);
    return result;
}

HistoryConnection::OpenStatus HistoryConnection::inspect(long long version, bool quickCheck, bool& empty,
                                                         std::string& detail) {
    empty = false;
    if (version > kSchemaVersion || version < 0) {
        detail = "schema version " + std::to_string(version) + ", this program knows up to " +
                 std::to_string(kSchemaVersion);
        return OpenStatus::NewerVersion;
    }
    if (quickCheck) {
        if (const OpenStatus checked = statusOfCheck(queryText(kQuickCheckSql), detail);
            checked != OpenStatus::Opened) {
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
    const int rc = sqlite3_prepare_v2(m_db, kLayoutCheckSql.c_str(), -1, &statement, nullptr);
    sqlite3_finalize(statement); // of a statement never stepped: nothing to report
    if (rc != SQLITE_OK) {
        detail = "schema version " + std::to_string(version) + " without the store's events table (" +
                 sqlite3_errmsg(m_db) + ")";
        return OpenStatus::UnknownLayout;
    }
    return OpenStatus::Opened;
}

HistoryConnection::OpenStatus HistoryConnection::checkIntegrity(std::string& detail) {
    try {
        execute(kBeginDeferredSql);
        const OpenStatus status = statusOfCheck(queryText(kQuickCheckSql), detail);
        execute(kCommitSql);
        return status;
    } catch (const DatabaseError& error) {
        rollbackIfOpen();
        detail = error.what();
        return statusOfSetUpError(error);
    }
}

HistoryConnection::OpenStatus HistoryConnection::inspectInOneSnapshot(bool quickCheck, bool& empty,
                                                                      std::string& detail) {
    // One read transaction: the version, the check and the schema are seen as of one moment, also
    // while another process is making the file (its version and its tables commit together).
    execute(kBeginDeferredSql);
    try {
        const OpenStatus status = inspect(queryInteger(kUserVersionSql), quickCheck, empty, detail);
        execute(kCommitSql);
        return status;
    } catch (const DatabaseError&) {
        rollbackIfOpen();
        throw;
    }
}

HistoryConnection::OpenStatus HistoryConnection::setUpForReading(std::string& detail, bool& empty) {
    return inspectInOneSnapshot(true, empty, detail);
}

HistoryConnection::OpenStatus HistoryConnection::setUp(std::string& detail, bool& empty) {
    // Until the file is taken (taken()) nothing is written to it. Reading a WAL file makes its -wal and -shm
    // when they are not there; then a closing checkpoint (of nothing) removes them again, so a
    // refused file is left without side files. Companions that were there may hold another
    // connection's changes, which are not folded into a file that is refused.
    if (sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, m_companionsWereThere ? 1 : 0, nullptr) !=
        SQLITE_OK) {
        // Without it, closing after a refusal could fold another connection's changes in.
        detail = std::string("the closing checkpoint could not be turned off: ") + sqlite3_errmsg(m_db);
        return OpenStatus::Unavailable;
    }
    // The file is looked at through this connection, under SQLite's locks: another process may be
    // making or checkpointing it right now, and a read without locks could see it half written.
    // The full check for damage is left out here: the store runs it once the file is open
    // (checkIntegrity), off the start's path.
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
    // Nothing to check: the call gives the previous hook's argument, not a result code.
    sqlite3_wal_hook(m_db, &HistoryConnection::onWalCommit, this);
    // The schema is made here when the file has none: the file is not empty for its user.
    const OpenStatus status = createOrMigrate(detail);
    empty = false;
    return status;
}

std::string HistoryConnection::switchToWal() {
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

void HistoryConnection::limitWalSize() {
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

HistoryConnection::OpenStatus HistoryConnection::createOrMigrate(std::string& detail) {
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
        rollbackIfOpen();
        throw;
    }
}

bool HistoryConnection::hasMoved() const {
    int moved = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) {
        return false;
    }
    return moved != 0;
}

long long HistoryConnection::highestIdBestEffort() {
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

void HistoryConnection::raiseIdFloor(long long floor) {
    Statement raise(m_db, kRaiseSequenceSql);
    Query(raise).bind(1, floor).run();
    Statement add(m_db, kAddSequenceSql);
    Query(add).bind(1, floor).run();
}

void HistoryConnection::execute(const char* sql) {
    Statement statement(m_db, sql);
    Query(statement).run();
}

long long HistoryConnection::queryInteger(const char* sql) {
    Statement statement(m_db, sql);
    Query query(statement);
    return query.next() ? query.integer(0) : 0;
}

std::string HistoryConnection::queryText(const char* sql) {
    Statement statement(m_db, sql);
    Query query(statement);
    if (!query.next()) {
        return {};
    }
    const std::string_view text = query.bytes(0);
    return std::string(text);
}

int HistoryConnection::onWalCommit(void* self, sqlite3* db, const char* name, int frames) {
    auto& connection = *static_cast<HistoryConnection*>(self);
    connection.m_walFrames = frames;
    if (connection.m_inlineCheckpointFrames > 0 && frames >= connection.m_inlineCheckpointFrames) {
        // What SQLite's own hook does; a checkpoint that cannot finish now is tried again later.
        int logFrames = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) == SQLITE_OK &&
            copied == logFrames) {
            connection.m_walFrames = 0;
        }
    }
    return SQLITE_OK;
}

bool HistoryConnection::checkpoint() {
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

void HistoryConnection::begin() { Query(m_statements->begin).run(); }

void HistoryConnection::beginReading() { execute(kBeginDeferredSql); }

void HistoryConnection::endReading() { execute(kCommitSql); }

void HistoryConnection::commit() { Query(m_statements->commit).run(); }

void HistoryConnection::rollback() { Query(m_statements->rollback).run(); }

void HistoryConnection::savepoint() { Query(m_statements->savepoint).run(); }

void HistoryConnection::releaseSavepoint() { Query(m_statements->releaseSavepoint).run(); }

void HistoryConnection::rollbackToSavepoint() { Query(m_statements->rollbackToSavepoint).run(); }

bool HistoryConnection::inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

void HistoryConnection::rollbackIfOpen() {
    if (!inTransaction()) {
        return;
    }
    // The error at hand is what the caller reports. A rollback that fails too leaves nothing
    // committed: the transaction stays open, so every later one fails (and is logged) until the
    // store opens the file again.
    if (const int rc = sqlite3_exec(m_db, kRollbackSql, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, ConnectionScope::function<"rollbackIfOpen">,
                 "The rollback after an error failed on the history file "
                     << m_path << " (" << sqlite3_errmsg(m_db) << "); "
                     << (inTransaction() ? "its transaction stays open and nothing of it is committed"
                                         : "SQLite rolled back on its own"));
    }
}

void HistoryConnection::taken() {
    if (!m_writable) {
        return;
    }
    // Failing, the connection closes without copying its WAL into the file: nothing is lost, the
    // next opening reads the -wal.
    if (sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr) != SQLITE_OK) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, ConnectionScope::function<"taken">,
                 "The history file " << m_path << " is not checkpointed when it is closed (" << sqlite3_errmsg(m_db)
                                     << "); its -wal is read at the next opening");
    }
}

void HistoryConnection::backupTo(const std::string& path) {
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
