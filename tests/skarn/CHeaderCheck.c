/* A C caller: the public header compiles as C and the library links by name. */
#include "skarn/skarn.h"

static bool neverClosing(void* context) {
    (void)context;
    return false;
}

int main(void) {
    SkarnResultObject* result = createResultObject();
    SkarnCloseCheck check = neverClosing;
    setCloseCheck(check, NULL);
    int ok = getVersion() == 107 && result && getResultObjectLength(result) == 0 && !isAutoTwoLineItem() &&
             setRepeatRefused(false) == SKARN_LINK_FAILURE;
    setCloseCheck(NULL, NULL);
    destroyResultObject(result);
    return ok ? 0 : 1;
}
