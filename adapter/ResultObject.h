#pragma once
// A result object of the library, freed on every path, and its text.

#include <memory>
#include <new>
#include <string>

#include "skarn/skarn.h"

namespace Qorv {

struct ResultObjectDeleter {
    void operator()(SkarnResultObject* object) const
    {
        if (object)
            destroyResultObject(object);
    }
};
using ResultObjectPtr = std::unique_ptr<SkarnResultObject, ResultObjectDeleter>;

/// A new result object; std::bad_alloc when the library has no memory for one.
inline ResultObjectPtr makeResultObject()
{
    ResultObjectPtr result(createResultObject());
    if (!result)
        throw std::bad_alloc();
    return result;
}

/// Every byte the object holds, zero bytes included.
inline std::string resultText(const SkarnResultObject* result)
{
    const int length = getResultObjectLength(result);
    return std::string(getResultObjectString(result), static_cast<std::size_t>(length > 0 ? length : 0));
}

}  // namespace Qorv
