// The fmsim program: options, the port line on standard output, and stopping on a signal.
#include "tests/fmsim/Program.h"
#include "tests/fmsim/RawClient.h"
#include "tools/fmsim/FmSim.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace fmsim::test {
namespace {

using namespace std::chrono_literals;

TEST(FmSimProgram, ServesWithItsOptionsAndStopsOnSignals)
{
    for (int signal : {SIGTERM, SIGINT}) {
        // The variable's name ends at the first equals sign, so "E21=a=b" sets E21 to "a=b".
        Program program(FMSIM_PROGRAM, {"--device", "3", "--var", "F11=1;2;3", "--var", "E21=a=b"});
        // The program prints the port it listens on, and line waits up to five seconds for it, so
        // the client connects only once the port is known.
        std::string portText = program.line();
        ASSERT_FALSE(portText.empty());
        int port = std::stoi(portText);
        ASSERT_GT(port, 0);

        RawClient client(static_cast<std::uint16_t>(port));
        client.send(buildFrame(3, 0x92, {"F11"}));
        bool ok = false;
        EXPECT_EQ(client.readAnswer(ok), "1;2;3\r\n");
        client.send(buildFrame(3, 0x92, {"E21"}));
        EXPECT_EQ(client.readAnswer(ok), "a=b\r\n");
        client.send(buildFrame(1, 0xE0, {}));
        EXPECT_EQ(client.read(1, 200ms), "");  // another device
        // 0 means that the program caught the signal and exited by itself; stop would return 128
        // plus the signal number if the signal had killed it, and -1 if it were still running.
        EXPECT_EQ(program.stop(signal), 0);
    }
}

TEST(FmSimProgram, BadOptionsAreRefused)
{
    // The cases cover a missing value, numbers out of range (70000 is above the highest port
    // 65535, 256 does not fit a byte), missing or surplus parts, a reversed range in
    // "2:1:400-300", and --slow given together with --freeze.
    const std::vector<std::vector<std::string>> cases = {
        {"--port"}, {"--port", "70000"}, {"--device", "256"}, {"--var", "=x"}, {"--var", "novalue"}, {"--what", "1"},
        {"--drop-after", "0"}, {"--drop-after", "x"}, {"--drop-after-cmd", "0x124"}, {"--drop-after-cmd", "36:0"},
        {"--hold", "2"}, {"--hold", "2:1:1"}, {"--hold-cmd", "0x24"}, {"--hold-cmd", "0x24:-5"},
        {"--keep-frames", "-1"}, {"--keep-documents", "many"}, {"--slow", "2:1"}, {"--slow", "2:0:300"},
        {"--slow", "2:1:400-300"}, {"--slow", "0:1:300"}, {"--freeze", "2:1:300"}, {"--freeze-cmd", "0xE0:1"},
        {"--slow-cmd", "0xE0:0:1:300"}, {"--slow", "2:1:300", "--freeze", "3:1"}};
    for (const auto& args : cases) {
        Program program(FMSIM_PROGRAM, args);
        // Exit status 2 tells a refused command line from the 0 of an ordered stop.
        EXPECT_EQ(program.wait(), 2) << args[0];
    }
}

TEST(FmSimProgram, FaultsAfterAFrameByNumberAndByCommand)
{
    // Frame 1 takes effect and then loses its connection; the first 0x24 frame has its
    // acknowledgement held for 300 ms. Both faults are used up after one frame.
    Program program(FMSIM_PROGRAM, {"--drop-after", "1", "--hold-cmd", "0x24:300", "--keep-frames", "5"});
    std::string portText = program.line();
    ASSERT_FALSE(portText.empty());
    const auto port = static_cast<std::uint16_t>(std::stoi(portText));
    const std::string open = buildFrame(1, 0x20, {"1", "0", "0", "0", "0", "0"});
    {
        RawClient client(port);
        client.send(open);
        EXPECT_TRUE(client.peerClosed(2s));
    }
    RawClient client(port);
    client.send(open);
    // The refusal proves that the lost frame had opened the document: opening it a second time is
    // out of order.
    EXPECT_EQ(client.read(2), "\x15" + std::string(1, static_cast<char>(kErrState)));  // the first one took effect
    auto start = std::chrono::steady_clock::now();
    client.send(buildFrame(1, 0x24, {"1", "A", "1.00", "A", "1.000", "1.00", "ks "}));
    // This poll falls into the hold and must get no reply of its own; otherwise one of the next
    // two reads would return something other than the acknowledgement.
    client.send("\x11");
    EXPECT_EQ(client.read(1), "\x06");
    // The limit is 10 ms below the hold to leave room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
    client.send(buildFrame(1, 0x24, {"2", "B", "1.00", "A", "1.000", "1.00", "ks "}));
    // The 200 ms window is shorter than the 300 ms hold, so a second hold would make this read
    // come back empty.
    EXPECT_EQ(client.read(1, 200ms), "\x06");  // held once only
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

// A span from a frame number or from a command's n-th frame: that frame is answered late, the one
// before it and those after the span on time.
TEST(FmSimProgram, SlowAndFrozenSpans)
{
    // The slow case delays answers by 300 to 400 ms for one second from frame 2; the freeze case
    // gives no answer for one second from the second 0xE0 frame. The upper limits are wide to
    // allow for a busy machine.
    const struct {
        std::vector<std::string> args;
        std::chrono::milliseconds least, most;  // how late the second frame's acknowledgement comes
    } cases[] = {
        {{"--slow", "2:1:300-400"}, 300ms, 900ms},
        {{"--freeze-cmd", "0xE0:2:1"}, 1000ms, 3000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Program program(FMSIM_PROGRAM, c.args);
        std::string portText = program.line();
        ASSERT_FALSE(portText.empty());
        RawClient client(static_cast<std::uint16_t>(std::stoi(portText)));
        const std::string frame = buildFrame(1, 0xE0, {});
        client.send(frame);
        EXPECT_EQ(client.read(1, 200ms), "\x06");
        const auto sent = std::chrono::steady_clock::now();
        client.send(frame);
        EXPECT_EQ(client.read(1, 3s), "\x06");
        const auto answered = std::chrono::steady_clock::now();
        EXPECT_GE(answered - sent, c.least);
        EXPECT_LT(answered - sent, c.most);
        // the span began when the frame came, at least `least` before its answer
        std::this_thread::sleep_until(answered - c.least + 1s);
        const auto after = std::chrono::steady_clock::now();
        client.send(frame);
        EXPECT_EQ(client.read(1), "\x06");
        EXPECT_LT(std::chrono::steady_clock::now() - after, 300ms) << "after the span";
        EXPECT_EQ(program.stop(SIGTERM), 0);
    }
}

TEST(FmSimProgram, FixedPort)
{
    // find a free port first, then hand it to the program
    std::uint16_t port = 0;
    {
        // The probe starts on a port it finds itself. Its scope ends before the program starts, so
        // the port is free again when the program binds it.
        Simulator probe;
        probe.start();
        port = probe.port();
    }
    Program program(FMSIM_PROGRAM, {"--port", std::to_string(port)});
    EXPECT_EQ(program.line(), std::to_string(port));
    RawClient client(port);
    client.send(buildFrame(1, 0xE0, {}));
    EXPECT_EQ(client.read(1), "\x06");
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fmsim::test
