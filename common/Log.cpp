#include "common/Log.h"

#include "platform/Files.h"

namespace {
constinit NullLog nullLog;

// What the file layer refuses (another user's link on a path, a second name of an appended file)
// goes into the error log too; the layer tells each once and puts it on standard error itself.
void logRefusal(const std::string& text) { logLocator->log(-999, text); }
[[maybe_unused]] const bool refusalsLogged = (platform::setRefusalLog(&logRefusal), true);
}  // namespace

constinit Locator<Log> logLocator(&nullLog);
