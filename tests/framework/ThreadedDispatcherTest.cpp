// The dispatcher with a worker thread: order, shutdown and its drain, calls from its own task, a throwing task.
#include "ServicesFramework/ThreadedDispatcher.h"

#include "DispatcherTestSupport.h"
#include "mivologger/LogCapture.h"
#include "mivologger/MivoLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using frameworktest::makeTask;
using Processing::ThreadedDispatcher;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ThreadedDispatcherTest, RunsTasksOnItsOwnThreadInEnqueueOrder) {
    ThreadedDispatcher dispatcher("order");
    std::vector<int> order;
    bool allOnWorker = true;
    for (int i = 0; i < 50; ++i) {
        // One of each kind of enqueue: both interfaces feed the same queue.
        auto task = makeTask("step", [&, i] {
            order.push_back(i);
            allOnWorker = allOnWorker && dispatcher.isDispatcherThread();
        });
        if (i % 2 == 0) {
            dispatcher.enqueue(task);
        } else {
            dispatcher.enqueue(task, false);
        }
    }
    dispatcher.waitUntilIdle();

    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(allOnWorker);
    EXPECT_FALSE(dispatcher.isDispatcherThread());
    EXPECT_EQ(dispatcher.executedCount(), 50u);
}

TEST(ThreadedDispatcherTest, KeepsEachProducersOrderWhenManyThreadsEnqueue) {
    constexpr int kProducers = 4;
    constexpr int kTasksEach = 200;
    ThreadedDispatcher dispatcher("producers");
    std::vector<std::vector<int>> seen(kProducers);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i) {
                dispatcher.enqueue(makeTask("produced", [&, p, i] { seen[static_cast<std::size_t>(p)].push_back(i); }));
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    dispatcher.waitUntilIdle();

    for (const auto& values : seen) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kTasksEach));
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

// A worker that ran out of tasks spins, then sleeps; a task queued at any point of that (before,
// during or right at the end of the spin, or while it sleeps) runs, and a worker shut down while
// it spins stops. A lost wake-up hangs the round.
TEST(ThreadedDispatcherTest, ATaskQueuedWhileTheWorkerSpinsOrSleepsRunsAndShutdownEndsTheSpin) {
    for (const auto spin : {std::chrono::microseconds(0), std::chrono::microseconds(1), std::chrono::microseconds(2000)}) {
        SCOPED_TRACE(spin.count());
        std::size_t ran = 0;
        {
            ThreadedDispatcher dispatcher("spin", spin);
            for (int round = 0; round < 300; ++round) {
                std::promise<void> done;
                dispatcher.enqueue(makeTask("round", [&] {
                    ++ran;
                    done.set_value();
                }));
                done.get_future().wait();
                // Some rounds queue the next task at once (the worker still spins), others a little later.
                for (int i = 0; i < round % 7; ++i) {
                    std::this_thread::yield();
                }
            }
        }
        EXPECT_EQ(ran, 300u);
    }
}

TEST(ThreadedDispatcherTest, ShutdownRunsPendingTasksAndWorkTheyEnqueueBeforeJoining) {
    auto dispatcher = std::make_shared<ThreadedDispatcher>("drain");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> blocking;
    std::vector<std::string> ran;

    dispatcher->enqueue(makeTask("blocker", [&] {
        blocking.set_value();
        released.wait();
        ran.push_back("blocker");
    }));
    dispatcher->enqueue(makeTask("a", [&] { ran.push_back("a"); }));
    dispatcher->enqueue(makeTask("b", [&] {
        ran.push_back("b");
        dispatcher->enqueue(makeTask("c", [&] { ran.push_back("c"); }));
    }));
    // The blocker runs (it is not counted as pending); the two behind it wait.
    blocking.get_future().wait();
    EXPECT_EQ(dispatcher->pendingCount(), 2u);
    release.set_value();
    dispatcher->shutdown();

    EXPECT_THAT(ran, ElementsAre("blocker", "a", "b", "c"));
    EXPECT_EQ(dispatcher->pendingCount(), 0u);
    EXPECT_EQ(dispatcher->executedCount(), 4u);
}

TEST(ThreadedDispatcherTest, EnqueueAfterShutdownDropsTheTaskWithAWarning) {
    mivo::logging::LogCapture capture;
    ThreadedDispatcher dispatcher("closed");
    dispatcher.shutdown();
    bool ran = false;

    dispatcher.enqueue(makeTask("late", [&] { ran = true; }));
    dispatcher.waitUntilIdle();  // returns at once on a stopped dispatcher
    dispatcher.shutdown();       // a second shutdown is harmless

    EXPECT_FALSE(ran);
    bool warned = false;
    for (const auto& record : capture.records()) {
        warned = warned || (record.level == MIVO_LOG_WARNING && record.logger == "ServicesFramework" &&
                            record.message.find("late") != std::string::npos);
    }
    EXPECT_TRUE(warned);
}

TEST(ThreadedDispatcherTest, CallsFromItsOwnTaskReturnAtOnceAndTheDrainStillRuns) {
    ThreadedDispatcher dispatcher("self");
    std::vector<std::string> ran;
    // "first" starts its calls only once "second" is queued: from then on the dispatcher is
    // shutting down and takes new work only from its own tasks.
    std::promise<void> secondQueued;
    std::shared_future<void> secondIsQueued = secondQueued.get_future().share();

    dispatcher.enqueue(makeTask("first", [&, secondIsQueued] {
        secondIsQueued.wait();
        // Both would wait for this very task if they did not notice they run on the worker.
        dispatcher.waitUntilIdle();
        dispatcher.shutdown();
        ran.push_back("first");
        dispatcher.enqueue(makeTask("during drain", [&] { ran.push_back("during drain"); }));
    }));
    dispatcher.enqueue(makeTask("second", [&] { ran.push_back("second"); }));
    secondQueued.set_value();
    dispatcher.shutdown();

    EXPECT_THAT(ran, ElementsAre("first", "second", "during drain"));
}

TEST(ThreadedDispatcherTest, SurvivesBeingDestroyedByItsOwnTaskAndStillDrains) {
    std::promise<void> followerRan;
    std::future<void> followerDone = followerRan.get_future();
    {
        auto dispatcher = std::make_shared<ThreadedDispatcher>("selfowned");
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        // The task holds the last owner once the test lets go: releasing the task after its run
        // destroys the dispatcher on its own worker thread.
        dispatcher->enqueue(makeTask("owner", [dispatcher, started] { started.wait(); }));
        dispatcher->enqueue(makeTask("follower", [&followerRan] { followerRan.set_value(); }));
        dispatcher.reset();
        go.set_value();
    }
    // Queued before the dispatcher died, so the drain on the detached worker runs it.
    followerDone.wait();
}

struct Thrower {
    const char* label;
    std::function<void()> body;
    const char* expectedText;
};

TEST(ThreadedDispatcherTest, ThrowingTaskIsLoggedWithItsNameAndTextAndTheNextTaskRuns) {
    const Thrower throwers[] = {
        {"standard exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"anything else", [] { throw 42; }, "unknown exception"},
    };
    for (const auto& thrower : throwers) {
        SCOPED_TRACE(thrower.label);
        mivo::logging::LogCapture capture;
        ThreadedDispatcher dispatcher("throwing");
        bool nextRan = false;

        dispatcher.enqueue(makeTask("Faulty task", thrower.body));
        dispatcher.enqueue(makeTask("next", [&] { nextRan = true; }));
        dispatcher.waitUntilIdle();

        EXPECT_TRUE(nextRan);
        std::vector<mivo::logging::LogRecord> errors;
        for (const auto& record : capture.records()) {
            if (record.level == MIVO_LOG_ERROR && record.logger == "ServicesFramework") {
                errors.push_back(record);
            }
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0].message, HasSubstr("Faulty task"));
        EXPECT_THAT(errors[0].message, HasSubstr(thrower.expectedText));
    }
}

} // namespace
