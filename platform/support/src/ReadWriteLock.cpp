// Readers-writer lock made of one Mutex and two Conditions; waiting writers go before new readers.
#include "support/ReadWriteLock.h"

namespace mivo {

ReadWriteLock::ReadWriteLock() = default;

ReadWriteLock::~ReadWriteLock() = default;

int ReadWriteLock::countOfWaitingWriters() {
    ScopedLock guard(m_mutex);
    return m_waitingWriters;
}

void ReadWriteLock::acquireRead() {
    ScopedLock guard(m_mutex);
    while (m_readers < 0 || m_waitingWriters != 0) {
        m_readersCondition.wait(m_mutex);
    }
    ++m_readers;
}

void ReadWriteLock::acquireWrite() {
    ScopedLock guard(m_mutex);
    while (m_readers != 0) {
        ++m_waitingWriters;
        m_writersCondition.wait(m_mutex);
        --m_waitingWriters;
    }
    m_readers = -1;
}

void ReadWriteLock::release() {
    m_mutex.lock();
    if (m_readers < 0) {
        m_readers = 0;
    } else {
        --m_readers;
    }
    const int readers = m_readers;
    const int waitingWriters = m_waitingWriters;
    m_mutex.unlock();

    // Wake outside the mutex: one writer once the last holder is gone, or every reader when no
    // writer waits. Waiting writers with readers still inside wake nobody.
    if (waitingWriters != 0) {
        if (readers == 0) {
            m_writersCondition.signal();
        }
        return;
    }
    m_readersCondition.broadcast();
}

// The guards' own bodies are not analysed: callers are checked against their ACQUIRE/RELEASE,
// and the analysis cannot tie the lock behind m_lock to the one the constructor was given.
ReadLock::ReadLock(ReadWriteLock& lock) NO_THREAD_SAFETY_ANALYSIS : m_lock(&lock) {
    m_lock->acquireRead();
}

ReadLock::~ReadLock() NO_THREAD_SAFETY_ANALYSIS {
    release();
}

void ReadLock::release() NO_THREAD_SAFETY_ANALYSIS {
    if (m_lock == nullptr) {
        return;
    }
    m_lock->release();
    m_lock = nullptr;
}

WriteLock::WriteLock(ReadWriteLock& lock) NO_THREAD_SAFETY_ANALYSIS : m_lock(&lock) {
    m_lock->acquireWrite();
}

WriteLock::~WriteLock() NO_THREAD_SAFETY_ANALYSIS {
    release();
}

void WriteLock::release() NO_THREAD_SAFETY_ANALYSIS {
    if (m_lock == nullptr) {
        return;
    }
    m_lock->release();
    m_lock = nullptr;
}

} // namespace mivo
