#pragma once
// A thread slot of a window. The slot and its thread object belong to the main thread: a worker's
// last act posts "done", whose handler joins the thread and empties the slot; until then the slot
// counts as busy. Waiting for a worker runs a nested loop until its body has ended, so the worker's
// calls onto the main thread are served meanwhile.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class WorkerSlot {
public:
    WorkerSlot();
    /// Waits for a running worker (see wait).
    ~WorkerSlot();
    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;

    /// Main thread. Starts `body` on a new thread; `done` runs on the main thread after the body
    /// ended, when the slot is emptied by the done handler (not when wait emptied it).
    void start(std::function<void()> body, std::function<void()> done = {});

    /// True from start until the worker was joined.
    bool busy() const { return thread_.joinable(); }

    /// Main thread: runs a nested loop until the worker's body has ended, then joins it and
    /// empties the slot. Returns at once when the slot is empty.
    void wait();

private:
    struct Run {
        std::atomic<bool> ended{false};
    };

    void finish(const std::shared_ptr<Run>& run, const std::function<void()>& done);

    std::thread thread_;
    std::shared_ptr<Run> run_;
    // Lets a late "done" know whether the slot still exists.
    std::shared_ptr<WorkerSlot*> self_;
};
