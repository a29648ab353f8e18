#pragma once
// Pieces shared by the framework's sources: its logger, guids and the running of one task.
#include "NerraCoreUtils/Task.h"
#include "mivologger/MivoLogger.h"

#include <memory>
#include <string>

namespace MivoUnified::internal {

/// The framework's records, on logger "ServicesFramework".
inline constinit mivo::logging::LogSource kFrameworkLog{"ServicesFramework"};

/// A new random 128-bit identifier as text (8-4-4-4-12 lower-case hex digits).
std::string makeGuid();

/// True when both pointers share one owner (also once it has expired).
template <class T, class U>
bool sameOwner(const std::weak_ptr<T>& a, const std::weak_ptr<U>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

/// The task's name; a getName that throws gives a placeholder instead.
std::string taskName(const mivo::Task& task);

/// Runs the task on the calling thread. A throw (of any kind) is logged at error level with the
/// task's name and the exception's text, and goes no further. function and dispatcherName say
/// where it ran, for the log line.
void runTask(const std::shared_ptr<mivo::Task>& task, const char* function, const std::string& dispatcherName);

} // namespace MivoUnified::internal
