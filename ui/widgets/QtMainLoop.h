#pragma once
// The main loop over Qt's event loop. Posted work and sync calls are queued calls to an object of
// the main thread, so every Qt loop on that thread serves them, modal dialogs and message boxes
// included. Timers are QTimers owned on the main thread.

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MainLoop.h"

class QTimer;

class QtMainLoop final : public QObject, public platform::MainLoop {
public:
    /// Made on the main thread (the application object's), after the application object.
    QtMainLoop();
    ~QtMainLoop() override;

    void post(std::function<void()> work) override;
    bool isMainThread() const override;
    bool stopped() const override;

    /// No more work runs; waiting sync callers wake with LoopStopped (any thread).
    void stop();

    /// Main thread only: runs a nested event loop until `done()` is true (checked after every
    /// event and at least every `poll`). This is how the main thread waits for a worker that
    /// may need it.
    void waitUntil(const std::function<bool()>& done, std::chrono::milliseconds poll = std::chrono::milliseconds(10));

    /// Tests only: each post hands `hook` the queuing of its work, on the posting thread, so that a
    /// test can queue other work before it (a close at a chosen moment). None: queued at once.
    using PostHook = std::function<void(const std::function<void()>& queue)>;
    void setPostHookForTests(PostHook hook);

protected:
    void armTimer(TimerId id, std::chrono::milliseconds interval, std::function<void()> tick) override;
    void disarmTimer(TimerId id) override;

private:
    struct TimerWish {
        std::uint64_t generation = 0;
        bool active = false;
        std::chrono::milliseconds interval{0};
        std::function<void()> tick;
    };
    struct RunningTimer {
        std::uint64_t generation = 0;
        std::unique_ptr<QTimer> timer;
        std::function<void()> tick;
    };

    void applyTimer(TimerId id);  // main thread: makes the QTimer match the latest wish

    std::atomic<bool> stopped_{false};
    std::mutex postHookMutex_;
    std::shared_ptr<const PostHook> postHook_;
    std::mutex timerMutex_;
    std::map<TimerId, TimerWish> wishes_;
    std::map<TimerId, RunningTimer> running_;  // main thread only
    // Stopped QTimers kept for the next timer started: a timer stopped and started at each tick
    // (the folder listener's) keeps using one. Main thread only.
    std::vector<std::unique_ptr<QTimer>> spare_;
};
