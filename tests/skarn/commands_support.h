#pragma once
// Fixture of the command-family tests: the real library against a lenient fmsim over loopback.

#include "SkarnTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace skarn::testing {

// One export call and what it must put on the wire and into the call log.
struct CommandCase {
    const char* name;
    std::function<int()> call;
    unsigned char command;
    std::string body;     // bytes between the command byte and the closing 0x04
    std::string logLine;  // the call-log line without its CR LF ("" for none)
};

// The command families against a lenient simulator, which acknowledges frames
// whatever the state of its receipt.
class CommandTest : public SkarnSimTest {
protected:
    CommandTest() : SkarnSimTest(lenient()) {}
    explicit CommandTest(fmsim::Options options) : SkarnSimTest(std::move(options)) {}

    static fmsim::Options lenient() {
        fmsim::Options options;
        options.strictState = false;
        return options;
    }

    // Starts a fresh call log and forgets the frames so far.
    void restart() {
        ASSERT_TRUE(sim.waitIdle(std::chrono::seconds(2)));
        sim.clearFrames();
        std::remove(callLogPath().c_str());
    }

    // The frames the simulator recorded since the last restart().
    std::vector<fmsim::Frame> frames() {
        EXPECT_TRUE(sim.waitIdle(std::chrono::seconds(2)));
        return sim.frames();
    }

    // Bytes between the command byte and the closing 0x04.
    static std::string body(const fmsim::Frame& frame) {
        return frame.raw.size() < 5 ? std::string() : frame.raw.substr(3, frame.raw.size() - 5);
    }

    // Runs each case and checks its one frame and its call-log line. The lenient simulator may still
    // refuse a value it cannot use; only the frame and the log matter here.
    void runCases(const std::vector<CommandCase>& cases) {
        for (const CommandCase& c : cases) {
            SCOPED_TRACE(c.name);
            restart();
            const int code = c.call();
            EXPECT_GE(code, 0);
            const auto recorded = frames();
            ASSERT_EQ(recorded.size(), 1u);
            EXPECT_EQ(recorded[0].command, c.command);
            EXPECT_EQ(recorded[0].device, 1);
            EXPECT_TRUE(recorded[0].checkOk);
            EXPECT_EQ(body(recorded[0]), c.body);
            EXPECT_EQ(callLog(), c.logLine.empty() ? std::string() : c.logLine + "\r\n");
        }
    }
};

// A field list as frame bytes: each field followed by 0x00.
inline std::string fields(std::initializer_list<std::string> values) {
    std::string out;
    for (const std::string& value : values)
        out += value + std::string(1, '\0');
    return out;
}

}  // namespace skarn::testing
