#pragma once
// How a long operation reports its progress and learns that the user wants it stopped: start,
// progressMade any number of times, end, and isSuspended between its steps.

#include <string>

#include "common/Locator.h"

class ProgressNotifier {
public:
    virtual void start(const std::string& name, const std::string& state, int total) = 0;
    virtual void progressMade(const std::string& state, int done) = 0;
    virtual void end(const std::string& text) = 0;
    /// True when the user asked to interrupt.
    virtual bool isSuspended() = 0;

protected:
    ~ProgressNotifier() = default;
};

/// Reports nothing and is never suspended.
class NullProgressNotifier : public ProgressNotifier {
public:
    void start(const std::string&, const std::string&, int) override {}
    void progressMade(const std::string&, int) override {}
    void end(const std::string&) override {}
    bool isSuspended() override { return false; }
};

/// The current notifier; the static NullProgressNotifier until the main window installs the
/// progress window.
extern Locator<ProgressNotifier> progressLocator;
