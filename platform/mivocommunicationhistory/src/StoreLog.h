#pragma once
// Logging of the store's source files: one logger handle ("mivocommunicationhistory"), obtained
// once when the library loads, and macros that compose a message only when it is written.
#include "mivologger/MivoLogger.h"

#include <sstream>

namespace mivo::internal {

/// The store's logger handle. Any thread.
MivoLoggerHandle storeLogger();

} // namespace mivo::internal

/// Info, warning or error record on the store's logger; always composed.
#define MIVO_STORE_LOG(level, function, expression)                                                        \
    do {                                                                                                  \
        std::ostringstream storeLogStream;                                                               \
        storeLogStream << expression;                                                                    \
        MivoLog(::mivo::internal::storeLogger(), level, __FILE_NAME__, __LINE__, function, storeLogStream.str()); \
    } while (0)

/// Debug record on the store's logger, composed only when debug output is on for it.
#define MIVO_STORE_DEBUG(function, expression)                                                             \
    do {                                                                                                  \
        if (MivoLog_isDebugEnabled(::mivo::internal::storeLogger())) {                                   \
            MIVO_STORE_LOG(MIVO_LOG_DEBUG, function, expression);                                        \
        }                                                                                                 \
    } while (0)
