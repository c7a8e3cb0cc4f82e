#pragma once
// Prepared requests of the fiscal-module library: a name, one export and its bound arguments.

#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Qorv {

/// A password argument: passed to the export as its text, written as "*****" in every text.
struct Secret {
    const char* value;
    operator const char*() const { return value; }
};

inline std::ostream& operator<<(std::ostream& out, const Secret&)
{
    return out << "*****";
}

/// What the executor sees of a prepared request.
class FunctionWrap {
public:
    explicit FunctionWrap(const char* requestName) : name(requestName) {}
    /// One attempt: the library's result code.
    virtual int call() = 0;
    /// The bound arguments, separated by ',' alone; an answer's buffer is left out.
    virtual std::string arguments() const = 0;

    const char* name;
    /// Result code of the last failed attempt; 0 until one fails.
    int lastCode = 0;
    /// Attempts made so far (the executor bounds them).
    int attempts = 0;
    /// A question: it changes nothing on the device, so it may always be sent again.
    bool question = false;

protected:
    ~FunctionWrap() = default;
};

namespace detail {

// Writes one argument after a ',' unless it is the first. A pointer to anything but text is where
// the answer goes: it is left out, as its address says nothing about the request.
template <typename T>
void writeArgument(std::ostream& out, bool& first, const T& value)
{
    using Plain = std::remove_cvref_t<T>;
    if constexpr (std::is_pointer_v<Plain> && !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Plain>>, char>) {
        return;
    } else {
        if (!first)
            out << ',';
        first = false;
        if constexpr (std::is_same_v<Plain, bool>)
            out << (value ? '1' : '0');
        else
            out << value;
    }
}

}  // namespace detail

/// A request bound to one export. Reference arguments are read at every call.
template <typename... Args>
class Action final : public FunctionWrap {
public:
    template <typename Export, typename... Given>
    Action(const char* requestName, Export target, Given&&... given)
        : FunctionWrap(requestName), target_(target), arguments_(std::forward<Given>(given)...)
    {
    }
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    int call() override { return std::apply(target_, arguments_); }

    std::string arguments() const override
    {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        bool first = true;
        std::apply([&](const auto&... value) { (detail::writeArgument(out, first, value), ...); }, arguments_);
        return out.str();
    }

private:
    std::function<int(Args...)> target_;
    std::tuple<Args...> arguments_;
};

}  // namespace Qorv
