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
//
// Sources write records through MIVO_LOG (below): it asks isWritten first and composes the
// message only when the record goes somewhere, so a record nobody reads costs one check. The
// function a record names is composed by the compiler from its scope and its own name
// (LogScope), and the file it names is the compiling file's name unless the source names
// its own (LogSource).
#include "MivoExport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <sstream>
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

/// True when a record of this level on this logger goes anywhere: a debug record while the
/// logger's debug switch is on, any other while its level is written or a capture is live
/// (as MivoLog decides). One or two atomic loads.
MIVO_EXPORT bool isWritten(MivoLoggerHandle handle, int level);

/// Text known to the compiler, usable as a template argument: a scope ("mivo::HistoryManager")
/// or a function's own name ("initialize").
template <std::size_t Size>
struct FixedText {
    // Implicit, so that a string literal can be given where a FixedText is expected.
    constexpr FixedText(const char (&literal)[Size]) { std::copy_n(literal, Size, text); }

    static constexpr std::size_t length = Size - 1;
    char text[Size]{};
};

namespace internal {

template <FixedText Scope, FixedText Function>
constexpr auto joinQualifiedName() {
    std::array<char, Scope.length + 2 + Function.length + 1> joined{};
    auto end = std::copy_n(Scope.text, Scope.length, joined.begin());
    *end++ = ':';
    *end++ = ':';
    std::copy_n(Function.text, Function.length, end);
    return joined;
}

template <FixedText Scope, FixedText Function>
inline constexpr auto kQualifiedName = joinQualifiedName<Scope, Function>();

} // namespace internal

/// The qualified names of one scope's functions, composed at compile time and kept in static
/// storage. A source names its scope once and its functions by their own names:
///   using ManagerScope = mivo::logging::LogScope<"mivo::HistoryManager">;
///   ManagerScope::function<"initialize">   // "mivo::HistoryManager::initialize"
/// (one template argument each, so the name goes into a macro argument as it is).
template <FixedText Scope>
struct LogScope {
    template <FixedText Function>
    static constexpr const char* function = internal::kQualifiedName<Scope, Function>.data();
};

/// Where a component's records go and which file they name. Constant-initialised, so it may be
/// used from any static constructor; the logger handle is obtained on the first record and kept.
/// Any thread.
class LogSource {
public:
    /// `file` empty: records name the file that writes them (its name without directories).
    constexpr explicit LogSource(const char* loggerName, const char* file = nullptr)
        : m_loggerName(loggerName), m_file(file) {}
    LogSource(const LogSource&) = delete;
    LogSource& operator=(const LogSource&) = delete;

    MivoLoggerHandle logger() const {
        MivoLoggerHandle handle = m_logger.load(std::memory_order_acquire);
        if (handle == nullptr) {
            // Two threads may both ask; a name always gives the same handle.
            handle = MivoLogger_getLogger(m_loggerName);
            m_logger.store(handle, std::memory_order_release);
        }
        return handle;
    }
    const char* file(const char* compiledFile) const { return m_file != nullptr ? m_file : compiledFile; }

private:
    const char* m_loggerName;
    const char* m_file;
    mutable std::atomic<MivoLoggerHandle> m_logger{nullptr};
};

} // namespace mivo::logging

/// Writes one record from a LogSource: `expression` is what a std::ostream takes after `<<`
/// ("Opened " << path), evaluated only when the record is written (isWritten); `function` is a
/// qualified name (LogScope). MIVO_LOG_AT gives the source line itself, for records whose
/// line is part of what readers of the log match on.
#define MIVO_LOG_AT(source, line, level, function, expression)                                              \
    do {                                                                                                   \
        const ::mivo::logging::LogSource& mivoLogSource = (source);                                        \
        const MivoLoggerHandle mivoLogHandle = mivoLogSource.logger();                                     \
        const int mivoLogLevel = (level);                                                                  \
        if (::mivo::logging::isWritten(mivoLogHandle, mivoLogLevel)) {                                     \
            std::ostringstream mivoLogText;                                                                \
            mivoLogText << expression;                                                                     \
            MivoLog(mivoLogHandle, mivoLogLevel, mivoLogSource.file(__FILE_NAME__), (line), (function),    \
                    mivoLogText.str());                                                                    \
        }                                                                                                  \
    } while (0)

#define MIVO_LOG(source, level, function, expression) MIVO_LOG_AT(source, __LINE__, level, function, expression)
