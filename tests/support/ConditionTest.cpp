// The condition: timed waits, lost wake-ups, signal and broadcast.
#include "support/Condition.h"

#include "LockProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace {

constexpr unsigned int kShortWaitMs = 50;

TEST(ConditionTest, TimedWaitWithoutSignalReturnsOneAfterTheTimeHoldingTheMutex) {
    mivo::Mutex mutex;
    mivo::Condition condition;
    mutex.lock();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(condition.timedWait(mutex, kShortWaitMs), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShortWaitMs));
    EXPECT_FALSE(supporttest::lockableFromAnotherThread(mutex)) << "held again on return";
    mutex.unlock();
    EXPECT_TRUE(supporttest::lockableFromAnotherThread(mutex)) << "held once, not twice";
}

TEST(ConditionTest, SignalOrBroadcastWithNobodyWaitingIsLost) {
    mivo::Mutex mutex;
    mivo::Condition condition;
    EXPECT_EQ(condition.signal(), 0);
    EXPECT_EQ(condition.broadcast(), 0);
    mutex.lock();
    EXPECT_EQ(condition.timedWait(mutex, kShortWaitMs), 1);
    mutex.unlock();
}

// Three threads wait; one broadcast wakes all of them, and a wait begun after it is not woken.
TEST(ConditionTest, BroadcastWakesEveryCurrentWaiterAndNoLaterOne) {
    constexpr int kWaiters = 3;
    mivo::Mutex mutex;
    mivo::Condition condition;
    mivo::Condition entered;
    int inside = 0;  // guarded by mutex
    std::array<int, kWaiters> results{};
    results.fill(-2);

    std::array<std::thread, kWaiters> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads[i] = std::thread([&, i] {
            mivo::ScopedLock guard(mutex);
            ++inside;
            entered.signal();
            results[i] = condition.wait(mutex);
        });
    }
    mutex.lock();
    // A waiter counts itself while holding the mutex and releases it only inside wait(), so
    // once this thread holds the mutex with every waiter counted, all of them are waiting.
    while (inside < kWaiters) {
        entered.wait(mutex);
    }
    EXPECT_EQ(condition.broadcast(), 0);
    EXPECT_EQ(condition.timedWait(mutex, kShortWaitMs), 1) << "a wait begun after the broadcast";
    mutex.unlock();

    for (auto& thread : threads) {
        thread.join();
    }
    for (int result : results) {
        EXPECT_EQ(result, 0);
    }
}

// Two waiters and two signals: each signal releases one waiter, and both wake.
TEST(ConditionTest, EachSignalReleasesOneWaiter) {
    mivo::Mutex mutex;
    mivo::Condition condition;
    mivo::Condition changed;
    int inside = 0;  // guarded by mutex
    int woken = 0;   // guarded by mutex

    auto waiter = [&] {
        mivo::ScopedLock guard(mutex);
        ++inside;
        changed.signal();
        EXPECT_EQ(condition.wait(mutex), 0);
        ++woken;
        changed.signal();
    };
    std::thread first(waiter);
    std::thread second(waiter);

    mivo::ScopedLock guard(mutex);
    while (inside < 2) {
        changed.wait(mutex);
    }
    condition.signal();
    while (woken < 1) {
        changed.wait(mutex);
    }
    EXPECT_EQ(woken, 1);
    condition.signal();
    while (woken < 2) {
        changed.wait(mutex);
    }
    guard.release();
    first.join();
    second.join();
}

} // namespace
