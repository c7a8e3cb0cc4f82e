/*
 * Reports a fault: the built-in text goes to the error log and standard error before the box,
 * which gets the texts themselves inside an exception.
 */
#include "common/UserInterface.h"

#include <cstdio>

#include "common/FmException.h"
#include "common/Log.h"

namespace {
constinit NullUserInterface nullUserInterface;
}

constinit Locator<UserInterface> uiLocator(&nullUserInterface);

void tellUser(int16_t code, const std::vector<Lang::Text>& texts, bool box) {
    const std::string text = Lang::builtIn(texts);
    logLocator->log(code, text);
    std::fprintf(stderr, "%s\n", text.c_str());
    if (box) uiLocator->error(std::make_exception_ptr(FmException(code, texts)));
}
