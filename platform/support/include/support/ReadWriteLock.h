#pragma once
// Readers-writer lock that prefers writers: a new reader waits while a writer holds the lock or
// waits for it. ReadLock and WriteLock are its scoped guards. Any thread may use them.
#include "MivoExport.h"
#include "support/Condition.h"
#include "support/Mutex.h"

namespace mivo {

class MIVO_EXPORT ReadWriteLock {
public:
    ReadWriteLock();
    ~ReadWriteLock();
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    /// Writers currently waiting for the lock. A snapshot, for diagnostics and tests. Any thread.
    int countOfWaitingWriters();

private:
    friend class ReadLock;
    friend class WriteLock;
    void acquireRead();
    void acquireWrite();
    void release();

    Mutex m_mutex;
    int m_readers = 0;  ///< guarded by m_mutex; -1 while a writer holds the lock
    Condition m_readersCondition;
    int m_waitingWriters = 0;  ///< guarded by m_mutex
    Condition m_writersCondition;
};

class MIVO_EXPORT ReadLock {
public:
    explicit ReadLock(ReadWriteLock& lock);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    void release();

private:
    ReadWriteLock* m_lock;
};

class MIVO_EXPORT WriteLock {
public:
    explicit WriteLock(ReadWriteLock& lock);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    void release();

private:
    ReadWriteLock* m_lock;
};

} // namespace mivo
