#pragma once

#include <stdexcept>
#include <string>

namespace skarn {

// The library's only exception: carries the code that the export hands back.
// Its message is "Ostrel error <code>"; detail() names the failed system call
// and its error, taken where it failed.
class Ostrel06FMException : public std::runtime_error {
public:
    explicit Ostrel06FMException(int code, std::string detail = {});

    int code() const noexcept { return code_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    int code_;
    std::string detail_;
};

}  // namespace skarn
