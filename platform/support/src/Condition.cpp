// Condition variable over a POSIX counting semaphore.
//
// Invariants, all under Record::guard:
//  1. waiters counts the threads between entering wait/timedWait and leaving it.
//  2. toRelease <= waiters: the waiters that a signal or broadcast has released and that have not
//     yet claimed their release.
//  3. generation changes with every signal or broadcast that releases someone. A waiter remembers
//     the generation it started in and claims a release only once the generation has moved on, so
//     a signal wakes only threads that were already waiting when it was made.
// Semaphore tokens are posted after the guard is left. A woken thread that finds only releases
// meant for earlier waiters puts its token back and waits again.
#include "support/Condition.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>
#include <sched.h>
#include <semaphore.h>

namespace mivo {

struct Condition::Record {
    sem_t semaphore;
    pthread_mutex_t guard;
    std::uint32_t waiters = 0;    ///< guarded by guard
    std::uint32_t toRelease = 0;  ///< guarded by guard
    std::uint32_t generation = 0; ///< guarded by guard
};

namespace {

// Waits once on the semaphore, without limit or until the deadline on the monotonic clock.
// An interrupted wait is resumed: a signal handler running is not a failure of the wait.
bool waitForToken(sem_t* semaphore, const timespec* deadline) {
    for (;;) {
        int result = deadline == nullptr ? sem_wait(semaphore)
                                         : sem_clockwait(semaphore, CLOCK_MONOTONIC, deadline);
        if (result == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

timespec deadlineAfter(unsigned int milliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long kNanosPerSecond = 1000000000L;
    long long nanos = static_cast<long long>(now.tv_nsec) +
                      static_cast<long long>(milliseconds % 1000U) * 1000000LL;
    now.tv_sec += static_cast<time_t>(milliseconds / 1000U) + static_cast<time_t>(nanos / kNanosPerSecond);
    now.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    return now;
}

// The shared body of wait and timedWait; the caller holds the mutex. Not analysed: it gives the
// mutex up for the wait and takes it back on every way out of the retry loop, which the analysis
// cannot follow across the loop.
int waitOn(Condition::Record* record, Mutex& mutex, const unsigned int* milliseconds) NO_THREAD_SAFETY_ANALYSIS {
    pthread_mutex_lock(&record->guard);
    ++record->waiters;
    const std::uint32_t startGeneration = record->generation;
    pthread_mutex_unlock(&record->guard);

    mutex.unlock();
    for (;;) {
        // Every pass waits the full time again.
        timespec deadline{};
        if (milliseconds != nullptr) {
            deadline = deadlineAfter(*milliseconds);
        }
        const bool gotToken = waitForToken(&record->semaphore, milliseconds != nullptr ? &deadline : nullptr);

        pthread_mutex_lock(&record->guard);
        if (record->toRelease != 0 && record->generation != startGeneration) {
            --record->toRelease;
            --record->waiters;
            pthread_mutex_unlock(&record->guard);
            mutex.lock();
            return 0;
        }
        if (record->toRelease != 0 && gotToken) {
            // The token was meant for an earlier waiter: hand it back and let that waiter run.
            pthread_mutex_unlock(&record->guard);
            sem_post(&record->semaphore);
            sched_yield();
            continue;
        }
        if (!gotToken) {
            // Timed out or failed, and no release is ours. No token was taken, so none is
            // handed back (doing so would leave a spare token in the semaphore).
            --record->waiters;
            pthread_mutex_unlock(&record->guard);
            mutex.lock();
            return 1;
        }
        // A spare token with no release behind it: drop it and keep waiting.
        pthread_mutex_unlock(&record->guard);
    }
}

// Releases up to count tokens, after the guard has been left.
void postTokens(Condition::Record* record, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        sem_post(&record->semaphore);
    }
}

} // namespace

Condition::Condition() : m_record(new (std::nothrow) Record) {
    if (m_record == nullptr) {
        return;
    }
    // Initial count 0; the kernel's ceiling (SEM_VALUE_MAX) is 2147483647 on Linux.
    if (sem_init(&m_record->semaphore, 0, 0) != 0) {
        delete m_record;
        m_record = nullptr;
        return;
    }
    if (pthread_mutex_init(&m_record->guard, nullptr) != 0) {
        sem_destroy(&m_record->semaphore);
        delete m_record;
        m_record = nullptr;
    }
}

Condition::~Condition() {
    if (m_record == nullptr) {
        return;
    }
    sem_destroy(&m_record->semaphore);
    pthread_mutex_destroy(&m_record->guard);
    delete m_record;
}

int Condition::wait(Mutex& mutex) {
    if (m_record == nullptr) {
        return -1;
    }
    return waitOn(m_record, mutex, nullptr);
}

int Condition::timedWait(Mutex& mutex, unsigned int milliseconds) {
    if (m_record == nullptr) {
        return -1;
    }
    return waitOn(m_record, mutex, &milliseconds);
}

int Condition::signal() {
    if (m_record == nullptr) {
        return -1;
    }
    std::uint32_t release = 0;
    pthread_mutex_lock(&m_record->guard);
    if (m_record->waiters > m_record->toRelease) {
        ++m_record->toRelease;
        ++m_record->generation;
        release = 1;
    }
    pthread_mutex_unlock(&m_record->guard);
    postTokens(m_record, release);
    return 0;
}

int Condition::broadcast() {
    if (m_record == nullptr) {
        return -1;
    }
    std::uint32_t release = 0;
    pthread_mutex_lock(&m_record->guard);
    if (m_record->waiters > m_record->toRelease) {
        release = m_record->waiters - m_record->toRelease;
        m_record->toRelease = m_record->waiters;
        ++m_record->generation;
    }
    pthread_mutex_unlock(&m_record->guard);
    postTokens(m_record, release);
    return 0;
}

} // namespace mivo
