#pragma once
// Re-entrant mutex and its scoped guard. Built on a recursive pthread mutex; when the system
// object cannot be made the mutex degrades to doing nothing and reports 1 from lock/unlock.
// Any thread may use them.
#include "MivoExport.h"
#include "support/ThreadAnnotations.h"

#include <pthread.h>

namespace mivo {

class MIVO_EXPORT CAPABILITY("mutex") Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    /// 0 on success; 1 when the mutex has no system object (nothing is done).
    int lock() ACQUIRE();
    /// 0 on success; 1 when the mutex has no system object (nothing is done).
    int unlock() RELEASE();

    /// The system object, for Condition; null when it could not be made.
    pthread_mutex_t* native() const { return m_section; }

private:
    pthread_mutex_t* m_section;
};

/// Holds a Mutex from construction until release() or destruction.
class MIVO_EXPORT SCOPED_CAPABILITY ScopedLock {
public:
    explicit ScopedLock(Mutex& mutex) ACQUIRE(mutex);
    ~ScopedLock() RELEASE();
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    /// Unlocks and forgets the mutex; gives unlock()'s result, or 0 when already released.
    int release() RELEASE();

private:
    Mutex* m_mutex;
};

} // namespace mivo
