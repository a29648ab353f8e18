#pragma once
// Dispatchers run tasks once, later, one at a time and in enqueue order, on a thread of their
// own (or, for the manual dispatchers used in tests, on the thread that asks them to run).
// enqueue never waits for a task to run and may be called from any thread, also from a task.
#include "MivoExport.h"
#include "NerraCoreUtils/Task.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace Processing {

/// What a dispatcher can tell about the thread that asks it; debug checks use it to catch work that
/// runs on the wrong dispatcher.
enum class CallingThread {
    Unknown,  ///< the dispatcher runs tasks on whichever thread asks it to (a manual one)
    Worker,   ///< the calling thread is the one the dispatcher runs its tasks on
    Other,    ///< any other thread
};

/// The framework's background dispatcher.
class MIVO_EXPORT TaskDispatcher {
public:
    using Accept = std::function<bool(const mivo::Task&)>;

    virtual ~TaskDispatcher() = default;
    virtual void enqueue(std::shared_ptr<mivo::Task> task) = 0;

    /// Called by a task while it runs on this dispatcher, to do the work of the tasks queued right
    /// behind it together with its own: takes from the front of the queue, in order, the tasks that
    /// `accept` takes, at most `limit`, stopping at the first it does not take. The taken tasks are
    /// the caller's to run; the dispatcher counts them as run. `accept` is called under the queue's
    /// lock and must only look at the task. A dispatcher that cannot do this takes nothing (the
    /// default), and each task then runs on its own as usual.
    virtual std::vector<std::shared_ptr<mivo::Task>> takeQueuedWhile(const Accept& /*accept*/,
                                                                     std::size_t /*limit*/) {
        return {};
    }

    /// Whether the calling thread is this dispatcher's worker. Unknown by default. Any thread.
    [[nodiscard]] virtual CallingThread callingThread() const { return CallingThread::Unknown; }
};

} // namespace Processing

namespace MivoUnified {

/// The framework's services dispatcher, the thread on which published objects are read and
/// changed. The flag is the framework's; the plug-in always passes false.
class MIVO_EXPORT ServicesDispatcher {
public:
    virtual ~ServicesDispatcher() = default;
    virtual void enqueue(std::shared_ptr<mivo::Task> task, bool flag) = 0;

    /// As TaskDispatcher::callingThread. Any thread.
    [[nodiscard]] virtual Processing::CallingThread callingThread() const { return Processing::CallingThread::Unknown; }
};

} // namespace MivoUnified
