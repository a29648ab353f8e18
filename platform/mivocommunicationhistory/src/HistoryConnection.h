#pragma once
// One SQLite connection to one history file: how the file is opened and vetted before anything is
// written to it, its schema and migrations, transactions, checkpoints and the idle upkeep. It
// knows the events table only as far as vetting and migrating a file needs; reading and writing
// its rows is HistoryDatabase's. Every use is serialised by HistoryManager::Impl under its own
// lock (the connection is opened without SQLite's mutexes).
//
// Every SQLite result code is checked, or the call says why it need not be. A failure is thrown as
// DatabaseError (SqlStatement.h) and the one place that catches it (HistoryManager::Impl) decides,
// from classifyResult, what it means; a failure on a path that is already giving up or closing
// (the rollback after an error, the close) is logged here.
#include "SqlStatement.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct sqlite3;

namespace mivo::internal {

/// How a connection is made and how often a store that did not open tries again. The defaults
/// are the product's; tests change them.
struct OpenOptions {
    std::string vfs;                    ///< SQLite VFS name; empty for the default one
    int busyTimeoutMilliseconds = 5000; ///< a busy file is waited for this long
    int firstRetryMilliseconds = 1000;  ///< first retry of an open that failed; doubled each time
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

class HistoryConnection {
public:
    static constexpr int kSchemaVersion = 3;

    enum class OpenStatus {
        Opened,
        NotADatabase,  ///< the bytes are not an SQLite database
        Corrupt,       ///< an SQLite database that fails the integrity check
        NewerVersion,  ///< written by a newer schema than this code knows
        UnknownLayout, ///< an SQLite database that is not a history store
        CannotCreate,  ///< no file can be opened or made at the path
        Unavailable,   ///< busy, locked, read-only, I/O: nothing known to be wrong with the file
        Missing,       ///< nothing at the path (only reading reports it; writing creates the file)
        Link,          ///< a symbolic link at the path or at its -wal, -shm or -journal; never followed
        Unreadable,    ///< the file may not be read by this process
        ReadOnlyFile,  ///< the file may be read but not written by this process now
        NotPrivate,    ///< the file, a side file or the folder is another user's, or writable by others
    };

    struct Opening {
        OpenStatus status = OpenStatus::Unavailable;
        std::string detail;                            ///< why, for the log; empty when opened
        std::string warning;                           ///< opened, but not all is shown (for the log); usually empty
        std::unique_ptr<HistoryConnection> connection; ///< set only when opened
        long long highestId = 0;                       ///< of a damaged file, when it still tells; else 0
        bool empty = false;                            ///< opened for reading, a database with no schema yet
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
    /// event an id above `idFloor`. Until taken() is called, a connection that found companions
    /// beside the file closes without folding them in.
    [[nodiscard]] static Opening open(const std::string& path, const OpenOptions& options, long long idFloor);
    /// Opens the file for reading only, as it is: nothing is created, migrated or written, no
    /// journal mode is changed and no side file is made. A file in WAL mode is read with its
    /// -wal when both companions are there (another connection may be using them), else from
    /// the main file alone. A file of an older schema is read without migrating; an empty file
    /// reads as an empty store.
    [[nodiscard]] static Opening openForReading(const std::string& path, const OpenOptions& options);
    /// The open status a failure of SQLite means while a file is being looked at.
    [[nodiscard]] static OpenStatus statusOfError(const DatabaseError& error);

    ~HistoryConnection();
    HistoryConnection(const HistoryConnection&) = delete;
    HistoryConnection& operator=(const HistoryConnection&) = delete;

    /// The file is taken by its user: closing checkpoints the WAL into it again.
    void taken();

    [[nodiscard]] sqlite3* handle() const { return m_db; }
    /// The path as given to open, for log lines.
    [[nodiscard]] const std::string& path() const { return m_path; }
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
    /// Makes the ids given from now on larger than `floor`. Inside a transaction.
    void raiseIdFloor(long long floor);

    // Transactions. Each throws DatabaseError.
    /// BEGIN IMMEDIATE.
    void begin();
    /// BEGIN: a read transaction, ended by endReading (COMMIT).
    void beginReading();
    void endReading();
    void commit();
    void rollback();
    void savepoint();
    void releaseSavepoint();
    void rollbackToSavepoint();
    /// True while a transaction is open on the connection.
    [[nodiscard]] bool inTransaction() const;
    /// On a path that gives up: rolls back the open transaction, if any. Never throws.
    void rollbackIfOpen();

    /// The frames in the WAL after the last commit of this connection (0 before any).
    [[nodiscard]] int walFrames() const { return m_walFrames; }
    /// Copies what the WAL holds into the file without waiting for other connections (PASSIVE);
    /// true when everything was copied. Throws DatabaseError.
    bool checkpoint();
    /// The idle upkeep (HistoryConnectionUpkeep.cpp): gives the free pages back to the file system
    /// once they are half the file (VACUUM), copies the WAL into the file and empties it
    /// (TRUNCATE). False when another connection kept the WAL from being emptied now (it is tried
    /// again later). Throws DatabaseError.
    bool reclaimAndCheckpoint();
    /// Copies the database into a new file at the path (mode 0600, made here, no link followed)
    /// with SQLite's online backup, in one step; removes what it made when that fails. Throws
    /// std::runtime_error (never DatabaseError: a failed copy says nothing about this file).
    void backupTo(const std::string& path);

    void execute(const char* sql);
    long long queryInteger(const char* sql);

private:
    struct Statements;

    HistoryConnection(sqlite3* db, std::string path, bool writable);
    /// Runs the set-up step on a new connection and keeps it in the result when it accepts.
    static void finishOpening(std::unique_ptr<HistoryConnection> connection,
                              OpenStatus (HistoryConnection::*setUpStep)(std::string&, bool&), Opening& result);
    OpenStatus setUp(std::string& detail, bool& empty);
    OpenStatus setUpForReading(std::string& detail, bool& empty);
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
    std::string queryText(const char* sql);
    /// SQLite's call after each commit of this connection: notes the WAL's size and checkpoints
    /// inside the commit only past inlineCheckpointFrames.
    static int onWalCommit(void* self, sqlite3* db, const char* name, int frames);

    sqlite3* m_db;
    std::string m_path;
    bool m_writable;
    /// The transaction statements, prepared at their first use.
    std::unique_ptr<Statements> m_statements;
    long long m_idFloor = 0;            ///< for createOrMigrate
    int m_busyTimeoutMilliseconds = 0;  ///< for switchToWal
    bool m_companionsWereThere = false; ///< -wal or -shm existed before this connection
    int m_walFrames = 0;                ///< see walFrames
    int m_inlineCheckpointFrames = 0;   ///< from OpenOptions
};

} // namespace mivo::internal
