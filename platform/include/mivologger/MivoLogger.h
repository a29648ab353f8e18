#pragma once
// The logging library: named loggers, one line per record, to standard error or to a rotating
// log file chosen by the host. Whatever a record's texts hold, it stays one line: control
// characters, backslashes and bytes that are not well-formed UTF-8 are written escaped (\n, \\,
// \xNN); captures (LogCapture.h) keep the texts as given.
//
// Debug output is switched per logger name at run time, through setDebugEnabled or the
// environment variable MIVO_LOG_DEBUG (a comma-separated list of logger names, or "*" for all).
// MIVO_LOG_FILE, when set, sends records to that file from the start. Both variables are read
// once, when the library is first used. All functions may be called from any thread.
#include "MivoExport.h"

#include <string>

/// Opaque handle of a named logger; valid for the life of the process.
struct MivoLoggerRecord;
using MivoLoggerHandle = MivoLoggerRecord*;

/// Log levels as the plug-in uses them.
enum MivoLogLevel : int {
    MIVO_LOG_FATAL = 1,
    MIVO_LOG_ERROR = 2,
    MIVO_LOG_WARNING = 3,
    MIVO_LOG_INFO = 4,
    MIVO_LOG_DEBUG = 5,
};

/// The handle of the logger with this name; the same name may be asked for more than once
/// and gives loggers that share their debug switch.
MIVO_EXPORT MivoLoggerHandle MivoLogger_getLogger(const char* name);

/// True when debug records of this logger are written.
MIVO_EXPORT bool MivoLog_isDebugEnabled(MivoLoggerHandle handle);

/// Writes one record: time, level name, logger name, thread, function, message.
MIVO_EXPORT void MivoLog(MivoLoggerHandle handle, int level, const char* file, int line,
                         const char* function, const std::string& message);

namespace mivo::logging {

/// Turns debug output on or off for one logger name ("*" for every logger).
MIVO_EXPORT void setDebugEnabled(const std::string& loggerName, bool enabled);

/// Sends records to a rotating log file instead of standard error. False when the file cannot be
/// opened (records then keep going to standard error).
MIVO_EXPORT bool setLogFile(const std::string& path, std::size_t maxBytes = 5 * 1024 * 1024,
                            std::size_t maxFiles = 3);

/// Sends records to standard error again.
MIVO_EXPORT void setLogToStandardError();

/// Writes no fatal, error, warning or info record below this level. Debug records are governed by
/// their logger's debug switch alone: switched on, they are written whatever this level. Live
/// captures get every record either way. Default: info and above.
MIVO_EXPORT void setMinimumLevel(int level);

} // namespace mivo::logging
