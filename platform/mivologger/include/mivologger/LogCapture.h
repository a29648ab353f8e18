#pragma once
// Keeps every record written while it exists, for tests that check the system's exact messages.
// Records are kept whatever the output target and level; debug records are kept only when the
// logger's debug switch is on (that is when they are composed at all).
#include "MivoExport.h"

#include <string>
#include <vector>

namespace mivo::logging {

struct LogRecord {
    std::string logger;
    int level = 0;
    std::string file;
    int line = 0;
    std::string function;
    std::string message;
};

class MIVO_EXPORT LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// A copy of the records so far, in the order they were written. Any thread.
    std::vector<LogRecord> records() const;
    /// The records whose message equals the text exactly.
    std::vector<LogRecord> withMessage(const std::string& message) const;
    /// True when some record's message contains the text.
    bool contains(const std::string& text) const;
    void clear();

    struct State;

private:
    State* m_state;
};

} // namespace mivo::logging
