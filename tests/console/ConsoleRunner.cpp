// Running the built console in a child process, on a pipe or a pseudo-terminal, and collecting what it writes.
#include "ConsoleRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace consoletest {
namespace {

/// The program and its arguments as execv wants them; the strings live in `words`.
std::vector<char*> argumentVector(std::vector<std::string>& words) {
    // The pointers lead into the strings themselves, so the words must outlive the result and stay
    // unchanged; inserting a word afterwards could move the strings and leave the pointers
    // dangling.
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    // execv takes no count; the null pointer is how it finds the end of the arguments.
    argv.push_back(nullptr);
    return argv;
}

// The binary's path goes first because the callers use word 0 both as the file to execute and as
// the program's own name.
std::vector<std::string> commandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{HISTORY_CONSOLE_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// Blocks until the child ends and reaps it, so a pid can be passed here once. An exit with 2 gives
// 2; a death by signal and a failed waitpid both give -1.
int exitStatus(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// In the child: TZ=UTC, then the test's own variables.
void setEnvironment(const Environment& environment) {
    // Set before the test's variables, so that a "TZ" among those replaces UTC; the final 1
    // overwrites a value inherited from the test process.
    setenv("TZ", "UTC", 1);
    for (const auto& [name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

/// Reads what the descriptor has into the text until it holds `wanted` from `from` on.
bool readInto(int descriptor, std::string& text, const std::string& wanted, std::size_t from) {
    // The limit only ends a test whose console has hung; output normally comes at once.
    constexpr int kSilenceLimitMilliseconds = 20000;
    // The search comes before the first poll, so text collected earlier succeeds without reading.
    // It starts at `from` again after every chunk, which finds a text split between two reads.
    while (text.find(wanted, from) == std::string::npos) {
        pollfd readable{descriptor, POLLIN, 0};
        // The limit covers one silence, not the whole wait: it starts afresh after each chunk. A
        // timeout (0) and a poll error (-1) end the reading alike.
        if (poll(&readable, 1, kSilenceLimitMilliseconds) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        // A pipe whose writers are gone reads as 0, while a Linux pseudo-terminal whose other side
        // has closed fails with an error; both mean that nothing more will come.
        if (count <= 0) {
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

constexpr char kUnshareProgram[] = "/usr/bin/unshare";

/// Whether unshare can run a program in a user namespace of its own here.
bool userNamespacesWork() {
    // Found out by trying: a child runs /bin/true through unshare, and a status of 0 means the
    // namespace was made.
    const pid_t child = fork();
    if (child == 0) {
        // Keeps the complaint of a failing unshare out of the test's output; if /dev/null does not
        // open, the probe goes on with the inherited descriptors.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execl(kUnshareProgram, kUnshareProgram, "--user", "--", "/bin/true", static_cast<char*>(nullptr));
        // Reached when the exec failed. _exit, unlike exit, skips the exit handlers and the
        // flushing of buffers that the child copied from the test process.
        _exit(127);
    }
    // A failed fork must stop here: waitpid with -1 would wait for some other child.
    return child > 0 && exitStatus(child) == 0;
}

} // namespace

std::vector<std::string> ConsoleRun::lines() const {
    std::vector<std::string> result;
    // The last newline adds no empty line: "a\nb\n" gives two lines and an empty output none.
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

std::vector<nlohmann::json> ConsoleRun::documents() const {
    std::vector<nlohmann::json> result;
    for (const auto& line : lines()) {
        // With exceptions off, a bad line gives a discarded value. It is still appended, so the
        // documents keep the same indexes as lines().
        auto document = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(document.is_discarded()) << "not one JSON document: " << line;
        result.push_back(std::move(document));
    }
    return result;
}

ConsoleRun runConsole(const std::string& workDirectory, const std::vector<std::string>& arguments,
                      const std::string& script, const Environment& environment, RunAs runAs) {
    const std::string input = workDirectory + "/script.in";
    const std::string output = workDirectory + "/stdout.out";
    const std::string errors = workDirectory + "/stderr.out";
    writeFile(input, script);

    ConsoleRun run;
    auto words = commandLine(arguments);
    if (runAs == RunAs::Unprivileged && geteuid() == 0) {
        // util-linux's unshare makes the namespace: a process of its own, with one thread (the
        // sanitizers' helper threads would make unshare(2) in this process's child fail).
        if (!userNamespacesWork()) {
            run.status = kNoUserNamespace;
            return run;
        }
        // The words become unshare, --user, --, the console and its arguments; the "--" keeps
        // unshare from taking the console's options as its own. This must come before
        // argumentVector takes pointers into the words.
        words.insert(words.begin(), {kUnshareProgram, "--user", "--"});
    }
    auto argv = argumentVector(words);

    const pid_t child = fork();
    if (child == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(err, STDERR_FILENO) < 0) {
            _exit(127);
        }
        // Changed after the fork, so the test process keeps its own environment.
        setEnvironment(environment);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    // Waiting comes first: the files are complete once the console has ended.
    run.status = exitStatus(child);
    run.out = readFile(output);
    run.err = readFile(errors);
    return run;
}

RunningConsole::RunningConsole(const std::string& workDirectory, const std::vector<std::string>& arguments,
                               const Environment& environment) {
    // In each pair, index 0 is the reading end and index 1 the writing end. The console reads
    // input[0] and writes output[1]; its standard error goes to a file.
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    const std::string errors = workDirectory + "/stderr.out";
    auto words = commandLine(arguments);
    auto argv = argumentVector(words);
    m_pid = fork();
    if (m_pid == 0) {
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(input[0], STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0 ||
            dup2(err, STDERR_FILENO) < 0) {
            _exit(127);
        }
        // A writing end of its own input left open here would keep the console from ever seeing
        // the end of that input.
        close(input[1]);
        close(output[0]);
        setEnvironment(environment);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Were output[1] kept open in the test process, reading m_output would not report the end
    // after the console has gone.
    close(input[0]);
    close(output[1]);
    m_input = input[1];
    m_output = output[0];
}

RunningConsole::~RunningConsole() {
    if (m_input >= 0) {
        close(m_input);
    }
    if (m_output >= 0) {
        close(m_output);
    }
    // wait() sets m_pid to -1, so a console already reaped is not signalled again. The one killed
    // here is reaped as well, leaving no zombie.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        exitStatus(m_pid);
    }
}

// Nothing is added to the text, so a command needs its own newline. A failed assertion leaves this
// function, not the calling test.
void RunningConsole::send(const std::string& text) {
    ASSERT_EQ(write(m_input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool RunningConsole::readUntil(const std::string& text) {
    // Searches from the start of all output so far, so a text that has been seen once is found
    // again at once.
    return readInto(m_output, m_out, text, 0);
}

bool RunningConsole::readToEnd() {
    return !readInto(m_output, m_out, "\x01never\x01", 0) && !m_out.empty();
}

void RunningConsole::signal(int number) {
    kill(m_pid, number);
}

int RunningConsole::wait() {
    const int status = exitStatus(m_pid);
    // After reaping, the system may give the number to another process; the destructor must not
    // kill that one.
    m_pid = -1;
    return status;
}

} // namespace consoletest

namespace consoletest {

TerminalConsole::TerminalConsole(const std::vector<std::string>& arguments, const Environment& environment,
                                 unsigned short columns) {
    auto words = commandLine(arguments);
    auto argv = argumentVector(words);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = columns;
    m_pid = forkpty(&m_terminal, nullptr, nullptr, &size);
    if (m_pid == 0) {
        // No pager unless the test asks for one: a test reads the console's own output.
        setenv("PAGER", "", 1);
        setEnvironment(environment);
        setenv("TERM", "dumb", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (m_pid < 0) {
        ADD_FAILURE() << "forkpty failed";
    }
}

TerminalConsole::~TerminalConsole() {
    if (m_terminal >= 0) {
        close(m_terminal);
    }
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        exitStatus(m_pid);
    }
}

void TerminalConsole::type(const std::string& keys) {
    ASSERT_EQ(write(m_terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

bool TerminalConsole::readUntil(const std::string& text) {
    if (!readInto(m_terminal, m_screen, text, m_consumed)) {
        return false;
    }
    // Moves past the match, so that waiting for a repeated prompt finds the next one: "history> "
    // at 0 puts m_consumed at 9. A failed read leaves the position as it was.
    m_consumed = m_screen.find(text, m_consumed) + text.size();
    return true;
}

int TerminalConsole::wait() {
    // The terminal must be read while the console writes its last lines, or it could block; it
    // reads as ended once the console has closed it. A console silent for long without ending
    // has hung: it is killed and the wait fails.
    constexpr int kSilenceLimitMilliseconds = 20000;
    for (;;) {
        pollfd readable{m_terminal, POLLIN, 0};
        if (poll(&readable, 1, kSilenceLimitMilliseconds) <= 0) {
            kill(m_pid, SIGKILL);
            exitStatus(m_pid);
            m_pid = -1;
            ADD_FAILURE() << "the console did not end; its screen:\n" << m_screen;
            return -1;
        }
        char buffer[4096];
        const ssize_t count = read(m_terminal, buffer, sizeof buffer);
        // The console has closed its terminal; its status is collected after the loop.
        if (count <= 0) {
            break;
        }
        m_screen.append(buffer, static_cast<std::size_t>(count));
    }
    const int status = exitStatus(m_pid);
    m_pid = -1;
    return status;
}

} // namespace consoletest
