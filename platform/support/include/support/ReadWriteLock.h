#pragma once
// Readers-writer lock that prefers writers: a new reader waits while a writer holds the lock or
// waits for it. ReadLock and WriteLock are its scoped guards. Any thread may use them.
#include "MivoExport.h"
#include "support/Condition.h"
#include "support/Mutex.h"

namespace mivo {

class MIVO_EXPORT CAPABILITY("readers-writer lock") ReadWriteLock {
public:
    ReadWriteLock();
    ~ReadWriteLock();
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    /// Writers currently waiting for the lock. A snapshot, for diagnostics and tests. Any thread.
    int countOfWaitingWriters() EXCLUDES(m_mutex);

private:
    friend class ReadLock;
    friend class WriteLock;
    void acquireRead() ACQUIRE_SHARED() EXCLUDES(m_mutex);
    void acquireWrite() ACQUIRE() EXCLUDES(m_mutex);
    /// Gives back the lock held either way, as a reader or as the writer.
    void release() RELEASE_GENERIC() EXCLUDES(m_mutex);

    Mutex m_mutex;
    int m_readers GUARDED_BY(m_mutex) = 0;  ///< -1 while a writer holds the lock
    Condition m_readersCondition;
    int m_waitingWriters GUARDED_BY(m_mutex) = 0;
    Condition m_writersCondition;
};

class MIVO_EXPORT SCOPED_CAPABILITY ReadLock {
public:
    explicit ReadLock(ReadWriteLock& lock) ACQUIRE_SHARED(lock);
    ~ReadLock() RELEASE();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    void release() RELEASE();

private:
    ReadWriteLock* m_lock;
};

class MIVO_EXPORT SCOPED_CAPABILITY WriteLock {
public:
    explicit WriteLock(ReadWriteLock& lock) ACQUIRE(lock);
    ~WriteLock() RELEASE();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    void release() RELEASE();

private:
    ReadWriteLock* m_lock;
};

} // namespace mivo
