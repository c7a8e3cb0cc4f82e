#pragma once
// The main loop: where everything that touches the user interface runs. Workers hand work to it
// with post (fire and forget) or sync (wait for it). Two implementations: EventLoop below (tests,
// the simulated module) and a Qt one in the application.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace platform {

/// Thrown by sync when it gave up: the loop has stopped or the caller's stop condition held. The
/// work did not run and will not run.
class LoopStopped : public std::runtime_error {
public:
    LoopStopped() : std::runtime_error("main loop stopped") {}
};

class Timer;

class MainLoop {
public:
    virtual ~MainLoop();  // clears the process-wide loop when it is this one
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    /// Queues `work` to run later on the main thread; callable from any thread.
    virtual void post(std::function<void()> work) = 0;

    /// Runs `work` on the main thread and returns when it ran: inline when called on the main
    /// thread, otherwise blocks until the main thread ran it and rethrows what it threw. Throws
    /// LoopStopped at once when the loop has stopped, and wakes with LoopStopped when the loop
    /// stops before the work started.
    void sync(const std::function<void()>& work);

    /// As sync(work), and gives up with LoopStopped also when `stop()` is true before the work
    /// started: at the call (also on the main thread), and while waiting. `stop` runs on the
    /// calling thread, at each wake and at least every syncStopPoll; it must be cheap and must not
    /// throw. Whoever makes it true may call wakeSyncWaiters to end the wait at once.
    void sync(const std::function<void()>& work, const std::function<bool()>& stop);

    /// Wakes sync callers so that they check the loop and their stop conditions now (any thread).
    void wakeSyncWaiters();

    /// The longest a waiting sync goes without checking its stop condition.
    static constexpr std::chrono::milliseconds syncStopPoll{20};

    /// True on the thread that runs the loop.
    virtual bool isMainThread() const = 0;

    /// True once the loop has stopped for good.
    virtual bool stopped() const = 0;

    /// The process-wide loop; throws std::logic_error when none is set.
    static MainLoop& current();
    /// The process-wide loop or nullptr.
    static MainLoop* currentOrNull();
    /// Sets (or with nullptr clears) the process-wide loop; the caller keeps it alive.
    static void setCurrent(MainLoop* loop);

protected:
    MainLoop() = default;

    using TimerId = std::uint64_t;
    friend class Timer;

    /// Timer support, callable from any thread. armTimer starts (or restarts) the timer `id`:
    /// `tick` runs on the main thread every `interval` from now on, until disarmTimer(id).
    virtual void armTimer(TimerId id, std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    /// Stops the timer `id`; a tick already queued may still arrive (Timer ignores it).
    virtual void disarmTimer(TimerId id) = 0;

    // Implementations call wakeSyncWaiters right after stopped() became true: sync callers
    // waiting for work that has not started wake with LoopStopped.

private:
    struct SyncCall;
    std::mutex syncMutex_;
    std::condition_variable syncDone_;
};

/// Makes a loop the current one for the life of this object, then restores the previous one.
class CurrentLoopScope {
public:
    explicit CurrentLoopScope(MainLoop& loop);
    ~CurrentLoopScope();
    CurrentLoopScope(const CurrentLoopScope&) = delete;
    CurrentLoopScope& operator=(const CurrentLoopScope&) = delete;

private:
    MainLoop* previous_;
};

/// Our own event loop. The main thread is the one that made it, until another thread calls run()
/// or processEvents(). Each timer ticks at most once per pass; a late tick is not made up for.
class EventLoop : public MainLoop {
public:
    EventLoop();
    ~EventLoop() override;

    void post(std::function<void()> work) override;
    bool isMainThread() const override;
    bool stopped() const override;

    /// Runs posted work and timers on the calling thread (which becomes the main thread) until
    /// quit(). An exception that leaves a posted function or a tick ends run() with it.
    void run();

    /// Stops the loop for good (any thread): run() returns, sync throws LoopStopped.
    void quit();

    /// Runs everything that is due now; when nothing was, waits up to `maxWait` for something to
    /// become due and runs that. Returns the number of functions and ticks that ran.
    std::size_t processEvents(std::chrono::milliseconds maxWait = std::chrono::milliseconds(0));

    /// Processes events until `done()` is true or `timeout` has passed; returns done().
    bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

protected:
    void armTimer(TimerId id, std::chrono::milliseconds interval, std::function<void()> tick) override;
    void disarmTimer(TimerId id) override;

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    struct TimerEntry {
        std::chrono::milliseconds interval;
        SteadyTime due;
        std::function<void()> tick;
    };

    std::size_t runDue(std::unique_lock<std::mutex>& lock);
    void takeMainThread();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::map<TimerId, TimerEntry> timers_;
    std::thread::id mainThread_;
    bool stopped_ = false;
};

/// A repeating timer whose callback runs on the main thread of its loop. It can be set, started
/// and stopped from any thread; once stop() returned, no further tick starts. The destructor stops
/// it and, off the main thread, waits for a tick that is running. The loop must outlive it.
class Timer {
public:
    explicit Timer(MainLoop& loop = MainLoop::current());
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    /// Interval between ticks; changing it restarts an active timer. An interval of 0 never ticks.
    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds interval() const;

    void setCallback(std::function<void()> callback);

    /// Starts (or restarts) counting the interval from now.
    void start();
    void stop();
    bool isActive() const;

private:
    struct State;
    void arm(std::unique_lock<std::mutex>& lock);

    MainLoop& loop_;
    const MainLoop::TimerId id_;
    std::shared_ptr<State> state_;
};

}  // namespace platform
