/*
 * Runs a callback at intervals by arming the main loop under the timer's own id. Queued ticks hold
 * the shared state only weakly, so one that arrives after the Timer is gone does nothing. A mutex
 * guards that state, and the generation number tells a current tick from one armed earlier. The
 * callback runs with the mutex released, so it may call the timer's own methods.
 */
#include "platform/MainLoop.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<std::uint64_t> nextTimerId{1};
}  // namespace

struct Timer::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::chrono::milliseconds interval{1000};
    std::function<void()> callback;
    bool active = false;
    std::uint64_t generation = 0;  // bumped by every start/stop, so a stale queued tick is dropped
    int running = 0;

    static void tick(const std::weak_ptr<State>& weak, std::uint64_t generation) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!state->active || state->generation != generation || !state->callback) return;
        // A copy, so that setCallback can replace the function while this one runs.
        const std::function<void()> callback = state->callback;
        ++state->running;
        lock.unlock();
        // The destructor also runs when the callback throws, so a waiting ~Timer still sees the
        // count fall.
        struct Done {
            State& state;
            ~Done() {
                std::lock_guard<std::mutex> guard(state.mutex);
                --state.running;
                state.idle.notify_all();
            }
        } done{*state};
        callback();
    }
};

Timer::Timer(MainLoop& loop) : loop_(loop), id_(nextTimerId.fetch_add(1)), state_(std::make_shared<State>()) {}

// On the main thread this does not wait: a callback destroying its own timer there would otherwise
// wait for its own end.
Timer::~Timer() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->active = false;
    ++state_->generation;
    loop_.disarmTimer(id_);
    // Off the main thread a tick may be running right now; its callback may use what owns us.
    if (!loop_.isMainThread()) state_->idle.wait(lock, [this] { return state_->running == 0; });
}

// The caller holds the state's mutex. With an interval of zero or less the timer stays active but
// disarmed, and a later positive setInterval arms it.
void Timer::arm(std::unique_lock<std::mutex>&) {
    const std::uint64_t generation = ++state_->generation;
    if (state_->interval <= std::chrono::milliseconds(0)) {
        loop_.disarmTimer(id_);
        return;
    }
    loop_.armTimer(id_, state_->interval,
                   [weak = std::weak_ptr<State>(state_), generation] { State::tick(weak, generation); });
}

void Timer::setInterval(std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->interval = interval;
    if (state_->active) arm(lock);
}

std::chrono::milliseconds Timer::interval() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->interval;
}

void Timer::setCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->callback = std::move(callback);
}

void Timer::start() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->active = true;
    arm(lock);
}

void Timer::stop() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->active = false;
    ++state_->generation;
    loop_.disarmTimer(id_);
}

bool Timer::isActive() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->active;
}

}  // namespace platform
