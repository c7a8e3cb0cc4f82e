/*
 * Lets worker threads run work on the main loop and wait for its result, and keeps the
 * process-wide loop pointer. sync shares a SyncCall with the function it posts; its stage, guarded
 * by syncMutex_, decides whether the work runs or the caller gives up, never both.
 */
#include "platform/MainLoop.h"

#include <atomic>
#include <exception>

namespace platform {

namespace {
std::atomic<MainLoop*> currentLoop{nullptr};
}  // namespace

struct MainLoop::SyncCall {
    enum class Stage { Pending, Running, Done, Abandoned };
    Stage stage = Stage::Pending;
    // Points at the caller's function, so it is valid only while that sync call has not returned.
    const std::function<void()>* work = nullptr;
    std::exception_ptr error;
};

MainLoop::~MainLoop() {
    MainLoop* self = this;
    // Clears the pointer only if it still names this loop; another loop set since then stays.
    currentLoop.compare_exchange_strong(self, nullptr);
}

void MainLoop::sync(const std::function<void()>& work) { sync(work, {}); }

void MainLoop::sync(const std::function<void()>& work, const std::function<bool()>& stop) {
    if (stop && stop()) throw LoopStopped();
    if (isMainThread()) {
        work();
        return;
    }
    if (stopped()) throw LoopStopped();
    auto call = std::make_shared<SyncCall>();
    call->work = &work;
    // The shared_ptr keeps the call record alive when the posted function runs after the caller
    // has left.
    post([this, call] {
        {
            std::lock_guard<std::mutex> lock(syncMutex_);
            if (call->stage != SyncCall::Stage::Pending) return;  // the caller gave up: `work` is gone
            call->stage = SyncCall::Stage::Running;
        }
        // The work runs without syncMutex_, so other sync calls can proceed meanwhile.
        std::exception_ptr error;
        try {
            (*call->work)();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(syncMutex_);
        call->error = error;
        call->stage = SyncCall::Stage::Done;
        syncDone_.notify_all();
    });
    std::unique_lock<std::mutex> lock(syncMutex_);
    // Work that already started is waited for even when the loop stops meanwhile: it uses `work`.
    const auto givesUp = [&] { return call->stage == SyncCall::Stage::Pending && (stopped() || (stop && stop())); };
    const auto settled = [&] { return call->stage == SyncCall::Stage::Done || givesUp(); };
    if (stop) {
        while (!syncDone_.wait_for(lock, syncStopPoll, settled)) {
        }
    } else {
        syncDone_.wait(lock, settled);
    }
    if (call->stage != SyncCall::Stage::Done) {
        // Set under the same lock the posted function takes before starting, so late-running work
        // sees it and returns.
        call->stage = SyncCall::Stage::Abandoned;
        throw LoopStopped();
    }
    if (call->error) std::rethrow_exception(call->error);
}

void MainLoop::wakeSyncWaiters() {
    // With the lock taken, a waiter cannot be between checking its condition and falling asleep,
    // where the notification would be lost.
    std::lock_guard<std::mutex> lock(syncMutex_);
    syncDone_.notify_all();
}

MainLoop& MainLoop::current() {
    MainLoop* loop = currentLoop.load();
    if (!loop) throw std::logic_error("no main loop");
    return *loop;
}

MainLoop* MainLoop::currentOrNull() { return currentLoop.load(); }

void MainLoop::setCurrent(MainLoop* loop) { currentLoop.store(loop); }

CurrentLoopScope::CurrentLoopScope(MainLoop& loop) : previous_(MainLoop::currentOrNull()) {
    MainLoop::setCurrent(&loop);
}

CurrentLoopScope::~CurrentLoopScope() { MainLoop::setCurrent(previous_); }

}  // namespace platform
