#pragma once

#include "platform/Paths.h"
#include "tests/support/TempFolder.h"

/// A fresh temp folder that is also the program folder while it lives.
class ProgramFolder : public TempFolder {
public:
    ProgramFolder() { platform::setProgramFolderForTests(path()); }
    ~ProgramFolder() { platform::setProgramFolderForTests(""); }
};
