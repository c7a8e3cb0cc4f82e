// The exports over a serial link on a pseudo-terminal.

#include "skarn/link/CSerial.h"
#include "skarn/protocol/ProtocolWaits.h"
#include "skarn/skarn.h"
#include "tests/skarn/PtyPair.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace skarn {
namespace {

using namespace std::chrono_literals;
using testing::PtyPair;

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

}  // namespace
}  // namespace skarn
