#pragma once
// Stand-in for the class library's exception: a message, and on purpose no std::exception base,
// so that a handler for it placed before `catch (const std::exception&)` keeps its meaning.

#include <string>

namespace platform {

class Exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    virtual ~Exception() = default;

    const std::string& message() const { return message_; }

private:
    std::string message_;
};

}  // namespace platform
