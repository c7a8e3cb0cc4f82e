#include "ui/widgets/QtMainLoop.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ui/widgets/QtText.h"

namespace {

using namespace std::chrono_literals;

QtMainLoop& loop() { return static_cast<QtMainLoop&>(platform::MainLoop::current()); }

// Runs the main thread's events until `done` or five seconds.
bool pumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(QtMainLoop, PostRunsInOrderOnTheMainThread)
{
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            loop().post([&order, i] {
                EXPECT_TRUE(loop().isMainThread());
                order.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(QtMainLoop, SyncIsServedInsideANestedLoopAndRethrows)
{
    std::atomic<bool> workerDone{false};
    std::atomic<int> value{0};
    std::exception_ptr caught;
    std::thread worker([&] {
        loop().sync([&] { value = 42; });
        try {
            loop().sync([] { throw std::runtime_error("from the main thread"); });
        } catch (...) {
            caught = std::current_exception();
        }
        workerDone = true;
    });
    // The main thread waits in a nested loop, as it does under a modal dialog.
    loop().waitUntil([&] { return workerDone.load(); });
    worker.join();
    EXPECT_EQ(value, 42);
    ASSERT_TRUE(caught);
    EXPECT_THROW(std::rethrow_exception(caught), std::runtime_error);

    // On the main thread sync runs inline.
    bool ran = false;
    loop().sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// Work queued behind the posted work that waits, before that wait began (a worker's call queued
// behind the close, which waits for that worker): the wait serves it. GLib's dispatcher sends no
// posted work already queued when the work it runs inside was sent, so a nested loop alone never
// reached it.
TEST(QtMainLoop, AWaitInsidePostedWorkServesWorkQueuedBehindIt)
{
    bool behindRan = false;
    bool waitEnded = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Both are queued while the main thread is busy, the wait first.
    loop().post([&] {
        loop().post([&] {
            loop().waitUntil([&] { return behindRan || std::chrono::steady_clock::now() > deadline; });
            waitEnded = behindRan;
        });
        loop().post([&] { behindRan = true; });
    });
    ASSERT_TRUE(pumpUntil([&] { return behindRan; }));
    EXPECT_TRUE(waitEnded);
}

TEST(QtMainLoop, StopWakesAWaitingSyncAndDropsPosts)
{
    QtMainLoop own;
    platform::CurrentLoopScope scope(own);
    std::atomic<bool> stopped{false};
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        try {
            own.sync([&] { ran = true; });
        } catch (const platform::LoopStopped&) {
            stopped = true;
        }
    });
    std::this_thread::sleep_for(50ms);  // the work is queued, not yet run
    own.stop();
    worker.join();
    EXPECT_TRUE(stopped);
    bool posted = false;
    own.post([&] { posted = true; });
    QApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(posted);
}

TEST(QtMainLoop, TimerTicksOnTheMainThreadUntilStopped)
{
    std::atomic<int> ticks{0};
    platform::Timer timer(loop());
    timer.setInterval(10ms);
    timer.setCallback([&] {
        EXPECT_TRUE(loop().isMainThread());
        ++ticks;
    });
    std::thread([&] { timer.start(); }).join();  // armed from another thread
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 3; }));
    timer.stop();
    QApplication::processEvents();
    const int seen = ticks;
    QTimer::singleShot(100, [] {});
    const auto until = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ticks, seen);
}

TEST(QtMainLoop, TimerStartedAndStoppedFromAWorkerStaysStopped)
{
    std::atomic<int> ticks{0};
    platform::Timer timer(loop());
    timer.setInterval(5ms);
    timer.setCallback([&] { ++ticks; });
    std::thread([&] {
        timer.start();
        timer.stop();
    }).join();
    const auto until = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ticks, 0);
}

TEST(QtText, NarrowTextCrossesTheBoundaryBothWays)
{
    const std::string slovak = "Platnosť certifikátu vyprší o ";  // Windows-1250 bytes
    const QString wide = toQString(slovak);
    EXPECT_EQ(wide, QString::fromStdU16String(u"Platnosť certifikátu vyprší o "));
    EXPECT_EQ(fromQString(wide), slovak);
    EXPECT_EQ(fromQString(QString::fromUtf8("\xE2\x82\xAC \xE2\x98\x83")), "\x80 ?");  // euro, and one it lacks
}

}  // namespace
