/*
 * Gives a type's readable name through the C++ ABI demangler, or its raw name when that fails.
 */
#include "remote_agent/di_container.h"

#include <cxxabi.h>

#include <cstdlib>

namespace zelk {

std::string demangledTypeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = (status == 0 && name != nullptr) ? name : type.name();
    // The demangler allocates with malloc, and free(nullptr) does nothing when it failed.
    std::free(name);
    return result;
}

}  // namespace zelk
