// A span in which the simulated module is slow or frozen on every link, over real sockets.
#include "tests/fmsim/RawClient.h"
#include "tools/fmsim/FmSim.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace fmsim::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kLastNumber = "0;0;00000000000\r\n";  // the E21 answer before any receipt
constexpr auto kLateness = 200ms;  // how much later than its due time a reply may go out

// Every frame in the span is answered late (its copies sent again included, on the first link and on one
// opened during the span) and each at its own due time, not behind the one before; after the span
// frames are answered on time again.
TEST(FmSimSpan, EveryFrameInTheSpanIsAnsweredLateAndAfterItOnTime)
{
    const struct {
        const char* name;
        Span span;
        std::function<void(Simulator&, Span)> set;
    } cases[] = {
        {"slow from a frame", Span::slow(700ms, 400ms),
         [](Simulator& s, Span span) { s.spanAtFrame(2, span); }},
        {"slow in a range from a command's second frame", Span::slow(700ms, 400ms, 600ms),
         [](Simulator& s, Span span) { s.spanAtCommand(0x92, span, 2); }},
        {"slow from now", Span::slow(700ms, 400ms), nullptr},
        {"frozen from a frame", Span::freeze(700ms), [](Simulator& s, Span span) { s.spanAtFrame(2, span); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator sim;
        sim.start();
        if (c.set)
            c.set(sim, c.span);
        RawClient first(sim.port());
        bool ok = false;
        first.send(buildFrame(1, 0x92, {"F11"}));
        EXPECT_EQ(first.readAnswer(ok), "0;1;0;0;0;0;0;121\r\n");
        ASSERT_TRUE(ok);
        Clock::time_point spanSet{};
        if (!c.set) {
            sim.spanNow(c.span);
            spanSet = Clock::now();
        }

        // one question sent three times, as the library sends it again after its waits
        for (int copy = 0; copy < 3; ++copy) {
            first.send(buildFrame(1, 0x92, {"E21"}));
            std::this_thread::sleep_for(150ms);
        }
        RawClient second(sim.port());
        second.send(buildFrame(1, 0xE0, {}));
        for (int copy = 0; copy < 3; ++copy) {
            EXPECT_EQ(first.readAnswer(ok), kLastNumber) << copy;
            EXPECT_TRUE(ok) << copy;
        }
        EXPECT_EQ(second.read(1), "\x06");

        ASSERT_TRUE(sim.waitIdle(2s));
        const std::vector<Frame> frames = sim.frames();
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_LT(*frames[0].answered - frames[0].received, 100ms) << "before the span";
        const Clock::time_point start = c.set ? frames[1].received : spanSet;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(frames[i].answered.has_value());
            const Clock::time_point due =
                c.span.frozen ? frames[1].received + c.span.length : frames[i].received + c.span.pick(frames[i].index);
            EXPECT_GE(*frames[i].answered, due);
            EXPECT_LT(*frames[i].answered, due + kLateness);
        }
        EXPECT_EQ(frames[4].connection, 2);

        std::this_thread::sleep_until(start + c.span.length);
        first.send(buildFrame(1, 0x92, {"E21"}));
        EXPECT_EQ(first.readAnswer(ok), kLastNumber);
        ASSERT_TRUE(sim.waitIdle(2s));
        const Frame after = sim.frames().back();
        EXPECT_LT(*after.answered - after.received, 100ms) << "after the span";
    }
}

// Clearing the faults ends a span: what it holds goes out at once.
TEST(FmSimSpan, ClearingTheFaultsSendsWhatTheSpanHolds)
{
    Simulator sim;
    sim.start();
    sim.spanNow(Span::freeze(60s));
    RawClient client(sim.port());
    client.send(buildFrame(1, 0xE0, {}));
    client.send(buildFrame(1, 0xE0, {}));
    EXPECT_EQ(client.read(1, 200ms), "");
    ASSERT_TRUE(sim.waitForFrames(2, 2s));
    sim.clearFaults();
    EXPECT_EQ(client.read(2), "\x06\x06");
    client.send(buildFrame(1, 0xE0, {}));
    EXPECT_EQ(client.read(1), "\x06");
}

}  // namespace
}  // namespace fmsim::test
