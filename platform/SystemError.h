#pragma once
// The text of a system error (errno) as narrow Windows-1250 text for logs and messages.

#include <string>

namespace platform {

/// The C locale's text of the error number, whatever locale the program has set (a localized
/// text would come in the user's language and in UTF-8); converted to Windows-1250.
std::string systemErrorText(int error);

}  // namespace platform
