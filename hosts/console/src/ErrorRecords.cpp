// Reading the error records of the log.
#include "ErrorRecords.h"

#include "mivologger/MivoLogger.h"

namespace console {

std::optional<std::string> ErrorRecords::first() const {
    for (const auto& record : m_capture.records()) {
        if (record.level <= MIVO_LOG_ERROR) {
            return record.message;
        }
    }
    return std::nullopt;
}

} // namespace console
