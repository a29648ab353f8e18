#pragma once
// Condition variable over a counting semaphore. A waiter wakes only for a signal or broadcast
// made after it began waiting; a signal with nobody waiting is lost. Timed waits run on the
// monotonic clock. Every operation may be called from any thread; the caller of wait/timedWait
// holds the mutex it passes.
#include "MivoExport.h"
#include "support/Mutex.h"

namespace mivo {

class MIVO_EXPORT Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    /// 0 when woken; 1 when the system wait failed; -1 when the condition is not usable.
    int wait(Mutex& mutex) REQUIRES(mutex);
    /// 0 when woken; 1 on time-out or failure; -1 when not usable. The mutex is held again on return.
    int timedWait(Mutex& mutex, unsigned int milliseconds) REQUIRES(mutex);
    /// Wakes one current waiter. 0, or -1 when not usable.
    int signal();
    /// Wakes every current waiter. 0, or -1 when not usable.
    int broadcast();

    struct Record;

private:
    Record* m_record;
};

} // namespace mivo
