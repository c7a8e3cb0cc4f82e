/*
 * C functions that make, read and free the result handle, which belongs to the caller until
 * destroyResultObject.
 */
#include "skarn/ResultObject.h"

#include "skarn/skarn.h"

#include <new>

extern "C" {

SKARN_API SkarnResultObject* createResultObject(void) {
    // Gives null instead of throwing when memory runs out.
    return new (std::nothrow) SkarnResultObject;
}

SKARN_API void destroyResultObject(SkarnResultObject* result) {
    delete result;
}

SKARN_API int getResultObjectLength(const SkarnResultObject* result) {
    return result ? static_cast<int>(result->bytes.size()) : 0;
}

SKARN_API const char* getResultObjectString(const SkarnResultObject* result) {
    // The pointer belongs to the result object and is valid only until that object is changed or
    // destroyed.
    return result ? result->bytes.c_str() : "";
}

}
