#pragma once
// The shared temp folder now lives in tests/support; this name stays for suites that still use it.
#include "tests/support/TempFolder.h"
