// Readable type names, the keys of the registries.
#include "ServicesFramework/TypeMap.h"

#include <cstdlib>
#include <cxxabi.h>

namespace MivoUnified {

std::string demangleTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                    std::free);
    if (status != 0 || !readable) {
        return type.name();
    }
    return readable.get();
}

} // namespace MivoUnified
