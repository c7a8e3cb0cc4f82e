/*
 * Loads a library by bare name, with its symbols visible to libraries loaded later.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

bool loadSystemLibrary(const std::string& soname) {
    if (soname.empty() || soname.find('/') != std::string::npos) return false;
    return ::dlopen(soname.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
}

}  // namespace platform
