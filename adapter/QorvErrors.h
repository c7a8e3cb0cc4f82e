#pragma once
// The adapter's error family: every failed request of the fiscal module ends in one of these.

#include "common/Lang.h"
#include "skarn/skarn.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Qorv {

/// Common base; never thrown bare. Subclasses may compose a longer report into `buffer_`.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~Error() override = default;
    const char* what() const noexcept override { return std::runtime_error::what(); }

protected:
    mutable std::string buffer_;
};

/// A result code the adapter has no rule for; carries the code and the request text.
class InvalidResponseError : public Error {
public:
    InvalidResponseError(const std::string& request, int32_t code);
    virtual int32_t code() const { return code_; }
    const std::string& request() const { return request_; }

private:
    int32_t code_;
    std::string request_;
};

/// Result code 52: the request does not fit the receipt state of the fiscal module.
class InvalidStateError : public InvalidResponseError {
public:
    InvalidStateError(const std::string& request, int32_t state);
    const char* what() const noexcept override;
    int32_t code() const override { return SKARN_INVALID_STATE; }
    int32_t state() const { return state_; }

private:
    int32_t state_;
    std::string stateRequest_;
};

/// The closing's only frame refused for the state over TCP, where the library sends a command once
/// and reads its refusal as that frame's answer: the closing did not close the receipt.
class ClosingRefusedError : public InvalidStateError {
public:
    using InvalidStateError::InvalidStateError;
};

/// Result code 253, explained by the PPEKK's own code.
class PPEKSpecificError : public InvalidResponseError {
public:
    PPEKSpecificError(const std::string& request, int32_t ppekCode);
    const char* what() const noexcept override;
    int32_t ppekCode() const { return ppekCode_; }

private:
    int32_t ppekCode_;
};

/// Result code -10201 after one reconnection.
class TcpError : public InvalidResponseError {
public:
    explicit TcpError(const std::string& request);
    const char* what() const noexcept override;
};

/// A receipt request whose effect the device could not confirm: the open receipt was cancelled
/// (or none was left open), nothing of the bill is registered and it may be sent again.
class ReceiptCancelledError : public InvalidResponseError {
public:
    /// `cause` is the result code that started the check (-10201, -10202 or 52).
    ReceiptCancelledError(const std::string& request, int32_t cause);
    const char* what() const noexcept override { return buffer_.c_str(); }
    int32_t code() const override { return kCode; }
    int32_t cause() const { return cause_; }
    /// what() as a text a language file translates (the box shows it in the window's language).
    Lang::Text text() const;

    static constexpr int32_t kCode = -10290;

private:
    int32_t cause_;
};

/// The closing was sent and went unanswered, and what the module holds could not be read after it:
/// the receipt may be registered or not. The code is the closing's result (-10201 or -10202).
class ClosingUnconfirmedError : public InvalidResponseError {
public:
    ClosingUnconfirmedError(const std::string& request, int32_t code, const std::string& readFailure);
    const char* what() const noexcept override { return buffer_.c_str(); }
};

/// An answer to one of the reads that decide or finish a receipt that is not in the form the module
/// gives it (an answer meant for another question, or a garbled one): the read failed.
class AnswerFormError : public Error {
public:
    AnswerFormError(const std::string& variable, const std::string& answer);
    const std::string& variable() const { return variable_; }
    const std::string& answer() const { return answer_; }

private:
    std::string variable_;
    std::string answer_;
};

/// Nothing decisive came from the module's answers about a receipt: they are read again.
class ReadAgainError : public Error {
public:
    using Error::Error;
};

/// A request not sent: the program is closing (see Wrapper::CloseEndsRequests).
class CloseAskedError : public Error {
public:
    using Error::Error;
};

/// Result codes 144 to 181.
class EKasaSpecificError : public InvalidResponseError {
public:
    EKasaSpecificError(const std::string& request, int32_t code) : InvalidResponseError(request, code) {}
};

/// The PPEKK could not be started or reached.
class BatError : public Error {
public:
    explicit BatError(const std::string& message) : Error(message) {}
};

/// A variable answer without the field asked for.
class RangeError : public Error {
public:
    RangeError(const std::string& variable, int64_t index);
};

/// The PPEKK's message for its code, or the fixed text for a code outside 1 to 53.
std::string ppekMessage(int32_t ppekCode);

}  // namespace Qorv

/// True for "", "null", "0" and "X" (whole text, case-sensitive).
bool isNullText(const std::string& text);
