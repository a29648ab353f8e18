#pragma once
// A second process for tests of what several processes do to one history: forked at once (before
// the test's own side makes any thread), it runs `serve` with two pipe ends and acts on one command
// byte at a time, answering 'k' once it has done it. Going out of scope, the test's side sends the
// quit command, waits for the child and expects it to have exited with 0.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

class ForkedPeer {
public:
    /// `serve(commands, answers)` runs in the child and returns (or ends the child itself) once it
    /// has read `quit`; the child then exits with 0.
    ForkedPeer(char quit, const std::function<void(int commands, int answers)>& serve) : m_quit(quit) {
        int commands[2];
        int answers[2];
        if (::pipe(commands) != 0 || ::pipe(answers) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(commands[1]);
            ::close(answers[0]);
            serve(commands[0], answers[1]);
            ::_exit(0);
        }
        ::close(commands[0]);
        ::close(answers[1]);
        m_commands = commands[1];
        m_answers = answers[0];
    }
    ~ForkedPeer() {
        ask(m_quit);
        ::close(m_commands);
        ::close(m_answers);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the forked process failed: " << status;
    }
    ForkedPeer(const ForkedPeer&) = delete;
    ForkedPeer& operator=(const ForkedPeer&) = delete;

    /// True once the other process has done it.
    bool ask(char command) {
        char answer = 0;
        return ::write(m_commands, &command, 1) == 1 && ::read(m_answers, &answer, 1) == 1 && answer == 'k';
    }

private:
    const char m_quit;
    pid_t m_pid = -1;
    int m_commands = -1;
    int m_answers = -1;
};

} // namespace testsupport
