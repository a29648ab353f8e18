#pragma once
// The state behind a HistoryManager: the connection, its state, the caps, the open batch, the
// recordings kept while the file is locked elsewhere, what the listeners know of the file (to tell
// them what other processes change in it), the two ways notifications go out and the delayed
// tasks. Every member except those with locks of their own is guarded by `mutex`; every public
// operation of the manager takes it for its whole run (any thread), so calls are serialised,
// except a call made inside runBatch on the batch's thread, which already holds it (StoreLock).
// Notifications of a commit are handed on while `mutex` is still held (publish), which keeps them
// in commit order; they are delivered once it is released, on the committing thread to the
// listeners that only queue work (CommitThreadDelivery, before the call returns:
// DeliverAfterUnlock) and on the store thread to the others (NotificationQueue). The store thread
// is the manager's only one: the delayed tasks (open retry, retry of kept recordings, idle
// checkpoint, and the watch's looks for other processes' commits) run there too, each holding the
// manager (`self`) and taking `mutex` like any call; the store thread's wait also polls the
// watch's inotify descriptor. A look's notifications go through publish like a commit's:
//
//   any thread, under mutex                    store thread, no lock of the store held
//   publish ─┬─ relays->add ─► committing thread delivers after unlock (waits for earlier ones)
//            └─ notifications->push ─────────► one delivery at a time, in push order
//   retry / heldRetry / checkpointTimer ─ arm ► when due on the clock: the task (takes mutex)
//   inotify readable ─► watch: settle task ──► noticeOtherWriters (takes mutex if free, publishes; its
//   watch period (repeating) ────────────────►   relays are delivered on the store thread)
//
// Lock order: mutex, then a timer's own lock, then the queue's lock; none is held while a
// listener is called, and no wait for the store thread is made under mutex.
//
// A batch (runBatch) holds `mutex` from its start to its commit. Its first write checks the file
// and begins the transaction; each write runs in a savepoint of its own, and its notifications
// wait in the batch until the commit:
//
//   runBatch ── write ── [check moved file, BEGIN IMMEDIATE] ── SAVEPOINT ... RELEASE ──┐
//            ── write ── SAVEPOINT ... RELEASE ── ... ── COMMIT (one sync) ── publish ─┴─► listeners
//
// States of a store opened for reading and writing (HistoryOpenMode::ReadWrite):
//
//            getFileSystemInstance / initialize / a call / the open retry
//                 │
//     ┌───────────▼───────────┐  file writable again   ┌────────┐  uninitialize  ┌────────┐
//     │ Unavailable           ├───────────────────────►│  Open  ├───────────────►│ Closed │
//     │ (busy, full, I/O...)  │◄──── file read-only ───┤        │◄── initialize ─┤        │
//     └──┬────────────────▲───┘      at a reopen       └─┬──▲───┘                └────────┘
//        │ file read-only │ unreadable                    │  │ file moved or removed: made again
//     ┌──▼────────────────┴───┐  file writable again      │  └─ at its path, rows carried over
//     │ Reading (reads served,├───────────────────────────┘
//     │ writes refused)       │         corruption met ──► Poisoned ── initialize ──► (open again)
//     └───────────────────────┘
//
// Reading in this mode is "a read-only file of a store opened for writing" (readingReadOnlyFile):
// unlike Reading of a store opened for inspection, it is left as soon as the file is writable.
//
// Unavailable and Reading are left by any call that tries again and by the open retry (a
// BackoffTask), whose delay doubles up to a ceiling; every change of state to Open or Reading is
// reported to the listeners as onStoreOpened, and the cap asked for while the store could not be
// written applies at the first open for writing. A store opened for inspection (HistoryOpenMode::ReadOnly) is
// Reading from the start and stays so; it never retries, moves or makes anything.
#include "CommitThreadDelivery.h"
#include "ExternalChanges.h"
#include "FileChangeWatch.h"
#include "HistoryDatabase.h"
#include "NotificationQueue.h"
#include "BackoffTask.h"

#include "mivocommunicationhistory/HistoryManager.h"
#include "support/PlainMutex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mivo {

namespace internal {
/// The number of the last commit made by any store of the process. Read under a store's mutex, it
/// is at least that of the store's last commit and below that of its next one.
[[nodiscard]] std::uint64_t lastCommitNumber();
/// Takes the number of a new commit.
[[nodiscard]] std::uint64_t nextCommitNumber();
} // namespace internal

struct HistoryManager::Impl {
    enum class State {
        Open,         ///< the connection is usable for reading and writing
        Reading,      ///< a read-only connection: reads are served, writes refused
        Unavailable,  ///< the last open failed without the file being at fault; tried again
        Poisoned,     ///< corruption was found; calls fail until initialize opens the file again
        Closed,       ///< uninitialize closed the file; calls are ignored until initialize
    };

    /// How an attempt to open the file ended.
    enum class OpenOutcome { Opened, Reading, Unavailable, Failed };

    /// Whether a call reads or writes: a store open for reading refuses the writes.
    enum class Access { Read, Write };

    using Batch = std::vector<internal::NotificationQueue::Delivery>;
    using Database = internal::HistoryDatabase;
    using ListenerSet = internal::NotificationQueue::ListenerSet;

    /// What an open batch holds until it commits.
    struct OpenBatch {
        std::optional<Database::Transaction> transaction;  ///< begun by the batch's first write
        Batch notifications;                               ///< of the writes done so far
        std::vector<std::shared_ptr<HistoryItem>> added;   ///< records given an id by the batch
        /// A call in the batch asked to wait for the deliveries. No initializer here (an
        /// initializer in a nested class keeps it from being made before Impl is complete): the
        /// batch is value-initialized by openBatch, so it starts false.
        bool flushAfter;
    };

    /// Takes `mutex` unless the calling thread runs the open batch, which holds it already; either
    /// way `mutex` is held while the guard lives.
    class SCOPED_CAPABILITY StoreLock {
    public:
        // Not analysed: the lock is taken only on one condition, which the analysis cannot follow.
        explicit StoreLock(Impl& impl) ACQUIRE(impl.mutex) NO_THREAD_SAFETY_ANALYSIS : m_impl(impl),
                                                                                     m_taken(!impl.batchIsMine()) {
            if (m_taken) {
                m_impl.mutex.lock();
            }
        }
        ~StoreLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
            if (m_taken) {
                m_impl.mutex.unlock();
            }
        }
        StoreLock(const StoreLock&) = delete;
        StoreLock& operator=(const StoreLock&) = delete;

    private:
        Impl& m_impl;
        const bool m_taken;
    };

    /// Declared before a StoreLock: once that is released, delivers what was committed meanwhile
    /// to the listeners that only queue work. Does nothing inside a batch, which delivers at its end.
    class DeliverAfterUnlock {
    public:
        explicit DeliverAfterUnlock(Impl& impl) : m_impl(impl), m_active(!impl.batchIsMine()) {}
        ~DeliverAfterUnlock() {
            if (m_active) {
                m_impl.relays->deliverPending();
            }
        }
        DeliverAfterUnlock(const DeliverAfterUnlock&) = delete;
        DeliverAfterUnlock& operator=(const DeliverAfterUnlock&) = delete;

    private:
        Impl& m_impl;
        bool m_active;
    };

    Impl(std::string filePath, HistoryOpenMode openMode, internal::OpenOptions openOptions)
        : path(std::move(filePath)), mode(openMode), options(std::move(openOptions)) {}

    /// Opens the file in the store's mode, moving a damaged one aside first (for writing only);
    /// logs what went wrong, except a failure to open now that was logged the same way before
    /// (`quietRepeat`). Requires `mutex` (or sole ownership while the manager is being made).
    OpenOutcome openConnection(bool quietRepeat = false) REQUIRES(mutex);
    /// The same for a store opened for reading: nothing is moved, made or repaired.
    OpenOutcome openForReading() REQUIRES(mutex);
    /// Closes the connection and tells the listeners why. A file removed or moved while open is
    /// first made again at its path with what it held. Requires `mutex`.
    void closeConnection(State next, int reason) REQUIRES(mutex);
    /// Moves the damaged file aside and opens a fresh one in its place, logging what was done;
    /// nothing when the file cannot be moved (logged). Requires `mutex`.
    std::optional<Database::OpenResult> replaceDamaged(const std::string& why, const char* function) REQUIRES(mutex);
    /// Takes on what an open for writing gave: the connection, a read-only fallback, or the retry
    /// of a failure (logged unless the same as before and `quietRepeat`). Requires `mutex`.
    OpenOutcome takeOpened(Database::OpenResult result, bool quietRepeat, bool wasReading) REQUIRES(mutex);
    /// The full check of a file opened for writing, after the open: damage found goes the way of
    /// damage found at open (replaceDamaged). Store thread (a delayed task); takes `mutex`.
    void checkIntegrity() EXCLUDES(mutex);
    /// The open retry's task. Store thread (a delayed task); takes `mutex`.
    void retryOpen() EXCLUDES(mutex);
    /// Reading a file a store opened for writing may not write now (the Reading box of the drawing
    /// above): the open retry and any call that writes try the file again. Requires `mutex`.
    [[nodiscard]] bool readingReadOnlyFile() const REQUIRES(mutex) {
        return state == State::Reading && mode == HistoryOpenMode::ReadWrite;
    }
    /// Keeps the cap for the first open for writing when the store cannot be written now
    /// (Unavailable, or Reading a file it may not write); false otherwise, and the caller goes on
    /// as for any write. Requires `mutex`.
    bool keepCapForLater(int cap) REQUIRES(mutex);

    /// How a write ended: done, failed (logged; nothing was changed), or met a file that another
    /// connection holds locked for writing (nothing was changed, nothing logged).
    enum class WriteOutcome { Done, Failed, Busy };

    /// Runs one write in one transaction (or, inside a batch, in a savepoint of the batch's
    /// transaction); its notifications go out when its transaction commits. False when the store
    /// is not usable or the write failed (logged; nothing was changed).
    template <class Body>
    bool write(const char* function, Body&& body);
    /// The same; `onDone` runs under `mutex` once the write is done (in a batch: its savepoint),
    /// and, when `onBusy` is given, a write that meets the file locked elsewhere calls it (under
    /// `mutex`) instead of failing with an error line.
    template <class Body, class OnDone, class OnBusy>
    WriteOutcome writeCore(const char* function, Body& body, OnDone& onDone, OnBusy* onBusy);
    /// Adds a recording: first those kept while the file was locked elsewhere, in order, then this
    /// one, in one write. When the file is locked now (or recordings are kept already), a copy is
    /// kept instead, up to a bound, and written by the store's own retry or the next recording;
    /// the caller's record keeps the id 0 until then. Any thread; takes `mutex`.
    void addRecording(const char* function, const std::shared_ptr<HistoryItem>& item, bool notify) EXCLUDES(mutex);
    /// The retry of the kept recordings: writes them when the lock has freed, else waits again.
    /// Store thread (a delayed task); takes `mutex`.
    void writeHeldRecordings() EXCLUDES(mutex);
    /// After a write that stored the first `written` kept recordings: they are let go, the retry
    /// is disarmed, one line says so. Requires `mutex`.
    void heldWritten(const char* function, std::size_t written) REQUIRES(mutex);
    /// The bound of heldRecordings. Any thread.
    [[nodiscard]] std::size_t mostHeld() const {
        return static_cast<std::size_t>(std::max(options.mostHeldRecordings, 0));
    }
    /// True for an error of a file locked by another connection (busy or locked).
    [[nodiscard]] static bool isBusy(const std::exception& error);
    /// Hands the notifications of one commit on to the listeners, numbered; those of this store's
    /// own commits (`own`) are followed by `otherWriters`. Requires `mutex`.
    void publish(Batch notifications, bool own = true) REQUIRES(mutex);
    /// Inside a transaction: tells the listeners what other connections committed since the last
    /// look (ExternalChanges.h). A store opened for inspection that nobody listens to looks at
    /// nothing and knows nothing: the first look once a listener is there notes the file. Throws
    /// DatabaseError. Requires `mutex`.
    void lookForOtherWriters() REQUIRES(mutex);
    /// True when a registered listener is still there. Any thread.
    [[nodiscard]] bool hasListeners() const;
    /// The watch's call: looks for other writers' commits, and goes on in the file at the path
    /// once another process's reset removed the one open. Store thread (the watch's delayed
    /// tasks); takes `mutex` only when it is free: while another thread holds it (a batch, whose
    /// writes look for other writers themselves) the look is made again later, so the store
    /// thread never waits behind a caller and the deliveries it owes others are not held up.
    void noticeOtherWriters() EXCLUDES(mutex);
    /// For a store opened for inspection: opens the file again when a writer changed what was
    /// opened (ExternalChanges::inspectedFileChanged). False when it cannot be read now (logged).
    /// Requires `mutex`.
    bool followInspectedFile() REQUIRES(mutex);
    /// After a commit: notes the time, and arms the idle checkpoint when the WAL has grown.
    /// Requires `mutex`.
    void committed() REQUIRES(mutex);
    /// The checkpoint timer's task: checkpoints once no write came for the idle time, else
    /// waits again. Store thread (a delayed task); takes `mutex`.
    void idleCheckpoint() EXCLUDES(mutex);
    /// True on the thread that runs the open batch. Any thread.
    [[nodiscard]] bool batchIsMine() const {
        return batchThread.load(std::memory_order_acquire) == std::this_thread::get_id();
    }
    /// Opens a batch on the calling thread. Requires `mutex`, held until closeBatch.
    void openBatch() REQUIRES(mutex);
    /// Commits the open batch and ends it; true when a call in it asked to wait for the deliveries
    /// (runBatch waits once the mutex is released). Requires `mutex`.
    bool closeBatch() REQUIRES(mutex);
    /// Waits until the notification thread has delivered what was committed so far; on the batch's
    /// thread, which holds `mutex` (a listener there may be waiting for it), marks the batch so
    /// that runBatch waits after its commit instead. Any thread, without `mutex` unless in a batch.
    void flushOutsideBatch();
    /// Ends the batch's transaction, committing it (`commit`) or not; what does not commit is
    /// logged and its records get the id 0 back. The batch stays open. Requires `mutex`.
    void endBatchTransaction(bool commit, const char* function) REQUIRES(mutex);
    /// Runs one read; `fallback` when the store is not usable or the read failed (logged).
    template <class Result, class Body>
    Result read(const char* function, Result fallback, Body&& body);

    /// Purges the kind down to its cap, soft-deleted first, then the oldest, never the event `kept`
    /// (the one a write adds or moves into the kind; 0: none). Inside a write.
    void enforceCap(Database& database, internal::EventKind kind, Batch& batch, long long kept = 0) REQUIRES(mutex);
    /// Logs one warning, the first time in this store, when `date` (seconds since 1970) lies more
    /// than a day ahead of the clock. Inside a write.
    void noteFutureDate(const char* function, std::int64_t date) REQUIRES(mutex);
    /// The same for every kind.
    void enforceCaps(Database& database, Batch& batch) REQUIRES(mutex);
    /// Queues onEventModified with the event as stored now, and gives that event (empty when
    /// there is none). Inside a write.
    std::shared_ptr<HistoryItem> reportModified(Database& database, long long id, Batch& batch) REQUIRES(mutex);

    const std::string path;
    const HistoryOpenMode mode;
    const internal::OpenOptions options;
    mivo::PlainMutex mutex;
    State state GUARDED_BY(mutex) = State::Closed;
    HistoryOpenStatus status GUARDED_BY(mutex) = HistoryOpenStatus::Closed;  ///< what the last open gave
    std::string lastOpenProblem GUARDED_BY(mutex);  ///< the failure to open logged last
    std::unique_ptr<Database> database GUARDED_BY(mutex);  ///< set while Open or Reading
    int maxEvents GUARDED_BY(mutex) = 0;  ///< 0: no cap
    /// The store has had its file open for writing, so an opening makes the
    /// file's directory again when it is gone.
    bool remakeDirectory GUARDED_BY(mutex) = false;
    /// Ids of a file made from now on start above this (the highest id of a
    /// file that was moved aside as damaged).
    long long idFloor GUARDED_BY(mutex) = 0;
    /// The batch being run, while one is.
    std::optional<OpenBatch> batch GUARDED_BY(mutex);
    /// The thread running the batch (default when none). Written under mutex, read by any thread.
    std::atomic<std::thread::id> batchThread{};
    /// Set once by the manager's constructor: the registered listeners, any thread.
    std::function<ListenerSet()> listeners;
    /// The manager, set once when it is made (empty for one made otherwise): the delayed tasks
    /// hold it while they run. Any thread.
    std::weak_ptr<HistoryManager> self;
    /// Set once by the manager's constructor; its own lock guards its queue. The store's one
    /// thread: notifications to the listeners that may block, and the delayed tasks.
    std::unique_ptr<internal::NotificationQueue> notifications;
    /// Set once by the manager's constructor; its own lock guards its outbox.
    std::unique_ptr<internal::CommitThreadDelivery> relays;
    /// Set once by the manager's constructor; its own lock guards it. A delayed task on the store
    /// thread.
    std::unique_ptr<internal::BackoffTask> retry;
    /// Set once by the manager's constructor; its own lock guards it. The same kind of delayed
    /// task as `retry`, with one fixed wait: the idle time before a checkpoint.
    std::unique_ptr<internal::BackoffTask> checkpointTimer;
    /// Set once by the manager's constructor; its own lock guards it. The full check of the file
    /// opened for writing, due at once, a delayed task on the store thread.
    std::unique_ptr<internal::BackoffTask> integrityCheck;
    /// The file open for writing has not had its full check yet (integrityCheck).
    bool checkPending GUARDED_BY(mutex) = false;
    /// A date more than a day ahead was logged (once per store).
    bool futureDateLogged GUARDED_BY(mutex) = false;
    /// When the last write committed, on the store thread's clock.
    internal::NotificationQueue::TimePoint lastCommit GUARDED_BY(mutex){};

    /// Recordings kept while the file was locked by another connection, in order (copies, with
    /// the notify flag given), written before any later recording.
    std::deque<std::pair<std::shared_ptr<HistoryItem>, bool>> heldRecordings GUARDED_BY(mutex);
    /// Set once by the manager's constructor; its own lock guards it. The retry of heldRecordings,
    /// a delayed task on the store thread.
    std::unique_ptr<internal::BackoffTask> heldRetry;
    /// What the listeners know of the file, to tell them what other connections change in it.
    internal::ExternalChanges otherWriters GUARDED_BY(mutex);
    /// The file discard let go of: the watch opens a file at the path only once it is another.
    internal::FileStamp fileLetGo GUARDED_BY(mutex);
    /// Set once by the manager's constructor (empty for a path no file can be at): the watch of
    /// the file for other processes' commits; its delayed tasks on the store thread call
    /// noticeOtherWriters. The store thread's alone after start.
    std::unique_ptr<internal::FileChangeWatch> watch;

private:
    template <class Body, class OnDone, class OnBusy>
    WriteOutcome writeInBatch(const char* function, Body& body, OnDone& onDone, OnBusy* onBusy) REQUIRES(mutex);
    /// Inserts the kept recordings and `item` (when given) in order with their notifications and
    /// caps; gives the id of `item`. Inside a write.
    long long insertRecordings(Database& database, Batch& notes, HistoryItem* item, bool notify) REQUIRES(mutex);
    /// True when a call may go on; logs why not. Requires `mutex`.
    bool usable(const char* function, Access access) REQUIRES(mutex);
    /// Before a write: when the open file is no longer the one at its path, makes the file again
    /// there, carries over what the old one holds and goes on with the new one. False (logged)
    /// when that cannot be done now; the old connection is then kept. Requires `mutex`.
    bool followMovedFile(const char* function) REQUIRES(mutex);
    /// After an open for writing: the listeners hear of it and the cap applies. Requires `mutex`.
    void openedForWriting(std::unique_ptr<Database> opened) REQUIRES(mutex);
    /// Logs a failed call and poisons the connection when the file is corrupt. Requires `mutex`.
    void fail(const char* function, const std::exception& error) REQUIRES(mutex);
};

template <class Body>
bool HistoryManager::Impl::write(const char* function, Body&& body) {
    const auto nothing = [] {};
    return writeCore(function, body, nothing, static_cast<decltype(nothing)*>(nullptr)) == WriteOutcome::Done;
}

template <class Body, class OnDone, class OnBusy>
HistoryManager::Impl::WriteOutcome HistoryManager::Impl::writeCore(const char* function, Body& body, OnDone& onDone,
                                                                   OnBusy* onBusy) {
    const DeliverAfterUnlock deliver(*this);
    const StoreLock lock(*this);
    if (batch) {
        return writeInBatch(function, body, onDone, onBusy);
    }
    if (!usable(function, Access::Write) || !followMovedFile(function)) {
        return WriteOutcome::Failed;
    }
    Batch notes;
    try {
        Database::Transaction transaction(*database);
        lookForOtherWriters();
        body(*database, notes);
        transaction.commit();
    } catch (const std::exception& error) {
        if (onBusy != nullptr && isBusy(error)) {
            (*onBusy)();
            return WriteOutcome::Busy;
        }
        fail(function, error);
        return WriteOutcome::Failed;
    }
    onDone();
    committed();
    publish(std::move(notes));
    return WriteOutcome::Done;
}

template <class Body, class OnDone, class OnBusy>
HistoryManager::Impl::WriteOutcome HistoryManager::Impl::writeInBatch(const char* function, Body& body,
                                                                      OnDone& onDone, OnBusy* onBusy) {
    if (!usable(function, Access::Write)) {
        return WriteOutcome::Failed;
    }
    if (!batch->transaction) {
        // Once per batch: the rows of a moved file are carried over before the batch writes.
        if (!followMovedFile(function)) {
            return WriteOutcome::Failed;
        }
        try {
            batch->transaction.emplace(*database);
            lookForOtherWriters();
        } catch (const std::exception& error) {
            if (onBusy != nullptr && isBusy(error)) {
                (*onBusy)();
                return WriteOutcome::Busy;
            }
            fail(function, error);
            return WriteOutcome::Failed;
        }
    }
    Batch notes;
    std::optional<Database::Savepoint> savepoint;
    try {
        savepoint.emplace(*database);
        body(*database, notes);
        savepoint->release();
    } catch (const std::exception& error) {
        const bool undone = savepoint && savepoint->undo();
        savepoint.reset();
        if (!undone) {
            // SQLite gave the whole transaction up (a full disk, an I/O error): so does the batch.
            endBatchTransaction(false, function);
        }
        fail(function, error);
        return WriteOutcome::Failed;
    }
    onDone();
    for (auto& note : notes) {
        batch->notifications.push_back(std::move(note));
    }
    return WriteOutcome::Done;
}

template <class Result, class Body>
Result HistoryManager::Impl::read(const char* function, Result fallback, Body&& body) {
    const DeliverAfterUnlock deliver(*this);
    const StoreLock lock(*this);
    if (!usable(function, Access::Read) || !followInspectedFile()) {
        return fallback;
    }
    try {
        // The look and the read see one moment of the file: a list read here holds no change of
        // another writer that the listeners are still to hear of.
        std::optional<Database::ReadSnapshot> snapshot;
        if (!database->inTransaction()) {
            snapshot.emplace(*database);
            lookForOtherWriters();
        }
        Result result = body(*database);
        if (snapshot) {
            snapshot->end();
        }
        return result;
    } catch (const std::exception& error) {
        fail(function, error);
        return fallback;
    }
}

} // namespace mivo
