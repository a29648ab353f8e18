#pragma once
// For tests only: opening a store on a named SQLite VFS (a fault-injecting one) and with short
// waits, so that busy, full-disk, I/O-error and retry paths can be driven quickly. The product
// opens stores through HistoryManager::getFileSystemInstance alone.
#include "MivoExport.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "mivocommunicationhistory/HistoryOpenMode.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace mivo::testing {

struct StoreTestOptions {
    std::string vfs;                      ///< a registered VFS name; empty for SQLite's default
    int busyTimeoutMilliseconds = 5000;
    int firstRetryMilliseconds = 1000;    ///< first timed retry of a failed open
    int longestRetryMilliseconds = 60000;
    int idleCheckpointFrames = 100;         ///< WAL frames after a commit that arm the idle checkpoint
    int idleCheckpointMilliseconds = 50;    ///< how long no write must come before it runs
    int inlineCheckpointFrames = 1000;      ///< WAL frames past which a commit checkpoints itself
    int mostHeldRecordings = 1000;          ///< recordings kept while another connection holds the lock
    /// The time the store's delayed tasks (retry, idle checkpoint) follow; empty for the steady
    /// clock. With one given, the store's thread waits for no real deadline: the test moves the
    /// clock on and calls flush(), which returns once every task due by then has run.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

/// A clock that stands still until a test moves it on; any thread may read it. The function it
/// gives shares its time, and may outlive it.
class ManualClock {
public:
    [[nodiscard]] std::chrono::steady_clock::time_point now() const { return at(*m_milliseconds); }
    void advance(std::chrono::milliseconds by) { *m_milliseconds += by.count(); }
    /// The clock for StoreTestOptions::clock or setDefaultClock.
    [[nodiscard]] std::function<std::chrono::steady_clock::time_point()> function() const {
        return [time = m_milliseconds] { return at(*time); };
    }

private:
    static std::chrono::steady_clock::time_point at(const std::atomic<long long>& milliseconds) {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(milliseconds.load()));
    }
    std::shared_ptr<std::atomic<long long>> m_milliseconds = std::make_shared<std::atomic<long long>>(1000);
};

/// Stores that getFileSystemInstance opens from now on (the plug-in's, too) follow this clock for
/// their delayed tasks, as StoreTestOptions::clock; empty: the steady clock again. Any thread.
MIVO_EXPORT void setDefaultClock(std::function<std::chrono::steady_clock::time_point()> clock);

/// getFileSystemInstance with these options.
MIVO_EXPORT std::shared_ptr<HistoryManager> openStore(const std::string& path, HistoryOpenMode mode,
                                                      const StoreTestOptions& options, HistoryOpenStatus& status);

} // namespace mivo::testing
