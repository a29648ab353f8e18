// The mutex and its scoped lock: re-entry by the holder, exclusion of others, release.
#include "support/Mutex.h"

#include "LockProbe.h"

#include <gtest/gtest.h>

// These tests use the locks in ways the lock analysis rejects on purpose (re-entry, a second
// release, a lock held across a plain lock()/unlock() pair), so it is off for this file.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace {

using supporttest::lockableFromAnotherThread;

TEST(MutexTest, IsReentrantForItsHolderAndExcludesOthers) {
    mivo::Mutex mutex;
    ASSERT_EQ(mutex.lock(), 0);
    ASSERT_EQ(mutex.lock(), 0);
    EXPECT_FALSE(lockableFromAnotherThread(mutex));
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_FALSE(lockableFromAnotherThread(mutex)) << "one unlock of two locks must keep it held";
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_TRUE(lockableFromAnotherThread(mutex));
}

TEST(ScopedLockTest, ReleaseUnlocksOnceAndTheDestructorDoesNotUnlockAgain) {
    mivo::Mutex mutex;
    {
        mivo::ScopedLock guard(mutex);
        EXPECT_FALSE(lockableFromAnotherThread(mutex));
        EXPECT_EQ(guard.release(), 0);
        EXPECT_TRUE(lockableFromAnotherThread(mutex));
        EXPECT_EQ(guard.release(), 0);
        // Held again by this thread: a destructor that unlocked anyway would free it.
        ASSERT_EQ(mutex.lock(), 0);
    }
    EXPECT_FALSE(lockableFromAnotherThread(mutex));
    EXPECT_EQ(mutex.unlock(), 0);
}

} // namespace
