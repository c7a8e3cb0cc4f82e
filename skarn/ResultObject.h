#pragma once

#include <string>

// The body of the opaque handle of skarn.h: an owned byte string. std::string
// keeps a zero byte after its bytes, as getResultObjectString promises.
struct SkarnResultObject {
    std::string bytes;
};
