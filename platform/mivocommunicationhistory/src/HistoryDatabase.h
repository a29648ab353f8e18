#pragma once
// The SQLite side of the store: one connection to one history file, its schema and migrations,
// and the prepared statements that turn rows into records and back. Storage only: what to keep,
// purge or report is decided by HistoryManager::Impl, which also serialises every use of an
// object of this class under its own lock (the connection is opened without SQLite's mutexes).
//
// Every SQLite result code is checked; a failure is thrown as DatabaseError (SqlStatement.h) and
// the one place that catches it (HistoryManager::Impl) decides, from classifyResult, what it means.
#include "HistoryRecordCodec.h"
#include "SqlStatement.h"

#include "mivocommunicationhistory/HistoryItem.h"
#include "mivocommunicationhistory/HistoryOpenMode.h"
#include "mivocommunicationhistory/HistoryQueries.h"
#include "support/BlockArena.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace mivo::internal {

/// How a connection is made and how often a store that did not open tries again. The defaults
/// are the product's; tests change them.
struct OpenOptions {
    std::string vfs;                     ///< SQLite VFS name; empty for the default one
    int busyTimeoutMilliseconds = 5000;  ///< a busy file is waited for this long
    int firstRetryMilliseconds = 1000;   ///< first retry of an open that failed; doubled each time
    int longestRetryMilliseconds = 60000;
    /// A WAL holding this many frames after a commit is checkpointed once no write came for
    /// idleCheckpointMilliseconds, by the store's own thread rather than inside a caller's commit.
    /// Low, so that in steady use the WAL starts over from its beginning before it grows: a sync
    /// of a file that grew costs about twice one of a file that did not.
    int idleCheckpointFrames = 100;
    int idleCheckpointMilliseconds = 50;
    /// A WAL that grew to this many frames all the same (writes without a pause) is checkpointed
    /// inside the commit that reached it, as SQLite would on its own; the WAL file is cut back to
    /// this size when a checkpoint finds it larger (after a large batch).
    int inlineCheckpointFrames = 1000;
    /// Recordings kept at most while the file is locked by another connection.
    int mostHeldRecordings = 1000;
    /// The time the store's delayed tasks (retry, idle checkpoint) follow; empty for the steady
    /// clock. Tests give one they advance.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    Clock clock;
};

/// The clock of the stores getFileSystemInstance opens from now on; empty for the steady clock.
/// For tests (StoreTestHooks.h).
void setDefaultClock(OpenOptions::Clock clock);

class HistoryDatabase {
public:
    static constexpr int kSchemaVersion = 3;

    enum class OpenStatus {
        Opened,
        NotADatabase,   ///< the bytes are not an SQLite database
        Corrupt,        ///< an SQLite database that fails the integrity check
        NewerVersion,   ///< written by a newer schema than this code knows
        UnknownLayout,  ///< an SQLite database that is not a history store
        CannotCreate,   ///< no file can be opened or made at the path
        Unavailable,    ///< busy, locked, read-only, I/O: nothing known to be wrong with the file
        Missing,        ///< nothing at the path (only reading reports it; writing creates the file)
        Link,           ///< a symbolic link at the path or at its -wal, -shm or -journal; never followed
        Unreadable,     ///< the file may not be read by this process
        ReadOnlyFile,   ///< the file may be read but not written by this process now
        NotPrivate,     ///< the file, a side file or the folder is another user's, or writable by others
    };

    struct OpenResult {
        OpenStatus status = OpenStatus::Unavailable;
        std::string detail;   ///< why, for the log; empty when opened
        std::string warning;  ///< opened, but not all is shown (for the log); usually empty
        std::unique_ptr<HistoryDatabase> database;  ///< set only when opened
        long long highestId = 0;  ///< of a damaged file, when it still tells; else 0
    };

    /// Opens or creates the file for reading and writing. Links in the folders above the file are
    /// followed; the folder, the file and its side files must be this user's (HistoryFileAccess.h),
    /// and a new file is made 0600 before SQLite sees it. Everything that decides whether the
    /// file is taken is looked at first, without writing: a link, a read-only file and bytes that
    /// are no database before SQLite opens it; a newer schema, another program's database and
    /// damage by reads of the new connection, before any write, pragma that writes or journal
    /// switch. A refused file is left byte for byte as it was found, without side files made.
    /// Only then is the journal switched to WAL; the schema version is read again inside
    /// BEGIN IMMEDIATE, and the schema is made or migrated there, so that processes opening one
    /// file at once agree (the second one finds the work done). A file made here gives its first
    /// event an id above `idFloor`.
    [[nodiscard]] static OpenResult open(const std::string& path, const OpenOptions& options = {},
                                         long long idFloor = 0);
    /// Opens the file for reading only, as it is: nothing is created, migrated or written, no
    /// journal mode is changed and no side file is made. A file in WAL mode is read with its
    /// -wal when both companions are there (another connection may be using them), else from
    /// the main file alone. A file of an older schema is read without migrating; an empty file
    /// reads as an empty store.
    [[nodiscard]] static OpenResult openForReading(const std::string& path, const OpenOptions& options = {});

    /// False for a connection opened by openForReading.
    [[nodiscard]] bool writable() const { return m_writable; }
    /// True when the file at the path is no longer the one this connection has open (removed,
    /// renamed, or replaced by another file).
    [[nodiscard]] bool hasMoved() const;
    /// The highest event id the file tells of (its id sequence or its rows), or 0; never throws,
    /// so it can be asked of a damaged file.
    [[nodiscard]] long long highestIdBestEffort();
    /// The full check of the file for damage (PRAGMA quick_check) in one read transaction: Opened
    /// when none is found, Corrupt, or Unavailable when the check could not read the file; `detail`
    /// says why. Never throws.
    [[nodiscard]] OpenStatus checkIntegrity(std::string& detail);
    /// Every stored event, by id. Throws DatabaseError.
    [[nodiscard]] std::shared_ptr<HistoryItemList> allEvents();
    /// Stores the events of another file with their ids; an event whose id is taken here gets a new
    /// one. Inside a transaction. Gives how many got a new id.
    std::size_t importEvents(const HistoryItemList& events);
    /// Makes the ids given from now on larger than `floor`. Inside a transaction.
    void raiseIdFloor(long long floor);

    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    /// Stored events per kind, indexed by EventKind.
    using EventCounts = std::array<long long, 3>;

    /// BEGIN IMMEDIATE; rolled back unless committed, and the event counts with it.
    class Transaction {
    public:
        explicit Transaction(HistoryDatabase& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        HistoryDatabase& m_database;
        EventCounts m_countsBefore{};///< restored when the transaction does not commit
        bool m_done = false;
    };

    /// Inside a transaction: one write that is undone alone (its rows and the event counts) unless
    /// released.
    class Savepoint {
    public:
        explicit Savepoint(HistoryDatabase& database);
        /// Undoes the write unless it was released.
        ~Savepoint();
        Savepoint(const Savepoint&) = delete;
        Savepoint& operator=(const Savepoint&) = delete;
        void release();
        /// Undoes the write; false when that could not be done, because SQLite rolled the whole
        /// transaction back itself (a full disk, an I/O error) or the undo failed: the transaction
        /// is then to be given up whole.
        [[nodiscard]] bool undo();

    private:
        HistoryDatabase& m_database;
        EventCounts m_countsBefore{};
        bool m_done = false;
    };

    /// True while a transaction is open on the connection.
    [[nodiscard]] bool inTransaction() const;

    /// A read transaction (BEGIN ... COMMIT): the reads inside it see the file as of one moment.
    /// Ended (without error) when it goes unless end() was called.
    class ReadSnapshot {
    public:
        explicit ReadSnapshot(HistoryDatabase& database);
        ~ReadSnapshot();
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;
        void end();

    private:
        HistoryDatabase& m_database;
        bool m_open = true;
    };

    /// One stored call or chat, cheaply: its id, its kind and the fingerprint of its row
    /// (EventFingerprint.h).
    struct EventStamp {
        long long id = 0;
        EventKind kind = EventKind::Other;
        std::uint64_t fingerprint = 0;
    };
    /// The stamps of every call and chat, by id. Throws DatabaseError.
    [[nodiscard]] std::vector<EventStamp> eventStamps();
    /// PRAGMA data_version: it changes when another connection has committed to the file.
    [[nodiscard]] long long dataVersion();
    /// Removes every event. Inside a transaction.
    void removeAllEvents();
    /// The frames in the WAL after the last commit of this connection (0 before any).
    [[nodiscard]] int walFrames() const { return m_walFrames; }
    /// Copies what the WAL holds into the file without waiting for other connections (PASSIVE);
    /// true when everything was copied. Throws DatabaseError.
    bool checkpoint();
    /// The idle upkeep (HistoryDatabaseUpkeep.cpp): gives the free pages back to the file system
    /// once they are half the file (VACUUM), copies the WAL into the file and empties it
    /// (TRUNCATE), so that no byte of a removed or replaced event is left in the file or its -wal.
    /// False when another connection kept the WAL from being emptied now (it is tried again
    /// later). Throws DatabaseError.
    bool reclaimAndCheckpoint();
    /// True when an event was removed or replaced since reclaimAndCheckpoint last emptied the WAL,
    /// whose frames still hold the old bytes.
    [[nodiscard]] bool holdsRemovedContent() const { return m_removedContent; }

    /// Stores the record as a new event and returns the id given to it.
    [[nodiscard]] long long insertEvent(const HistoryItem& item);
    /// Replaces every field of the event with the record's id; false when there is no such event.
    bool replaceEvent(const HistoryItem& item);
    /// The stored event, or empty.
    [[nodiscard]] std::shared_ptr<HistoryItem> loadEvent(long long id);
    /// True when the flag changed.
    bool setRead(long long id, bool read);
    /// True when the flag changed.
    bool setDeleted(long long id, bool deleted);
    /// Removes the event when it is a chat (chat true) or not a chat (chat false); true when removed.
    bool deleteEvent(long long id, bool chat);
    /// Ids and kinds of the soft-deleted events, by id.
    [[nodiscard]] std::vector<std::pair<long long, EventKind>> deletedEvents();
    /// The events of one kind, newest first (by date, then id).
    [[nodiscard]] std::shared_ptr<HistoryItemList> listEvents(EventKind kind);
    /// The newest chat event that is not deleted and whose first remote participant has the jid.
    [[nodiscard]] std::shared_ptr<HistoryItem> findChatByFirstRemoteJid(std::string_view jid);
    /// The number of stored events of the kind, kept in memory: loaded at open, followed by every
    /// change made here, and loaded again when another connection has written to the file. Exact
    /// inside a transaction; outside one it may lag behind another connection's writes.
    [[nodiscard]] long long countEvents(EventKind kind) const;
    /// The `count` events of the kind that go first when the kind is over its cap: soft-deleted
    /// ones first, then the oldest (by date, then id), never the event `kept` (0: none).
    [[nodiscard]] std::vector<long long> firstToPurge(EventKind kind, long long count, long long kept = 0);

    // Read-only queries for paged hosts (HistoryDatabaseQueries.cpp); each prepares its statement
    // for its own use. Throw DatabaseError.
    /// Up to `count` events of the kind, newest first, the first the one listed next after `after`;
    /// served by the (kind, date, id) index.
    [[nodiscard]] std::shared_ptr<HistoryItemList> pageOfEvents(EventKind kind, const HistoryPosition& after,
                                                                std::size_t count);
    /// The events of the kind counted by media type, call type, read and deleted flags.
    [[nodiscard]] std::vector<HistoryTally> tallyEvents(EventKind kind);
    /// The calls and chats counted by SQLite now, and the missed calls neither read nor deleted
    /// (from the partial index of schema version 3; a file of an older one, read as it is, is
    /// scanned instead).
    [[nodiscard]] HistoryCounts countsOfLists();
    /// Copies the database into a new file at the path (mode 0600, made here, no link followed)
    /// with SQLite's online backup, in one step; removes what it made when that fails. Throws
    /// std::runtime_error (never DatabaseError: a failed copy says nothing about this file).
    void backupTo(const std::string& path);

private:
    struct Statements;

    HistoryDatabase(sqlite3* db, std::string path, bool writable);
    /// Runs the set-up step on a new connection and keeps it in the result when it accepts.
    static void finishOpening(std::unique_ptr<HistoryDatabase> database,
                              OpenStatus (HistoryDatabase::*setUpStep)(std::string&), OpenResult& result);
    OpenStatus setUp(std::string& detail);
    OpenStatus setUpForReading(std::string& detail);
    /// Refuses a file of a newer schema, another program's database and (with `quickCheck`) one
    /// failing the quick check; fills `empty` for a database with no schema yet. Reads only.
    OpenStatus inspect(long long version, bool quickCheck, bool& empty, std::string& detail);
    /// inspect, with the version read, inside one read transaction.
    OpenStatus inspectInOneSnapshot(bool quickCheck, bool& empty, std::string& detail);
    /// Inside BEGIN IMMEDIATE: reads the version again, refuses what is not ours, makes or
    /// migrates the schema and raises the id floor; commits only when the file is taken.
    OpenStatus createOrMigrate(std::string& detail);
    /// PRAGMA journal_mode = WAL, asked again while another connection makes the same switch.
    std::string switchToWal();
    /// Removed content is overwritten with zeros (secure_delete), whatever SQLite's build default.
    void setUpErasure();
    /// The size the WAL file is cut back to after a checkpoint: the inline checkpoint's frames.
    void limitWalSize();
    void execute(const char* sql);
    long long queryInteger(const char* sql);
    std::string queryText(const char* sql);
    /// The record of the query's current row; `decoder` serves the whole read, and the record is
    /// made in `arena` when one is given.
    [[nodiscard]] std::shared_ptr<HistoryItem> readEvent(const Query& query, ParticipantDecoder& decoder,
                                                       const ScopedBlockArena* arena = nullptr);
    /// Counts the events of each kind in the file and notes the file's data version.
    void loadCounts();
    /// Loads the counts again when another connection committed since they were loaded. Inside a
    /// transaction, where nobody else can write.
    void reloadCountsIfChangedElsewhere();
    void adjustCount(long long kind, long long delta);
    /// SQLite's call after each commit of this connection: notes the WAL's size and checkpoints
    /// inside the commit only past inlineCheckpointFrames.
    static int onWalCommit(void* self, sqlite3* db, const char* name, int frames);

    sqlite3* m_db;
    std::string m_path;
    bool m_writable;
    /// Set once the file is accepted; stays empty for an empty file opened for reading, which
    /// then reads as a store without events.
    std::unique_ptr<Statements> m_statements;
    EventCounts m_counts{};                    ///< see countEvents
    long long m_dataVersion = 0;               ///< PRAGMA data_version when m_counts were loaded
    long long m_idFloor = 0;                   ///< for createOrMigrate
    int m_busyTimeoutMilliseconds = 0;         ///< for switchToWal
    bool m_companionsWereThere = false;        ///< -wal or -shm existed before this connection
    int m_walFrames = 0;                       ///< see walFrames
    int m_inlineCheckpointFrames = 0;          ///< from OpenOptions
    bool m_removedContent = false;             ///< see holdsRemovedContent
};

} // namespace mivo::internal
