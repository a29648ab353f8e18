#pragma once
// Small helpers for the dispatcher tests: named tasks from lambdas.
#include "NerraCoreUtils/FunctionTask.h"

#include <functional>
#include <memory>
#include <string>

namespace frameworktest {

inline std::shared_ptr<mivo::Task> makeTask(std::string name, std::function<void()> body) {
    return std::make_shared<NerraCoreUtils::FunctionTask>(std::move(body), std::move(name));
}

} // namespace frameworktest
