#pragma once

#include <string>
#include <string_view>

namespace skarn {

// A Windows-1250 file name as the system wants it: UTF-8.
std::string systemFileName(std::string_view windows1250Name);

}  // namespace skarn
