#pragma once
// Loading a shared library of the system for the rest of the process.

#include <string>

namespace platform {

/// Loads the library by its system name (a soname such as "libcrypto.so.3"), which the dynamic
/// loader looks for only in the system's library folders; a name holding '/' is refused, so no
/// library is ever taken from the working folder. The library is never unloaded. True on success.
bool loadSystemLibrary(const std::string& soname);

}  // namespace platform
