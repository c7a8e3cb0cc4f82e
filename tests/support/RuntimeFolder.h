#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/TempFolder.h"

/// A fresh temp folder (mode 0700) that is the message channel's runtime folder ($XDG_RUNTIME_DIR)
/// while it lives.
class RuntimeFolder : public TempFolder {
public:
    RuntimeFolder() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
        ::setenv("XDG_RUNTIME_DIR", path().c_str(), 1);
    }
    ~RuntimeFolder() {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> saved_;
};
