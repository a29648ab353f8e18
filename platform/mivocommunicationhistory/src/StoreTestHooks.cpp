// The test-only way to open a store with other connection options.
#include "mivocommunicationhistory/testing/StoreTestHooks.h"

#include "HistoryDatabase.h"

namespace mivo::testing {

// Passes test settings on to the store's internal functions: a default clock, or the options for
// opening one store. openStore copies StoreTestOptions field by field into internal::OpenOptions,
// without checking values, and returns what the internal openStore gives.
void setDefaultClock(std::function<std::chrono::steady_clock::time_point()> clock) {
    internal::setDefaultClock(std::move(clock));
}

std::shared_ptr<HistoryManager> openStore(const std::string& path, HistoryOpenMode mode,
                                          const StoreTestOptions& options, HistoryOpenStatus& status) {
    // A field added to StoreTestOptions has no effect on the store until it is copied here as
    // well.
    internal::OpenOptions open;
    open.vfs = options.vfs;
    open.busyTimeoutMilliseconds = options.busyTimeoutMilliseconds;
    open.firstRetryMilliseconds = options.firstRetryMilliseconds;
    open.longestRetryMilliseconds = options.longestRetryMilliseconds;
    open.idleCheckpointFrames = options.idleCheckpointFrames;
    open.idleCheckpointMilliseconds = options.idleCheckpointMilliseconds;
    open.inlineCheckpointFrames = options.inlineCheckpointFrames;
    open.clock = options.clock;
    open.mostHeldRecordings = options.mostHeldRecordings;
    return internal::openStore(path, mode, open, status);
}

} // namespace mivo::testing
