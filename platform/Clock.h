#pragma once
// The injectable wall clock: everything that depends on the date or on "now" reads it here,
// so tests can fix the time without touching the machine's clock.

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

namespace platform {

using SystemTime = std::chrono::system_clock::time_point;

/// Current wall-clock time: the system clock unless a test installed another source.
SystemTime systemNow();

/// Current wall-clock time in whole seconds.
std::time_t timeNow();

/// Installs a source of "now"; an empty function restores the system clock.
void setNowSource(std::function<SystemTime()> source);

/// While alive, "now" is the given time (advanced with `advance`); restores the system clock after.
class FixedClock {
public:
    explicit FixedClock(SystemTime at);
    explicit FixedClock(std::time_t at);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void set(SystemTime at);
    void advance(std::chrono::system_clock::duration by);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
