// Line reading for the console: the interactive shell, scripts, word splitting and interrupts.
#include "Shell.h"

#include "CommandArguments.h"
#include "Commands.h"

#include <editline/readline.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <utility>

namespace console {
namespace {

/// How many lines the interactive history keeps.
constexpr int kHistoryLines = 1000;
constexpr char kPrompt[] = "history> ";

volatile std::sig_atomic_t g_terminated = 0;
volatile std::sig_atomic_t g_lineInterrupted = 0;
/// True while the interactive prompt reads: SIGINT then clears the line instead of ending.
bool g_atPrompt = false;
/// The main thread's signal mask without SIGINT and SIGTERM: the mask while waiting for input.
sigset_t g_waitingMask;

void onInterrupt(int signal) {
    if (signal == SIGINT) {
        g_lineInterrupted = 1;
    } else {
        g_terminated = 1;
    }
}

/// Waits until the descriptor has input; false on an interrupt that ends the session, on SIGINT
/// at the prompt (the caller clears the line) or on an error.
bool waitForInput(int descriptor) {
    for (;;) {
        if (interrupted() || (g_atPrompt && g_lineInterrupted != 0)) {
            return false;
        }
        pollfd readable{descriptor, POLLIN, 0};
        const int ready = ppoll(&readable, 1, nullptr, &g_waitingMask);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

/// True when the descriptor has input to read now.
bool inputWaiting(int descriptor) {
    pollfd readable{descriptor, POLLIN, 0};
    return poll(&readable, 1, 0) > 0;
}

bool isComment(const std::string& line) {
    const auto first = line.find_first_not_of(" \t\r");
    return first != std::string::npos && line[first] == '#';
}

/// Runs one line; a bad line is reported like a bad command and the session goes on.
void runLine(Session& session, const std::string& line) {
    std::vector<std::string> words;
    try {
        words = splitWords(line);
    } catch (const CommandError& error) {
        session.failed = true;
        session.output.error(session.location, "", error.what(), "");
        if (session.bail) {
            session.quit = true;
        }
        return;
    }
    runCommand(session, words);
}

// The interactive shell's state for the line editor's callbacks, which take no context of their own.
Session* g_session = nullptr;
bool g_endOfInput = false;
bool g_handlerInstalled = false;
/// A line has run: the next prompt is shown once the editor has returned.
bool g_lineDone = false;

void onLine(char* line);

void installLineHandler() {
    rl_callback_handler_install(kPrompt, onLine);
    g_handlerInstalled = true;
}

void removeLineHandler() {
    if (g_handlerInstalled) {
        rl_callback_handler_remove();
        g_handlerInstalled = false;
    }
}

void onLine(char* line) {
    if (line == nullptr) {
        g_endOfInput = true;
        removeLineHandler();
        return;
    }
    const std::string text(line);
    std::free(line);
    if (text.find_first_not_of(" \t") != std::string::npos) {
        add_history(text.c_str());
    }
    runLine(*g_session, text);
    // Removed here, so no new prompt shows after the last command.
    if (g_session->quit) {
        removeLineHandler();
        return;
    }
    g_lineDone = true;
}

/// The candidates for the word being completed: command names first, option names after them.
std::vector<std::string> g_candidates;

char* nextCandidate(const char* prefix, int state) {
    static std::size_t next = 0;
    if (state == 0) {
        next = 0;
    }
    while (next < g_candidates.size()) {
        const auto& candidate = g_candidates[next++];
        if (candidate.compare(0, std::strlen(prefix), prefix) == 0) {
            return strdup(candidate.c_str());
        }
    }
    return nullptr;
}

/// The values that complete a word after the command and the words before it: the formats of
/// export and import, the profile's line ids (and none) for --line and line; empty when none apply.
std::vector<std::string> valueCandidates(const std::vector<std::string>& before) {
    const bool firstArgument = std::none_of(before.begin() + 1, before.end(),
                                            [](const std::string& word) { return word.front() != '-'; });
    if (before.back() == "--line" || (before.front() == "line" && firstArgument)) {
        std::vector<std::string> lines{"none"};
        for (const auto& line : g_session->profile.lines) {
            lines.push_back(std::to_string(line.id));
        }
        return lines;
    }
    if ((before.front() == "export" || before.front() == "import") && firstArgument) {
        return {"csv", "json"};
    }
    return {};
}

/// True when the word being completed is a file name: the file of export or import (after its
/// format) or of backup.
bool takesFileName(const std::vector<std::string>& before) {
    const auto arguments = std::count_if(before.begin() + 1, before.end(),
                                         [](const std::string& word) { return word.front() != '-'; });
    return ((before.front() == "export" || before.front() == "import") && arguments == 1) || (before.front() == "backup" && arguments == 0);
}

/// File names for the word; a folder that is the only match is completed with its "/", so that
/// its files can be completed next.
char** fileNameMatches(const char* prefix) {
    char** matches = rl_completion_matches(prefix, rl_filename_completion_function);
    if (matches == nullptr || matches[0] == nullptr) {
        return matches;
    }
    // One match: alone, or (as this line editor gives it) after the common part, which is it.
    const bool one = matches[1] == nullptr || (matches[2] == nullptr && std::strcmp(matches[0], matches[1]) == 0);
    std::error_code unused;
    if (one && std::filesystem::is_directory(matches[0], unused)) {
        for (char** match = matches; *match != nullptr; ++match) {
            const std::string folder = std::string(*match) + "/";
            std::free(*match);
            *match = strdup(folder.c_str());
        }
        rl_completion_append_character = '\0';
    }
    return matches;
}

char** completion(const char* prefix, int start, int) {
    rl_attempted_completion_over = 1;
    rl_completion_append_character = ' ';
    const std::string line(rl_line_buffer, static_cast<std::size_t>(std::max(start, 0)));
    std::vector<std::string> before;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        before.push_back(word);
    }
    if (before.empty()) {
        g_candidates = commandNames();
    } else if (prefix[0] == '-') {
        g_candidates = optionNames(before.front());
    } else if (takesFileName(before)) {
        return fileNameMatches(prefix);
    } else {
        g_candidates = valueCandidates(before);
        if (g_candidates.empty()) {
            return nullptr;
        }
    }
    return rl_completion_matches(prefix, nextCandidate);
}

constexpr int kInterruptKey = 3;  // Ctrl-C

/// Set by the Ctrl-C key; the shell then starts a fresh line once the editor has returned.
bool g_clearRequested = false;

/// Ctrl-C at the prompt, as a key (the line editor turns the terminal's signal keys off) or as
/// SIGINT: the line typed so far is dropped and a fresh prompt shows.
int clearLine(int, int) {
    g_clearRequested = true;
    std::cout << "^C" << std::flush;
    return 0;
}

/// The line editor's key reader: one byte of standard input, waited for with the interrupts let in,
/// so that neither wait nor read can hold an interrupt back. SIGINT comes back as the Ctrl-C key,
/// SIGTERM and the end of input as EOF.
int readKey(FILE*) {
    for (;;) {
        if (g_terminated != 0) {
            return EOF;
        }
        if (g_lineInterrupted != 0) {
            g_lineInterrupted = 0;
            return kInterruptKey;
        }
        pollfd readable{STDIN_FILENO, POLLIN, 0};
        const int ready = ppoll(&readable, 1, nullptr, &g_waitingMask);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return EOF;
        }
        unsigned char key = 0;
        const ssize_t count = read(STDIN_FILENO, &key, 1);
        if (count == 1) {
            return key;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return EOF;
    }
}

/// Makes the history file's folder and the file itself, private to the user: typed commands name
/// the people the user talked to.
bool prepareHistoryFile(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return false;
    }
    close(descriptor);
    return true;
}

} // namespace

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    if (isComment(line)) {
        return words;
    }
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (const char c : line) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0) {
        throw CommandError(std::string("a quote (") + quote + ") is not closed");
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away (a pager, head) must not kill the session in the middle of a
    // change: writes to it just fail.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor a file size limit reached by an export: the write fails and the export says so.
    std::signal(SIGXFSZ, SIG_IGN);

    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, &g_waitingMask);
    sigdelset(&g_waitingMask, SIGINT);
    sigdelset(&g_waitingMask, SIGTERM);
}

namespace {

/// Takes a SIGINT or SIGTERM that is pending (blocked since it came) and notes it as the handler
/// would. Main thread.
void takePendingInterrupts() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    const timespec now{0, 0};
    for (;;) {
        const int signal = sigtimedwait(&interrupts, nullptr, &now);
        if (signal < 0) {
            return;
        }
        onInterrupt(signal);
    }
}

} // namespace

bool interrupted() {
    takePendingInterrupts();
    return g_terminated != 0 || (!g_atPrompt && g_lineInterrupted != 0);
}

void checkInterrupt() {
    takePendingInterrupts();
    if (g_terminated != 0 || g_lineInterrupted != 0) {
        throw CommandInterrupted();
    }
}

bool abandonInterruptedCommand() {
    if (g_terminated != 0 || !g_atPrompt) {
        return false;
    }
    g_lineInterrupted = 0;
    return true;
}

std::optional<bool> confirm(const std::string& question) {
    if (!g_atPrompt) {
        return std::nullopt;
    }
    std::cout << question << " [y/N] " << std::flush;
    // One key, not a line: the terminal is put in the editor's way of reading for the answer.
    termios before{};
    const bool keyByKey = tcgetattr(STDIN_FILENO, &before) == 0;
    if (keyByKey) {
        termios single = before;
        single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        single.c_cc[VMIN] = 1;
        single.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &single);
    }
    char key = 0;
    for (;;) {
        if (!waitForInput(STDIN_FILENO) || g_lineInterrupted != 0) {
            break;
        }
        const ssize_t count = read(STDIN_FILENO, &key, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count != 1) {
            key = 0;
        }
        break;
    }
    if (keyByKey) {
        tcsetattr(STDIN_FILENO, TCSANOW, &before);
    }
    // A Ctrl-C here answers no; it does not abandon the command as well.
    g_lineInterrupted = 0;
    const bool yes = key == 'y' || key == 'Y';
    std::cout << (yes ? "y" : "n") << std::endl;
    return yes;
}

int interruptStatus() {
    if (g_terminated != 0) {
        return 128 + SIGTERM;
    }
    return !g_atPrompt && g_lineInterrupted != 0 ? 128 + SIGINT : 0;
}

std::optional<std::string> TextLines::nextLine() {
    if (m_next >= m_text.size()) {
        return std::nullopt;
    }
    const auto end = m_text.find('\n', m_next);
    const auto stop = end == std::string::npos ? m_text.size() : end;
    std::string line = m_text.substr(m_next, stop - m_next);
    m_next = stop + 1;
    return line;
}

std::optional<std::string> DescriptorLines::nextLine() {
    for (;;) {
        if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        if (m_ended) {
            if (m_buffer.empty()) {
                return std::nullopt;
            }
            // A last line without its end.
            return std::exchange(m_buffer, std::string());
        }
        if (!waitForInput(m_descriptor)) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t count = read(m_descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            m_ended = true;
            continue;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(count));
    }
}

void runScript(Session& session, LineSource& script, const std::string& source, bool echo) {
    const bool text = echo && !session.output.json();
    bool inComment = false;
    session.location = {source, 0};
    while (!session.quit && !interrupted()) {
        const auto line = script.nextLine();
        if (!line) {
            return;
        }
        ++session.location.line;
        const bool comment = isComment(*line);
        // A block of comments reads as a paragraph of its own, set off by a blank line.
        if (text && comment) {
            session.output.text((inComment ? "" : "\n") + line->substr(line->find('#')));
        }
        inComment = comment;
        if (comment) {
            continue;
        }
        if (text && line->find_first_not_of(" \t\r") != std::string::npos) {
            session.output.text("> " + *line);
        }
        runLine(session, *line);
    }
}

std::string historyFilePath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    // A relative XDG_STATE_HOME is to be ignored, as for every XDG base directory.
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        return {};
    }
    return (base / "history-console" / "history").string();
}

void runInteractive(Session& session) {
    g_session = &session;
    g_endOfInput = false;
    session.location = {};
    // Before the line editor is first used: it takes its key reader when it starts.
    rl_getc_function = readKey;
    const int input = STDIN_FILENO;
    const std::string historyFile = historyFilePath();
    const bool keepsHistory = !historyFile.empty() && prepareHistoryFile(historyFile);
    rl_readline_name = "history-console";
    using_history();
    stifle_history(kHistoryLines);
    if (keepsHistory) {
        read_history(historyFile.c_str());
    }
    // Signals are the console's own: the line editor must not catch them, and so must leave the
    // terminal as it found it when the loop below ends.
    rl_catch_signals = 0;
    rl_attempted_completion_function = completion;
    rl_add_defun("history-console-clear-line", clearLine, kInterruptKey);
    installLineHandler();
    g_atPrompt = true;
    while (!session.quit && !g_endOfInput && !interrupted()) {
        // An interrupt that ends the wait comes to the line editor as its key.
        if (!waitForInput(input) && (g_lineInterrupted == 0 || interrupted())) {
            break;
        }
        rl_callback_read_char();
        if (std::exchange(g_lineDone, false) && g_handlerInstalled && !inputWaiting(input)) {
            // The editor would show the next prompt only with the next key; a fresh one shows it
            // at once. It drops keys typed ahead, so it is made only when there are none: typed
            // keys bring the prompt with them.
            removeLineHandler();
            installLineHandler();
        }
        if (g_clearRequested) {
            g_clearRequested = false;
            // A fresh editor has an empty line; the history stays.
            removeLineHandler();
            std::cout << std::endl;
            installLineHandler();
        }
    }
    g_atPrompt = false;
    // Only SIGTERM ends the shell: a Ctrl-C not yet taken as a key is no reason to end with 130.
    g_lineInterrupted = 0;
    removeLineHandler();
    if (!session.quit) {
        // Ctrl-D or SIGTERM leave the cursor after the prompt.
        std::cout << std::endl;
    }
    if (keepsHistory && write_history(historyFile.c_str()) == 0) {
        history_truncate_file(historyFile.c_str(), kHistoryLines);
    }
    g_session = nullptr;
}

} // namespace console
