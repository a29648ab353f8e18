#pragma once
// The core utilities' logger ("NerraCoreUtils") and the macro that writes one always-composed
// record to it. Internal to the library.
#include "mivologger/MivoLogger.h"

namespace NerraCoreUtils::internal {

/// Obtained once, on first use; valid for the life of the process.
MivoLoggerHandle coreUtilsLogger();

} // namespace NerraCoreUtils::internal

#define CORE_UTILS_LOG(level, function, message)                                                     \
    MivoLog(::NerraCoreUtils::internal::coreUtilsLogger(), level, __FILE_NAME__, __LINE__, function, \
            message)
