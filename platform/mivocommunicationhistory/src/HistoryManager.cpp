// The history store: one HistoryManager over one SQLite file per user.
//
// Threads. Any thread may call. Every public operation holds Impl::mutex for its whole run, so
// the one connection (opened without SQLite's own mutexes) is used by one call at a time; a batch
// holds it from its start to its commit. Listeners that only queue work are called by the
// committing thread once it has released the mutex, before its call returns; the others by the
// manager's one thread (the store thread), holding no lock of the store, so such a listener may
// call the store back, add or remove listeners, and even release the last reference to the
// manager. The store thread also runs the delayed tasks (retries, idle checkpoint).
//
//   caller threads                                      store thread
//   op ─ lock mutex ─ BEGIN ─ rows ─ COMMIT ─ publish ─┬─► queue ──► listeners that may block
//      ─ unlock ─ deliver ◄── relays' share ◄──────────┘   due tasks ──► take mutex like a call
//   flush() ─ waits until the queue has delivered what was pushed before it and no task is due
//
// Transactions. Each write is one BEGIN IMMEDIATE ... COMMIT, including the cap purges it
// causes; a batch is one BEGIN IMMEDIATE ... COMMIT around all its writes, each in a savepoint.
// The journal is WAL with synchronous=FULL: COMMIT returns only after the WAL has been synced, so
// a commit survives a crash of the process and a power loss, and only then are its notifications
// handed on. Commits are numbered from one counter of the process, so a list read can say up to
// which commit it is (HistoryListRead).
//
// Checkpoints. SQLite's own checkpoint inside the commit that passes 1000 WAL frames is replaced:
// a commit that leaves the WAL that long arms a delayed task (idleCheckpoint), which checkpoints
// on the store thread (under the mutex like any call) once no write has come for a moment.
// Only a WAL that grows far beyond that without a pause is checkpointed inside a commit
// (HistoryDatabase::onWalCommit). A commit that removed or replaced an event arms the task too: its
// idle run gives free pages back and empties the WAL (HistoryDatabase::reclaimAndCheckpoint), so
// that the old bytes are gone from both files.
//
// Notifications. A commit's notifications are handed on while the mutex is still held, so they
// are delivered in commit order; a write that fails hands on nothing. uninitialize and the
// destructor deliver what was committed before they return.
//
// Opening. What decides whether the file is taken is looked at before anything is written
// (HistoryDatabase::open): a link, a read-only file, bytes that are no database, and, through a
// read-only connection that makes no side file, a newer schema and another program's database.
// The whole file is checked for damage (PRAGMA quick_check) right after the open, on the store
// thread (checkIntegrity), so that the start reads its lists without waiting for it. A file that is
// not a database, fails the check, or shows damage to a call before the check could run is renamed
// aside with its -wal/-shm (HistoryFileRecovery.h), one error line says why, and a fresh store is
// made in its place; the listeners hear the new store open. Corruption met after the check poisons
// the connection: it is closed, the file is moved aside the same way, and every call fails with an
// error line until initialize opens a fresh store in its place. Busy, locked, I/O, full-disk and read-only errors fail only the call at hand (logged,
// nothing changed) and never move a file; the states that follow, and how they are left, are drawn
// in HistoryManagerImpl.h. A file of a newer schema, or an SQLite database that is not a history
// store, is refused and left untouched.
//
// A file removed or moved while open. Its rows stay readable through the open connection, so
// before each write (and at close) a moved file is made again at its path with everything it held
// (followMovedFile); SQLite itself never checkpoints into, or removes the companions of, a file
// that has moved.
#include "HistoryManagerImpl.h"

#include "HistoryFileProbe.h"
#include "HistoryFileRecovery.h"
#include "HistoryNotifications.h"
#include "StoreLogSource.h"

#include "NerraCoreUtils/FileUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace mivo {
namespace {

using ImplScope = logging::LogScope<"mivo::HistoryManager::Impl">;

} // namespace

namespace internal {

namespace {
/// The number of the last commit of any store of the process.
std::atomic<std::uint64_t> g_lastCommit{0};
} // namespace

std::uint64_t lastCommitNumber() { return g_lastCommit.load(std::memory_order_acquire); }

std::uint64_t nextCommitNumber() { return g_lastCommit.fetch_add(1, std::memory_order_acq_rel) + 1; }

} // namespace internal

namespace {

using OpenStatus = internal::HistoryDatabase::OpenStatus;

/// How long the watch of the file lets a burst of changes settle before the store looks, and how
/// often it looks when the file cannot be watched: another process's commit reaches the listeners
/// well within a second.
constexpr int kWatchSettleMilliseconds = 50;
constexpr int kWatchFallbackMilliseconds = 500;

/// True when the file at the path is still the one `stamp` was taken of (same inode, unchanged).
bool sameFile(const internal::FileStamp& stamp, const std::string& path) {
    const auto now = internal::FileStamp::of(path);
    return stamp.exists && now.exists && now.device == stamp.device && now.inode == stamp.inode &&
           now.modifiedNanoseconds == stamp.modifiedNanoseconds;
}

/// A path SQLite would not turn into the durable file it names.
bool unusablePath(const std::string& path) {
    return path.empty() || path == ":memory:" || path.find('\0') != std::string::npos;
}

HistoryOpenStatus statusOf(OpenStatus status) {
    switch (status) {
    case OpenStatus::Opened:
        return HistoryOpenStatus::Open;
    case OpenStatus::NotADatabase:
    case OpenStatus::Corrupt:
        return HistoryOpenStatus::Damaged;
    case OpenStatus::NewerVersion:
        return HistoryOpenStatus::Newer;
    case OpenStatus::UnknownLayout:
        return HistoryOpenStatus::Foreign;
    case OpenStatus::CannotCreate:
        return HistoryOpenStatus::NoPlace;
    case OpenStatus::Unavailable:
        return HistoryOpenStatus::Unavailable;
    case OpenStatus::Missing:
        return HistoryOpenStatus::Missing;
    case OpenStatus::Link:
        return HistoryOpenStatus::Link;
    case OpenStatus::NotPrivate:
        return HistoryOpenStatus::NotPrivate;
    case OpenStatus::Unreadable:
        return HistoryOpenStatus::Unreadable;
    case OpenStatus::ReadOnlyFile:
        return HistoryOpenStatus::ReadOnly;
    }
    return HistoryOpenStatus::Unavailable;
}

} // namespace

const char* describe(HistoryOpenStatus status) {
    switch (status) {
    case HistoryOpenStatus::Open:
        return "open";
    case HistoryOpenStatus::ReadOnly:
        return "read-only";
    case HistoryOpenStatus::Missing:
        return "missing";
    case HistoryOpenStatus::Damaged:
        return "damaged";
    case HistoryOpenStatus::Newer:
        return "newer";
    case HistoryOpenStatus::Foreign:
        return "foreign";
    case HistoryOpenStatus::Link:
        return "link";
    case HistoryOpenStatus::NotPrivate:
        return "not private";
    case HistoryOpenStatus::Unreadable:
        return "unreadable";
    case HistoryOpenStatus::NoPlace:
        return "no place";
    case HistoryOpenStatus::Unavailable:
        return "unavailable";
    case HistoryOpenStatus::Closed:
        return "closed";
    }
    return "unknown";
}

HistoryManager::Impl::OpenOutcome HistoryManager::Impl::openForReading() {
    constexpr const char* kFunction = ImplScope::function<"openForReading">;
    database.reset();
    auto result = Database::openForReading(path, options);
    status = statusOf(result.status);
    if (result.status != OpenStatus::Opened) {
        // Inspection never moves, creates or repairs anything: a damaged file is only reported.
        state = State::Unavailable;
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, kFunction,
                 "History file " << path << " cannot be read (" << describe(status) << ": " << result.detail
                                 << ")");
        return OpenOutcome::Failed;
    }
    if (!result.warning.empty()) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, kFunction,
                 "History file " << path << " is read as it is: " << result.warning);
    }
    database = std::move(result.database);
    state = State::Reading;
    status = HistoryOpenStatus::ReadOnly;
    otherWriters.forget(path, true);
    publish({internal::notify::storeOpened()});
    return OpenOutcome::Opened;
}

HistoryManager::Impl::OpenOutcome HistoryManager::Impl::openConnection(bool quietRepeat) {
    constexpr const char* kFunction = ImplScope::function<"openConnection">;
    if (mode == HistoryOpenMode::ReadOnly) {
        return openForReading();
    }
    const bool wasReading = state == State::Reading;
    database.reset();
    state = State::Unavailable;
    if (unusablePath(path)) {
        status = HistoryOpenStatus::NoPlace;
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, kFunction, "No history file can be made at \"" << path << "\"");
        return OpenOutcome::Failed;
    }

    if (remakeDirectory) {
        // Logs on its own when the directory cannot be made; the open then says why it failed.
        (void)NerraCoreUtils::FileUtils::createParentDirectory(path);
    }
    auto result = Database::open(path, options, idFloor);
    status = statusOf(result.status);
    if (result.status == OpenStatus::NotADatabase || result.status == OpenStatus::Corrupt) {
        // Ids the client saw from the damaged file are not handed out again by the fresh one.
        idFloor = std::max(idFloor, result.highestId);
        auto fresh = replaceDamaged(result.detail, kFunction);
        if (!fresh) {
            return OpenOutcome::Failed;
        }
        result = std::move(*fresh);
    }
    return takeOpened(std::move(result), quietRepeat, wasReading);
}

std::optional<HistoryManager::Impl::Database::OpenResult> HistoryManager::Impl::replaceDamaged(const std::string& why,
                                                                                               const char* function) {
    std::string error;
    const auto aside = internal::moveAside(path, error);
    if (!aside) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "History file " << path << " is damaged (" << why << ") and cannot be moved aside (" << error
                                 << "); no store is opened");
        return std::nullopt;
    }
    auto result = Database::open(path, options, idFloor);
    status = statusOf(result.status);
    if (result.status == OpenStatus::Opened) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "History file " << path << " is damaged (" << why << "); it was kept as " << *aside
                                 << " and a fresh store was created in its place");
    } else {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "History file " << path << " is damaged (" << why << "); it was kept as " << *aside);
    }
    return result;
}

HistoryManager::Impl::OpenOutcome HistoryManager::Impl::takeOpened(Database::OpenResult result, bool quietRepeat,
                                                                   bool wasReading) {
    constexpr const char* kFunction = ImplScope::function<"openConnection">;
    // A failure to open now is logged when it is new; the same one again is not repeated by the
    // retries (the calls it fails still say so, one line each).
    const auto logUnavailable = [&](const std::string& problem) REQUIRES(mutex) {
        if (quietRepeat && problem == lastOpenProblem) {
            return;
        }
        lastOpenProblem = problem;
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, kFunction, "History file " << path << " " << problem);
    };
    switch (result.status) {
    case OpenStatus::Opened:
        if (!result.warning.empty()) {
            MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, kFunction, "History file " << path << ": " << result.warning);
        }
        openedForWriting(std::move(result.database));
        return OpenOutcome::Opened;
    case OpenStatus::ReadOnlyFile: {
        // Writing would leave side files that keep the file read-only for good: it is read as
        // it is until it can be written again.
        auto reading = Database::openForReading(path, options);
        if (reading.status != OpenStatus::Opened) {
            status = statusOf(reading.status);
            logUnavailable("cannot be written or read now (" + reading.detail + "); it is tried again");
            retry->schedule();
            return OpenOutcome::Unavailable;
        }
        logUnavailable("cannot be written now (" + result.detail +
                       "); it is read, changes are refused, and it is tried again");
        database = std::move(reading.database);
        state = State::Reading;
        otherWriters.forget(path, false);
        if (!wasReading) {
            publish({internal::notify::storeOpened()});
        }
        retry->schedule();
        return OpenOutcome::Reading;
    }
    case OpenStatus::Unavailable:
    case OpenStatus::Unreadable:
        logUnavailable("cannot be opened now (" + result.detail + "); the next call tries again");
        retry->schedule();
        return OpenOutcome::Unavailable;
    case OpenStatus::NewerVersion:
    case OpenStatus::UnknownLayout:
    case OpenStatus::Link:
    case OpenStatus::NotPrivate:
    case OpenStatus::Missing:
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, kFunction,
                 "History file " << path << " is refused and left untouched: " << result.detail);
        return OpenOutcome::Failed;
    case OpenStatus::CannotCreate:
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, kFunction,
                 "No history file can be made at " << path << ": " << result.detail);
        return OpenOutcome::Failed;
    case OpenStatus::NotADatabase:
    case OpenStatus::Corrupt:
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, kFunction,
                 "The fresh history file " << path << " is not usable either: " << result.detail);
        return OpenOutcome::Failed;
    }
    return OpenOutcome::Failed;
}

void HistoryManager::Impl::openedForWriting(std::unique_ptr<Database> opened) {
    database = std::move(opened);
    state = State::Open;
    otherWriters.forget(path, false);
    remakeDirectory = true;
    status = HistoryOpenStatus::Open;
    lastOpenProblem.clear();
    retry->reset();
    publish({internal::notify::storeOpened()});
    // The whole file is checked on the store thread once the lists could be read: at 1,000,000
    // events the check takes longer than everything else a start does. Armed after the news of
    // the open, which the store thread delivers first.
    checkPending = true;
    integrityCheck->reset();
    integrityCheck->schedule();
    if (maxEvents <= 0) {
        return;
    }
    // A cap asked for while the file could not be written applies now.
    Batch batch;
    try {
        Database::Transaction transaction(*database);
        enforceCaps(*database, batch);
        transaction.commit();
    } catch (const std::exception& error) {
        fail(ImplScope::function<"openedForWriting">, error);
        return;
    }
    publish(std::move(batch));
}

void HistoryManager::Impl::publish(Batch deliveries, bool own) {
    if (deliveries.empty()) {
        return;
    }
    if (own) {
        otherWriters.follow(deliveries);
    }
    const std::uint64_t commit = internal::nextCommitNumber();
    auto relayed = std::make_shared<ListenerSet>();
    auto queued = std::make_shared<ListenerSet>();
    for (const auto& registered : listeners()) {
        if (const auto listener = registered.lock()) {
            (listener->onlyQueuesWork() ? relayed : queued)->insert(registered);
        }
    }
    if (queued->empty()) {
        relays->add(std::move(deliveries), std::move(relayed), commit);
        return;
    }
    if (!relayed->empty()) {
        relays->add(deliveries, std::move(relayed), commit);
    }
    notifications->push(std::move(deliveries), std::move(queued), commit);
}

void HistoryManager::Impl::lookForOtherWriters() {
    // Noting the file reads a stamp of every event (at a million events a second and about 90 MB),
    // which an inspection nobody listens to would pay at every read and never use.
    if (mode == HistoryOpenMode::ReadOnly && !hasListeners()) {
        otherWriters.unfollow();
        return;
    }
    publish(otherWriters.look(*database), false);
}

bool HistoryManager::Impl::hasListeners() const {
    const auto registered = listeners();
    return std::any_of(registered.begin(), registered.end(), [](const auto& listener) { return !listener.expired(); });
}

bool HistoryManager::Impl::followInspectedFile() {
    if (mode != HistoryOpenMode::ReadOnly || !otherWriters.inspectedFileChanged()) {
        return true;
    }
    // A writer opened, wrote or closed the file since it was opened: what this connection reads
    // is no longer what the file holds (read as immutable, it would even look damaged).
    MIVO_LOG(kStoreLog, MIVO_LOG_INFO, ImplScope::function<"followInspectedFile">,
             "History file " << path << " was changed by a writer; it is opened again to read what it holds now");
    return openForReading() == OpenOutcome::Opened;
}

void HistoryManager::Impl::noticeOtherWriters() {
    constexpr const char* kFunction = ImplScope::function<"noticeOtherWriters">;
    const DeliverAfterUnlock deliver(*this);
    if (!mutex.try_lock()) {
        // Waiting here could wait for a caller that waits for this thread (a flush while its batch
        // is open): look again once the settle delay has passed.
        if (watch) {
            watch->lookAgainLater();
        }
        return;
    }
    const mivo::PlainLock lock(mutex, std::adopt_lock);
    if (state == State::Unavailable && mode == HistoryOpenMode::ReadWrite && !batch && !retry->pending() &&
        internal::probeFile(path).kind == internal::FileProbe::Kind::File && !sameFile(fileLetGo, path)) {
        // Without a file since a reset: another process made one at the path, so the lists can
        // follow it at once. Opening an existing file makes nothing. A failed open is left to the
        // store's own retry and its wait.
        (void)openConnection(true);
        return;
    }
    if (!database || (state != State::Open && state != State::Reading) || batch) {
        return;
    }
    // A store nobody has read since it opened has told its listeners nothing to compare with:
    // its first call notes the file (and meets whatever is wrong with it, on the caller's thread).
    if (!followInspectedFile() || !otherWriters.knowsFile()) {
        return;
    }
    if (state == State::Open && otherWriters.knowsNoEvent() && database->hasMoved() &&
        internal::probeFile(path).kind == internal::FileProbe::Kind::File) {
        // Another process reset the history (it emptied the file before removing it, so there is
        // nothing to carry over) and a file is at the path again: this store goes on there.
        (void)followMovedFile(kFunction);
        return;
    }
    try {
        Database::ReadSnapshot snapshot(*database);
        lookForOtherWriters();
        snapshot.end();
    } catch (const std::exception& error) {
        fail(kFunction, error);
    }
}

void HistoryManager::Impl::committed() {
    lastCommit = notifications->now();
    if (options.idleCheckpointFrames > 0 && database &&
        (database->walFrames() >= options.idleCheckpointFrames || database->holdsRemovedContent())) {
        checkpointTimer->schedule();
    }
}

void HistoryManager::Impl::idleCheckpoint() {
    mivo::PlainLock lock(mutex);
    if (state != State::Open || !database || batch) {
        return;
    }
    const auto idleFor = std::chrono::milliseconds(options.idleCheckpointMilliseconds);
    if (notifications->now() - lastCommit < idleFor) {
        checkpointTimer->schedule();  // writes go on: once they pause
        return;
    }
    try {
        if (!database->reclaimAndCheckpoint()) {
            checkpointTimer->schedule();  // a reader holds frames back: later
        }
    } catch (const internal::DatabaseError& error) {
        // Nothing is lost: the frames stay in the WAL, and a later checkpoint copies them.
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, ImplScope::function<"idleCheckpoint">,
                 "The history store " << path << " could not checkpoint its WAL now (" << error.what() << ")");
    }
}

void HistoryManager::Impl::checkIntegrity() {
    constexpr const char* kFunction = ImplScope::function<"checkIntegrity">;
    const DeliverAfterUnlock deliver(*this);
    // A call holds the store only for its run; a batch may hold it while waiting for this thread
    // (a flush while it is open), so behind a batch the check is made again a little later. Behind
    // a call (a whole-list read of a large history takes tens of milliseconds) this thread waits in
    // short sleeps rather than spinning on the lock beside the reader.
    auto pause = std::chrono::microseconds(20);
    while (!mutex.try_lock()) {
        if (batchThread.load(std::memory_order_acquire) != std::thread::id()) {
            integrityCheck->schedule();
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    const mivo::PlainLock lock(mutex, std::adopt_lock);
    if (!checkPending || state != State::Open || !database) {
        return;
    }
    checkPending = false;
    std::string detail;
    const OpenStatus found = database->checkIntegrity(detail);
    if (found == OpenStatus::Opened) {
        return;
    }
    if (found != OpenStatus::Corrupt && found != OpenStatus::NotADatabase) {
        // Nothing is known to be wrong with the file; the next open checks it again.
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, kFunction,
                 "History file " << path << " could not be checked for damage now (" << detail << ")");
        return;
    }
    // As for damage found at open: the file goes aside with its companions and a fresh store takes
    // its place; the listeners hear the old one close and the new one open, and read again.
    idFloor = std::max(idFloor, database->highestIdBestEffort());
    closeConnection(State::Unavailable, 1);
    if (auto fresh = replaceDamaged(detail, kFunction)) {
        (void)takeOpened(std::move(*fresh), false, false);
    }
}

void HistoryManager::Impl::openBatch() {
    batch.emplace();
    batchThread.store(std::this_thread::get_id(), std::memory_order_release);
}

bool HistoryManager::Impl::closeBatch() {
    endBatchTransaction(true, ManagerScope::function<"runBatch">);
    const bool flush = batch && batch->flushAfter;
    batch.reset();
    batchThread.store(std::thread::id(), std::memory_order_release);
    return flush;
}

void HistoryManager::Impl::flushOutsideBatch() {
    if (!batchIsMine()) {
        notifications->flush();
        return;
    }
    // The batch's thread holds the mutex until the batch ends; runBatch waits then.
    mutex.assertHeld();
    if (batch) {
        batch->flushAfter = true;
    }
}

void HistoryManager::Impl::endBatchTransaction(bool commit, const char* function) {
    if (!batch || !batch->transaction) {
        return;
    }
    std::optional<internal::DatabaseError> failure;
    if (commit) {
        try {
            batch->transaction->commit();
        } catch (const internal::DatabaseError& error) {
            failure = error;
        }
    }
    const bool stored = commit && !failure;
    // Rolls back what did not commit, with the event counts.
    batch->transaction.reset();
    Batch notes = std::move(batch->notifications);
    std::vector<std::shared_ptr<HistoryItem>> added = std::move(batch->added);
    batch->notifications.clear();
    batch->added.clear();
    if (stored) {
        committed();
        publish(std::move(notes));
        return;
    }
    for (const auto& record : added) {
        record->setId(0);
    }
    // The call that failed says why in its own error line; this one says what else went with it.
    if (!notes.empty() || !added.empty()) {
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, function,
                 "The history store " << path << " keeps none of the batch's changes (" << added.size()
                                      << " added events, " << notes.size() << " notifications)");
    }
    if (failure) {
        fail(function, *failure);
    }
}

void HistoryManager::Impl::retryOpen() {
    const DeliverAfterUnlock deliver(*this);
    mivo::PlainLock lock(mutex);
    if (state != State::Unavailable && !readingReadOnlyFile()) {
        return;
    }
    if (readingReadOnlyFile() && !internal::probeFile(path).writable) {
        retry->schedule();
        return;
    }
    (void)openConnection(true);
}

bool HistoryManager::Impl::keepCapForLater(int cap) {
    // Closed and poisoned stores answer as for any write; so does one opened for inspection.
    if (mode == HistoryOpenMode::ReadOnly || (state != State::Unavailable && !readingReadOnlyFile())) {
        return false;
    }
    if (state == State::Unavailable || (readingReadOnlyFile() && internal::probeFile(path).writable)) {
        (void)openConnection(true);
    }
    if (state == State::Open) {
        return false;
    }
    maxEvents = cap;
    MIVO_LOG(kStoreLog, MIVO_LOG_INFO, ManagerScope::function<"setMaxEvents">,
             "The history store " << path << " cannot be written now; the cap of " << cap
                                  << " events applies when it can");
    return true;
}

bool HistoryManager::Impl::followMovedFile(const char* function) {
    if (!database->hasMoved()) {
        return true;
    }
    MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, function,
             "History file " << path
                             << " was removed or moved while open; it is made again at its path with what "
                                "it held");
    // The old file has no name here any more, but its rows are still readable through this
    // connection: they were acknowledged, so they go into the new file.
    std::shared_ptr<HistoryItemList> held;
    try {
        held = database->allEvents();
    } catch (const std::exception& error) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "What history file " << path << " held cannot be read (" << error.what()
                                      << "); the new file starts without it");
        held = std::make_shared<HistoryItemList>();
    }
    const long long floor = std::max(idFloor, database->highestIdBestEffort());
    // A -wal or -shm left at the path without its file (only the file was moved) belongs to the
    // old file: a new file must not take it up. It is kept aside, not deleted.
    if (const auto left = internal::probeFile(path);
        left.kind == internal::FileProbe::Kind::Missing && (left.walExists || left.shmExists)) {
        std::string error;
        if (!internal::moveCompanionsAside(path, error)) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                     "The -wal or -shm left at " << path << " cannot be moved aside (" << error
                                                 << "); the call is not stored");
            return false;
        }
    }
    if (!NerraCoreUtils::FileUtils::createParentDirectory(path)) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "The directory of history file " << path << " cannot be made again; the call is not stored");
        return false;
    }
    auto result = Database::open(path, options, floor);
    if (result.status != OpenStatus::Opened) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "History file " << path << " cannot be made again (" << result.detail
                                 << "); the call is not stored");
        return false;
    }
    std::size_t renumbered = 0;
    try {
        Database::Transaction transaction(*result.database);
        renumbered = result.database->importEvents(*held);
        result.database->raiseIdFloor(floor);
        transaction.commit();
    } catch (const std::exception& error) {
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "What history file " << path << " held cannot be carried over (" << error.what()
                                      << "); the call is not stored");
        return false;
    }
    if (renumbered > 0) {
        MIVO_LOG(kStoreLog, MIVO_LOG_INFO, function,
                 renumbered << " events of history file " << path
                            << " got new ids: another process had used theirs in the new file");
    }
    // The old connection closes without touching the -wal and -shm now at the path.
    openedForWriting(std::move(result.database));
    return true;
}

void HistoryManager::Impl::closeConnection(State next, int reason) {
    // A close inside a batch keeps what the batch wrote, unless the file was found damaged.
    endBatchTransaction(next == State::Closed, ManagerScope::function<"uninitialize">);
    if (state == State::Open && next == State::Closed && database && database->hasMoved()) {
        // What was acknowledged into a file removed while open would go with the connection.
        (void)followMovedFile(ManagerScope::function<"uninitialize">);
    }
    const bool wasOpen = database != nullptr;
    database.reset();
    otherWriters.forget(path, mode == HistoryOpenMode::ReadOnly);
    state = next;
    retry->reset();
    checkPending = false;
    integrityCheck->reset();
    if (wasOpen) {
        publish({internal::notify::storeClosed(reason)});
    }
}

bool HistoryManager::Impl::usable(const char* function, Access access) {
    switch (state) {
    case State::Open:
        return true;
    case State::Reading:
        if (access == Access::Read) {
            return true;
        }
        if (!readingReadOnlyFile()) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                     "The history store " << path << " is open for reading only; the call changes nothing");
            return false;
        }
        if (internal::probeFile(path).writable && openConnection(true) == OpenOutcome::Opened) {
            return true;
        }
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "The history store " << path << " cannot be written now; the call is not stored");
        return false;
    case State::Closed:
        MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, function,
                 "The history store " << path << " is closed; the call is ignored");
        return false;
    case State::Poisoned:
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "The history store " << path
                                      << " is unusable after corruption was found; the call is ignored until "
                                         "the store is opened again");
        return false;
    case State::Unavailable: {
        const OpenOutcome outcome = openConnection(true);
        if (outcome == OpenOutcome::Opened || (outcome == OpenOutcome::Reading && access == Access::Read)) {
            return true;
        }
        if (outcome == OpenOutcome::Reading) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                     "The history store " << path << " cannot be written now; the call is not stored");
            return false;
        }
        MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                 "The history store " << path << " is not open; the call is ignored");
        return false;
    }
    }
    return false;
}

void HistoryManager::Impl::fail(const char* function, const std::exception& error) {
    const auto* databaseError = dynamic_cast<const internal::DatabaseError*>(&error);
    if (databaseError != nullptr && databaseError->kind() == internal::FaultKind::Corrupt) {
        if (database) {
            idFloor = std::max(idFloor, database->highestIdBestEffort());
        }
        // Met before the full check of a file just opened could run: damage found at open.
        const bool unchecked = checkPending && !batch;
        closeConnection(State::Poisoned, 1);
        if (unchecked && mode == HistoryOpenMode::ReadWrite) {
            if (auto fresh = replaceDamaged(error.what(), function)) {
                (void)takeOpened(std::move(*fresh), false, false);
            }
            return;
        }
        if (mode == HistoryOpenMode::ReadOnly) {
            // Inspection changes nothing on disk, damaged or not.
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                     "The history store " << path << " is corrupt (" << error.what()
                                          << "); opened for inspection, it is left as it is and not read again "
                                             "until it is opened again");
            return;
        }
        // The check at open may not see this damage (an index entry whose row is gone passes the
        // quick check), so the file is moved aside now: the next open starts a fresh store
        // instead of meeting the same damage again, in this process or a later one.
        std::string moveError;
        if (const auto aside = internal::moveAside(path, moveError)) {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                     "The history store " << path << " is corrupt (" << error.what() << "); it was kept as "
                                          << *aside << " and is not used again until it is opened again");
        } else {
            MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
                     "The history store " << path << " is corrupt (" << error.what()
                                          << ") and cannot be moved aside (" << moveError
                                          << "); it is not used again until it is opened again");
        }
        return;
    }
    MIVO_LOG(kStoreLog, MIVO_LOG_ERROR, function,
             "The history store " << path << " could not do the call (" << error.what()
                                  << "); nothing was changed");
}

std::shared_ptr<HistoryManager> HistoryManager::getFileSystemInstance(const std::string& path) {
    return getFileSystemInstance(path, HistoryOpenMode::ReadWrite);
}

std::shared_ptr<HistoryManager> HistoryManager::getFileSystemInstance(const std::string& path, HistoryOpenMode mode) {
    HistoryOpenStatus ignored = HistoryOpenStatus::Closed;
    return getFileSystemInstance(path, mode, ignored);
}

namespace internal {

namespace {
mivo::PlainMutex g_clockLock;
/// The clock of the stores getFileSystemInstance opens; empty for the steady clock.
OpenOptions::Clock g_defaultClock GUARDED_BY(g_clockLock);
} // namespace

void setDefaultClock(OpenOptions::Clock clock) {
    mivo::PlainLock lock(g_clockLock);
    g_defaultClock = std::move(clock);
}

} // namespace internal

std::shared_ptr<HistoryManager> HistoryManager::getFileSystemInstance(const std::string& path, HistoryOpenMode mode,
                                                                      HistoryOpenStatus& status) {
    internal::OpenOptions options;
    {
        mivo::PlainLock lock(internal::g_clockLock);
        options.clock = internal::g_defaultClock;
    }
    return internal::openStore(path, mode, options, status);
}

namespace internal {

std::shared_ptr<HistoryManager> openStore(const std::string& path, HistoryOpenMode mode, const OpenOptions& options,
                                          HistoryOpenStatus& status) {
    std::shared_ptr<HistoryManager> manager(
        new HistoryManager(std::make_unique<HistoryManager::Impl>(path, mode, options)));
    auto& impl = *manager->m_impl;
    impl.self = manager;
    // From here on the watch's tasks may run: starting it orders them after `self` was set.
    if (impl.watch) {
        impl.watch->start();
    }
    mivo::PlainLock lock(impl.mutex);
    const auto outcome = impl.openConnection();
    status = impl.status;
    if (outcome == HistoryManager::Impl::OpenOutcome::Failed) {
        return nullptr;
    }
    return manager;
}

} // namespace internal

HistoryOpenStatus HistoryManager::getOpenStatus() const {
    const Impl::StoreLock lock(*m_impl);
    return m_impl->status;
}

HistoryManager::HistoryManager(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
    if (!m_impl) {
        m_impl = std::make_unique<Impl>(std::string(), HistoryOpenMode::ReadWrite, internal::OpenOptions{});
    }
    // The store thread reads the listeners through this manager; the destructor ends that thread
    // before the listener registry goes (NotificationQueue::shutdown).
    m_impl->listeners = [this] { return getListeners(); };
    m_impl->notifications = std::make_unique<internal::NotificationQueue>(m_impl->listeners, m_impl->options.clock);
    m_impl->relays = std::make_unique<internal::CommitThreadDelivery>(m_impl->listeners);
    // The delayed tasks run on the store thread holding the manager for their whole run, so that
    // a listener called there that lets go of the last other reference does not destroy the
    // store under them: the store then goes once the task is over, on that thread, which the
    // queue's shutdown allows. Without an owner (the manager is going) a task does nothing; the
    // destructor ends the thread before the state goes.
    Impl* state = m_impl.get();
    const auto held = [state](void (Impl::*task)()) {
        return [state, task] {
            if (const auto owner = state->self.lock()) {
                (state->*task)();
            }
        };
    };
    m_impl->retry =
        std::make_unique<internal::BackoffTask>(*m_impl->notifications, held(&Impl::retryOpen),
                                                std::chrono::milliseconds(m_impl->options.firstRetryMilliseconds),
                                                std::chrono::milliseconds(m_impl->options.longestRetryMilliseconds));
    const auto idle = std::chrono::milliseconds(m_impl->options.idleCheckpointMilliseconds);
    m_impl->checkpointTimer =
        std::make_unique<internal::BackoffTask>(*m_impl->notifications, held(&Impl::idleCheckpoint), idle, idle);
    const auto heldWait = std::chrono::milliseconds(m_impl->options.firstRetryMilliseconds);
    m_impl->heldRetry =
        std::make_unique<internal::BackoffTask>(*m_impl->notifications, held(&Impl::writeHeldRecordings), heldWait,
                                                heldWait * 8);
    // Due at once; behind a batch, again after 1, 2, 4 ... 50 ms. It runs right after every open,
    // so unlike the tasks above it does not hold the manager: a store let go of meanwhile goes at
    // once on the releasing thread (its destructor waits for the check, which then finds the
    // connection gone), not later on the store thread with its file still open.
    m_impl->integrityCheck = std::make_unique<internal::BackoffTask>(
        *m_impl->notifications, [state] { state->checkIntegrity(); }, std::chrono::milliseconds(0),
        std::chrono::milliseconds(kWatchSettleMilliseconds));
    if (!unusablePath(m_impl->path)) {
        // Its tasks run on the store thread too; the queue's shutdown below ends them before the
        // watch goes with the state. Started once `self` is set (openStore).
        m_impl->watch = std::make_unique<internal::FileChangeWatch>(
            *m_impl->notifications, m_impl->path, held(&Impl::noticeOtherWriters),
            std::chrono::milliseconds(kWatchSettleMilliseconds), std::chrono::milliseconds(kWatchFallbackMilliseconds));
    }
}

HistoryManager::~HistoryManager() {
    {
        mivo::PlainLock lock(m_impl->mutex);
        m_impl->database.reset();
        m_impl->state = Impl::State::Closed;
    }
    m_impl->retry->reset();
    m_impl->checkpointTimer->reset();
    m_impl->heldRetry->reset();
    m_impl->integrityCheck->reset();
    m_impl->notifications->shutdown();
}

void HistoryManager::initialize() {
    const Impl::DeliverAfterUnlock deliver(*m_impl);
    const Impl::StoreLock lock(*m_impl);
    const bool readOnlyFile = m_impl->readingReadOnlyFile();
    if (m_impl->state == Impl::State::Open || (m_impl->state == Impl::State::Reading && !readOnlyFile)) {
        return;
    }
    // Logs on its own when the file does not open.
    (void)m_impl->openConnection(m_impl->state == Impl::State::Unavailable || readOnlyFile);
}

void HistoryManager::uninitialize() {
    // Recordings kept while the file was locked elsewhere get one more try before the close.
    m_impl->writeHeldRecordings();
    {
        const Impl::DeliverAfterUnlock deliver(*m_impl);
        const Impl::StoreLock lock(*m_impl);
        // Closing twice is part of a normal shutdown (a stop, then the final clean-up).
        if (m_impl->state == Impl::State::Closed) {
            MIVO_LOG(kStoreLog, MIVO_LOG_DEBUG, ManagerScope::function<"uninitialize">,
                     "The history store " << m_impl->path << " is already closed");
        }
        m_impl->closeConnection(Impl::State::Closed, 0);
        m_impl->status = HistoryOpenStatus::Closed;
    }
    m_impl->flushOutsideBatch();
}

void HistoryManager::discard() {
    {
        const Impl::DeliverAfterUnlock deliver(*m_impl);
        const Impl::StoreLock lock(*m_impl);
        // The file is about to go: what a batch holds is not written into it, nor into the next
        // one are the recordings kept while it was locked.
        m_impl->endBatchTransaction(false, ManagerScope::function<"discard">);
        if (!m_impl->heldRecordings.empty()) {
            MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, ManagerScope::function<"discard">,
                     "The history store " << m_impl->path << " is discarded with " << m_impl->heldRecordings.size()
                                          << " recordings kept while it was locked");
            m_impl->heldRecordings.clear();
            m_impl->heldRetry->reset();
        }
        if (m_impl->mode == HistoryOpenMode::ReadWrite && m_impl->state == Impl::State::Open && m_impl->database) {
            // Other processes may have the file open: emptied, it tells them of the reset (their
            // lists empty, and nothing is left for them to carry into a new file).
            try {
                Impl::Database::Transaction transaction(*m_impl->database);
                m_impl->database->removeAllEvents();
                transaction.commit();
            } catch (const std::exception& error) {
                MIVO_LOG(kStoreLog, MIVO_LOG_WARNING, ManagerScope::function<"discard">,
                         "History file " << m_impl->path << " could not be emptied before it goes (" << error.what()
                                         << "); a process that has it open keeps its events");
            }
        }
        const bool wasOpen = m_impl->database != nullptr;
        m_impl->database.reset();
        m_impl->otherWriters.forget(m_impl->path, false);
        // Until it is removed, the file let go is not opened again by the watch.
        m_impl->fileLetGo = internal::FileStamp::of(m_impl->path);
        m_impl->retry->reset();
        if (m_impl->mode == HistoryOpenMode::ReadWrite && m_impl->state != Impl::State::Closed) {
            // Opens afresh at the next call; no timed retry makes anything before that.
            m_impl->state = Impl::State::Unavailable;
            m_impl->lastOpenProblem.clear();
        }
        m_impl->status = HistoryOpenStatus::Closed;
        if (wasOpen) {
            m_impl->publish({internal::notify::storeClosed(0)});
        }
    }
    m_impl->flushOutsideBatch();
}

void HistoryManager::flush() {
    if (!m_impl->batchIsMine()) {
        m_impl->relays->deliverPending();
    }
    m_impl->flushOutsideBatch();
}

void HistoryManager::runBatch(const std::function<void()>& body) {
    if (!body) {
        return;
    }
    if (m_impl->batchIsMine()) {
        body();
        return;
    }
    // A wait for the notification thread asked for inside the batch (flush, uninitialize, discard)
    // is made here, once the lock is released and the relays have been called: made inside, it
    // would wait for a listener that may be waiting for the lock.
    struct FlushAfter {
        Impl& impl;
        bool wanted = false;
        ~FlushAfter() {
            if (wanted) {
                impl.notifications->flush();
            }
        }
    } flushAfter{*m_impl};
    const Impl::DeliverAfterUnlock deliver(*m_impl);
    mivo::PlainLock lock(m_impl->mutex);
    m_impl->openBatch();
    // Commits on the way out, also when `body` throws, before the lock is released.
    struct Close {
        Impl& impl;
        bool& flush;
        ~Close() { flush = impl.closeBatch(); }
    } close{*m_impl, flushAfter.wanted};
    body();
}

std::uint64_t HistoryManager::commitBeingDelivered() const {
    if (const std::uint64_t commit = m_impl->relays->commitBeingDelivered()) {
        return commit;
    }
    return m_impl->notifications->commitBeingDelivered();
}

std::string HistoryManager::getPath() const { return m_impl->path; }

} // namespace mivo
