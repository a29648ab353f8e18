#pragma once
// Reading commands: an interactive shell with line editing and history (readline), or a script
// (a file, standard input or built-in text), one command per line. Lines whose first non-blank
// character is '#' are comments. End of input (Ctrl-D), SIGINT (Ctrl-C) and SIGTERM end the
// session after the command in progress; the caller then shuts the host down.
//
// Interrupts: installInterruptHandlers() blocks SIGINT and SIGTERM in the main thread before any
// other thread exists, so every thread started later (dispatchers, the store's and the system
// monitor's threads) inherits the block. The main thread takes them only while it waits for
// input (ppoll/pselect with the signals unblocked), so an interrupt always wakes the wait that
// would otherwise hold the session, and never lands in the middle of a command.
//
// Shell thread (the main thread) only.
#include "Session.h"

#include <optional>
#include <string>
#include <vector>

namespace console {

/// The words of a line: blanks separate them, "double" or 'single' quotes group them. Empty for
/// a blank or comment line. Throws CommandError on an unclosed quote.
[[nodiscard]] std::vector<std::string> splitWords(const std::string& line);

/// Makes SIGINT and SIGTERM end the session instead of the process, and ignores SIGPIPE. Call
/// first thing in main, before any thread is started.
void installInterruptHandlers();
/// True once SIGINT or SIGTERM came.
[[nodiscard]] bool interrupted();

/// Where a script's lines come from.
class LineSource {
public:
    virtual ~LineSource() = default;
    /// The next line without its end, or empty at the end of input or on an interrupt.
    virtual std::optional<std::string> nextLine() = 0;
};

/// Lines of a text held in memory.
class TextLines : public LineSource {
public:
    explicit TextLines(std::string text) : m_text(std::move(text)) {}
    std::optional<std::string> nextLine() override;

private:
    std::string m_text;
    std::size_t m_next = 0;
};

/// Lines read from a file descriptor (a file or standard input); waiting for input ends on an
/// interrupt. Does not close the descriptor.
class DescriptorLines : public LineSource {
public:
    explicit DescriptorLines(int descriptor) : m_descriptor(descriptor) {}
    std::optional<std::string> nextLine() override;

private:
    int m_descriptor;
    std::string m_buffer;
    bool m_ended = false;
};

/// Runs each line of the script. With `echo`, prints each command ("> call ...") and comment
/// before its result (text mode only).
void runScript(Session& session, LineSource& script, bool echo);

/// Runs the interactive shell on the terminal until quit, end of input or an interrupt.
void runInteractive(Session& session);

} // namespace console
