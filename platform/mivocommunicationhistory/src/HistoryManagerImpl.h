#pragma once
// The state behind a HistoryManager: the connection, its state, the caps and the notification
// queue. Every member except the queue is guarded by `mutex`; every public operation of the
// manager takes it for its whole run (any thread), so calls are serialised. Notifications of a
// change are pushed while `mutex` is still held, which keeps them in commit order, and are
// delivered later on the queue's thread without it.
#include "HistoryDatabase.h"
#include "NotificationQueue.h"

#include "mivocommunicationhistory/HistoryManager.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mivo {

struct HistoryManager::Impl {
    enum class State {
        Open,         ///< the connection is usable
        Reading,      ///< a read-only connection: reads are served, writes refused
        Unavailable,  ///< the last open failed without the file being at fault; each call tries again
        Poisoned,     ///< corruption was found; calls fail until initialize opens the file again
        Closed,       ///< uninitialize closed the file; calls are ignored until initialize
    };

    /// How an attempt to open the file ended.
    enum class OpenOutcome { Opened, Unavailable, Failed };

    using Batch = std::vector<internal::NotificationQueue::Delivery>;
    using Database = internal::HistoryDatabase;

    /// Whether a call reads or writes: a store open for reading refuses the writes.
    enum class Access { Read, Write };

    Impl(std::string filePath, HistoryOpenMode openMode, internal::OpenOptions openOptions)
        : path(std::move(filePath)), mode(openMode), options(std::move(openOptions)) {}

    /// Opens the file, moving a damaged one aside first; logs why when it does not open.
    /// Requires `mutex` (or sole ownership while the manager is being made).
    OpenOutcome openConnection();
    /// The same for a store opened for reading: nothing is moved, made or repaired.
    OpenOutcome openForReading();
    /// Closes the connection and tells the listeners why. Requires `mutex`.
    void closeConnection(State next, int reason);

    /// Runs one write in one transaction; its notifications are queued when it commits. False
    /// when the store is not usable or the write failed (logged; nothing was changed).
    template <class Body>
    bool write(const char* function, Body&& body);
    /// Runs one read; `fallback` when the store is not usable or the read failed (logged).
    template <class Result, class Body>
    Result read(const char* function, Result fallback, Body&& body);

    /// Purges the kind down to its cap, soft-deleted first, then the oldest. Inside a write.
    void enforceCap(Database& database, internal::EventKind kind, Batch& batch);
    /// Queues onEventModified with the event as stored now, and gives that event (empty when
    /// there is none). Inside a write.
    std::shared_ptr<HistoryItem> reportModified(Database& database, long long id, Batch& batch);

    const std::string path;
    const HistoryOpenMode mode;
    const internal::OpenOptions options;
    std::mutex mutex;
    State state = State::Closed;          ///< guarded by mutex
    HistoryOpenStatus status = HistoryOpenStatus::Closed;  ///< guarded by mutex; what the last open gave
    std::unique_ptr<Database> database;   ///< guarded by mutex; set while Open
    int maxEvents = 0;                    ///< guarded by mutex; 0: no cap
    /// Set once by the manager's constructor; its own lock guards its queue.
    std::unique_ptr<internal::NotificationQueue> notifications;

private:
    /// True when a call may go on; logs why not. Requires `mutex`.
    bool usable(const char* function, Access access);
    /// Logs a failed call and poisons the connection when the file is corrupt. Requires `mutex`.
    void fail(const char* function, const std::exception& error);
};

template <class Body>
bool HistoryManager::Impl::write(const char* function, Body&& body) {
    std::lock_guard lock(mutex);
    if (!usable(function, Access::Write)) {
        return false;
    }
    Batch batch;
    try {
        Database::Transaction transaction(*database);
        body(*database, batch);
        transaction.commit();
    } catch (const std::exception& error) {
        fail(function, error);
        return false;
    }
    notifications->push(std::move(batch));
    return true;
}

template <class Result, class Body>
Result HistoryManager::Impl::read(const char* function, Result fallback, Body&& body) {
    std::lock_guard lock(mutex);
    if (!usable(function, Access::Read)) {
        return fallback;
    }
    try {
        return body(*database);
    } catch (const std::exception& error) {
        fail(function, error);
        return fallback;
    }
}

} // namespace mivo
