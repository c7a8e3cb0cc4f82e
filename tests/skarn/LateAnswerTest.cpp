// A module whose answers come late, over TCP and over a serial line (fmsim on
// a loopback port or a pseudo-terminal): every request reads its own answer,
// never one sent for an earlier request.

#include "SkarnTestSupport.h"

#include "skarn/skarn.h"
#include "skarn/skarn_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace skarn {
namespace {

using namespace std::chrono_literals;
using testing::SkarnSimTest;

// One attempt's wait on both links: on TCP the wait before the poll and the one after it (2 x 300 ms);
// on the serial line the read window (15 s scaled by 120 ms / 3 s).
constexpr auto kAttempt = 600ms;

enum class Request {
    StateQuestion,   // the variable F11
    NumberQuestion,  // the variable E21
    Command,         // E2: acknowledged in every state
    RefusedCommand,  // an item without an open receipt: refused with 52
    JournalToFile,   // 0x9F, its answer streamed into a file (the stricter rules of streamed answers)
};

// The first request's reply torn: after this many answer blocks (of 8 bytes; 0: before the reply) a byte
// out of place, the rest this many attempts' waits later.
struct Tear {
    std::size_t block;
    double attempts;
};

// How the port is opened again between the two requests.
enum class Reopen {
    No,
    SameName,
    DotName,  // /dev/./pts/N
    FdName,   // /dev/fd/K over a descriptor of the same device
};

struct Row {
    const char* name;
    bool serial;
    Request first;
    // Frames (numbered from 1) whose answer comes this many attempts' waits after the frame.
    std::vector<std::pair<std::size_t, double>> lateAnswers;
    int firstCode;
    Request next;
    int nextCode;
    std::optional<Tear> tear = std::nullopt;
    Reopen reopen = Reopen::No;
    // A silent module on a line that talks: a 0x00 every 0.9 attempts' waits, three times from the
    // first request on; the first request then ends within two attempts' waits.
    bool talkingLine = false;
};

struct FileDescriptor {
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// A module that may answer late: fmsim on TCP, or on a pseudo-terminal for the serial line.
fmsim::Options moduleFor(const Row& row) {
    fmsim::Options options;
    options.pty = row.serial;
    return options;
}

class LateAnswerTest : public SkarnSimTest, public ::testing::WithParamInterface<Row> {
protected:
    LateAnswerTest() : SkarnSimTest(moduleFor(GetParam())) {}

    void SetUp() override {
        SkarnSimTest::SetUp();
        setProtocolWait(GetParam().serial ? 120ms : 300ms);
    }

    // The request's code; a question's answer in answer.
    int run(Request request, std::string& answer) {
        char buffer[256] = {};
        int code = 0;
        switch (request) {
        case Request::StateQuestion:
        case Request::NumberQuestion:
            code = getVariable(1, request == Request::StateQuestion ? "F11" : "E21", buffer, sizeof buffer);
            break;
        case Request::Command:
            code = sendUnspecifiedData("\x1C\x01\xE2\x04");
            break;
        case Request::RefusedCommand:
            code = sendUnspecifiedData("\x1C\x01\x24\x04");
            break;
        case Request::JournalToFile:
            sim.setJournal("0123456789abcdefghij");
            code = saveJournalToFile(1, 'J', 1, folder.file("journal.txt").c_str());
            break;
        }
        answer = buffer;
        return code;
    }

    // The module's own answer to a question; "" for a command.
    std::string ownAnswer(Request request) const {
        if (request == Request::StateQuestion)
            return sim.variable("F11");
        if (request == Request::NumberQuestion)
            return sim.variable("E21");
        return "";
    }
};

TEST_P(LateAnswerTest, EveryRequestReadsItsOwnAnswer) {
    const Row& row = GetParam();
    for (auto [frame, attempts] : row.lateAnswers)
        sim.delayAtFrame(frame, std::chrono::duration_cast<std::chrono::milliseconds>(kAttempt * attempts));
    if (row.tear) {
        sim.shapeAnswers(fmsim::AnswerShape{{8}}, std::nullopt, 1);
        sim.tearAnswer(row.tear->block, "X",
                       std::chrono::duration_cast<std::chrono::milliseconds>(kAttempt * row.tear->attempts));
    }
    if (row.talkingLine) {
        sim.silence(std::nullopt, 1);
        sim.talk(std::string(1, '\0'), std::chrono::duration_cast<std::chrono::milliseconds>(kAttempt * 0.9), 3);
    }
    std::string answer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(row.first, answer), row.firstCode);
    if (row.talkingLine) {
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * kAttempt);
    }
    if (row.firstCode == 0) {
        EXPECT_EQ(answer, ownAnswer(row.first));
    }
    std::optional<FileDescriptor> sameDevice;
    if (row.reopen != Reopen::No) {
        closeFM();
        std::string name = sim.address();
        if (row.reopen == Reopen::DotName)
            name.insert(std::string("/dev/").size(), "./");
        if (row.reopen == Reopen::FdName) {
            sameDevice.emplace(::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
            ASSERT_GE(sameDevice->fd, 0);
            name = "/dev/fd/" + std::to_string(sameDevice->fd);
        }
        ASSERT_EQ(openFM(name.c_str()), 0) << name;
    }
    EXPECT_EQ(run(row.next, answer), row.nextCode);
    EXPECT_EQ(answer, ownAnswer(row.next));
    if (row.first == Request::Command) {
        // Its acknowledgement lost, a command is still sent once.
        ASSERT_TRUE(sim.waitIdle(5s));
        auto frames = sim.frames();
        EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](const fmsim::Frame& f) { return f.command == 0xE2; }),
                  1);
    }
}

// The times, in attempts' waits; each late answer comes half a wait inside the wait of the request
// it must not be read by. TCP: a question's copies go out at 0, 1 and 2 and it fails at 3; a command
// fails at 1. Serial: a silent request fails at 1 (a question is not sent again after silence), and
// the next request first reads the line for up to 3, until it was quiet for 1 after what came.
const Row kRows[] = {
    // Copy 1's answer comes in copy 2's wait; copy 2's answer comes 0.5 later, in the next question's.
    {"TcpQuestionAnsweredLateOnce", false, Request::StateQuestion, {{1, 1.5}, {2, 0.5}}, 0,
     Request::NumberQuestion, 0},
    // Every copy's answer comes 0.5 after the question failed.
    {"TcpQuestionAnsweredLateEveryTime", false, Request::StateQuestion, {{1, 3.5}}, SKARN_NO_ANSWER,
     Request::NumberQuestion, 0},
    {"TcpCommandAcknowledgedLateThenAQuestion", false, Request::Command, {{1, 1.5}}, SKARN_NO_ANSWER,
     Request::NumberQuestion, 0},
    {"TcpCommandAcknowledgedLateThenARefusedCommand", false, Request::Command, {{1, 1.5}}, SKARN_NO_ANSWER,
     Request::RefusedCommand, SKARN_INVALID_STATE},
    {"SerialQuestionAnsweredLate", true, Request::StateQuestion, {{1, 1.5}}, SKARN_SERIAL_SILENCE,
     Request::NumberQuestion, 0},
    {"SerialCommandAcknowledgedLateThenAQuestion", true, Request::Command, {{1, 1.5}}, SKARN_SERIAL_SILENCE,
     Request::NumberQuestion, 0},
    {"SerialCommandAcknowledgedLateThenARefusedCommand", true, Request::Command, {{1, 1.5}},
     SKARN_SERIAL_SILENCE, Request::RefusedCommand, SKARN_INVALID_STATE},
    // The port closed and opened between: the late answer still comes on the line, whatever name
    // the port is opened under.
    {"SerialQuestionAnsweredLateThenTheLineReopened", true, Request::StateQuestion, {{1, 1.5}},
     SKARN_SERIAL_SILENCE, Request::NumberQuestion, 0, std::nullopt, Reopen::SameName},
    {"SerialQuestionAnsweredLateThenTheLineReopenedUnderADotName", true, Request::StateQuestion, {{1, 1.5}},
     SKARN_SERIAL_SILENCE, Request::NumberQuestion, 0, std::nullopt, Reopen::DotName},
    {"SerialQuestionAnsweredLateThenTheLineReopenedThroughADescriptor", true, Request::StateQuestion,
     {{1, 1.5}}, SKARN_SERIAL_SILENCE, Request::NumberQuestion, 0, std::nullopt, Reopen::FdName},
    // A silent module on a line that carries a byte more often than the read window: the bytes skipped
    // do not start the question's wait anew.
    {"SerialQuestionOfASilentModuleOnATalkingLine", true, Request::StateQuestion, {},
     SKARN_SERIAL_SILENCE, Request::NumberQuestion, 0, std::nullopt, Reopen::No, true},
    // The answer comes after the drain's first quiet window, inside its third.
    {"SerialQuestionAnsweredTwoAndAHalfWindowsLate", true, Request::StateQuestion, {{1, 2.5}},
     SKARN_SERIAL_SILENCE, Request::NumberQuestion, 0},
    // A byte out of place ends the request at once; the rest of the reply comes 0.5 later.
    {"TcpQuestionTornAfterItsFirstBlock", false, Request::StateQuestion, {}, SKARN_BYTE_NOT_ALLOWED,
     Request::NumberQuestion, 0, Tear{1, 0.5}},
    {"SerialCommandTornBeforeItsAcknowledgement", true, Request::Command, {}, SKARN_BYTE_NOT_ALLOWED,
     Request::RefusedCommand, SKARN_INVALID_STATE, Tear{0, 0.5}},
    // A streamed answer takes no byte out of place between blocks: on a serial line the request fails.
    {"SerialStreamedAnswerTornAfterItsFirstBlock", true, Request::JournalToFile, {}, SKARN_SERIAL_FAILURE,
     Request::RefusedCommand, SKARN_INVALID_STATE, Tear{1, 0.5}},
};

INSTANTIATE_TEST_SUITE_P(Rows, LateAnswerTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

using LinkRenewalTest = SkarnSimTest;

// The new connection after a silent request cannot be made: the link's failure, never the open's,
// and no log begins anew.
TEST_F(LinkRenewalTest, AConnectThatFailsIsALinkFailure) {
    sim.silence(std::nullopt, 1);
    EXPECT_EQ(sendUnspecifiedData("\x1C\x01\xE2\x04"), SKARN_NO_ANSWER);
    const std::string logBefore = callLog();
    const std::set<std::string> filesBefore = filesIn(folder.path());
    sim.stop();
    char buffer[64];
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(getVariable(1, "E21", buffer, sizeof buffer), SKARN_LINK_FAILURE);
    EXPECT_EQ(callLog().substr(0, logBefore.size()), logBefore);
    EXPECT_EQ(filesIn(folder.path()), filesBefore);
}

// A device closed after a silent request is not opened again by the next request.
TEST_F(LinkRenewalTest, AClosedDeviceStaysClosed) {
    sim.silence(std::nullopt, 1);
    EXPECT_EQ(sendUnspecifiedData("\x1C\x01\xE2\x04"), SKARN_NO_ANSWER);
    closeFM();
    char buffer[64];
    EXPECT_EQ(getVariable(1, "E21", buffer, sizeof buffer), SKARN_LINK_FAILURE);
    EXPECT_EQ(sim.connectionCount(), 1);
}

}  // namespace
}  // namespace skarn
