// The exports over a serial link on a pseudo-terminal.

#include "skarn/link/CSerial.h"
#include "skarn/protocol/ProtocolWaits.h"
#include "skarn/skarn.h"
#include "tests/skarn/PtyModule.h"
#include "tests/skarn/PtyPair.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace skarn {
namespace {

using namespace std::chrono_literals;
using testing::PtyModule;
using testing::PtyPair;
using Kind = PtyModule::Kind;

std::string withCheck(std::string bytes) {
    unsigned char check = 0;
    for (char c : bytes)
        check ^= static_cast<unsigned char>(c);
    return bytes + static_cast<char>(check);
}

// One answer block with its check byte.
std::string block(std::string_view data, char terminator, bool goodCheck = true) {
    std::string bytes = std::string("\x3A") + static_cast<char>(data.size() - 1) + std::string(data) + terminator;
    std::string wire = withCheck(bytes);
    if (!goodCheck)
        wire.back() = static_cast<char>(wire.back() ^ 0x5A);
    return wire;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SerialExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        setProtocolWait(30ms);
        setLogginOn(folder.file("fmlog.txt").c_str());
    }
    void TearDown() override {
        closeFM();
        setProtocolWait(kDefaultProtocolWait);
    }

    ::TempFolder folder;
    PtyPair pty;
};

TEST_F(SerialExportsTest, AnOpenClosesTheSerialLinkBeforeIt) {
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    // The port is held unshared: this open works only because the first link was closed first.
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    ASSERT_EQ(openFMBaud(pty.path().c_str(), 115200), 0);
    ASSERT_EQ(openFMStopBit(pty.path().c_str(), 2), 0);
    closeFM();
    CSerial other;
    EXPECT_EQ(other.openPort(pty.path().c_str(), 0, 0, true), 0);
}

TEST_F(SerialExportsTest, APortHeldByAnotherFailsTheOpen) {
    CSerial holder;
    ASSERT_EQ(holder.openPort(pty.path().c_str(), 0, 0, true), 0);
    EXPECT_EQ(openFM(pty.path().c_str()), -1);
    // The closed link stays until closeFM: commands find the port not open.
    EXPECT_EQ(sendUnspecifiedData("\x1C\x01\xE2\x04"), -10103);
    unsigned char byte = 0;
    EXPECT_EQ(rawRead(&byte, 1, 10), -1);
    EXPECT_EQ(rawWrite(&byte, 1), -1);
}

// Windows-1250 C with caron, and its code-page-852 byte.
constexpr char kCaron = '\xC8';
constexpr char kCaron852 = '\xAC';

TEST_F(SerialExportsTest, EachTextFieldGoesConvertedOrAsItIsByItsFamily) {
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    PtyModule module(pty);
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
        {"unspecified data", [&] { return sendUnspecifiedData("\x1C\x01\xE2\xC8\x04"); }, false},
        {"graphic upload", [&] { return printGraphic(1, 0, 1, graphic.c_str(), 1); }, false, InUpload},
        {"raw write", [&] { return rawWrite(text, 1) == 1 ? 0 : -1; }, false, AsBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t framesBefore = module.frames().size(), uploadsBefore = module.uploads().size();
        ASSERT_EQ(c.call(), 0);
        std::string sent;
        if (c.where == InFrame) {
            ASSERT_TRUE(module.waitForFrames(framesBefore + 1));
            sent = module.frames().back();
        } else if (c.where == InUpload) {
            ASSERT_EQ(module.uploads().size(), uploadsBefore + 1);
            sent = module.uploads().back();
        } else {
            std::this_thread::sleep_for(50ms);
            sent = module.bytes();
        }
        EXPECT_EQ(sent.find(c.converted ? kCaron852 : kCaron) != std::string::npos, true) << sent;
        EXPECT_EQ(sent.find(c.converted ? kCaron : kCaron852), std::string::npos) << sent;
    }
}

TEST_F(SerialExportsTest, AnswersComeBackInWindows1250) {
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    // a with acute is 0xA0 in code page 852.
    PtyModule module(pty, [](Kind kind, const std::string& bytes) -> std::string {
        if (kind == Kind::Frame)
            return block("\xA0" "b\r\n", 0x03);
        return PtyModule::defaultAnswer(kind, bytes);
    });
    SkarnResultObject* result = createResultObject();
    EXPECT_EQ(getVariableResultObject(1, "E21", result), 0);
    EXPECT_EQ(std::string(getResultObjectString(result)), "\xE1" "b");
    destroyResultObject(result);
    // The library replied 0x03 to the last block.
    for (int i = 0; i < 100 && module.bytes().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(module.bytes(), "\x03");
}

TEST_F(SerialExportsTest, StrayBytesBeforeAnAnswerAreSkippedOnlyByAPlainQuestion) {
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    PtyModule module(pty, [](Kind kind, const std::string& bytes) -> std::string {
        if (kind == Kind::Frame)
            return "\x11\x13" + block("OK\r\n", 0x03);
        return PtyModule::defaultAnswer(kind, bytes);
    });
    SkarnResultObject* result = createResultObject();
    EXPECT_EQ(getVariableResultObject(1, "E21", result), 0);
    EXPECT_EQ(std::string(getResultObjectString(result)), "OK");
    destroyResultObject(result);
    // The streamed question takes no byte out of place.
    std::string file = folder.file("journal.txt");
    EXPECT_EQ(saveJournalToFile(1, 'E', 1, file.c_str()), -10002);
    EXPECT_EQ(module.frames().size(), 2u);
}

TEST_F(SerialExportsTest, ThreeBadCopiesOfABlockGiveMinus10000) {
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    PtyModule module(pty, [](Kind kind, const std::string& bytes) -> std::string {
        // The block, and again after each refusal, always with a wrong check byte.
        if (kind == Kind::Frame || bytes == "\x15")
            return block("OK", 0x03, false);
        return PtyModule::defaultAnswer(kind, bytes);
    });
    ::testing::internal::CaptureStdout();
    SkarnResultObject* result = createResultObject();
    EXPECT_EQ(getVariableResultObject(1, "E21", result), -10000);
    destroyResultObject(result);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Ostrel error -10002\n");
    EXPECT_EQ(module.bytes(), "\x15\x15\x15");
    EXPECT_EQ(module.frames().size(), 1u);
}

TEST_F(SerialExportsTest, AnUploadGoesInBlocksOf256) {
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    PtyModule module(pty);
    std::string text(300, 'q');
    ASSERT_EQ(printQRCode(1, text.c_str()), 0);
    std::vector<std::string> uploads = module.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0], block(std::string(256, 'q'), 0x17));
    EXPECT_EQ(uploads[1], block(std::string(44, 'q'), 0x03));
}

TEST_F(SerialExportsTest, AFailedPictureUploadIsReported) {
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    PtyModule module(pty, [](Kind kind, const std::string& bytes) -> std::string {
        if (kind == Kind::Upload)
            return "\x15\x4A";
        return PtyModule::defaultAnswer(kind, bytes);
    });
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(loadGHNV(1, 1, 0, 0, 0, 0, 0, 0, 0), -10000);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(module.uploads().size(), 3u);  // the block, sent three times
}

TEST_F(SerialExportsTest, AnAnswerFileThatCannotBeWrittenIsReported) {
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    PtyModule module(pty, [](Kind kind, const std::string& bytes) -> std::string {
        if (kind == Kind::Frame)
            return block("journal line\r\n", 0x03);
        return PtyModule::defaultAnswer(kind, bytes);
    });
    std::string file = folder.file("journal.txt");
    ASSERT_EQ(saveJournalToFile(1, 'E', 1, file.c_str()), 0);
    EXPECT_EQ(readFile(file), "journal line\r\n");
    // A device that takes no byte: the answer is lost, and the export says so.
    EXPECT_EQ(saveJournalToFile(1, 'E', 1, "/dev/full"), -10201);
}

TEST_F(SerialExportsTest, PasswordBytesAreMaskedAfterConversion) {
    std::string path = folder.file("raw.txt");
    setRawLogginOn(path.c_str());
    ASSERT_EQ(openFM(pty.path().c_str()), 0);
    PtyModule module(pty);
    ASSERT_EQ(setPParameter(1, "\xC8x", 1, 2), 0);
    seRawLogginOff();
    ASSERT_EQ(module.frames().size(), 1u);
    EXPECT_EQ(module.frames()[0], withCheck("\x1C\x01\xD6\xACx" + std::string(1, '\0') + "1" + std::string(1, '\0') +
                                           "2" + std::string(1, '\0') + "\x04"));
    std::string log = readFile(path);
    EXPECT_EQ(log.substr(0, 36), "C: 1c 01 d6 ** ** 00 31 00 32 00 04 ");
    EXPECT_EQ(log.find("ac 78"), std::string::npos);
}

}  // namespace
}  // namespace skarn
