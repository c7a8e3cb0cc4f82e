#pragma once
// Every event handler of every window runs through runHandler: an exception that leaves a Qt slot
// would end the program, while the windows are meant to show it and go on. The text goes to the
// plain message box.

#include <functional>
#include <type_traits>
#include <utility>

/// Runs `work`; a std::exception or the class library's exception is shown with its message in
/// the plain message box, anything else as "UNKNOWN ERROR". Never throws.
void runHandler(const std::function<void()>& work) noexcept;

/// Wraps a handler for a Qt connection: the slot runs it through runHandler, with the signal's
/// arguments (or none, when the handler takes none).
template <typename F>
auto handler(F f)
{
    return [f = std::move(f)](auto&&... args) {
        runHandler([&] {
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();  // a handler that does not take the signal's arguments
        });
    };
}
