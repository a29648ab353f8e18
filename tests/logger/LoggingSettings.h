#pragma once
// The process-wide logging settings the logger's tests change, put back as a test found them.
#include "mivologger/MivoLogger.h"

namespace loggertest {

class LoggingSettings {
public:
    LoggingSettings() = default;
    LoggingSettings(const LoggingSettings&) = delete;
    LoggingSettings& operator=(const LoggingSettings&) = delete;
    ~LoggingSettings() {
        mivo::logging::setMinimumLevel(MIVO_LOG_INFO);
        mivo::logging::setDebugEnabled("*", false);
        mivo::logging::setLogToStandardError();
    }
};

} // namespace loggertest
