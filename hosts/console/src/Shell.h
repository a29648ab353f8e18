#pragma once
// Reading commands: an interactive shell with line editing, history and completion (libedit's
// readline interface), or a script (a file, standard input or built-in text), one command per
// line. Lines whose first non-blank character is '#' are comments.
//
// Interrupts: installInterruptHandlers() blocks SIGINT and SIGTERM in the main thread before any
// other thread exists, so every thread started later (dispatchers, the store's and the system
// monitor's threads) inherits the block. The main thread takes them while it waits for input
// (ppoll with the signals unblocked), so an interrupt always wakes the wait that would otherwise
// hold the session, and at the safe points of its work: before each script line and, inside a
// long command, where checkInterrupt() is called (each page of a listing read from the file, the
// wait for a change to be published). There a pending signal is taken (sigtimedwait) and never
// lands in the middle of a change. SIGTERM ends the session; SIGINT (Ctrl-C) ends a script, and
// in the interactive shell clears the line at the prompt and abandons a running command. A
// session ended by a signal exits with 128 + its number (130, 143) once the plug-in has been
// stopped as at quit. End of input (Ctrl-D) and quit end either.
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

/// Makes SIGINT and SIGTERM end the session instead of the process, and ignores SIGPIPE and SIGXFSZ. Call
/// first thing in main, before any thread is started.
void installInterruptHandlers();
/// True once SIGTERM came, or SIGINT outside the interactive prompt.
[[nodiscard]] bool interrupted();
/// At a safe point of a long command: throws CommandInterrupted when SIGINT or SIGTERM came.
void checkInterrupt();
/// After a command ended by checkInterrupt: true when the session goes on (SIGINT in the
/// interactive shell, which then forgets it), false when it ends.
bool abandonInterruptedCommand();
/// In the interactive shell: asks the question and reads the answer from the terminal, one key
/// (y for yes; anything else, Ctrl-C and the end of input are no). Empty outside the interactive
/// shell, where nobody can answer (a script gives --yes instead).
[[nodiscard]] std::optional<bool> confirm(const std::string& question);
/// The exit status of a session ended by a signal (130 for SIGINT, 143 for SIGTERM); 0 otherwise.
[[nodiscard]] int interruptStatus();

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

/// Runs each line of the script; errors name `source` and the line. With `echo`, prints each
/// command ("> call ...") and comment before its result (text mode only).
void runScript(Session& session, LineSource& script, const std::string& source, bool echo);

/// The file that keeps the interactive shell's history: $XDG_STATE_HOME/history-console/history,
/// with ~/.local/state standing in for an unset XDG_STATE_HOME; empty when neither is known.
[[nodiscard]] std::string historyFilePath();

/// Runs the interactive shell on the terminal until quit, end of input or SIGTERM.
void runInteractive(Session& session);

} // namespace console
