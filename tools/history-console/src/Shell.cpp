// Line reading for the console: the readline shell, scripts, word splitting and interrupts.
#include "Shell.h"

#include "CommandArguments.h"
#include "Commands.h"

#include <readline/history.h>
#include <readline/readline.h>

#include <sys/select.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace console {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int) { g_interrupted = 1; }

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
        session.output.error("", error.what(), "");
        return;
    }
    runCommand(session, words);
}

// The interactive shell's state for readline's callbacks, which take no context of their own.
Session* g_session = nullptr;
bool g_endOfInput = false;
bool g_handlerInstalled = false;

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
    // Removed here, so readline shows no new prompt after the last command.
    if (g_session->quit) {
        removeLineHandler();
    }
}

/// Command names for the first word, nothing (no file names) after it.
char* completeCommand(const char* prefix, int state) {
    static std::size_t next = 0;
    if (state == 0) {
        next = 0;
    }
    const auto infos = commandInfos();
    while (next < infos.size()) {
        const auto name = infos[next++].name;
        if (name.compare(0, std::strlen(prefix), prefix) == 0) {
            return strdup(std::string(name).c_str());
        }
    }
    return nullptr;
}

char** completion(const char* prefix, int start, int) {
    rl_attempted_completion_over = 1;
    return start == 0 ? rl_completion_matches(prefix, completeCommand) : nullptr;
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
    // No SA_RESTART: a read waiting for input returns, so the session can end.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() { return g_interrupted != 0; }

void runScript(Session& session, std::istream& script, bool echo) {
    const bool text = echo && !session.output.json();
    bool inComment = false;
    std::string line;
    while (!session.quit && !interrupted() && std::getline(script, line)) {
        const bool comment = isComment(line);
        // A block of comments reads as a paragraph of its own, set off by a blank line.
        if (text && comment) {
            session.output.text((inComment ? "" : "\n") + line.substr(line.find('#')));
        }
        inComment = comment;
        if (comment) {
            continue;
        }
        if (text && line.find_first_not_of(" \t\r") != std::string::npos) {
            session.output.text("> " + line);
        }
        runLine(session, line);
    }
}

void runInteractive(Session& session) {
    g_session = &session;
    g_endOfInput = false;
    // Signals are the console's own: readline must not catch them, and so must leave the
    // terminal as it found it when the loop below ends.
    rl_catch_signals = 0;
    rl_attempted_completion_function = completion;
    rl_callback_handler_install("history> ", onLine);
    g_handlerInstalled = true;
    while (!session.quit && !g_endOfInput && !interrupted()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fileno(rl_instream ? rl_instream : stdin), &readable);
        const int ready = select(fileno(rl_instream ? rl_instream : stdin) + 1, &readable, nullptr, nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        rl_callback_read_char();
    }
    removeLineHandler();
    if (!session.quit) {
        // Ctrl-D or Ctrl-C leave the cursor after the prompt.
        std::cout << std::endl;
    }
    g_session = nullptr;
}

} // namespace console
