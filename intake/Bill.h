#pragma once
// A parsed bill: the command it carries, its text, and the eKasa receipt or location read from it.

#include <memory>
#include <string>

#include "ekasa/Location.h"
#include "ekasa/Receipt.h"

namespace tolmar::pn8100::dal {

/// The command of a bill: ESC and its letter (and for 'X' and '!' the character after it).
class BillCommand {
public:
    BillCommand() = default;
    BillCommand(std::string code, bool answer, bool output, bool device)
        : code_(std::move(code)), answer_(answer), output_(output), device_(device) {}

    /// A copy of the code text; empty when no command was found.
    std::string code() const { return code_; }
    const std::string& codeText() const { return code_; }
    bool wantsAnswer() const { return answer_; }
    /// The command sends its body to the printer (F > n).
    bool isOutput() const { return output_; }
    /// The command makes the fiscal module act (X m x d c C Q q U o).
    bool isDevice() const { return device_; }
    bool anyFlag() const { return answer_ || output_ || device_; }

    /// ESC '!', '+', 'U', 'Q', 'q' or 'C'.
    bool isStatusQuery() const;
    /// ESC '+' or 'C'.
    bool isYesNoQuery() const;

private:
    std::string code_;
    bool answer_ = false;
    bool output_ = false;
    bool device_ = false;
};

/// The command of `candidate` (ESC, a letter, maybe one more character), or the empty command
/// when it is shorter than two characters or its letter is no command letter.
BillCommand classifyEscCode(const std::string& candidate);

/// Three-character ESC 'X' constants match only exactly; every other constant matches the first
/// two characters of the code.
bool matchesEscCode(const std::string& code, const std::string& constant);

class Bill {
public:
    Bill() = default;
    Bill(const Bill&) = delete;
    Bill& operator=(const Bill&) = delete;
    Bill(Bill&&) = default;
    Bill& operator=(Bill&&) = default;

    BillCommand& command() { return command_; }
    const BillCommand& command() const { return command_; }
    bool hasCommand() const { return !command_.codeText().empty(); }
    /// The code is ESC 'G' or a location was read.
    bool isLocation() const;
    /// The text without its two-character code and without the trailing run of ESC and 'e'.
    std::string body() const;

    std::unique_ptr<EKasa::Location> location;
    std::unique_ptr<EKasa::Receipt> receipt;
    std::string text;

    void setCommand(BillCommand command) { command_ = std::move(command); }

private:
    BillCommand command_;
};

/// 1 location bill, 0 command bill, 2 fiscal receipt.
int billKind(const Bill& bill);

/// Replaces what stands between the first ESC 'k' and the next CR LF with the amount in two
/// decimals; leaves the text alone when there is no marker, fewer than two characters after it or
/// no CR LF after it.
void setBillTotal(Bill& bill, double amount);

}  // namespace tolmar::pn8100::dal
