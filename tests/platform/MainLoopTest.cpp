/*
 * Exercises the event loop and its timers across threads: posted work, sync calls that carry
 * results or exceptions back, stopping, the current loop and timer ticks. Unless run() is called
 * on another thread, the test's own thread is the main thread and serves workers through
 * processUntil or processEvents. Waits on the loop are limited to 5 s, so a broken handover fails
 * rather than hangs. Two loop subclasses give control over timing: one signals posts, the other
 * hands the armed tick to the test.
 */
#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace platform;
using namespace std::chrono_literals;

// Tells the test when work was posted, so it can act while a worker waits in sync.
class WatchedLoop : public EventLoop {
public:
    // The work is queued before the count rises, so once waitForPosts returns, the counted calls
    // are already in the loop's queue.
    void post(std::function<void()> work) override {
        EventLoop::post(std::move(work));
        std::lock_guard<std::mutex> lock(mutex);
        ++posts;
        changed.notify_all();
    }
    // The count covers the loop's whole life, so posts made before the wait count too. A timeout
    // records a failure but returns only from this helper; the calling test goes on.
    void waitForPosts(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return posts >= count; }));
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int posts = 0;
};

TEST(MainLoop, PostedWorkRunsInOrderOnTheMainThread) {
    EventLoop loop;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) loop.post([&order, i] { order.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs before the loop does
    // The outer work is queued fourth and queues the 9 only when it runs, so the 9 comes last and
    // shows that running work may post.
    loop.post([&] { loop.post([&] { order.push_back(9); }); });
    EXPECT_TRUE(loop.processUntil([&] { return order.size() == 4; }, 5s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 9}));
}

TEST(MainLoop, WhatPostedWorkHoldsMayPostWhenItGoes) {
    // e.g. the last share of an object whose destructor hands a final notice to the main thread
    struct PostsWhenGone {
        EventLoop* loop = nullptr;
        int* told = nullptr;
        ~PostsWhenGone() {
            // Copies the pointer into the work, because this object is gone by the time the loop
            // runs it.
            if (loop) loop->post([t = told] { ++*t; });
        }
    };
    EventLoop loop;
    int told = 0;
    auto held = std::make_shared<PostsWhenGone>();
    held->loop = &loop;
    held->told = &told;
    // The moved share is the last one, so the destructor runs when the loop drops this work, and
    // calls post() from there. A loop that dropped work while holding the lock post() needs would
    // deadlock here.
    loop.post([held = std::move(held)] {});
    EXPECT_TRUE(loop.processUntil([&] { return told == 1; }, 5s));
}

TEST(MainLoop, SyncRunsInlineOnTheMainThreadAndOnItFromAWorker) {
    EventLoop loop;
    bool inline_ = false;
    // Nobody serves the loop at this point, so a sync that queued its work and waited would never
    // return.
    loop.sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);

    std::atomic<bool> done{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        loop.sync([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    // done is set only after sync has returned, so ranOn is written by the time this wait
    // succeeds.
    EXPECT_TRUE(loop.processUntil([&] { return done.load(); }, 5s));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainLoop, SyncFromAWorkerRethrowsTheException) {
    EventLoop loop;
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        try {
            // Thrown on the main thread while processUntil runs the work, yet it must surface only
            // in the worker; processUntil itself returns normally.
            loop.sync([] { throw std::invalid_argument("no such bill"); });
        } catch (const std::invalid_argument& e) {
            caught = e.what();
        }
        done = true;
    });
    EXPECT_TRUE(loop.processUntil([&] { return done.load(); }, 5s));
    worker.join();
    EXPECT_EQ(caught, "no such bill");
}

TEST(MainLoop, ANestedLoopServesSyncWhileTheMainThreadWaitsForAWorker) {
    EventLoop loop;
    std::atomic<bool> workerDone{false};
    bool served = false, waited = false;
    loop.post([&] {
        // the main thread waits for its worker with a nested loop, never with a bare join
        std::thread worker([&] {
            loop.sync([&] { served = true; });
            workerDone = true;
        });
        // A bare join would deadlock here: the worker waits in sync for this thread, and this
        // thread would wait for the worker. This call runs inside work that processEvents is
        // already running, so the loop must allow nesting.
        waited = loop.processUntil([&] { return workerDone.load(); }, 5s);
        worker.join();
    });
    loop.processEvents();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(served);
}

TEST(MainLoop, SyncAfterStopThrowsAtOnce) {
    EventLoop loop;
    loop.quit();
    EXPECT_TRUE(loop.stopped());
    bool ran = false;
    std::thread worker([&] { EXPECT_THROW(loop.sync([&] { ran = true; }), LoopStopped); });
    worker.join();  // no main thread serves it: it must not wait
    // Would run anything the refused call had left in the queue.
    loop.processEvents();
    EXPECT_FALSE(ran);
}

TEST(MainLoop, StopWakesAWaitingSyncAndItsWorkNeverRuns) {
    WatchedLoop loop;
    std::atomic<bool> ran{false};
    std::thread worker([&] { EXPECT_THROW(loop.sync([&] { ran = true; }), LoopStopped); });
    // Makes sure the call is queued before quit(). Otherwise sync could find the loop already
    // stopped and throw at once, and the waking would go untested.
    loop.waitForPosts(1);
    loop.quit();
    worker.join();
    loop.processEvents();  // the abandoned call is skipped
    EXPECT_FALSE(ran);
}

TEST(MainLoop, SyncGivesUpOnItsStopConditionOnlyBeforeTheWorkStarted) {
    // e.g. a worker reaching the user interface while the program is stopping
    std::atomic<bool> stopping{false};
    // The blocks share this condition and depend on their order: the first leaves stopping true,
    // the second needs it so, and the last two reset it.
    const auto isStopping = [&] { return stopping.load(); };
    {
        SCOPED_TRACE("the condition turns true while the work waits");
        WatchedLoop loop;
        std::atomic<bool> ran{false};
        std::thread worker([&] { EXPECT_THROW(loop.sync([&] { ran = true; }, isStopping), LoopStopped); });
        loop.waitForPosts(1);
        stopping = true;  // nobody wakes the worker: its own check must see it
        worker.join();
        loop.processEvents();
        EXPECT_FALSE(ran);
        // The condition ends only the one sync call; the loop itself keeps going.
        EXPECT_FALSE(loop.stopped());
    }
    {
        SCOPED_TRACE("true at the call: nothing runs, also on the main thread");
        EventLoop loop;
        bool ran = false;
        // Even where the work would run inline, the condition is checked first.
        EXPECT_THROW(loop.sync([&] { ran = true; }, isStopping), LoopStopped);
        std::thread worker([&] { EXPECT_THROW(loop.sync([&] { ran = true; }, isStopping), LoopStopped); });
        worker.join();
        loop.processEvents();
        EXPECT_FALSE(ran);
    }
    {
        SCOPED_TRACE("work that started is waited for and its result comes back");
        stopping = false;
        EventLoop loop;
        std::atomic<bool> done{false};
        int result = 0;
        std::thread worker([&] {
            loop.sync(
                [&] {
                    stopping = true;
                    // stopping is already true while three poll intervals pass. A sync that still
                    // gave up now would throw in the worker, and an exception leaving a thread
                    // ends the program.
                    std::this_thread::sleep_for(3 * MainLoop::syncStopPoll);
                    result = 7;
                },
                isStopping);
            done = true;
        });
        EXPECT_TRUE(loop.processUntil([&] { return done.load(); }, 5s));
        worker.join();
        EXPECT_EQ(result, 7);
    }
    {
        SCOPED_TRACE("the loop stopping ends the wait as without a condition");
        stopping = false;
        WatchedLoop loop;
        // stopping stays false here, so only quit() can end this wait.
        std::thread worker([&] { EXPECT_THROW(loop.sync([] {}, isStopping), LoopStopped); });
        loop.waitForPosts(1);
        loop.quit();
        worker.join();
    }
}

TEST(MainLoop, RunServesSyncOnItsOwnThreadUntilQuit) {
    EventLoop loop;
    std::thread::id mainThread;
    std::thread runner([&] {
        mainThread = std::this_thread::get_id();
        loop.run();
    });
    // until run() takes over, the thread that made the loop is its main thread
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (loop.isMainThread() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(loop.isMainThread());
    std::thread::id ranOn;
    // The test's thread is now the worker. sync returns after the work has run, so ranOn can be
    // read without a lock.
    loop.sync([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, mainThread);
    loop.quit();
    runner.join();
    EXPECT_THROW(loop.sync([] {}), LoopStopped);
}

TEST(MainLoop, CurrentLoopIsSetForAScopeAndClearedWithTheLoop) {
    // The current loop outlives a single test, so start from a known state.
    MainLoop::setCurrent(nullptr);
    EXPECT_THROW(MainLoop::current(), std::logic_error);
    {
        EventLoop outer;
        CurrentLoopScope outerScope(outer);
        {
            EventLoop inner;
            CurrentLoopScope innerScope(inner);
            EXPECT_EQ(&MainLoop::current(), &inner);
        }
        // The inner scope put back the loop it had replaced, not null. Each scope is declared
        // after its loop and so ends before that loop is destroyed.
        EXPECT_EQ(&MainLoop::current(), &outer);
    }
    EXPECT_EQ(MainLoop::currentOrNull(), nullptr);
    {
        auto loop = std::make_unique<EventLoop>();
        // No scope here: destroying the loop must itself clear the pointer.
        MainLoop::setCurrent(loop.get());
        loop.reset();
        EXPECT_EQ(MainLoop::currentOrNull(), nullptr);  // no dangling loop
    }
}

TEST(Timer, ArmedFromAnotherThreadTicksOnTheMainThread) {
    EventLoop loop;
    CurrentLoopScope scope(loop);
    // No loop is passed, so the timer relies on the current loop set by the scope above.
    Timer timer;
    std::mutex mutex;
    std::vector<std::thread::id> tickThreads;
    timer.setCallback([&] {
        std::lock_guard<std::mutex> lock(mutex);
        tickThreads.push_back(std::this_thread::get_id());
    });
    std::thread worker([&] {
        timer.setInterval(2ms);
        timer.start();
    });
    worker.join();
    // The worker only armed the timer; ticks need this thread to serve the loop.
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(loop.processUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return tickThreads.size() >= 3;
        },
        5s));
    std::thread stopper([&] { timer.stop(); });
    stopper.join();
    EXPECT_FALSE(timer.isActive());
    // Needs no lock: ticks run on this thread, and only while it serves the loop.
    const std::size_t ticks = tickThreads.size();
    // Ten intervals of 2 ms, enough for a timer that is still armed to show itself.
    loop.processEvents(20ms);
    EXPECT_EQ(tickThreads.size(), ticks);  // no tick after stop() returned
    for (const auto& id : tickThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(Timer, RunsOnARunningLoopAndRestartsOnANewInterval) {
    EventLoop loop;
    std::thread runner([&] { loop.run(); });
    std::atomic<int> ticks{0};
    {
        Timer timer(loop);
        // So long that the ticks counted below can only come from the 1 ms interval.
        timer.setInterval(std::chrono::hours(1));
        timer.setCallback([&] { ++ticks; });
        timer.start();
        timer.setInterval(1ms);  // restarts with the new interval
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ticks < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_GE(ticks.load(), 3);
        timer.setInterval(0ms);  // never ticks
        // Read once setInterval has returned; a tick that ended after that would break the
        // comparison below.
        const int atZero = ticks;
        // Lets the loop get through ticks it had already queued. The sleep then spans ten of the
        // old intervals, and the second sync gives late ticks another chance to run.
        loop.sync([] {});  // a pass of the loop
        std::this_thread::sleep_for(10ms);
        loop.sync([] {});
        EXPECT_EQ(ticks.load(), atZero);
    }
    // The timer ended with the block above, while the loop was still running.
    loop.quit();
    runner.join();
}

TEST(Timer, DestructorOffTheMainThreadWaitsForARunningTick) {
    EventLoop loop;
    auto timer = std::make_unique<Timer>(loop);
    std::atomic<bool> inTick{false}, tickEnded{false}, endedBeforeDestroyed{false};
    timer->setInterval(1ms);
    timer->setCallback([&] {
        inTick = true;
        std::this_thread::sleep_for(30ms);
        tickEnded = true;
    });
    timer->start();
    std::thread owner([&] {
        while (!inTick) std::this_thread::sleep_for(1ms);
        // The tick is in its 30 ms sleep on the main thread. A destructor that did not wait would
        // return before tickEnded is set.
        timer.reset();
        endedBeforeDestroyed = tickEnded.load();
    });
    loop.processUntil([&] { return inTick.load(); }, 5s);
    // This thread no longer serves the loop, so the destructor must finish without it once the
    // tick has ended.
    owner.join();
    EXPECT_TRUE(endedBeforeDestroyed);
}

// A loop that hands out the armed tick so the test can deliver it late, as a queued event would.
class ManualLoop : public MainLoop {
public:
    // Runs the work at once, and any thread counts as the main one, so nothing is queued and the
    // test decides when a tick arrives.
    void post(std::function<void()> work) override { work(); }
    bool isMainThread() const override { return true; }
    bool stopped() const override { return false; }
    std::function<void()> lastTick;
    int armed = 0, disarmed = 0;

protected:
    // Keeps only the latest tick, so the test copies an earlier one before it starts the timer
    // again.
    void armTimer(TimerId, std::chrono::milliseconds, std::function<void()> tick) override {
        lastTick = std::move(tick);
        ++armed;
    }
    // Only counts: lastTick stays callable, like a tick that was queued before the timer was
    // disarmed.
    void disarmTimer(TimerId) override { ++disarmed; }
};

TEST(Timer, ATickQueuedBeforeStopOrRestartIsDropped) {
    ManualLoop loop;
    int ticks = 0;
    std::function<void()> stale;
    {
        Timer timer(loop);
        timer.setCallback([&] { ++ticks; });
        timer.setInterval(10ms);
        EXPECT_EQ(loop.armed, 0);  // not active yet
        timer.start();
        ASSERT_EQ(loop.armed, 1);
        loop.lastTick();
        EXPECT_EQ(ticks, 1);
        stale = loop.lastTick;
        timer.stop();
        EXPECT_EQ(loop.disarmed, 1);
        stale();
        EXPECT_EQ(ticks, 1);
        timer.start();
        // The timer is active again, so checking only for that would let this tick through; a tick
        // must belong to the current start.
        stale();  // from the earlier start
        EXPECT_EQ(ticks, 1);
        loop.lastTick();
        EXPECT_EQ(ticks, 2);
        stale = loop.lastTick;
    }
    // The tick outlives its timer here and must find that out without touching the destroyed
    // object.
    stale();  // the timer is gone
    EXPECT_EQ(ticks, 2);
}

}  // namespace
