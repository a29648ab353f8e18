// The dispatcher a test steps: what a run takes, shutdown, a throwing or empty task, tasks from many threads.
#include "ServicesFramework/ManualDispatcher.h"

#include "DispatcherTestSupport.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using frameworktest::makeTask;
using Processing::ManualDispatcher;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A run takes the tasks that were queued when it began. Here runPending runs parent and sibling
// and returns 2, while the child that parent queued stays behind. runUntilIdle keeps going
// instead: it runs child, then the grandchild queued by child, and also returns 2.
TEST(ManualDispatcherTest, RunPendingLeavesWhatTheTasksEnqueueForTheNextRun) {
    ManualDispatcher dispatcher;
    std::vector<std::string> ran;
    dispatcher.enqueue(makeTask("parent", [&] {
        ran.push_back("parent");
        dispatcher.enqueue(makeTask("child", [&] {
            ran.push_back("child");
            dispatcher.enqueue(makeTask("grandchild", [&] { ran.push_back("grandchild"); }), false);
        }));
    }));
    dispatcher.enqueue(makeTask("sibling", [&] { ran.push_back("sibling"); }), false);
    EXPECT_TRUE(ran.empty()) << "enqueue must only queue";

    EXPECT_EQ(dispatcher.runPending(), 2u);
    EXPECT_THAT(ran, ElementsAre("parent", "sibling"));
    EXPECT_THAT(dispatcher.pendingTaskNames(), ElementsAre("child"));

    EXPECT_EQ(dispatcher.runUntilIdle(), 2u);
    EXPECT_THAT(ran, ElementsAre("parent", "sibling", "child", "grandchild"));
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
    EXPECT_EQ(dispatcher.runPending(), 0u);
}

TEST(ManualDispatcherTest, ShutdownDrainsWhatTasksEnqueueThenDropsLaterTasksWithAWarning) {
    mivo::logging::LogCapture capture;
    ManualDispatcher dispatcher("closing");
    std::vector<std::string> ran;
    // Task b joins the queue while shutdown is already draining it, so the dispatcher must still
    // accept work from a running task at that point. The expected count of 2 covers a and b.
    dispatcher.enqueue(makeTask("a", [&] {
        ran.push_back("a");
        dispatcher.enqueue(makeTask("b", [&] { ran.push_back("b"); }));
    }));

    EXPECT_EQ(dispatcher.shutdown(), 2u);
    dispatcher.enqueue(makeTask("late", [&] { ran.push_back("late"); }), false);

    EXPECT_THAT(ran, ElementsAre("a", "b"));
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
    EXPECT_EQ(dispatcher.shutdown(), 0u) << "a second shutdown has nothing to run";
    // The message carries the name given to the constructor, and the count of one shows that a and
    // b, queued before the drain ended, caused no such warning.
    EXPECT_EQ(capture.withMessage("Task \"late\" dropped: closing is shut down").size(), 1u);
}

TEST(ManualDispatcherTest, ThrowingTaskIsLoggedAndSkipped) {
    mivo::logging::LogCapture capture;
    ManualDispatcher dispatcher;
    bool nextRan = false;
    dispatcher.enqueue(makeTask("Faulty task", [] { throw std::logic_error("bad state"); }));
    dispatcher.enqueue(makeTask("next", [&] { nextRan = true; }));

    // The task that throws counts as run, so the result is 2 and not 1.
    EXPECT_EQ(dispatcher.runUntilIdle(), 2u);

    EXPECT_TRUE(nextRan);
    auto errors = capture.records();
    // Other records may be captured too, so this local list is cut down to the framework's errors
    // before counting.
    std::erase_if(errors, [](const auto& record) {
        return record.level != MIVO_LOG_ERROR || record.logger != "ServicesFramework";
    });
    // A fatal check, because the lines below index errors[0], which an empty list does not have.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("Faulty task"));
    EXPECT_THAT(errors[0].message, HasSubstr("bad state"));
}

TEST(ManualDispatcherTest, EmptyTaskIsNotQueued) {
    ManualDispatcher dispatcher;
    dispatcher.enqueue(nullptr);
    dispatcher.enqueue(nullptr, false);
    EXPECT_THAT(dispatcher.pendingTaskNames(), IsEmpty());
}

TEST(ManualDispatcherTest, AcceptsTasksFromManyThreads) {
    constexpr int kProducers = 4;
    constexpr int kTasksEach = 250;
    ManualDispatcher dispatcher;
    // A plain int is enough: the producers only queue tasks, and the increments happen in
    // runUntilIdle, after the threads have been joined.
    int ran = 0;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < kTasksEach; ++i) {
                dispatcher.enqueue(makeTask("produced", [&] { ++ran; }));
            }
        });
    }
    // Joining comes first because a run that found the queue empty for a moment could return while
    // producers were still adding, giving fewer than 4 * 250 = 1000.
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(dispatcher.runUntilIdle(), static_cast<std::size_t>(kProducers * kTasksEach));
    EXPECT_EQ(ran, kProducers * kTasksEach);
}

} // namespace
