#pragma once
// The events table of one history file and its count cache, over the HistoryConnection that
// opened and vetted the file (HistoryConnection.h): the prepared statements that turn rows into
// records and back. Storage only: what to keep, purge or report is decided by
// HistoryManager::Impl, which also serialises every use of an object of this class under its own
// lock (the connection is opened without SQLite's mutexes).
//
// A failure is thrown as DatabaseError (SqlStatement.h); HistoryManager::Impl decides, from
// classifyResult, what it means.
#include "HistoryConnection.h"
#include "HistoryRecordCodec.h"

#include "mivocommunicationhistory/HistoryItem.h"
#include "mivocommunicationhistory/HistoryOpenMode.h"
#include "mivocommunicationhistory/HistoryQueries.h"
#include "support/BlockArena.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivo::internal {

class HistoryDatabase {
public:
    using OpenStatus = HistoryConnection::OpenStatus;

    struct OpenResult {
        OpenStatus status = OpenStatus::Unavailable;
        std::string detail;   ///< why, for the log; empty when opened
        std::string warning;  ///< opened, but not all is shown (for the log); usually empty
        std::unique_ptr<HistoryDatabase> database;  ///< set only when opened
        long long highestId = 0;  ///< of a damaged file, when it still tells; else 0
    };

    /// Opens or creates the file for reading and writing (HistoryConnection::open) and prepares
    /// the events table.
    [[nodiscard]] static OpenResult open(const std::string& path, const OpenOptions& options = {},
                                         long long idFloor = 0);
    /// Opens the file for reading only, as it is (HistoryConnection::openForReading).
    [[nodiscard]] static OpenResult openForReading(const std::string& path, const OpenOptions& options = {});

    // Of the connection (HistoryConnection.h).
    [[nodiscard]] bool writable() const { return m_connection->writable(); }
    [[nodiscard]] bool hasMoved() const { return m_connection->hasMoved(); }
    [[nodiscard]] long long highestIdBestEffort() { return m_connection->highestIdBestEffort(); }
    [[nodiscard]] OpenStatus checkIntegrity(std::string& detail) { return m_connection->checkIntegrity(detail); }
    void raiseIdFloor(long long floor) { m_connection->raiseIdFloor(floor); }
    [[nodiscard]] bool inTransaction() const { return m_connection->inTransaction(); }
    [[nodiscard]] int walFrames() const { return m_connection->walFrames(); }
    bool checkpoint() { return m_connection->checkpoint(); }
    void backupTo(const std::string& path) { m_connection->backupTo(path); }

    /// Every stored event, by id. Throws DatabaseError.
    [[nodiscard]] std::shared_ptr<HistoryItemList> allEvents();
    /// Stores the events of another file with their ids; an event whose id is taken here gets a new
    /// one. Inside a transaction. Gives how many got a new id.
    std::size_t importEvents(const HistoryItemList& events);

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
    /// The connection's idle upkeep (HistoryConnection::reclaimAndCheckpoint), so that no byte of a
    /// removed or replaced event is left in the file or its -wal. False when another connection
    /// kept the WAL from being emptied now (it is tried again later). Throws DatabaseError.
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

private:
    struct Statements;

    explicit HistoryDatabase(std::unique_ptr<HistoryConnection> connection);
    /// Takes on what the connection's opening gave: prepares the table unless the file was empty,
    /// loads the counts, and hands the file to the connection's user.
    static OpenResult adopt(HistoryConnection::Opening opening);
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

    std::unique_ptr<HistoryConnection> m_connection;
    /// Set once the file is accepted; stays empty for an empty file opened for reading, which
    /// then reads as a store without events.
    std::unique_ptr<Statements> m_statements;
    EventCounts m_counts{};                    ///< see countEvents
    long long m_dataVersion = 0;               ///< PRAGMA data_version when m_counts were loaded
    bool m_removedContent = false;             ///< see holdsRemovedContent
};

} // namespace mivo::internal
