#pragma once
// Field texts shared by several command families.

#include "skarn/Numbers.h"

#include <string>

namespace skarn {

// Closure numbers: decimal, filled on the left with '0' to at least four characters, never cut.
inline std::string fourDigitText(int value) {
    std::string text = integerText(value);
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), '0');
    return text;
}

}  // namespace skarn
