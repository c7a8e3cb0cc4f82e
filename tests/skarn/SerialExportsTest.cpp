// The exports over a serial link: fmsim serving a pseudo-terminal, the library
// opening its slave as its port.

#include "skarn/link/CSerial.h"
#include "skarn/protocol/ProtocolWaits.h"
#include "skarn/skarn.h"
#include "tests/skarn/SkarnTestSupport.h"
#include "tools/fmsim/FmSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skarn {
namespace {

using namespace std::chrono_literals;
using testing::readFile;

// fmsim on a pseudo-terminal; lenient unless strict, so a command is acknowledged whatever the
// receipt's state.
fmsim::Options serialModule(bool strict) {
    fmsim::Options options;
    options.pty = true;
    options.strictState = strict;
    return options;
}

class SerialExportsTest : public testing::SkarnSimTest {
protected:
    explicit SerialExportsTest(bool strict = false) : SkarnSimTest(serialModule(strict)) {}

    void SetUp() override {
        SkarnSimTest::SetUp();
        // A 500 ms read window on the serial line.
        setProtocolWait(100ms);
    }

    // The frames fmsim recorded, once it has answered them all.
    std::vector<fmsim::Frame> frames() {
        EXPECT_TRUE(sim.waitIdle(3s));
        return sim.frames();
    }
};

TEST_F(SerialExportsTest, OpensClosesAndOpensAgain) {
    // SetUp opened it. The port is held unshared: each open works only because the link before it was
    // closed first, and each link speaks to the module.
    const std::string port = sim.address();
    ASSERT_EQ(openFM(port.c_str()), 0);
    ASSERT_EQ(openFMBaud(port.c_str(), 115200), 0);
    ASSERT_EQ(openFMStopBit(port.c_str(), 2), 0);
    EXPECT_EQ(clearErrorStates(1), 0);
    closeFM();
    EXPECT_EQ(clearErrorStates(1), -10201);
    CSerial other;
    EXPECT_EQ(other.openPort(port.c_str(), 0, 0, true), 0);
    EXPECT_EQ(openFM(port.c_str()), -1);  // held by another
    other.closePort();
    EXPECT_EQ(openFM(port.c_str()), 0);
    EXPECT_EQ(clearErrorStates(1), 0);
    EXPECT_EQ(openFM("/dev/no-such-port"), -1);
    EXPECT_EQ(openFM("COMPUTER:1"), -1);
}

TEST_F(SerialExportsTest, APortHeldByAnotherLeavesCommandsWithoutAPort) {
    closeFM();
    CSerial holder;
    ASSERT_EQ(holder.openPort(sim.address().c_str(), 0, 0, true), 0);
    EXPECT_EQ(openFM(sim.address().c_str()), -1);
    // The closed link stays until closeFM: commands find the port not open.
    EXPECT_EQ(sendUnspecifiedData("\x1C\x01\xE2\x04"), -10103);
    unsigned char byte = 0;
    EXPECT_EQ(rawRead(&byte, 1, 10), -1);
    EXPECT_EQ(rawWrite(&byte, 1), -1);
    EXPECT_EQ(sim.frameCount(), 0u);
}

// Windows-1250 C with caron, and its code-page-852 byte.
constexpr char kCaron = '\xC8';
constexpr char kCaron852 = '\xAC';

TEST_F(SerialExportsTest, EachTextFieldGoesConvertedOrAsItIsByItsFamily) {
    const char* text = "\xC8";
    const std::string graphic(1, kCaron);
    enum Where { InFrame, InUpload, AsBytes };
    struct Case {
        const char* what;
        std::function<int()> call;
        bool converted;
        Where where = InFrame;
    };
    const Case cases[] = {
        // "text" of the receipt, setup, text, report and query families
        {"item text", [&] { return depositeInDrawer(1, 0, text, 0, 1.0, 1); }, true},
        {"receipt description", [&] { return destroyParagon(1, 0, text); }, true},
        {"payment type name", [&] { return setPaymentType2(1, text, 1, 0.0, false); }, true},
        {"announcement", [&] { return printAnnouncement(1, 0, text); }, true},
        {"journal receipt number", [&] { return printJournalStructU(1, text); }, true},
        {"variable code", [&] {
             SkarnResultObject* result = createResultObject();
             int code = getVariableResultObject(1, text, result);
             destroyResultObject(result);
             return code;
         }, true},
        // "converted text" of the service and eKasa receipt families, and the QR code
        {"bar code", [&] { return printBC(1, 1, text); }, true},
        {"client id", [&] { return setClientID(1, text, 1); }, true},
        {"QR code", [&] { return printQRCode(1, text); }, true, InUpload},
        // unconverted
        {"amount text", [&] { return itemSale_str(1, 0, "x", text, "A", "1", "1", "ks"); }, false},
        {"archive name", [&] { return validateArchiveDb(1, text); }, false},
        {"free id", [&] { return freeID(1, false, text); }, false},
        {"invoice number", [&] { return setInvoiceNumber(1, text); }, false},
        {"e-mail", [&] { return setEmail(1, text); }, false},
        // (the byte in the device's place: a frame ends at a 04 that begins a field)
        {"unspecified data", [&] { return sendUnspecifiedData("\x1C\xC8\xE2\x04"); }, false},
        {"graphic upload", [&] { return printGraphic(1, 0, 1, graphic.c_str(), 1); }, false, InUpload},
        {"raw write", [&] { return rawWrite(text, 1) == 1 ? 0 : -1; }, false, AsBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sim.waitIdle(3s));
        sim.clearFrames();
        // The lenient module may still refuse a value it cannot use: only the bytes sent matter here.
        ASSERT_GE(c.call(), 0);
        std::string sent;
        if (c.where == AsBytes) {
            ASSERT_TRUE(sim.waitUntil([](const fmsim::Simulator& s) { return !s.strayBytes().empty(); }, 3s));
            sent = sim.strayBytes().substr(sim.strayBytes().size() - 1);
        } else {
            const auto recorded = frames();  // a refused value is sent up to three times, alike
            ASSERT_FALSE(recorded.empty());
            sent = c.where == InFrame ? recorded[0].raw : recorded[0].uploadData();
        }
        EXPECT_NE(sent.find(c.converted ? kCaron852 : kCaron), std::string::npos) << sent;
        EXPECT_EQ(sent.find(c.converted ? kCaron : kCaron852), std::string::npos) << sent;
    }
}

TEST_F(SerialExportsTest, AnswersComeBackInWindows1250) {
    // The module keeps "áb" and sends the a with acute as 0xA0.
    sim.setVariable("F71", "0;\xE1" "b");
    SkarnResultObject* result = createResultObject();
    EXPECT_EQ(getVariableResultObject(1, "F71", result), 0);
    EXPECT_EQ(std::string(getResultObjectString(result)), "0;\xE1" "b");
    destroyResultObject(result);
    // The library replied 0x03 to the last block.
    ASSERT_TRUE(sim.waitIdle(3s));
    EXPECT_EQ(sim.libraryReplies(), "\x03");
}

// Up to three times, unless the caller asked refused commands not to be sent again; a new device
// object sends them again.
TEST_F(SerialExportsTest, RefusedCommandsAreSentAgainUpToThreeTimes) {
    struct Case {
        int refusals;
        std::optional<bool> repeatRefused;  // none: as the device object was made
        int code;
        std::size_t sends;
        bool reopen = false;
    };
    const Case cases[] = {
        {3, std::nullopt, 74, 3}, {1, std::nullopt, 0, 2}, {1, false, 74, 1}, {3, std::nullopt, 74, 1},
        {1, true, 0, 2},          {1, false, 74, 1},       {1, std::nullopt, 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.refusals) + (c.repeatRefused ? *c.repeatRefused ? " on" : " off" : "") +
                     (c.reopen ? " reopened" : ""));
        ASSERT_TRUE(sim.waitIdle(3s));
        if (c.reopen) {
            ASSERT_EQ(openFM(sim.address().c_str()), 0);
        }
        if (c.repeatRefused) {
            ASSERT_EQ(setRepeatRefused(*c.repeatRefused), 0);
        }
        sim.clearFrames();
        sim.refuse(0x4A, 0xE2, c.refusals);
        EXPECT_EQ(clearErrorStates(1), c.code);
        EXPECT_EQ(frames().size(), c.sends);
        sim.clearFaults();
    }
    closeFM();
    EXPECT_EQ(setRepeatRefused(false), -10201);
}

TEST_F(SerialExportsTest, StrayBytesBeforeAnAnswerAreSkippedOnlyByAPlainQuestion) {
    const std::string answer = "\x11\x13" + fmsim::buildBlock("OK\r\n", fmsim::kLastBlockEnd);
    sim.garbage(answer, 0x92);
    SkarnResultObject* result = createResultObject();
    EXPECT_EQ(getVariableResultObject(1, "E21", result), 0);
    EXPECT_EQ(std::string(getResultObjectString(result)), "OK");
    destroyResultObject(result);
    // The streamed question takes no byte out of place, and is not asked again.
    sim.garbage(answer, 0x9F);
    EXPECT_EQ(saveJournalToFile(1, 'E', 1, folder.file("journal.txt").c_str()), -10002);
    EXPECT_EQ(frames().size(), 2u);
}

// Inside an answer, between its blocks, at most 16 stray bytes are skipped; past that the answer
// fails as a byte out of place would.
TEST_F(SerialExportsTest, StrayBytesInsideAnAnswerAreSkippedUpToTheirCap) {
    for (std::size_t stray : {std::size_t{16}, std::size_t{17}}) {
        SCOPED_TRACE(stray);
        sim.garbage(fmsim::buildBlock("OK", fmsim::kBlockEnd) + std::string(stray, '\x11') +
                        fmsim::buildBlock("\r\n", fmsim::kLastBlockEnd),
                    0x92);
        ::testing::internal::CaptureStdout();
        char buffer[64] = {};
        EXPECT_EQ(getVariable(1, "E21", buffer, sizeof buffer), stray <= 16 ? 0 : -10000);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), stray <= 16 ? "" : "Ostrel error -10002\n");
        EXPECT_EQ(std::string(buffer), stray <= 16 ? "OK" : "");
    }
}

TEST_F(SerialExportsTest, ThreeBadCopiesOfABlockGiveMinus10000) {
    fmsim::AnswerShape shape;
    shape.badCopies = 3;
    sim.shapeAnswers(shape, 0x92, 1);
    ::testing::internal::CaptureStdout();
    SkarnResultObject* result = createResultObject();
    EXPECT_EQ(getVariableResultObject(1, "E21", result), -10000);
    destroyResultObject(result);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Ostrel error -10002\n");
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(sim.libraryReplies(), "\x15\x15\x15");
    // The next question is answered whole.
    char buffer[64];
    EXPECT_EQ(getVariable(1, "E21", buffer, sizeof buffer), 0);
}

TEST_F(SerialExportsTest, AnUploadGoesInBlocksOf256) {
    const std::string text(300, 'q');
    ASSERT_EQ(printQRCode(1, text.c_str()), 0);
    const auto recorded = frames();
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_EQ(recorded[0].uploads.size(), 2u);
    EXPECT_EQ(recorded[0].uploads[0].data, std::string(256, 'q'));
    EXPECT_EQ(recorded[0].uploads[0].terminator, fmsim::kBlockEnd);
    EXPECT_EQ(recorded[0].uploads[1].data, std::string(44, 'q'));
    EXPECT_EQ(recorded[0].uploads[1].terminator, fmsim::kLastBlockEnd);
    EXPECT_EQ(sim.qrText(), text);
}

TEST_F(SerialExportsTest, AFailedPictureUploadIsReported) {
    sim.uploadReply("\x15\x4A", 1, 0xD1, -1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(loadGHNV(1, 1, 0, 0, 0, 0, 0, 0, 0), -10000);
    ::testing::internal::GetCapturedStdout();
    const auto recorded = frames();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].uploads.size(), 3u);  // the block, sent three times
}

TEST_F(SerialExportsTest, AnAnswerFileThatCannotBeWrittenIsReported) {
    sim.scriptAnswer(0x9F, "journal line\r\n", 2);
    const std::string file = folder.file("journal.txt");
    ASSERT_EQ(saveJournalToFile(1, 'E', 1, file.c_str()), 0);
    EXPECT_EQ(readFile(file), "journal line\r\n");
    // A device that takes no byte: the answer is lost, and the export says so.
    EXPECT_EQ(saveJournalToFile(1, 'E', 1, "/dev/full"), -10201);
}

TEST_F(SerialExportsTest, PasswordBytesAreMaskedAfterConversion) {
    const std::string path = folder.file("raw.txt");
    setRawLogginOn(path.c_str());
    ASSERT_EQ(setPParameter(1, "\xC8x", 1, 2), 0);
    seRawLogginOff();
    const auto recorded = frames();
    ASSERT_EQ(recorded.size(), 1u);
    const std::string body = "\x1C\x01\xD6\xACx" + std::string(1, '\0') + "1" + std::string(1, '\0') + "2" +
                             std::string(1, '\0') + "\x04";
    EXPECT_EQ(recorded[0].raw, body + static_cast<char>(fmsim::checkByte(body)));
    const std::string log = readFile(path);
    EXPECT_EQ(log.substr(0, 36), "C: 1c 01 d6 ** ** 00 31 00 32 00 04 ");
    EXPECT_EQ(log.find("ac 78"), std::string::npos);
}

// A module that keeps to the receipt's order.
class SerialReceiptTest : public SerialExportsTest {
protected:
    SerialReceiptTest() : SerialExportsTest(true) {}
};

// A stray byte before the answer to a receipt's item or closing, or a stray 0x15 before the module's
// 06. The two cannot be told apart from what the line carries: 15 06 is a whole refusal whose error
// byte is 6. So a byte before 06 or 15 leaves the answer not read whole (-10002), and a refusal
// goes to the caller at once when it asked refused commands not to be sent again: the module got
// every frame once. Sent again, the item is registered twice and the closing's copies are refused.
TEST_F(SerialReceiptTest, AStrayByteBeforeAnItemsOrTheClosingsAnswer) {
    constexpr std::uint8_t kItem = 0x24;
    constexpr std::uint8_t kClosing = 0x22;
    struct Case {
        const char* name;
        std::uint8_t command;
        const char* stray;
        bool repeatRefused;
        int code;
        std::size_t sends;
    };
    const Case cases[] = {
        {"58 06 at the item", kItem, "\x58", true, -10002, 1},
        {"15 06 at the item", kItem, "\x15", false, 6, 1},
        {"15 06 at the item, sent again", kItem, "\x15", true, 0, 2},
        {"58 06 at the closing", kClosing, "\x58", true, -10002, 1},
        {"15 06 at the closing", kClosing, "\x15", false, 6, 1},
        {"15 06 at the closing, sent again", kClosing, "\x15", true, fmsim::kErrState, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim.waitIdle(3s));
        ASSERT_EQ(openFM(sim.address().c_str()), 0);
        ASSERT_EQ(setRepeatRefused(c.repeatRefused), 0);
        const std::size_t registered = sim.closedDocuments().size();
        sim.clearFrames();
        sim.tearAnswer(0, c.stray, 0ms, c.command);
        ASSERT_EQ(paragonBegin(1, 1, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(itemSale(1, 2, "Chlieb", 1.2, 'A', 1, 1.2, "ks"), c.command == kItem ? c.code : 0);
        EXPECT_EQ(payment(1, 3, 16, 0, 0, 0, "Hotovost"), 0);
        EXPECT_EQ(paragonEnd(1, 4, 0), c.command == kClosing ? c.code : 0);

        const auto recorded = frames();
        EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                                [&](const fmsim::Frame& frame) { return frame.command == c.command; }),
                  static_cast<std::ptrdiff_t>(c.sends));
        const auto documents = sim.closedDocuments();
        ASSERT_EQ(documents.size(), registered + 1);
        EXPECT_FALSE(documents.back().cancelled);
        EXPECT_EQ(documents.back().lines.size(), c.command == kItem ? c.sends : 1u);
        EXPECT_FALSE(sim.documentOpen());
    }
}

}  // namespace
}  // namespace skarn
