/*
 * Runs posted work and repeating timers on the thread that last entered run() or processEvents(),
 * while other threads may post, arm, disarm or quit. The queue, the timers, the stop flag and the
 * main thread's id are guarded by mutex_, and wake_ tells a waiting loop that they changed. Both
 * entry points go through runDue, which releases the lock around each callback, so callbacks may
 * call back into the loop.
 */
#include "platform/MainLoop.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Runs `work` with the lock released and lets it go before the lock is taken again (also when it
// throws), so that what it holds may post from its destructor.
void runUnlocked(std::unique_lock<std::mutex>& lock, std::function<void()>& work) {
    lock.unlock();
    struct Relock {
        std::unique_lock<std::mutex>& lock;
        ~Relock() { lock.lock(); }
    } relock{lock};
    // Declared after relock and so destroyed before it: the captures go while the lock is still
    // released.
    const std::function<void()> running = std::move(work);
    running();
}

}  // namespace

EventLoop::EventLoop() : mainThread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() { quit(); }

void EventLoop::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_all();
}

bool EventLoop::isMainThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mainThread_ == std::this_thread::get_id();
}

bool EventLoop::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

void EventLoop::quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // run() leaves its loop on this flag, but a pass of runDue already under way is finished
        // first.
        stopped_ = true;
    }
    wake_.notify_all();
    wakeSyncWaiters();
}

void EventLoop::takeMainThread() {
    // Takes the lock itself, so callers must not hold it yet.
    std::lock_guard<std::mutex> lock(mutex_);
    mainThread_ = std::this_thread::get_id();
}

std::size_t EventLoop::runDue(std::unique_lock<std::mutex>& lock) {
    std::size_t ran = 0;
    // Only what was queued before this pass: work that posts work cannot starve the timers.
    for (std::size_t pending = queue_.size(); pending > 0 && !queue_.empty(); --pending) {
        // Taken off before it runs, so a nested processEvents() cannot run it twice. Such a call
        // may also drain the queue, hence the test for empty beside the count.
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        runUnlocked(lock, work);
        ++ran;
    }
    const auto now = std::chrono::steady_clock::now();
    // Ids are collected first because a tick may arm or disarm timers while the lock is released,
    // which would upset a walk over timers_.
    std::vector<TimerId> due;
    for (const auto& [id, timer] : timers_)
        if (timer.due <= now) due.push_back(id);
    for (TimerId id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end() || it->second.due > now) continue;  // disarmed or re-armed meanwhile
        // Set before the tick, so that a tick re-arming its own timer is not overwritten. Missed
        // periods are dropped: with an interval of 100 ms, due at 1000 and reached at 1350, it
        // ticks once and is next due at 1450.
        it->second.due = now + it->second.interval;
        // A copy, as runUnlocked empties what it is given and the timer needs its tick again.
        std::function<void()> tick = it->second.tick;
        runUnlocked(lock, tick);
        ++ran;
    }
    return ran;
}

void EventLoop::run() {
    takeMainThread();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
        runDue(lock);
        if (stopped_ || !queue_.empty()) continue;
        auto next = std::chrono::steady_clock::time_point::max();
        for (const auto& entry : timers_) next = std::min(next, entry.second.due);
        // Checked with the lock held at each wake-up. Disarming the next timer does not end the
        // wait; the loop then wakes at the old time and finds nothing due.
        const auto ready = [this, next] {
            return stopped_ || !queue_.empty() || std::any_of(timers_.begin(), timers_.end(), [next](const auto& e) {
                       return e.second.due < next;  // armed meanwhile with an earlier due time
                   });
        };
        if (next == std::chrono::steady_clock::time_point::max())
            wake_.wait(lock, ready);
        else
            wake_.wait_until(lock, next, ready);
    }
}

std::size_t EventLoop::processEvents(std::chrono::milliseconds maxWait) {
    takeMainThread();
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    std::unique_lock<std::mutex> lock(mutex_);
    // One pass is made even when maxWait is zero.
    std::size_t ran = runDue(lock);
    while (ran == 0 && std::chrono::steady_clock::now() < deadline) {
        auto until = deadline;
        // The earliest timer shortens the wait: with maxWait 50 ms and a timer due in 20, the tick
        // runs at 20 and the call returns 1.
        for (const auto& entry : timers_) until = std::min(until, entry.second.due);
        wake_.wait_until(lock, until, [this, until] {
            return !queue_.empty() || std::any_of(timers_.begin(), timers_.end(), [until](const auto& e) {
                       return e.second.due < until;
                   });
        });
        ran = runDue(lock);
    }
    return ran;
}

bool EventLoop::processUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond left counts as elapsed, and the condition gets a last
        // look. With a zero timeout no events are processed.
        if (left <= std::chrono::milliseconds(0)) return done();
        // A short slice: `done` may turn true without anything being posted.
        processEvents(std::min(left, std::chrono::milliseconds(10)));
    }
    return true;
}

void EventLoop::armTimer(TimerId id, std::chrono::milliseconds interval, std::function<void()> tick) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An id already armed gets the new interval and tick, and its time starts afresh.
        timers_[id] = TimerEntry{interval, std::chrono::steady_clock::now() + interval, std::move(tick)};
    }
    wake_.notify_all();
}

void EventLoop::disarmTimer(TimerId id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A tick already running works on its own copy and is not cut short.
        timers_.erase(id);
    }
    wake_.notify_all();
}

}  // namespace platform
