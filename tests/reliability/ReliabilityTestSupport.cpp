// What the reliability tests share: settings and seeds, the watchdog, the threaded host, the rows compared.
#include "ReliabilityTestSupport.h"


#include "services/impl/CommunicationHistoryServiceImpl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Supplies the reliability tests with bounded settings and repeatable seeds, and with a watchdog
// that turns a hang into a stack dump and an abort. A test builds a ThreadedHost, drives it with
// start and stop, and calls quiesce before it compares rows, since the work runs on dispatcher
// threads. Published items and stored records are both reduced to Row, so they can be compared
// with one operator. Shutdown stops the feature set and waits for quiet before the dispatchers
// end. Separately, withoutPrivileges forks so that permission checks bind even when the tests run
// as the superuser.
extern char** environ;

namespace reliability {
namespace {

std::string firstLineOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

/// gdb's view of every thread; false when gdb could not be started or could not attach.
bool dumpThroughDebugger() {
    // Lets a debugger that is not our parent attach where the system restricts tracing.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(::getpid());
    // -batch makes gdb exit after the command instead of waiting for input, and -nx keeps a user's
    // gdb start-up files from changing the output.
    const char* arguments[] = {"gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr};
    pid_t debugger = 0;
    if (::posix_spawnp(&debugger, "gdb", nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0) {
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait before gdb has ended; only that case is retried.
    while (::waitpid(debugger, &status, 0) < 0 && errno == EINTR) {
    }
    // A successful spawn is not enough: a failed exec may show up only as exit status 127, and gdb
    // may start without being able to attach. Any non-zero exit or death by signal therefore leads
    // to the fallback listing.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int settingFromEnvironment(const char* name, int fallback, int minimum) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text without digits leaves end at its start, so "abc" is refused like "12x". With fallback
    // 50 and minimum 1, "0" and "2000000" both give 50. A number too large for long is clamped to
    // its limit and so also fails the range test.
    if (*end != '\0' || value < minimum || value > 1000000) {
        std::cerr << name << "=\"" << text << "\" is not a usable number; " << fallback << " is used\n";
        return fallback;
    }
    return static_cast<int>(value);
}

std::uint32_t seedFromEnvironment(const char* testName, bool randomByDefault) {
    // Tests whose outcome depends on the seed alone use a fixed one unless told otherwise, so a run
    // without the setting is repeatable.
    constexpr std::uint32_t kFixedSeed = 1;
    // Any 32-bit seed, as printed below (the counts of settingFromEnvironment stop far lower).
    std::optional<std::uint32_t> given;
    if (const char* text = std::getenv("CHS_RELIABILITY_SEED"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        // strtoull reports overflow only through errno and doesn't reset it on success, so an old
        // value would reject a good seed.
        errno = 0;
        const unsigned long long value = std::strtoull(text, &end, 10);
        // The sign is tested on the text because strtoull accepts "-1" and wraps it to a huge
        // positive value. 4294967295 is accepted, 4294967296 is not.
        if (*end == '\0' && errno == 0 && text[0] != '-' && value <= UINT32_MAX) {
            given = static_cast<std::uint32_t>(value);
        } else {
            std::cerr << "CHS_RELIABILITY_SEED=\"" << text << "\" is not a 32-bit seed; it is not used\n";
        }
    }
    const std::uint32_t seed = given ? *given : randomByDefault ? std::random_device{}() : kFixedSeed;
    std::cout << "[ " << testName << " ] seed " << seed << " (repeat with CHS_RELIABILITY_SEED=" << seed << ")"
              << std::endl;
    return seed;
}

void dumpAllThreadStacks() {
    std::cerr << "==== stacks of every thread of process " << ::getpid() << " ====" << std::endl;
    if (dumpThroughDebugger()) {
        return;
    }
    std::cerr << "(gdb could not attach; thread names and wait channels instead)" << std::endl;
    std::error_code error;
    // With the error code overload an unreadable directory gives an empty loop instead of an
    // exception, which would end the process in the middle of the dump.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::cerr << "thread " << task.path().filename().string() << " \"" << firstLineOf(task.path() / "comm")
                  << "\" waits in " << firstLineOf(task.path() / "wchan") << std::endl;
    }
}

Watchdog::Watchdog(std::string what, std::chrono::seconds timeout) {
    // The thread starts in the constructor body, when the mutex, condition variable and flag it
    // uses already exist.
    m_thread = std::thread([this, what = std::move(what), timeout] {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate covers a spurious wake-up, and also a destructor that sets the flag before
        // this thread has begun to wait. It gives false only if the flag is still unset at the
        // timeout.
        if (m_finished.wait_for(lock, timeout, [this] { return m_done; })) {
            return;
        }
        std::cerr << "\n**** " << what << " has not finished after " << timeout.count()
                  << " s: it is taken as hung ****" << std::endl;
        dumpAllThreadStacks();
        std::abort();
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_done = true;
    }
    m_finished.notify_all();
    // The thread uses this object's members, so it must have ended before they are destroyed.
    m_thread.join();
}

ThreadedHost::ThreadedHost()
    : LinkedPluginHost(MivoUnified::EmbeddedHost::DispatcherKind::Threaded, {.keepCalls = false}) {}

ThreadedHost::~ThreadedHost() {
    // Must come before the records are read, so that work run during the shutdown is checked too.
    shutdown();
    for (const auto& record : takeWrongDispatcherRecords()) {
        ADD_FAILURE() << record.message;
    }
}

std::vector<mivo::logging::LogRecord> ThreadedHost::takeWrongDispatcherRecords() {
    std::vector<mivo::logging::LogRecord> wrong;
    for (auto& record : m_log.records()) {
        if (record.message.starts_with(MivoUnified::CommunicationHistoryAdapter::kWrongDispatcher)) {
            wrong.push_back(std::move(record));
        }
    }
    // Clears the whole capture, not just the matches, so a record handed out here isn't reported
    // again by the destructor.
    m_log.clear();
    return wrong;
}

void ThreadedHost::start() const { m_host->start(); }

void ThreadedHost::stop() const { m_host->stop(); }

void ThreadedHost::quiesce() const {
    // The store is flushed from within the drain because its notifications can queue further
    // dispatcher work.
    m_host->drain([this] { flushStore(); });
}

void ThreadedHost::shutdown() {
    // The embedding host's own shutdown does not reach the store; the feature set's stop closes it
    // after delivering what it committed.
    if (m_host->isStarted()) {
        stop();
        quiesce();
    }
    m_host->shutdown();
}

void ThreadedHost::shutDownDispatchers() {
    m_host->shutDownDispatchers([this] { flushStore(); });
}

void withoutPrivileges(const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    // Forked while this process runs no other thread.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. Exit status 2 sets this failure apart from a failed check, which gives 1.
        if (::setgid(kUnprivilegedUser) != 0 || ::setuid(kUnprivilegedUser) != 0) {
            ::_exit(2);
        }
        // An ASSERT in the body only returns from the body, so the result is read from the test's
        // failure state. Leaving through _exit keeps the child from running the remaining tests
        // and the parent's exit handlers.
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged check died: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged check failed (see its output above)";
}


std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{id " << row.id << ", date " << row.date << ", read " << row.read << ", deleted " << row.deleted
               << "}";
}

std::vector<Row> rowsOf(const std::vector<std::shared_ptr<mivo::HistoryItem>>& records) {
    std::vector<Row> rows;
    for (const auto& record : records) {
        // The stored id is narrowed to the 32 bits of Row's id, the type in which published items
        // are compared.
        rows.push_back({static_cast<std::int32_t>(record->getId()), record->getDate(), record->IsRead(),
                        record->IsDeleted()});
    }
    return rows;
}

std::vector<Row> rowsOf(const MivoUnified::CommunicationHistoryItemList& items) {
    std::vector<Row> rows;
    for (const auto& item : *items) {
        rows.push_back({item->getEventId(), item->getDatetime(), item->getIsRead(), item->getIsDeleted()});
    }
    return rows;
}

std::pair<std::vector<Row>, std::vector<Row>> publishedRows(ThreadedHost& host) {
    std::pair<std::vector<Row>, std::vector<Row>> rows;
    auto service = host.service();
    // Both lists are read in one task on the services thread. Capturing the local rows by
    // reference works because the call blocks until the task has run.
    host.runOnServices([&] { rows = {rowsOf(service->getCallEvents()), rowsOf(service->getChatEvents())}; });
    return rows;
}

} // namespace reliability
