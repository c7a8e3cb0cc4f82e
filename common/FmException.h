#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

/// The program's error: a runtime error with a signed 16-bit code (negative for our own codes).
class FmException : public std::runtime_error {
public:
    FmException(int16_t code, const std::string& message);
    FmException(int16_t code, const char* message);

    int16_t code() const { return code_; }

    /// After a critical error bill intake stays stopped.
    bool isCritical() const;
    /// After a fatal error the program ends.
    bool isFatal() const;

private:
    int16_t code_;
};
