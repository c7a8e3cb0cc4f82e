#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "common/Lang.h"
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

/// Tells the user of a fault the program does not mend by itself: the error log and standard error
/// (the log may be on the disk that failed) get `texts` built in, and, with `box`, an error box with
/// `code` shows them in the window's language.
void tellUser(int16_t code, const std::vector<Lang::Text>& texts, bool box = true);
