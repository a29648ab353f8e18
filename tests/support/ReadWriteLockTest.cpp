// The readers-writer lock: writer preference, readers woken together, guard release.
#include "support/ReadWriteLock.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

// These tests use the locks in ways the lock analysis rejects on purpose (re-entry, a second
// release, a lock held across a plain lock()/unlock() pair), so it is off for this file.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace {

// Order of events seen by the threads of a test, with a condition to wait for a given count.
class EventLog {
public:
    void add(const std::string& event) {
        mivo::ScopedLock guard(m_mutex);
        m_events.push_back(event);
        m_changed.broadcast();
    }
    void waitForCount(std::size_t count) {
        mivo::ScopedLock guard(m_mutex);
        while (m_events.size() < count) {
            m_changed.wait(m_mutex);
        }
    }
    // Gives other threads a short chance to run (and to go wrong) before the test goes on.
    void pause() {
        mivo::ScopedLock guard(m_mutex);
        m_pause.timedWait(m_mutex, 50);
    }
    std::vector<std::string> events() {
        mivo::ScopedLock guard(m_mutex);
        return m_events;
    }

private:
    mivo::Mutex m_mutex;
    mivo::Condition m_changed;
    mivo::Condition m_pause;  // never signalled
    std::vector<std::string> m_events;  ///< guarded by m_mutex
};

void waitForWaitingWriter(mivo::ReadWriteLock& lock) {
    while (lock.countOfWaitingWriters() == 0) {
        std::this_thread::yield();
    }
}

TEST(ReadWriteLockTest, ReaderArrivingWhileAWriterWaitsGetsInOnlyAfterThatWriter) {
    mivo::ReadWriteLock lock;
    EventLog log;
    auto held = std::make_unique<mivo::ReadLock>(lock);

    std::thread writer([&] {
        mivo::WriteLock guard(lock);
        log.add("writer");
    });
    waitForWaitingWriter(lock);
    std::thread reader([&] {
        log.add("reader arrives");
        mivo::ReadLock guard(lock);
        log.add("reader");
    });
    log.waitForCount(1);
    // A reader that ignored the waiting writer would get in now, beside the held read lock.
    log.pause();
    held.reset();
    writer.join();
    reader.join();

    EXPECT_EQ(log.events(), (std::vector<std::string>{"reader arrives", "writer", "reader"}));
}

TEST(ReadWriteLockTest, WriterWaitsForEveryReaderToLeave) {
    mivo::ReadWriteLock lock;
    EventLog log;
    auto first = std::make_unique<mivo::ReadLock>(lock);
    auto second = std::make_unique<mivo::ReadLock>(lock);

    std::thread writer([&] {
        mivo::WriteLock guard(lock);
        log.add("writer");
    });
    waitForWaitingWriter(lock);
    log.add("first leaves");
    first.reset();
    log.pause();
    log.add("second leaves");
    second.reset();
    writer.join();

    EXPECT_EQ(log.events(), (std::vector<std::string>{"first leaves", "second leaves", "writer"}));
}

// Readers queued behind a writer all get in together once it leaves with no other writer waiting.
TEST(ReadWriteLockTest, ReleasingAWriteLockWakesEveryWaitingReader) {
    constexpr std::size_t kReaders = 3;
    mivo::ReadWriteLock lock;
    EventLog log;
    auto held = std::make_unique<mivo::WriteLock>(lock);

    std::array<std::thread, kReaders> readers;
    for (auto& reader : readers) {
        reader = std::thread([&] {
            mivo::ReadLock guard(lock);
            log.add("in");
            // Stays inside until every reader is: they must hold the lock together.
            log.waitForCount(kReaders);
        });
    }
    held.reset();
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(log.events().size(), kReaders);
}

TEST(ReadWriteLockTest, GuardReleaseIsIdempotentAndFreesTheLock) {
    mivo::ReadWriteLock lock;
    mivo::WriteLock writeGuard(lock);
    writeGuard.release();
    writeGuard.release();  // a second release must not change the counts again
    mivo::ReadLock readGuard(lock);
    readGuard.release();
    readGuard.release();
    // A writer gets in at once only if the lock is entirely free now.
    std::thread writer([&] { mivo::WriteLock guard(lock); });
    writer.join();
}

} // namespace
