// Re-entrant mutex over a heap-allocated recursive pthread mutex, and its scoped guard.
#include "support/Mutex.h"

#include <cstdio>
#include <new>

namespace mivo {

Mutex::Mutex() : m_section(new (std::nothrow) pthread_mutex_t) {
    if (m_section == nullptr) {
        std::fputs("Error in Mutex::Mutex(): could not allocate memory\n", stdout);
        return;
    }
    pthread_mutexattr_t attributes;
    bool ready = pthread_mutexattr_init(&attributes) == 0;
    if (ready) {
        ready = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                pthread_mutex_init(m_section, &attributes) == 0;
        pthread_mutexattr_destroy(&attributes);
    }
    if (!ready) {
        // Same degraded state as a failed allocation: lock and unlock do nothing.
        std::fputs("Error in Mutex::Mutex(): could not initialise the mutex\n", stdout);
        delete m_section;
        m_section = nullptr;
    }
}

Mutex::~Mutex() {
    if (m_section == nullptr) {
        return;
    }
    pthread_mutex_destroy(m_section);
    delete m_section;
}

int Mutex::lock() {
    if (m_section == nullptr) {
        return 1;
    }
    return pthread_mutex_lock(m_section) == 0 ? 0 : 1;
}

int Mutex::unlock() {
    if (m_section == nullptr) {
        return 1;
    }
    // A recursive pthread mutex refuses an unlock by a thread that does not hold it.
    return pthread_mutex_unlock(m_section) == 0 ? 0 : 1;
}

// The guard's own bodies are not analysed: callers are checked against its ACQUIRE/RELEASE, and
// the analysis cannot tie the mutex behind m_mutex to the one the constructor was given.
ScopedLock::ScopedLock(Mutex& mutex) NO_THREAD_SAFETY_ANALYSIS : m_mutex(&mutex) {
    m_mutex->lock();
}

ScopedLock::~ScopedLock() NO_THREAD_SAFETY_ANALYSIS {
    release();
}

int ScopedLock::release() NO_THREAD_SAFETY_ANALYSIS {
    if (m_mutex == nullptr) {
        return 0;
    }
    Mutex* mutex = m_mutex;
    m_mutex = nullptr;
    return mutex->unlock();
}

} // namespace mivo
