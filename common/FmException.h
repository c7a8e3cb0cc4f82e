#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Lang.h"

/// The program's error: a runtime error with a signed 16-bit code (negative for our own codes).
class FmException : public std::runtime_error {
public:
    FmException(int16_t code, const std::string& message);
    FmException(int16_t code, const char* message);
    /// Texts of the language files: the message (the error log's) is their built-in text, and the
    /// error box shows their translation (Lang::builtIn, Lang::translate).
    FmException(int16_t code, std::vector<Lang::Text> texts);

    int16_t code() const { return code_; }

    /// The language files' texts of the error, when it was made with them.
    const std::vector<Lang::Text>* texts() const { return texts_.get(); }

    /// After a critical error bill intake stays stopped.
    bool isCritical() const;
    /// After a fatal error the program ends.
    bool isFatal() const;

private:
    int16_t code_;
    std::shared_ptr<const std::vector<Lang::Text>> texts_;  // shared: copying an exception does not throw
};
