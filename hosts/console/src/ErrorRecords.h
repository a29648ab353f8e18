#pragma once
// The error records that the plug-in and the store log while a command runs. The plug-in reports
// nothing to its callers and the store tells only its log, so the host listens to the log to learn
// that a change was refused (a full disk, a file turned read-only, a busy file) or that the store
// could not be opened. Every record is kept until the next clear(); only error records are read.
// Any thread: records arrive on whatever thread logs them.
#include "mivologger/LogCapture.h"

#include <optional>
#include <string>

namespace console {

class ErrorRecords {
public:
    /// Forgets what was logged so far (the shell does this before each command).
    void clear() { m_capture.clear(); }
    /// The message of the first error record since the last clear, if any.
    [[nodiscard]] std::optional<std::string> first() const;

private:
    mivo::logging::LogCapture m_capture;
};

} // namespace console
