#include "support/Mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Whether another thread could take the mutex right now.
bool lockableFromAnotherThread(mivo::Mutex& mutex) {
    bool lockable = false;
    std::thread other([&] {
        lockable = pthread_mutex_trylock(mutex.native()) == 0;
        if (lockable) {
            pthread_mutex_unlock(mutex.native());
        }
    });
    other.join();
    return lockable;
}

TEST(MutexTest, IsReentrantForItsHolderAndExcludesOthers) {
    mivo::Mutex mutex;
    ASSERT_EQ(mutex.lock(), 0);
    ASSERT_EQ(mutex.lock(), 0);
    EXPECT_FALSE(lockableFromAnotherThread(mutex));
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_FALSE(lockableFromAnotherThread(mutex)) << "one unlock of two locks must keep it held";
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_TRUE(lockableFromAnotherThread(mutex));
    EXPECT_NE(mutex.unlock(), 0) << "unlocking a mutex that is not held must fail";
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
