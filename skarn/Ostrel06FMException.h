#pragma once

#include <stdexcept>

namespace skarn {

// The library's only exception: carries the code that the export hands back.
class Ostrel06FMException : public std::runtime_error {
public:
    explicit Ostrel06FMException(int code);

    int code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace skarn
