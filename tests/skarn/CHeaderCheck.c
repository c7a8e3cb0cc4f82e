/* A C caller: the public header compiles as C and the library links by name. */
#include "skarn/skarn.h"

int main(void) {
    SkarnResultObject* result = createResultObject();
    int ok = getVersion() == 106 && result && getResultObjectLength(result) == 0 && !isAutoTwoLineItem();
    destroyResultObject(result);
    return ok ? 0 : 1;
}
