#pragma once
// Dispatchers run tasks once, later, one at a time and in enqueue order, on a thread of their
// own (or, for the manual dispatchers used in tests, on the thread that asks them to run).
// enqueue never waits for a task to run and may be called from any thread, also from a task.
#include "MivoExport.h"
#include "NerraCoreUtils/Task.h"

#include <memory>

namespace Processing {

/// The framework's background dispatcher.
class MIVO_EXPORT TaskDispatcher {
public:
    virtual ~TaskDispatcher() = default;
    virtual void enqueue(std::shared_ptr<mivo::Task> task) = 0;
};

} // namespace Processing

namespace MivoUnified {

/// The framework's services dispatcher, the thread on which published objects are read and
/// changed. The flag is the framework's; the plug-in always passes false.
class MIVO_EXPORT ServicesDispatcher {
public:
    virtual ~ServicesDispatcher() = default;
    virtual void enqueue(std::shared_ptr<mivo::Task> task, bool flag) = 0;
};

} // namespace MivoUnified
