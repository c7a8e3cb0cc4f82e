// The TCP link against fmsim: acknowledgements, refusals, silence, polls,
// dropped connections, answer blocks and uploads, each with its code.

#include "SkarnTestSupport.h"

#include "skarn/ExportSupport.h"
#include "skarn/FmDevice.h"
#include "skarn/LibraryState.h"
#include "skarn/Ostrel06FMException.h"
#include "skarn/link/TcpLink.h"
#include "skarn/protocol/Frame.h"
#include "skarn/protocol/LinkDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace skarn {
namespace {

using namespace std::chrono_literals;
using testing::SkarnSimTest;

// A command every state of the simulator acknowledges, and a question it answers.
constexpr unsigned char kCommand = 0xE2;
constexpr unsigned char kQuestion = 0x92;

int sendCommand(unsigned char command = kCommand) {
    return runOnDevice([&](FmDevice& device) {
        auto guard = device.lock();
        Frame frame(device, 1, command);
        device.sendFrame(frame);
    });
}

int ask(const std::string& variable, std::string& answer, bool pending = false) {
    return runOnDevice([&](FmDevice& device) {
        auto guard = device.lock();
        Frame frame(device, 1, kQuestion);
        frame.text(variable);
        answer = pending ? device.queryPending(frame) : device.query(frame);
    });
}

using TcpLinkTest = SkarnSimTest;

TEST_F(TcpLinkTest, AcknowledgedFrameGoesOutWithItsCheckByte) {
    ASSERT_EQ(sendCommand(), 0);
    ASSERT_TRUE(sim.waitForFrames(1, 2s));
    fmsim::Frame frame = sim.frames().at(0);
    EXPECT_TRUE(frame.checkOk);
    EXPECT_EQ(frame.raw, std::string("\x1C\x01\xE2\x04") + static_cast<char>(0x1C ^ 0x01 ^ 0xE2 ^ 0x04));
}

TEST_F(TcpLinkTest, RefusalReturnsItsErrorByteAndTheLinkStaysUsable) {
    sim.refuse(0x4A);
    EXPECT_EQ(sendCommand(), 74);
    EXPECT_EQ(sendCommand(), 0);
    EXPECT_EQ(sim.frameCount(), 2u);  // a refusal is not retried
    // A refusal with its error byte is a whole answer: the connection goes on.
    EXPECT_EQ(sim.frames().back().connection, 1);
}

TEST_F(TcpLinkTest, RefusalWithErrorByteZeroIsNoSuccess) {
    sim.refuse(0x00);
    EXPECT_EQ(sendCommand(), -10002);
}

TEST_F(TcpLinkTest, ByteThatIsNotAllowedFailsWithoutRetry) {
    sim.garbage("A");
    EXPECT_EQ(sendCommand(), -10002);
    EXPECT_EQ(sim.frameCount(), 1u);
}

TEST_F(TcpLinkTest, RepliesToAFrameByteByByte) {
    struct Case {
        std::string reply;
        int code;
    };
    const Case cases[] = {
        {"\x13\x06", 0},          // busy without a poll is skipped
        {"\x11\x06", 0},          // a poll byte without our poll is ignored
        {"\x15\x4A", 74},
        {"\x15\x13\x4A", 74},    // the error byte is read in normal use too
        {"\x15\x11\x4A", 74},
        {"\x03", -10002},
    };
    for (const Case& c : cases) {
        sim.garbage(c.reply);
        EXPECT_EQ(sendCommand(), c.code) << ::testing::PrintToString(c.reply);
    }
}

TEST_F(TcpLinkTest, RepliesToAQuestionByteByByte) {
    struct Case {
        std::string reply;
        int code;
        std::string answer;
    };
    const Case cases[] = {
        {std::string(":\x01OK\x03\x3C"), 0, "OK"},
        {std::string("\x13:\x01OK\x03\x3C"), 0, "OK"},
        {std::string(":\x00" "A\x17\x6C" ":\x00" "B\x03\x7B", 10), 0, "AB"},
        {"\x04", 0, ""},
        {"\x15\x4A", 74, ""},
        {std::string("\x15\x00", 2), -10002, ""},  // error byte 0 is no success
        {"\x06", -10002, ""},
    };
    for (const Case& c : cases) {
        sim.garbage(c.reply, kQuestion);
        std::string answer;
        EXPECT_EQ(ask("F11", answer), c.code) << ::testing::PrintToString(c.reply);
        EXPECT_EQ(answer, c.answer) << ::testing::PrintToString(c.reply);
    }
}

// A command may have been done although its acknowledgement never came: it is not sent again.
TEST_F(TcpLinkTest, SilentCommandIsPolledOnceAndNeverSentAgain) {
    sim.silence(std::nullopt, -1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendCommand(), -10202);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(sim.frameCount(), 1u);
    EXPECT_EQ(sim.pollCount(), 1u);
    EXPECT_GE(took, testing::kTestWait * 3 / 2);  // two waits, less the timer's rounding
}

// A question changes nothing: it is asked three times.
TEST_F(TcpLinkTest, SilentQuestionIsAskedThreeTimes) {
    sim.silence(kQuestion, -1);
    std::string answer;
    EXPECT_EQ(ask("F11", answer), -10202);
    EXPECT_EQ(sim.frameCount(), 3u);
    EXPECT_EQ(sim.pollCount(), 3u);
}

// An acknowledgement later than the waits (the module acted) is never read as the next frame's
// answer: that frame goes out on a new connection, and the late byte never arrives.
TEST_F(TcpLinkTest, LateAnswerNeverReachesTheNextFrame) {
    const std::string raw = folder.file("raw.txt");
    setRawLogginOn(raw.c_str());
    sim.delay(3 * testing::kTestWait, kCommand, 1);
    EXPECT_EQ(sendCommand(), -10202);
    ASSERT_TRUE(sim.waitIdle(2s));  // the late acknowledgement has gone out
    std::this_thread::sleep_for(50ms);
    std::string answer;
    EXPECT_EQ(ask("F11", answer), 0);
    EXPECT_NE(answer, "");
    ASSERT_EQ(sim.frameCount(), 2u);
    EXPECT_EQ(sim.frames().at(1).connection, 2);
    EXPECT_EQ(testing::readFile(raw).find("S: 06 "), std::string::npos) << testing::readFile(raw);
}

TEST_F(TcpLinkTest, BusyAnswersToPollsKeepTheCallWaitingUntilTheyStop) {
    sim.busy();
    auto result = std::async(std::launch::async, [] { return sendCommand(); });
    // Far more polls than a silent module would get before the call gives up.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (sim.pollCount() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(sim.pollCount(), 8u);
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(sim.frameCount(), 1u);
    sim.stopBusy();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
}

// A module that answers every poll with busy holds one request at most the busy bound (20 protocol
// waits) from its first busy answer: then -10202, the question not asked again, and the next request
// goes out on a new connection.
TEST_F(TcpLinkTest, BusyAnswersPastTheBoundEndTheRequest) {
    setProtocolWait(50ms);
    sim.busy(std::nullopt, 200);
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    EXPECT_EQ(ask("E21", answer), -10202);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1000ms);
    EXPECT_LT(took, 2000ms);
    EXPECT_EQ(sim.frameCount(), 1u);
    sim.stopBusy();
    EXPECT_EQ(ask("E21", answer), 0);
    EXPECT_EQ(sim.frames().back().connection, 2);
}

TEST_F(TcpLinkTest, PollAnsweredWithPollEndsTheAttemptAtOnce) {
    sim.busy(std::nullopt, -1, fmsim::kPoll);
    EXPECT_EQ(sendCommand(), -10202);
    EXPECT_EQ(sim.frameCount(), 1u);
    sim.stopBusy();
}

// Without polls (the serial rules) busy and poll bytes are answers like any other.
TEST_F(TcpLinkTest, WithoutPollsEveryByteIsAnAnswerAndSilenceSendsNoPoll) {
    closeFM();
    LinkDriver driver(std::make_unique<TcpLink>(sim.address()), ProtocolRules{.polls = false});
    driver.open();
    const FrameBytes frame{std::string("\x1C\x01\xE2\x04"), {}};
    auto code = [&] {
        try {
            driver.sendFrame(frame);
            return 0;
        } catch (const Ostrel06FMException& e) {
            return e.code();
        }
    };
    sim.garbage("\x13\x06");
    EXPECT_EQ(code(), -10002);
    sim.garbage("\x11\x06");
    EXPECT_EQ(code(), -10002);
    sim.clearFaults();
    sim.silence(std::nullopt, 1);
    EXPECT_EQ(code(), -10202);  // a command is not sent again
    EXPECT_EQ(sim.pollCount(), 0u);
}

TEST_F(TcpLinkTest, DroppedConnectionIsALinkFailureAndTheNextRequestConnectsAgain) {
    sim.dropNext();
    EXPECT_EQ(sendCommand(), -10201);
    // Writes into the closed connection fail with a code; no SIGPIPE ends the process.
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 3; ++i)
        rawWrite("\x11", 1);
    EXPECT_EQ(rawWrite("\x11", 1), -1);
    EXPECT_EQ(sendCommand(), 0);
    EXPECT_EQ(sim.frames().back().connection, 2);
}

TEST_F(TcpLinkTest, AnswerInOneBlock) {
    sim.scriptAnswer(kQuestion, "OK");
    std::string answer;
    ASSERT_EQ(ask("F11", answer), 0);
    EXPECT_EQ(answer, "OK");
    ASSERT_TRUE(sim.waitIdle(2s));
    EXPECT_EQ(sim.libraryReplies(), "\x03");
}

TEST_F(TcpLinkTest, EmptyAnswerAndAnswerWithZeroBytes) {
    sim.scriptAnswer(kQuestion, "");
    std::string answer = "stale";
    ASSERT_EQ(ask("F11", answer), 0);
    EXPECT_EQ(answer, "");
    const std::string withZero("a\0b", 3);
    sim.scriptAnswer(kQuestion, withZero);
    ASSERT_EQ(ask("F11", answer), 0);
    EXPECT_EQ(answer, withZero);
}

TEST_F(TcpLinkTest, AnswerSplitOverSeveralBlocks) {
    struct Case {
        std::vector<std::size_t> sizes;
        bool endWithEot;
    };
    const Case cases[] = {{{1}, false}, {{3, 1, 7}, true}, {{256}, false}, {{100}, true}};
    std::string text;
    for (int i = 0; i < 700; ++i)
        text += static_cast<char>('A' + i % 26);
    for (const Case& c : cases) {
        sim.clearFaults();
        sim.shapeAnswers({c.sizes, c.endWithEot, 0, 0});
        sim.scriptAnswer(kQuestion, text);
        std::string answer;
        ASSERT_EQ(ask("F11", answer), 0) << c.sizes.front();
        EXPECT_EQ(answer, text) << c.sizes.front();
    }
}

TEST_F(TcpLinkTest, BadCheckByteIsRefusedAndTheBlockSentAgain) {
    sim.shapeAnswers({{4}, false, 1, 0});
    sim.scriptAnswer(kQuestion, "0123456789");
    std::string answer;
    ASSERT_EQ(ask("F11", answer), 0);
    EXPECT_EQ(answer, "0123456789");
    EXPECT_EQ(sim.frameCount(), 1u);
    // Each of the three blocks (4, 4, 2 bytes) refused once, then taken from its second copy.
    ASSERT_TRUE(sim.waitIdle(2s));
    EXPECT_EQ(sim.libraryReplies(), "\x15\x06\x15\x06\x15\x03");
}

TEST_F(TcpLinkTest, ThreeBadCopiesResendTheQuestionFromAnEmptyAnswer) {
    sim.shapeAnswers({{4}, false, 3, 0}, std::nullopt, 1);
    sim.scriptAnswer(kQuestion, "0123456789", 2);
    std::string answer;
    ASSERT_EQ(ask("F11", answer), 0);
    EXPECT_EQ(answer, "0123456789");
    EXPECT_EQ(sim.frameCount(), 2u);
}

TEST_F(TcpLinkTest, WrongTerminatorIsRefusedInAQuestionAndNotAllowedWhilePending) {
    sim.shapeAnswers({{4}, false, 1, 0x02}, std::nullopt, 1);
    sim.scriptAnswer(kQuestion, "abcdef");
    std::string answer;
    ASSERT_EQ(ask("F11", answer), 0);
    EXPECT_EQ(answer, "abcdef");

    sim.shapeAnswers({{4}, false, 1, 0x02}, std::nullopt, 1);
    sim.scriptAnswer(kQuestion, "abcdef");
    EXPECT_EQ(ask("F11", answer, true), -10002);
}

TEST_F(TcpLinkTest, RefusedQuestionReturnsTheErrorByte) {
    sim.refuse(0x33, kQuestion);
    std::string answer;
    EXPECT_EQ(ask("F11", answer), 0x33);
}

TEST_F(TcpLinkTest, SilentQuestionTimesOut) {
    sim.silence(kQuestion, -1);
    std::string answer;
    EXPECT_EQ(ask("F11", answer), -10202);
    EXPECT_EQ(sim.frameCount(), 3u);
}

int upload(unsigned char command, const std::string& data, bool last) {
    return runOnDevice([&](FmDevice& device) {
        auto guard = device.lock();
        Frame frame(device, 1, command);
        frame.integer(1).integer(0);
        device.sendFrame(frame);
        device.sendBlocks(data, last);
    });
}

std::string pattern(std::size_t size) {
    std::string data;
    for (std::size_t i = 0; i < size; ++i)
        data += static_cast<char>(i * 7 + 1);
    return data;
}

TEST_F(TcpLinkTest, UploadIsCutIntoBlocksOf256WithTheFinalMark) {
    const std::string data = pattern(300);
    ASSERT_EQ(upload(0xD0, data, true), 0);
    ASSERT_TRUE(sim.waitIdle(2s));
    fmsim::Frame frame = sim.frames().at(0);
    ASSERT_EQ(frame.uploads.size(), 2u);
    EXPECT_EQ(frame.uploads[0].data.size(), 256u);
    EXPECT_EQ(frame.uploads[0].terminator, 0x17);
    EXPECT_EQ(frame.uploads[1].data.size(), 44u);
    EXPECT_EQ(frame.uploads[1].terminator, 0x03);
    EXPECT_TRUE(frame.uploads[0].checkOk && frame.uploads[1].checkOk);
    EXPECT_EQ(frame.uploadData(), data);

    sim.clearFrames();
    ASSERT_EQ(upload(0xD0, data, false), 0);
    ASSERT_TRUE(sim.waitIdle(2s));
    frame = sim.frames().at(0);
    ASSERT_EQ(frame.uploads.size(), 2u);
    EXPECT_EQ(frame.uploads[1].terminator, 0x17);
}

TEST_F(TcpLinkTest, UploadEndedEarlyByTheModuleSucceeds) {
    sim.uploadReply("\x03", 1);
    ASSERT_EQ(upload(0xD0, pattern(600), true), 0);
    ASSERT_TRUE(sim.waitIdle(2s));
    EXPECT_EQ(sim.frames().at(0).uploads.size(), 1u);
}

TEST_F(TcpLinkTest, EveryUploadFailureIsMinus10001) {
    sim.uploadReply("\x15\x4A", 2);
    EXPECT_EQ(upload(0xD0, pattern(600), true), -10001);
    sim.clearFaults();
    // A block answered with something unknown is sent again, three times in all.
    sim.uploadReply("?", 1, std::nullopt, 3);
    EXPECT_EQ(upload(0xD0, pattern(10), true), -10001);
    // The link survives failed uploads.
    sim.clearFaults();
    EXPECT_EQ(sendCommand(), 0);
}

TEST_F(TcpLinkTest, BlockAnsweredWithGarbageOnceIsSentAgain) {
    sim.uploadReply("?", 1, std::nullopt, 1);
    ASSERT_EQ(upload(0xD0, pattern(10), true), 0);
    ASSERT_TRUE(sim.waitIdle(2s));
    EXPECT_EQ(sim.frames().at(0).uploadData(), pattern(10));
}

TEST_F(TcpLinkTest, CommandsFromSeveralThreadsStayWhole) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                std::string answer;
                if (sendCommand() != 0 || ask("F11", answer) != 0)
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    for (const fmsim::Frame& frame : sim.frames())
        EXPECT_TRUE(frame.checkOk);
    EXPECT_EQ(sim.strayBytes(), "");
}

}  // namespace
}  // namespace skarn
