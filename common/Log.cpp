#include "common/Log.h"

namespace {
constinit NullLog nullLog;
}

constinit Locator<Log> logLocator(&nullLog);
