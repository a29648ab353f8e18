// Several writers at once, processes making or migrating one file at once, and a second process
// reading what a first one wrote before it died.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <iostream>

#include <filesystem>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace storetest {
namespace {

TEST(HistoryManagerConcurrency, WritersOnSeveralThreadsAreSerialisedAndReportedInCommitOrder) {
    testsupport::TempDirectory dir;
    auto store = HistoryManager::getFileSystemInstance(dir.file("history.db"));
    ASSERT_TRUE(store);
    auto listener = std::make_shared<RecordingListener>();
    store->addListener(listener);
    constexpr int kThreads = 4;
    constexpr int kEventsEach = 25;

    std::vector<std::thread> writers;
    std::vector<std::vector<long long>> given(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEventsEach; ++i) {
                const long long id = add(*store, i % 2 ? chat(i) : call(i));
                given[t].push_back(id);
                store->markEventsRead(idList({id}));
                store->getCallHistoryItems();
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    store->flush();

    std::set<long long> distinct;
    for (const auto& ids : given) {
        distinct.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEventsEach));
    EXPECT_EQ(store->getCallHistoryItems()->size() + store->getRecentChatHistoryItems()->size(), distinct.size());
    const auto added = listener->notes("added");
    ASSERT_EQ(added.size(), distinct.size());
    for (std::size_t i = 1; i < added.size(); ++i) {
        EXPECT_LT(added[i - 1].id, added[i].id);
    }
    EXPECT_EQ(listener->notes("modified").size(), distinct.size());
}

/// Forks `count` processes that wait at a gate, then all open the file at once and record one call.
/// Each exits 0 only when it got a store, logged no error and its call was stored.
void openAtOnce(const std::string& path, int count) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            ::close(gate[1]);
            char released = 0;
            if (::read(gate[0], &released, 1) != 0) {
                ::_exit(4);
            }
            mivo::logging::LogCapture capture;
            auto store = HistoryManager::getFileSystemInstance(path);
            if (!store) {
                ::_exit(2);
            }
            auto item = call(1000 + i);
            store->addEvent(item, true);
            store->uninitialize();
            ::_exit(item->getId() > 0 && storeLines(capture, MIVO_LOG_ERROR).empty() ? 0 : 3);
        }
        children.push_back(child);
    }
    // Closing the write end releases every child at the same moment.
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no store, 3: an error or the call was not stored";
    }
}

// The test's own file of the previous schema version: two calls, ids 1 and 2.
const std::string kVersion1WithTwoCalls =
    std::string("PRAGMA journal_mode = WAL;") + kVersion1Schema +
    "INSERT INTO events (kind, date, duration, call_type, media_type, protocol_type, is_read, is_conf, is_deleted) "
    "VALUES (1, 100, 5, 1, 1, 1, 1, 0, 0), (1, 200, 7, 3, 1, 2, 0, 0, 0);"
    "PRAGMA user_version = 1;";

TEST(HistoryManagerConcurrency, ProcessesMakingOrMigratingOneFileAtOnceAllGetAStore) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> prepare;
        std::size_t keptBefore;  ///< calls in the file before the processes start
    };
    const Case cases[] = {
        {"an empty directory", [](const std::string&) {}, 0},
        {"an empty file", [](const std::string& path) { writeFile(path, ""); }, 0},
        {"a file of the previous schema", [](const std::string& path) { runSql(path, kVersion1WithTwoCalls); }, 2},
    };
#if defined(__SANITIZE_THREAD__)
    // A forked child under the thread sanitizer costs about a second: the races between
    // processes are the dev build's to find, this one looks for data races in each process.
    constexpr int kRounds = 3;
#else
    constexpr int kRounds = 15;
#endif
    constexpr int kProcesses = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < kRounds; ++round) {
            testsupport::TempDirectory dir;
            const std::string path = dir.file("history/alice.sqlite");
            std::filesystem::create_directory(dir.file("history"));
            c.prepare(path);
            openAtOnce(path, kProcesses);
            if (::testing::Test::HasFailure()) {
                return;
            }
            auto store = HistoryManager::getFileSystemInstance(path);
            ASSERT_TRUE(store);
            EXPECT_EQ(store->getCallHistoryItems()->size(), c.keptBefore + kProcesses);
        }
    }
    std::cout << "[ concurrency ] " << std::size(cases) * kRounds << " rounds of " << kProcesses
              << " processes opening one file at once" << std::endl;
}

TEST(HistoryManagerConcurrency, SecondProcessReadsWhatAKilledFirstOneWrote) {
    testsupport::TempDirectory dir;
    const std::string path = dir.file("history.db");
    auto expected = call(42);
    expected->setIsConf(true);
    expected->getLocalParticipant()->setLineID("12");
    expected->getRemoteParticipants()->push_back(participant("carol@example.com", "+15550199"));
    auto expectedChat = chat(43, "x'); DROP TABLE events;--");

    // The child writes and ends without closing anything, as if it had crashed.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto store = HistoryManager::getFileSystemInstance(path);
        if (!store) {
            ::_exit(2);
        }
        store->addEvent(expected, true);
        store->addEvent(expectedChat, true);
        ::_exit(expected->getId() > 0 && expectedChat->getId() > 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    auto store = HistoryManager::getFileSystemInstance(path);
    ASSERT_TRUE(store);
    const auto calls = store->getCallHistoryItems();
    ASSERT_EQ(calls->size(), 1u);
    expected->setId(calls->front()->getId());
    expectSameEvent(*calls->front(), *expected);
    const auto chats = store->getRecentChatHistoryItems();
    ASSERT_EQ(chats->size(), 1u);
    expectedChat->setId(chats->front()->getId());
    expectSameEvent(*chats->front(), *expectedChat);
}

} // namespace
} // namespace storetest
