// Named loggers over one spdlog sink (standard error, or a rotating file).
//
// Each name has one record, made on first request and kept for the life of the process; its
// atomic debug flag is what MivoLog_isDebugEnabled reads, so the check costs one load. The flags
// are recomputed from the switches (a default for every name, set by "*", and per-name settings
// that override it) whenever a switch changes or a logger is made.
//
// The environment is read once, when the logging state is first used: MIVO_LOG_DEBUG (names
// separated by commas, or "*") turns debug on, MIVO_LOG_FILE sends records to that file.
//
// A record goes to the live captures first (at every level; debug only when its logger's switch
// is on), then to the sink when its level is written: errors to info while at or above the
// minimum level, debug whenever the logger's switch is on, since that switch is the explicit
// request for it. Captures get the texts as they were given; the sink gets them escaped
// (support/EscapedText.h), so that no message, function or logger name can start a line of its
// own and pass for a record. The state lives for the whole process (it is never destroyed), so loggers may
// be used from static constructors and destructors of any library.
#include "mivologger/MivoLogger.h"

#include "CaptureRegistry.h"
#include "support/EscapedText.h"
#include "support/PlainMutex.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>

struct MivoLoggerRecord {
    explicit MivoLoggerRecord(std::string loggerName) : name(std::move(loggerName)) {}
    const std::string name;
    std::atomic<bool> debug{false};
};

namespace mivo::logging {
namespace {

constexpr std::string_view kUnnamedLogger = "unnamed";
constexpr char kOwnLogger[] = "mivologger";

spdlog::level::level_enum spdlogLevel(int level) {
    if (level <= MIVO_LOG_FATAL) {
        return spdlog::level::critical;
    }
    switch (level) {
    case MIVO_LOG_ERROR:
        return spdlog::level::err;
    case MIVO_LOG_WARNING:
        return spdlog::level::warn;
    case MIVO_LOG_INFO:
        return spdlog::level::info;
    default:
        return spdlog::level::debug;
    }
}

// %* in the pattern: the level as this library names it.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
        case spdlog::level::critical:
            name = "FATAL";
            break;
        case spdlog::level::err:
            name = "ERROR";
            break;
        case spdlog::level::warn:
            name = "WARNING";
            break;
        case spdlog::level::info:
            name = "INFO";
            break;
        default:
            name = "DEBUG";
            break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

// Time, level, logger, thread, function, message, and where the record was written.
constexpr char kPattern[] = "%Y-%m-%d %H:%M:%S.%e %* %n [%t] %!: %v (%s:%#)";

void useOurFormat(spdlog::sinks::sink& sink) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelNameFlag>('*').set_pattern(kPattern);
    sink.set_formatter(std::move(formatter));
}

std::shared_ptr<spdlog::sinks::sink> makeStandardErrorSink() {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    useOurFormat(*sink);
    return sink;
}

struct State {
    mivo::PlainMutex mutex;
    std::map<std::string, std::unique_ptr<MivoLoggerRecord>, std::less<>> loggers GUARDED_BY(mutex);
    bool debugForAll GUARDED_BY(mutex) = false;
    std::map<std::string, bool, std::less<>> debugByName GUARDED_BY(mutex);
    std::shared_ptr<spdlog::sinks::sink> sink GUARDED_BY(mutex) = makeStandardErrorSink();
    std::atomic<int> minimumLevel{MIVO_LOG_INFO};
    MivoLoggerRecord* own = nullptr;  ///< set once in the constructor; the library's own messages

    State();

    bool debugWanted(const std::string& name) const REQUIRES(mutex) {
        auto it = debugByName.find(name);
        return it != debugByName.end() ? it->second : debugForAll;
    }
    void refreshDebugFlags() REQUIRES(mutex) {
        for (auto& [name, record] : loggers) {
            record->debug.store(debugWanted(name), std::memory_order_relaxed);
        }
    }
    MivoLoggerRecord* findOrMake(std::string_view name) REQUIRES(mutex) {
        auto it = loggers.find(name);
        if (it == loggers.end()) {
            std::string key(name);
            auto record = std::make_unique<MivoLoggerRecord>(key);
            record->debug.store(debugWanted(key), std::memory_order_relaxed);
            it = loggers.emplace(std::move(key), std::move(record)).first;
        }
        return it->second.get();
    }
    std::shared_ptr<spdlog::sinks::sink> currentSink() {
        mivo::PlainLock guard(mutex);
        return sink;
    }
};

void applyDebugList(State& state, std::string_view list) REQUIRES(state.mutex) {
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        if (item == "*") {
            state.debugForAll = true;
        } else if (!item.empty()) {
            state.debugByName[std::string(item)] = true;
        }
    }
}

void writeRecord(State& state, MivoLoggerRecord* logger, int level, const char* file, int line,
                 const char* function, const std::string& message);

/// Gives a log file that the sink makes (at the start and at each rotation) mode 0600 whatever the
/// umask: the records name the user's contacts. A file that was there keeps its mode. The sink
/// runs both handlers one after the other under its own lock.
spdlog::file_event_handlers privateFileHandlers() {
    auto made = std::make_shared<bool>(false);
    spdlog::file_event_handlers handlers;
    handlers.before_open = [made](const spdlog::filename_t& name) {
        struct stat info {};
        *made = ::lstat(name.c_str(), &info) != 0 && errno == ENOENT;
    };
    handlers.after_open = [made](const spdlog::filename_t&, std::FILE* file) {
        if (*made && file != nullptr) {
            (void)::fchmod(::fileno(file), S_IRUSR | S_IWUSR);
        }
    };
    return handlers;
}

bool openLogFile(State& state, const std::string& path, std::size_t maxBytes, std::size_t maxFiles) {
    if (path.empty()) {
        writeRecord(state, state.own, MIVO_LOG_ERROR, __FILE_NAME__, __LINE__, "mivo::logging::setLogFile",
                    "No log file given; records keep going to the current output");
        return false;
    }
    std::shared_ptr<spdlog::sinks::sink> sink;
    try {
        sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, maxBytes, maxFiles, false,
                                                                       privateFileHandlers());
        useOurFormat(*sink);
    } catch (const std::exception& error) {
        writeRecord(state, state.own, MIVO_LOG_ERROR, __FILE_NAME__, __LINE__, "mivo::logging::setLogFile",
                    "Could not open log file " + path + ": " + error.what());
        return false;
    }
    mivo::PlainLock guard(state.mutex);
    state.sink = std::move(sink);
    return true;
}

State::State() {
    {
        // Nobody else sees the state yet; the lock only keeps the analysis' rules.
        mivo::PlainLock guard(mutex);
        own = findOrMake(kOwnLogger);
        if (const char* debugList = std::getenv("MIVO_LOG_DEBUG")) {
            applyDebugList(*this, debugList);
            refreshDebugFlags();
        }
    }
    if (const char* logFile = std::getenv("MIVO_LOG_FILE"); logFile != nullptr && *logFile != '\0') {
        openLogFile(*this, logFile, 5 * 1024 * 1024, 3);
    }
}

State& state() {
    static State* instance = new State;
    return *instance;
}

bool isDebugLevel(int level) {
    return level >= MIVO_LOG_DEBUG;
}

/// The text as the sink writes it: the text itself when nothing in it needs escaping, else its
/// escaped form, kept in `storage`. Valid as long as both are.
std::string_view writtenText(std::string_view text, std::string& storage) {
    if (!mivo::needsEscaping(text)) {
        return text;
    }
    storage = mivo::escapedText(text);
    return storage;
}

/// As writtenText, for the NUL-terminated texts of the source location.
const char* writtenCText(const char* text, std::string& storage) {
    if (!mivo::needsEscaping(text)) {
        return text;
    }
    storage = mivo::escapedText(text);
    return storage.c_str();
}

void writeRecord(State& state, MivoLoggerRecord* logger, int level, const char* file, int line,
                 const char* function, const std::string& message) {
    const bool debugOn = logger != nullptr && logger->debug.load(std::memory_order_relaxed);
    if (isDebugLevel(level) && !debugOn) {
        return;
    }
    const std::string_view loggerName = logger != nullptr ? std::string_view(logger->name) : kUnnamedLogger;
    const char* safeFile = file != nullptr ? file : "";
    const char* safeFunction = function != nullptr ? function : "";

    if (internal::anyCapture()) {
        internal::captureRecord(LogRecord{std::string(loggerName), level, safeFile, line, safeFunction, message});
    }
    if (!isDebugLevel(level) && level > state.minimumLevel.load(std::memory_order_relaxed)) {
        return;
    }
    auto sink = state.currentSink();
    try {
        std::string fileStorage;
        std::string functionStorage;
        std::string nameStorage;
        std::string messageStorage;
        const std::string_view writtenName = writtenText(loggerName, nameStorage);
        const std::string_view writtenMessage = writtenText(message, messageStorage);
        spdlog::details::log_msg record(
            spdlog::source_loc{writtenCText(safeFile, fileStorage), line, writtenCText(safeFunction, functionStorage)},
            spdlog::string_view_t(writtenName.data(), writtenName.size()), spdlogLevel(level),
            spdlog::string_view_t(writtenMessage.data(), writtenMessage.size()));
        sink->log(record);
        // Every record is flushed: the state is never destroyed, so nothing else would flush the file.
        sink->flush();
    } catch (...) {
        // A failing output must never break the caller; there is nowhere left to report it.
    }
}

} // namespace

void setDebugEnabled(const std::string& loggerName, bool enabled) {
    State& s = state();
    mivo::PlainLock guard(s.mutex);
    if (loggerName == "*") {
        s.debugForAll = enabled;
        s.debugByName.clear();
    } else {
        s.debugByName[loggerName] = enabled;
    }
    s.refreshDebugFlags();
}

bool setLogFile(const std::string& path, std::size_t maxBytes, std::size_t maxFiles) {
    return openLogFile(state(), path, maxBytes, maxFiles);
}

void setLogToStandardError() {
    State& s = state();
    auto sink = makeStandardErrorSink();
    mivo::PlainLock guard(s.mutex);
    s.sink = std::move(sink);
}

void setMinimumLevel(int level) {
    state().minimumLevel.store(level, std::memory_order_relaxed);
}

bool isWritten(MivoLoggerHandle handle, int level) {
    if (isDebugLevel(level)) {
        return MivoLog_isDebugEnabled(handle);
    }
    return level <= state().minimumLevel.load(std::memory_order_relaxed) || internal::anyCapture();
}

} // namespace mivo::logging

MivoLoggerHandle MivoLogger_getLogger(const char* name) {
    auto& s = mivo::logging::state();
    mivo::PlainLock guard(s.mutex);
    return s.findOrMake(name != nullptr ? std::string_view(name) : mivo::logging::kUnnamedLogger);
}

bool MivoLog_isDebugEnabled(MivoLoggerHandle handle) {
    return handle != nullptr && handle->debug.load(std::memory_order_relaxed);
}

void MivoLog(MivoLoggerHandle handle, int level, const char* file, int line, const char* function,
             const std::string& message) {
    mivo::logging::writeRecord(mivo::logging::state(), handle, level, file, line, function, message);
}
