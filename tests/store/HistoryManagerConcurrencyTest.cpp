// Several writers at once, and a second process reading what a first one wrote before it died.
#include "StoreTestSupport.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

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
