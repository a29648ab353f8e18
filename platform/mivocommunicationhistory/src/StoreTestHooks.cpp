// The test-only way to open a store with other connection options.
#include "mivocommunicationhistory/testing/StoreTestHooks.h"

#include "HistoryDatabase.h"

namespace mivo::testing {

// Translates the test options field by field into the store's internal open options, then hands
// over to the internal openStore, whose result and status reach the caller unchanged.
std::shared_ptr<HistoryManager> openStore(const std::string& path, HistoryOpenMode mode,
                                          const StoreTestOptions& options, HistoryOpenStatus& status) {
    // A field added to StoreTestOptions has no effect until it is also copied here; nothing checks
    // the values on the way.
    internal::OpenOptions open;
    open.vfs = options.vfs;
    open.busyTimeoutMilliseconds = options.busyTimeoutMilliseconds;
    open.firstRetryMilliseconds = options.firstRetryMilliseconds;
    open.longestRetryMilliseconds = options.longestRetryMilliseconds;
    open.idleCheckpointFrames = options.idleCheckpointFrames;
    open.idleCheckpointMilliseconds = options.idleCheckpointMilliseconds;
    open.inlineCheckpointFrames = options.inlineCheckpointFrames;
    return internal::openStore(path, mode, open, status);
}

} // namespace mivo::testing
