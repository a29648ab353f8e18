// Capture of written records for tests: every live LogCapture gets its own copy of each record.
//
// The registry of live captures is guarded by its own mutex, held while a record is handed out,
// so a capture being destroyed on one thread never loses a record half-added on another. Each
// capture guards its records with a mutex of its own. The registry lives for the whole process
// (it is never destroyed), so records written during static destruction are still safe.
#include "CaptureRegistry.h"
#include "support/PlainMutex.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace mivo::logging {

struct LogCapture::State {
    mutable mivo::PlainMutex mutex;
    std::vector<LogRecord> records GUARDED_BY(mutex);
};

namespace {

struct Registry {
    mivo::PlainMutex mutex;
    std::vector<LogCapture::State*> captures GUARDED_BY(mutex);
    std::atomic<int> count{0};                 ///< size of captures, readable without the mutex
};

Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

} // namespace

namespace internal {

bool anyCapture() {
    return registry().count.load(std::memory_order_acquire) > 0;
}

void captureRecord(const LogRecord& record) {
    Registry& reg = registry();
    mivo::PlainLock guard(reg.mutex);
    for (LogCapture::State* capture : reg.captures) {
        mivo::PlainLock captureGuard(capture->mutex);
        capture->records.push_back(record);
    }
}

} // namespace internal

LogCapture::LogCapture() : m_state(new State) {
    Registry& reg = registry();
    mivo::PlainLock guard(reg.mutex);
    reg.captures.push_back(m_state);
    reg.count.store(static_cast<int>(reg.captures.size()), std::memory_order_release);
}

LogCapture::~LogCapture() {
    {
        Registry& reg = registry();
        mivo::PlainLock guard(reg.mutex);
        reg.captures.erase(std::remove(reg.captures.begin(), reg.captures.end(), m_state), reg.captures.end());
        reg.count.store(static_cast<int>(reg.captures.size()), std::memory_order_release);
    }
    delete m_state;
}

std::vector<LogRecord> LogCapture::records() const {
    mivo::PlainLock guard(m_state->mutex);
    return m_state->records;
}

std::vector<LogRecord> LogCapture::withMessage(const std::string& message) const {
    std::vector<LogRecord> matching;
    mivo::PlainLock guard(m_state->mutex);
    std::copy_if(m_state->records.begin(), m_state->records.end(), std::back_inserter(matching),
                 [&](const LogRecord& record) { return record.message == message; });
    return matching;
}

bool LogCapture::contains(const std::string& text) const {
    mivo::PlainLock guard(m_state->mutex);
    return std::any_of(m_state->records.begin(), m_state->records.end(),
                       [&](const LogRecord& record) { return record.message.find(text) != std::string::npos; });
}

void LogCapture::clear() {
    mivo::PlainLock guard(m_state->mutex);
    m_state->records.clear();
}

} // namespace mivo::logging
