/*
 * Supplies the current time from a replaceable, process-wide source and falls back to the system
 * clock when none is installed. FixedClock installs a source that reads its own State; one mutex
 * guards the source and another the fixed time, so the time can be changed while other threads
 * read it.
 */
#include "platform/Clock.h"

#include <memory>
#include <mutex>

namespace platform {

namespace {
std::mutex sourceMutex;
std::function<SystemTime()>& source() {
    static std::function<SystemTime()> s;
    return s;
}
}  // namespace

SystemTime systemNow() {
    std::function<SystemTime()> copy;
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        // The source is copied under the lock and called after it is released, so a source may
        // itself use this clock without deadlocking.
        copy = source();
    }
    return copy ? copy() : std::chrono::system_clock::now();
}

std::time_t timeNow() {
    return std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(systemNow()));
}

void setNowSource(std::function<SystemTime()> s) {
    std::lock_guard<std::mutex> lock(sourceMutex);
    source() = std::move(s);
}

struct FixedClock::State {
    std::mutex mutex;
    SystemTime at;
};

FixedClock::FixedClock(SystemTime at) : state_(std::make_unique<State>()) {
    state_->at = at;
    // The lambda holds the heap address of State, which stays the same for the life of the
    // FixedClock.
    State* st = state_.get();
    setNowSource([st] {
        std::lock_guard<std::mutex> lock(st->mutex);
        return st->at;
    });
}

FixedClock::FixedClock(std::time_t at) : FixedClock(std::chrono::system_clock::from_time_t(at)) {}

FixedClock::~FixedClock() {
    // This runs before state_ is destroyed, so the source is uninstalled while its State still
    // exists. An earlier source is not brought back.
    setNowSource({});
}

void FixedClock::set(SystemTime at) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->at = at;
}

void FixedClock::advance(std::chrono::system_clock::duration by) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->at += by;
}

}  // namespace platform
