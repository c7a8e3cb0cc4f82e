/*
 * Defines the shared progress locator and its silent fallback.
 */
#include "app/ProgressNotifier.h"

namespace {
constinit NullProgressNotifier nullProgressNotifier;
}

// Constant-initialised, so other files' static constructors can already use it.
constinit Locator<ProgressNotifier> progressLocator(&nullProgressNotifier);
