/*
 * Runs one worker thread at a time and brings the end of its work back to the main thread. Each
 * start makes a fresh Run shared by the thread, its posted handler and the slot; finish and wait
 * both compare it with run_, so only the first of them joins. start needs an empty slot, since
 * assigning over a joinable std::thread terminates the program.
 */
#include "ui/config/WorkerSlot.h"

#include "platform/MainLoop.h"
#include "ui/widgets/QtMainLoop.h"

WorkerSlot::WorkerSlot() : self_(std::make_shared<WorkerSlot*>(this)) {}

WorkerSlot::~WorkerSlot()
{
    wait();
    *self_ = nullptr;
}

void WorkerSlot::start(std::function<void()> body, std::function<void()> done)
{
    auto run = std::make_shared<Run>();
    std::weak_ptr<WorkerSlot*> slot = self_;
    run_ = run;
    thread_ = std::thread([run, slot, body = std::move(body), done = std::move(done)] {
        body();  // the caller's body catches what it throws
        run->ended = true;
        if (platform::MainLoop* loop = platform::MainLoop::currentOrNull()) {
            loop->post([run, slot, done] {
                if (auto owner = slot.lock(); owner && *owner)
                    (*owner)->finish(run, done);
            });
        }
    });
}

void WorkerSlot::finish(const std::shared_ptr<Run>& run, const std::function<void()>& done)
{
    if (run_ != run)
        return;  // wait() took this worker already
    if (thread_.joinable())
        thread_.join();
    // Emptied before done runs, so done may start the next worker in this slot.
    run_.reset();
    if (done)
        done();
}

void WorkerSlot::wait()
{
    if (!thread_.joinable())
        return;
    // Kept as a copy: a done handler served by the nested loop can reset run_ or replace it.
    const std::shared_ptr<Run> run = run_;
    if (auto* loop = dynamic_cast<QtMainLoop*>(platform::MainLoop::currentOrNull()); loop && loop->isMainThread())
        loop->waitUntil([&] { return run->ended.load() || run_ != run; });
    // The done handler may have joined it during the wait.
    if (run_ == run && thread_.joinable()) {
        thread_.join();
        run_.reset();
    }
}
