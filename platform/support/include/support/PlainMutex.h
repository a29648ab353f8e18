#pragma once
// A plain (not re-entrant) mutex and its scoped guard, both seen by the lock analysis of
// support/ThreadAnnotations.h. They wrap std::mutex and std::unique_lock, whose own declarations
// carry no annotations, so code that guards members with a standard mutex uses these instead.
// A PlainLock lends its std::unique_lock to std::condition_variable: while the condition waits
// the lock is given up and taken back, which the analysis treats as held throughout, as the
// waiting code sees it. A predicate that reads guarded members says REQUIRES(lock) itself.
// Any thread may use them.
#include "support/ThreadAnnotations.h"

#include <mutex>

namespace mivo {

class CAPABILITY("mutex") PlainMutex {
public:
    PlainMutex() = default;
    PlainMutex(const PlainMutex&) = delete;
    PlainMutex& operator=(const PlainMutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    [[nodiscard]] bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    /// Tells the analysis that the calling thread holds this mutex, where the code knows it and
    /// the analysis cannot see it (a callback run under the lock). Checks nothing at run time.
    void assertHeld() const ASSERT_CAPABILITY(this) {}

private:
    friend class PlainLock;
    std::mutex m_mutex;
};

/// Holds a PlainMutex from construction to destruction, and may give it up and take it back
/// meanwhile (unlock()/lock()), as std::unique_lock does.
class SCOPED_CAPABILITY PlainLock {
public:
    explicit PlainLock(PlainMutex& mutex) ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    /// Takes over a mutex the caller holds already (after a successful try_lock).
    PlainLock(PlainMutex& mutex, std::adopt_lock_t adopt) REQUIRES(mutex) : m_lock(mutex.m_mutex, adopt) {}
    ~PlainLock() RELEASE() {}
    PlainLock(const PlainLock&) = delete;
    PlainLock& operator=(const PlainLock&) = delete;

    void lock() ACQUIRE() { m_lock.lock(); }
    void unlock() RELEASE() { m_lock.unlock(); }

    /// The standard lock, for std::condition_variable's waits.
    std::unique_lock<std::mutex>& native() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};

} // namespace mivo
