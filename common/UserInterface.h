#pragma once

#include <exception>
#include <string>

#include "common/Locator.h"

/// What the business model tells the windows and asks of the user.
class UserInterface {
public:
    /// A notice that does not wait.
    virtual void asyncNotify(const std::string& text) = 0;
    /// A notice that waits until it is acknowledged.
    virtual void notify(const std::string& text) = 0;
    /// A yes/no question.
    virtual bool ask(const std::string& text) = 0;
    virtual void error(std::exception_ptr error) = 0;
    /// Bill processing begins; false refuses it.
    virtual bool start() = 0;
    /// Bill processing has ended.
    virtual void end() = 0;

protected:
    ~UserInterface() = default;
};

/// Loses every notice and answers yes.
class NullUserInterface : public UserInterface {
public:
    void asyncNotify(const std::string&) override {}
    void notify(const std::string&) override {}
    bool ask(const std::string&) override { return true; }
    void error(std::exception_ptr) override {}
    bool start() override { return true; }
    void end() override {}
};

/// The current user interface; the static NullUserInterface until the main window installs itself.
extern Locator<UserInterface> uiLocator;
