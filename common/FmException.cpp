/*
 * Builds the program's exception from a code and a message or language texts, and classifies it by
 * the code alone.
 */
#include "common/FmException.h"

#include <algorithm>
#include <array>
#include <utility>

FmException::FmException(int16_t code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

FmException::FmException(int16_t code, const char* message)
    : std::runtime_error(message), code_(code) {}

// The base class is initialized first, so builtIn reads the texts before they are moved away.
FmException::FmException(int16_t code, std::vector<Lang::Text> texts)
    : std::runtime_error(Lang::builtIn(texts)),
      code_(code),
      texts_(std::make_shared<const std::vector<Lang::Text>>(std::move(texts))) {}

bool FmException::isCritical() const {
    static constexpr std::array<int16_t, 9> critical{-1227, -1124, -1104, -1015, -1013,
                                                     -1010, -1008, -1007, -557};
    return std::find(critical.begin(), critical.end(), code_) != critical.end();
}

// The range is inclusive; its neighbour -1104 is critical but not fatal.
bool FmException::isFatal() const {
    return code_ >= -1103 && code_ <= -1101;
}
