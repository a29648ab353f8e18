#pragma once
// Runs the built console host as a user would: a fresh process with a script on its standard
// input, TZ=UTC so that printed times do not depend on the machine, and its output captured.
#include "TestFiles.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace consoletest {

struct ConsoleRun {
    int status = -1;  ///< the exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;

    /// Standard output's lines.
    [[nodiscard]] std::vector<std::string> lines() const;
    /// Every line of standard output parsed as one JSON document; a line that does not parse
    /// fails the calling test.
    [[nodiscard]] std::vector<nlohmann::json> documents() const;
};

/// Variables set for the console on top of TZ=UTC ("TZ" may be given to replace it).
using Environment = std::vector<std::pair<std::string, std::string>>;

/// Who the console runs as.
enum class RunAs {
    ThisUser,
    /// Without root's rights over files: when the tests run as root (which may write any file,
    /// whatever its mode), in a user namespace of its own (util-linux's unshare), where files are
    /// checked by their modes as for their owner; else as this user. The run gives the status
    /// kNoUserNamespace, without running, when the system gives no user namespace.
    Unprivileged,
};

/// The exit status of an unprivileged run that could not drop root's rights.
inline constexpr int kNoUserNamespace = 125;

/// Runs history-console with the arguments, the script as standard input and `workDirectory`
/// for the files that carry input and output.
[[nodiscard]] ConsoleRun runConsole(const std::string& workDirectory, const std::vector<std::string>& arguments,
                                    const std::string& script, const Environment& environment = {},
                                    RunAs runAs = RunAs::ThisUser);

/// A console host running on a pipe that the test writes commands into, for what a script that
/// ends cannot show (an interrupt while input is still open).
class RunningConsole {
public:
    RunningConsole(const std::string& workDirectory, const std::vector<std::string>& arguments,
                   const Environment& environment = {});
    /// Kills the process if it still runs.
    ~RunningConsole();
    RunningConsole(const RunningConsole&) = delete;
    RunningConsole& operator=(const RunningConsole&) = delete;

    void send(const std::string& text);
    /// Reads standard output until it holds the text; false if the process ended or stayed
    /// silent for a long while first.
    bool readUntil(const std::string& text);
    /// Reads standard output until the process closes it; false if it stayed silent for long first.
    bool readToEnd();
    void signal(int number);
    /// Waits for the process to end and gives its exit status (-1 if it did not exit normally).
    int wait();

    [[nodiscard]] const std::string& out() const { return m_out; }

private:
    int m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_out;
};

/// A console host on a terminal of its own (a pseudo-terminal of the given width, 40 rows), as a
/// person types at it: the interactive shell with its line editor. PAGER is empty unless the
/// environment gives one.
class TerminalConsole {
public:
    TerminalConsole(const std::vector<std::string>& arguments, const Environment& environment, unsigned short columns);
    /// Kills the process if it still runs.
    ~TerminalConsole();
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    /// Types the keys (control characters included: "\x03" is Ctrl-C, "\x04" Ctrl-D, "\t" Tab).
    void type(const std::string& keys);
    /// Reads the screen's output until it holds the text after what earlier reads consumed; false
    /// if the process ended or stayed silent for a long while first.
    bool readUntil(const std::string& text);
    /// Waits for the process to end and gives its exit status (-1 if it did not exit normally).
    int wait();

    /// Everything the terminal showed so far.
    [[nodiscard]] const std::string& screen() const { return m_screen; }

private:
    int m_pid = -1;
    int m_terminal = -1;
    std::string m_screen;
    std::size_t m_consumed = 0;
};

using testsupport::readFile;
using testsupport::writeFile;

} // namespace consoletest
