#pragma once

#include <cstdint>
#include <string>

#include "common/Locator.h"

/// The error log: one entry per call, a code and a text.
class Log {
public:
    virtual void log(int16_t code, const std::string& text) = 0;

protected:
    ~Log() = default;
};

/// Loses every entry.
class NullLog : public Log {
public:
    void log(int16_t, const std::string&) override {}
};

/// The current error log; the static NullLog until start-up installs the file log.
extern Locator<Log> logLocator;
