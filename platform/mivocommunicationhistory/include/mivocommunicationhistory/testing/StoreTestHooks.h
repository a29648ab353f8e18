#pragma once
// For tests only: opening a store on a named SQLite VFS (a fault-injecting one) and with short
// waits, so that busy, full-disk, I/O-error and retry paths can be driven quickly. The product
// opens stores through HistoryManager::getFileSystemInstance alone.
#include "MivoExport.h"
#include "mivocommunicationhistory/HistoryManager.h"
#include "mivocommunicationhistory/HistoryOpenMode.h"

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
};

/// getFileSystemInstance with these options.
MIVO_EXPORT std::shared_ptr<HistoryManager> openStore(const std::string& path, HistoryOpenMode mode,
                                                      const StoreTestOptions& options, HistoryOpenStatus& status);

} // namespace mivo::testing
