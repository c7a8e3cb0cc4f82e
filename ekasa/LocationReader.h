#pragma once

#include <istream>
#include <memory>

#include "ekasa/Location.h"

namespace EKasa {

/// The location of a location bill: "^G" with X and Y numbers, "^A" with S, B, P, M and N texts
/// ending in "^k", or "^O" and a text ending in "^k". Empty when the text holds none or the
/// stream is failed. Throws FmException (-1003 for a missing "^k" or number, -507 for a value
/// against its rule).
std::unique_ptr<Location> readLocation(std::istream& in);

}  // namespace EKasa
