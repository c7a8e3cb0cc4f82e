/*
 * Builds the exception message from the code alone; the detail is kept apart and does not show in
 * what().
 */
#include "skarn/Ostrel06FMException.h"

#include <string>

namespace skarn {

Ostrel06FMException::Ostrel06FMException(int code, std::string detail)
    : std::runtime_error("Ostrel error " + std::to_string(code)), code_(code), detail_(std::move(detail)) {}

}  // namespace skarn
