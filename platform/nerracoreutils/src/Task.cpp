// The task base: its default name is the readable name of the object's dynamic type.
#include "NerraCoreUtils/Task.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace mivo {

Task::Task() = default;

Task::~Task() = default;

std::string Task::getName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
    // Some run-time libraries spell class types with a leading "class "; the name goes without it.
    constexpr std::string_view kClassPrefix = "class ";
    if (name.compare(0, kClassPrefix.size(), kClassPrefix) == 0) {
        name.erase(0, kClassPrefix.size());
    }
    return name;
}

} // namespace mivo
