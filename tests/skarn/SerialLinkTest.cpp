// The serial byte link under the frame protocol's serial rules, on a
// pseudo-terminal whose master plays the module, with scripted modem lines
// (a pseudo-terminal has none). Waits run under the internal wait setting.

#include "skarn/Ostrel06FMException.h"
#include "skarn/skarn.h"
#include "skarn/link/SerialDriver.h"
#include "skarn/protocol/LinkDriver.h"
#include "skarn/protocol/ProtocolWaits.h"
#include "tests/skarn/PtyPair.h"
#include "tests/skarn/ScriptedModemLines.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include <termios.h>

namespace skarn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::PtyPair;
using testing::ScriptedModemLines;
using Step = ScriptedModemLines::Step;

// The frame 1C 01 2A 04 and its check byte.
const std::string kFrame = "\x1C\x01\x2A\x04";
const std::string kWire = kFrame + "\x33";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int codeOf(const std::function<void()>& call) {
    try {
        call();
        return 0;
    } catch (const Ostrel06FMException& e) {
        return e.code();
    }
}

class SerialLinkTest : public ::testing::Test {
protected:
    // 1 % of the real waits: a 150 ms read window, 600 ms for DSR, 3 s for CTS.
    static constexpr auto kWait = 30ms;
    static constexpr auto kWindow = 150ms;

    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        setProtocolWait(kWait);
    }
    void TearDown() override {
        setCloseCheck(nullptr, nullptr);
        setProtocolWait(kDefaultProtocolWait);
    }

    // Opens the driver on the pty with the scripted lines.
    void open(std::vector<Step> steps, unsigned long baud = 57600, int stopBits = 0) {
        auto link = std::make_unique<SerialDriver>(pty.path(), baud, stopBits);
        serial = link.get();
        auto scripted = std::make_unique<ScriptedModemLines>(std::move(steps));
        lines = scripted.get();
        serial->setModemLines(std::move(scripted));
        driver = std::make_unique<LinkDriver>(std::move(link), ProtocolRules::serial());
        driver->open();
    }

    PtyPair pty;
    SerialDriver* serial = nullptr;
    ScriptedModemLines* lines = nullptr;
    std::unique_ptr<LinkDriver> driver;
};

TEST(SerialDriverNames, PortNamesMapToDevices) {
    struct Case {
        const char* name;
        const char* device;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},      {"COM12", "/dev/ttyS11"},  {"\\\\.\\COM3", "/dev/ttyS2"},
        {"/dev/pts/7", "/dev/pts/7"}, {"COMPUTER:1", ""},        {"COM0", ""},
        {"COM", ""},                 {"COM01", ""},             {"COM3x", ""},
        {"LPT1", ""},                {"\\\\.\\LPT1", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialDriver::devicePath(c.name), c.device) << c.name;
}

TEST_F(SerialLinkTest, OpenSetsUpThePortAndCloseEndsIt) {
    struct Case {
        unsigned long baud;
        int stopBits;
    };
    for (Case c : {Case{57600, 0}, Case{115200, 2}, Case{57600, 1}}) {
        open({{0ms, true, true}}, c.baud, c.stopBits);
        EXPECT_TRUE(driver->isOpen());
        EXPECT_EQ(serial->lineBaudRate(), static_cast<long>(c.baud));
        EXPECT_EQ(serial->lineDataBits(), 8);
        EXPECT_EQ(serial->lineParity(), 0);
        EXPECT_EQ(serial->lineStopBits(), c.stopBits);
        EXPECT_EQ(serial->handshakeMode(), 0);  // mode 3
        EXPECT_EQ(serial->currentEventMask(), 0x1FDu);
        EXPECT_EQ(serial->currentEventChar(), 0x0A);
        EXPECT_TRUE(lines->dtrRaised);
        termios t{};
        ASSERT_EQ(::tcgetattr(serial->descriptor(), &t), 0);
        EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits != 0);

        driver->close();
        EXPECT_FALSE(driver->isOpen());
        EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), -10103);
        unsigned char byte;
        EXPECT_EQ(codeOf([&] { driver->rawRead(&byte, 1, 10); }), -10103);
    }
}

TEST_F(SerialLinkTest, OpenFailuresGiveTheirCodes) {
    struct Case {
        std::string name;
        int code;
    };
    PtyPair taken;
    SerialDriver holder(taken.path(), 57600, 0);
    holder.open();
    const Case cases[] = {
        {"COM300", -10200},               // no such device
        {"COMPUTER:1", -10200},           // serial, but names no port
        {"/dev/zr-no-such-port", -10200},
        {"/dev/null", -10201},            // not a terminal
        {taken.path(), -10201},           // opened by another
    };
    for (const Case& c : cases) {
        SerialDriver link(c.name, 57600, 0);
        EXPECT_EQ(codeOf([&] { link.open(); }), c.code) << c.name;
        EXPECT_FALSE(link.isOpen());
        EXPECT_FALSE(link.isPortOpen());
    }
}

// The module reads each frame and gives its scripted answer to it.
std::future<void> answerEach(const PtyPair& pty, std::vector<std::string> answers) {
    return std::async(std::launch::async, [&pty, answers] {
        for (const std::string& answer : answers) {
            EXPECT_EQ(pty.receive(kWire.size(), 5s), kWire);
            pty.send(answer);
        }
    });
}

// Refused with nothing sent, the write owes no answer: once CTS is on, the next request goes out at
// once, with no reading of the line before it.
TEST_F(SerialLinkTest, WriteNeedsCtsOnAtItsStart) {
    for (Step lineState : {Step{100ms, false, true}, Step{100ms, true, true, false}}) {
        open({lineState, {0ms, true, true}});
        EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), -10103);
        EXPECT_EQ(pty.receive(1, 100ms), "");  // nothing sent
        std::this_thread::sleep_for(50ms);  // CTS back on
        auto module = answerEach(pty, {"\x06"});
        const auto start = Clock::now();
        EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), 0);
        EXPECT_LT(Clock::now() - start, kWindow);
        module.get();
        driver.reset();
    }
}

TEST_F(SerialLinkTest, EachByteWaitsForDsrUpToItsBound) {
    // DSR comes on after 200 ms: the bytes go out then.
    open({{200ms, true, false}, {0ms, true, true}});
    auto start = Clock::now();
    driver->write("abc");
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_EQ(pty.receive(3), "abc");
    driver.reset();

    // DSR never comes on: 60 s (scaled) for the first byte, then -10103 with nothing sent.
    open({{0ms, true, false}});
    start = Clock::now();
    EXPECT_EQ(codeOf([&] { driver->write("abc"); }), -10103);
    EXPECT_GE(Clock::now() - start, scaledWait(60s));
    EXPECT_EQ(pty.receive(1, 100ms), "");
}

// The module reads the frame, then answers after a while.
std::future<void> answerLater(const PtyPair& pty, std::chrono::milliseconds delay, std::string answer) {
    return std::async(std::launch::async, [&pty, delay, answer] {
        EXPECT_EQ(pty.receive(kWire.size(), 5s), kWire);
        std::this_thread::sleep_for(delay);
        pty.send(answer);
    });
}

TEST_F(SerialLinkTest, ABusyModuleHoldingCtsOffIsWaitedFor) {
    // CTS on for the write, off for "40 s" while the module prints, then on with the answer.
    auto busy = scaledWait(40s);
    open({{30ms, true, true}, {busy, false, true}, {0ms, true, true}});
    auto module = answerLater(pty, busy, "\x06");
    auto start = Clock::now();
    EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), 0);
    EXPECT_GE(Clock::now() - start, busy);
    module.get();
    // Sent once.
    EXPECT_EQ(pty.receive(1, 100ms), "");
}

TEST_F(SerialLinkTest, ASilentReadyModuleGives64) {
    open({{0ms, true, true}});
    auto start = Clock::now();
    EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), 64);
    EXPECT_GE(Clock::now() - start, kWindow);
    // The frame went out once and is not repeated after the silence.
    EXPECT_EQ(pty.receive(kWire.size() + 1, 200ms), kWire);

    EXPECT_EQ(codeOf([&] { driver->query({kFrame, {}}); }), 64);
    EXPECT_EQ(pty.receive(kWire.size() + 1, 200ms), kWire);
}

TEST_F(SerialLinkTest, CtsOffBeyondItsBoundGivesMinus10103) {
    // On for the write, then off (or unreadable) for good: 300 s (scaled) of waiting from the start of
    // the frame's write, its wait for DSR included, then -10103.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::chrono::milliseconds margin;
    };
    const Case cases[] = {
        {"CTS off", {{30ms, true, true}, {0ms, false, true}}, 2s},
        {"the lines unreadable", {{30ms, true, true}, {0ms, true, true, false}}, 2s},
        // 55 s (scaled) of it spent waiting for DSR before the frame went
        {"DSR off before the frame", {{scaledWait(55s), true, false}, {30ms, true, true}, {0ms, false, true}}, 400ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.steps);
        auto start = Clock::now();
        EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), -10103);
        auto took = Clock::now() - start;
        EXPECT_GE(took, scaledWait(300s));
        EXPECT_LT(took, scaledWait(300s) + c.margin);
        EXPECT_EQ(pty.receive(kWire.size() + 1, 100ms), kWire);
        driver.reset();
    }
}

// A close ends the request's other waits as it ends the wait for an answer: the wait for DSR before
// the frame's bytes (nothing sent), and the reading of the line after a silent request (not sent).
TEST_F(SerialLinkTest, ACloseEndsTheWaitForDsrAndForAQuietLine) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool silentFirst;  // a silent request before: the line is read until quiet
    };
    const Case cases[] = {
        {"DSR off", {{0ms, true, false}}, false},
        {"after a silent request", {{0ms, true, true}}, true},
    };
    std::atomic<bool> closing{false};
    setCloseCheck([](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }, &closing);
    constexpr auto kClose = 100ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closing = false;
        open(c.steps);
        if (c.silentFirst) {
            EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), 64);
            EXPECT_EQ(pty.receive(kWire.size(), 200ms), kWire);
        }
        const auto start = Clock::now();
        auto closer = std::async(std::launch::async, [&] {
            std::this_thread::sleep_until(start + kClose);
            closing = true;
        });
        EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), -10103);
        const auto took = Clock::now() - start;
        closer.get();
        EXPECT_GE(took, kClose);
        // Seen within one slice of the reading (100 ms); the waits: 600 ms for DSR, 450 ms for a quiet line.
        EXPECT_LT(took, kClose + 200ms);
        EXPECT_EQ(pty.receive(1, 100ms), "");  // nothing sent
        driver.reset();
    }
}

// A module that holds CTS on and off by turns and never answers: one bound, from the frame, holds the
// whole request whatever the turns, and the caller's close ends it at once, ready or busy.
TEST_F(SerialLinkTest, OneBoundHoldsTheWholeRequestAndACloseEndsIt) {
    // Each ready turn is shorter than the read window.
    std::vector<Step> turns;
    for (int i = 0; i < 40; ++i) {
        turns.push_back({scaledWait(14500ms), true, true});
        turns.push_back({scaledWait(20s), false, true});
    }
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> close;
    };
    const Case cases[] = {
        {"no close", std::nullopt},
        {"a close in the second ready turn", scaledWait(40s)},
        {"a close in the second busy turn", scaledWait(60s)},
    };
    std::atomic<bool> closing{false};
    setCloseCheck([](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }, &closing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closing = false;
        open(turns);
        const auto start = Clock::now();
        auto closer = std::async(std::launch::async, [&] {
            if (c.close) {
                std::this_thread::sleep_until(start + *c.close);
                closing = true;
            }
        });
        EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), -10103);
        const auto took = Clock::now() - start;
        closer.get();
        if (c.close) {
            EXPECT_GE(took, *c.close);
            EXPECT_LT(took, *c.close + 500ms);
        } else {
            EXPECT_GE(took, scaledWait(300s));
            EXPECT_LT(took, scaledWait(300s) + 1s);
        }
        EXPECT_EQ(pty.receive(kWire.size() + 1, 100ms), kWire);  // sent once
        driver.reset();
    }
}

TEST_F(SerialLinkTest, RefusedFramesAreSentAgainUpToThreeTimes) {
    struct Case {
        std::vector<std::string> answers;
        int code;
    };
    const Case cases[] = {
        {{"\x15\x4A", "\x15\x4A", "\x15\x4A"}, 74},
        {{"\x15\x4A", "\x06"}, 0},
        {{"\x15\x01", "\x15\x02", "\x15\x35"}, 0x35},  // the last refusal's byte
        // A last error byte 0x00 is no success.
        {{"\x15\x4A", "\x15\x4A", std::string("\x15\x00", 2)}, -10002},
        {{std::string("\x15\x00", 2), std::string("\x15\x00", 2), std::string("\x15\x00", 2)}, -10002},
        // A refusal whose error byte is 06 is a refusal.
        {{"\x15\x06", "\x15\x06", "\x15\x06"}, 6},
        // A byte neither acknowledging nor refusing, even before an acknowledgement or a refusal: the
        // answer is not read whole, and the module may have acted, so it is not sent again.
        {{"\x58\x06"}, -10002},
        {{"\x58\x15\x4A"}, -10002},
        {{"\x41\x4A"}, -10002},
    };
    open({{0ms, true, true}});
    for (const Case& c : cases) {
        auto module = answerEach(pty, c.answers);
        EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), c.code) << c.answers.size();
        module.get();
        EXPECT_EQ(pty.receive(1, 50ms), "");  // no further send
    }
}

// After a silent request the next one first reads the line for up to three read windows, until it
// has been quiet for one after what came; a line still talking then fails that request as a link
// failure, unsent.
TEST_F(SerialLinkTest, AfterSilenceTheNextRequestWaitsForAQuietLine) {
    open({{0ms, true, true}});
    EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), 64);
    EXPECT_EQ(pty.receive(kWire.size(), 200ms), kWire);
    std::atomic<bool> talking{true};
    auto chatter = std::async(std::launch::async, [&] {
        while (talking) {
            pty.send("\x06");
            std::this_thread::sleep_for(kWindow / 5);
        }
    });
    auto start = Clock::now();
    EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), -10201);
    EXPECT_LE(Clock::now() - start, 3 * kWindow + 100ms);
    talking = false;
    chatter.get();
    EXPECT_EQ(pty.receive(1, 50ms), "");  // not sent

    // Quiet again: the request waits out the reading, then goes out.
    auto module = answerEach(pty, {"\x06"});
    start = Clock::now();
    EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), 0);
    EXPECT_GE(Clock::now() - start, kWindow);
    module.get();
}

TEST_F(SerialLinkTest, StaleInputIsDroppedBeforeEachFrame) {
    ::TempFolder folder;
    std::string path = folder.file("raw.txt");
    setRawLogginOn(path.c_str());
    open({{0ms, true, true}});
    // A late acknowledgement waits unread; the module then stays silent.
    pty.send("\x06");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(codeOf([&] { driver->sendFrame({kFrame, {}}); }), 64);
    seRawLogginOff();
    EXPECT_EQ(readFile(path).substr(0, 20), "S: 06 \r\nC: 1c 01 2a ");
}

TEST_F(SerialLinkTest, RawLogHasEachByteAndMasksPasswordBytes) {
    ::TempFolder folder;
    std::string path = folder.file("raw.txt");
    setRawLogginOn(path.c_str());
    open({{0ms, true, true}});
    // 1C 01 2A "pw" 00 04: the two password bytes go out one at a time, each masked.
    FrameBytes frame{std::string("\x1C\x01\x2A" "pw", 5) + std::string("\x00\x04", 2), {{3, 2}}};
    std::string wire = frame.bytes + static_cast<char>(checkByte(frame.bytes));
    auto module = std::async(std::launch::async, [&] {
        EXPECT_EQ(pty.receive(wire.size(), 5s), wire);
        pty.send("\x06");
    });
    EXPECT_EQ(codeOf([&] { driver->sendFrame(frame); }), 0);
    module.get();
    seRawLogginOff();
    const char* hex = "0123456789abcdef";
    unsigned char check = checkByte(frame.bytes);
    EXPECT_EQ(readFile(path), std::string("C: 1c 01 2a ** ** 00 04 ") + hex[check >> 4] + hex[check & 15] + " \r\nS: 06 ");
}

}  // namespace
}  // namespace skarn
