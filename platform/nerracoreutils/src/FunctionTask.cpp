// A task that runs a callable under a name given at construction.
#include "NerraCoreUtils/FunctionTask.h"

#include <utility>

namespace NerraCoreUtils {

FunctionTask::FunctionTask(std::function<void()> callable, std::string name)
    : m_callable(std::move(callable)), m_name(std::move(name)) {}

FunctionTask::~FunctionTask() = default;

void FunctionTask::run() {
    m_callable();
}

std::string FunctionTask::getName() const {
    return m_name;
}

} // namespace NerraCoreUtils
