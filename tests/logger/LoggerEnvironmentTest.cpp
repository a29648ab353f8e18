// The environment is read when the logging state is first used, so its test runs in a fresh copy
// of this program started with the variables set: the copy checks what it sees before main and
// exits with the result.
#include "mivologger/MivoLogger.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// One program plays two parts here, told apart by a marker variable. The parent copies its
// environment, adds the logging variables and spawns itself; the child ends inside a static
// initializer, so no test runs in it. The child reports its debug switches through its exit code
// and its record through the log file, which the parent reads only after waiting for it.
extern char** environ;

namespace {

constexpr char kChildMarker[] = "CHS_LOGGER_ENVIRONMENT_CHILD";

int checkEnvironmentInChild() {
    if (std::getenv(kChildMarker) == nullptr) {
        return 0;
    }
    const bool listed = MivoLog_isDebugEnabled(MivoLogger_getLogger("EnvListed"));
    const bool second = MivoLog_isDebugEnabled(MivoLogger_getLogger("EnvSecond"));
    const bool unlisted = MivoLog_isDebugEnabled(MivoLogger_getLogger("EnvUnlisted"));
    MivoLog(MivoLogger_getLogger("EnvListed"), MIVO_LOG_DEBUG, "env.cpp", 1, "child", "debug from the child");
    // Exit code 3 marks a wrong switch. Leaving here also keeps the child from reaching main,
    // where it would run the tests and spawn again.
    std::exit(listed && second && !unlisted ? 0 : 3);
}

[[maybe_unused]] const int kChildResult = checkEnvironmentInChild();

TEST(LoggerEnvironmentTest, DebugListAndLogFileAreTakenFromTheEnvironment) {
    testsupport::TempDirectory directory;
    const std::string logFile = directory.file("from-environment.log");

    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        variables.emplace_back(*entry);
    }
    variables.push_back(std::string(kChildMarker) + "=1");
    // The blanks around the first name belong to the test: EnvListed must be switched on all the
    // same.
    variables.push_back("MIVO_LOG_DEBUG= EnvListed ,EnvSecond");
    variables.push_back("MIVO_LOG_FILE=" + logFile);
    std::vector<char*> envp;
    // The pointers refer into the strings, so they are taken after the last push_back, which could
    // move them.
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    // On Linux this link names the running executable, so the test needs no path to itself.
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};

    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so WEXITSTATUS means something only after this
    // check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "debug switches from MIVO_LOG_DEBUG";

    std::ifstream in(logFile);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("EnvListed"), std::string::npos) << "records go to MIVO_LOG_FILE";
    EXPECT_NE(written.find("debug from the child"), std::string::npos);
}

} // namespace
