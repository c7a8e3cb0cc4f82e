#include "common/UserInterface.h"

namespace {
constinit NullUserInterface nullUserInterface;
}

constinit Locator<UserInterface> uiLocator(&nullUserInterface);
