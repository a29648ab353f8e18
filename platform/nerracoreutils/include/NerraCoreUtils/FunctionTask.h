#pragma once
// A task that runs a callable and carries a name given at construction.
#include "MivoExport.h"
#include "NerraCoreUtils/Task.h"

#include <functional>
#include <string>

namespace NerraCoreUtils {

class MIVO_EXPORT FunctionTask : public mivo::Task {
public:
    FunctionTask(std::function<void()> callable, std::string name);
    ~FunctionTask() override;

    /// Calls the callable; an empty callable raises std::bad_function_call.
    void run() override;
    std::string getName() const override;

private:
    std::function<void()> m_callable;
    std::string m_name;
};

} // namespace NerraCoreUtils
