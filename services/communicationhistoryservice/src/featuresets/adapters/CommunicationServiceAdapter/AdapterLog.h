#pragma once
// Logging of the adapter's source files: the adapter's logger handle (obtained once when the
// library loads) and the macros that compose a message only when its level is written.
#include "mivologger/MivoLogger.h"

#include <sstream>

namespace MivoUnified {

/// The adapter logger ("CommunicationHistoryService-CommunicationHistoryAdapter").
MivoLoggerHandle adapterLogger();

/// The source file named in the adapter's log records.
inline constexpr char kAdapterSourceFile[] =
    "services/communicationhistoryservice/src/featuresets/adapters/CommunicationServiceAdapter/"
    "CommunicationHistoryAdapter";

} // namespace MivoUnified

/// Debug record on the adapter logger, composed only when debug is on for it.
#define CHS_ADAPTER_DEBUG_AT(line, function, expression)                                                      \
    do {                                                                                                   \
        if (MivoLog_isDebugEnabled(::MivoUnified::adapterLogger())) {                                     \
            std::ostringstream chsStream;                                                                 \
            chsStream << expression;                                                                      \
            MivoLog(::MivoUnified::adapterLogger(), MIVO_LOG_DEBUG, ::MivoUnified::kAdapterSourceFile,     \
                    line, function, chsStream.str());                                                     \
        }                                                                                                  \
    } while (0)

#define CHS_ADAPTER_DEBUG(function, expression) CHS_ADAPTER_DEBUG_AT(__LINE__, function, expression)

/// Info, warning or error record on the adapter logger; always composed.
#define CHS_ADAPTER_LOG(level, function, expression)                                                         \
    do {                                                                                                   \
        std::ostringstream chsStream;                                                                     \
        chsStream << expression;                                                                          \
        MivoLog(::MivoUnified::adapterLogger(), level, ::MivoUnified::kAdapterSourceFile, __LINE__, function, \
                chsStream.str());                                                                         \
    } while (0)
