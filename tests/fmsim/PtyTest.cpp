// fmsim on a pseudo-terminal: a raw line that outlives the library's port, and the serial rules.
#include "platform/CodePage.h"
#include "tests/fmsim/Program.h"
#include "tests/fmsim/RawClient.h"
#include "tools/fmsim/CodePage.h"
#include "tools/fmsim/FmSim.h"

#include <gtest/gtest.h>

#include <csignal>
#include <termios.h>

namespace fmsim::test {
namespace {

using namespace std::chrono_literals;

const std::string kAck = "\x06";

class FmSimPtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Options options;
        options.pty = true;
        sim = std::make_unique<Simulator>(options);
        sim->start();
        port = std::make_unique<RawClient>(sim->address());
    }

    std::string command(std::uint8_t cmd, const std::vector<std::string>& fields, std::size_t replyBytes = 1)
    {
        port->send(buildFrame(1, cmd, fields));
        return port->read(replyBytes);
    }

    std::string ask(std::uint8_t cmd, const std::vector<std::string>& fields)
    {
        port->send(buildFrame(1, cmd, fields));
        bool ok = false;
        std::string answer = port->readAnswer(ok);
        EXPECT_TRUE(ok);
        return answer;
    }

    std::unique_ptr<Simulator> sim;
    std::unique_ptr<RawClient> port;
};

TEST_F(FmSimPtyTest, RawLineThatOutlivesTheLibrarysPort)
{
    EXPECT_EQ(sim->address().rfind("/dev/pts/", 0), 0u) << sim->address();
    EXPECT_EQ(sim->port(), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(port->fd(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    // bytes a cooked line would change or take (CR, LF, XON, XOFF, ^C, ^Z, DEL, EOF) pass as they are
    const std::string frame = buildFrame(1, 0x31, {"0", "\r\n\x11\x13\x03\x1A\x7F\x04x"});
    port->send(frame);
    EXPECT_EQ(port->read(1), kAck);
    ASSERT_TRUE(sim->waitForFrames(1, 2s));
    EXPECT_EQ(sim->frames()[0].raw, frame);
    EXPECT_EQ(ask(0x92, {"B21"}), "0;0\r\n");

    // the library closes its port and opens it again: the line is still served
    for (int i = 0; i < 2; ++i) {
        port.reset();
        std::this_thread::sleep_for(50ms);
        port = std::make_unique<RawClient>(sim->address());
        EXPECT_EQ(command(0xE0, {}), kAck);
    }
    EXPECT_EQ(sim->connectionCount(), 1);
    sim->stop();
}

TEST_F(FmSimPtyTest, SerialRules)
{
    // no polls: a held reply gets no busy byte, only stopBusy() releases it
    sim->busy(0xE0);
    port->send(buildFrame(1, 0xE0, {}));
    port->send("\x11");
    EXPECT_EQ(port->read(1, 200ms), "");
    sim->stopBusy();
    EXPECT_EQ(port->read(1), kAck);
    EXPECT_EQ(sim->pollCount(), 0u);

    // a refusal is two bytes
    sim->refuse(0x4A, 0xE0);
    EXPECT_EQ(command(0xE0, {}, 2), "\x15\x4A");

    // a drop loses the reply, not the line
    sim->dropAfterNext(0x20);
    port->send(buildFrame(1, 0x20, {"1", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(port->read(1, 300ms), "");
    EXPECT_TRUE(sim->documentOpen());
    sim->dropConnections();
    sim->dropNext(0x2B);
    port->send(buildFrame(1, 0x2B, {"1", "x"}));
    EXPECT_EQ(port->read(1, 300ms), "");
    EXPECT_TRUE(sim->documentOpen());
    EXPECT_EQ(command(0x2B, {"1", "x"}), kAck);
    EXPECT_FALSE(sim->documentOpen());
}

TEST_F(FmSimPtyTest, TextsInCodePage852BothWays)
{
    // "Čaj" and "Šťava" as the library sends them on a serial line
    ASSERT_EQ(command(0x20, {"1", "0", "0", "0", "0", "0"}), kAck);
    ASSERT_EQ(command(0x24, {"1", "\xAC" "aj", "1.00", "A", "1.000", "1.00", "ks "}), kAck);
    ASSERT_EQ(command(0x24, {"2", "\xE6\x9C" "ava", "1.00", "A", "1.000", "1.00", "ks "}), kAck);
    EXPECT_EQ(sim->document().lines.at(0).text, "Čaj");
    EXPECT_EQ(sim->document().lines.at(1).text, "Šťava");
    ASSERT_TRUE(sim->waitForFrames(3, 2s));
    EXPECT_EQ(sim->frames()[1].field(1), "\xAC" "aj");  // recorded as received

    // answers from the state: "Uhradené" with é as 0x82, "á" as 0xA0
    EXPECT_EQ(ask(0x92, {"E71"}), "0;Uhraden\x82\r\n");
    sim->setVariable("F71", "0;0;0;0;Fiškálny modul");
    EXPECT_EQ(ask(0x92, {"F71"}), "0;0;0;0;Fi\xE7k\xA0lny modul\r\n");
    // scripted answers go out as given
    sim->scriptAnswer(0x92, "\xA0");
    EXPECT_EQ(ask(0x92, {"F71"}), "\xA0");

    // the QR-code text is converted, graphic data is not
    ASSERT_EQ(command(0xED, {}), kAck);
    port->send(buildBlock("\xAC", kLastBlockEnd));
    EXPECT_EQ(port->read(1), kAck);
    EXPECT_EQ(sim->qrText(), "Č");
    ASSERT_EQ(command(0xD0, {"1"}), kAck);
    port->send(buildBlock("\xAC", kLastBlockEnd));
    EXPECT_EQ(port->read(1), kAck);
    EXPECT_EQ(sim->graphics().at({0xD0, "1"}), "\xAC");
}

// The characters both code pages have match the platform's conversion; every other byte passes as it
// is (the platform's conversion gives look-alikes there, the module's line does not).
TEST(FmSimCodePage, OwnTableMatchesThePlatformsAndGoesBack)
{
    int shared = 0;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const bool forward = b < 0x80 || b == 0xFB || cp1250ToCp852(one) != one;
        const bool back = b < 0x80 || b == 0xFB || cp852ToCp1250(one) != one;
        if (forward) {
            EXPECT_EQ(cp1250ToCp852(one), platform::cp1250ToCp852(one)) << b;
            EXPECT_EQ(cp852ToCp1250(cp1250ToCp852(one)), one) << b;
            shared += b >= 0x80;
        }
        if (back) {
            EXPECT_EQ(cp852ToCp1250(one), platform::cp852ToCp1250(one)) << b;
        }
    }
    EXPECT_EQ(shared, 99);  // 0xFB (u with double acute) is the one byte both code pages share
    EXPECT_EQ(cp1250ToCp852("\xC8\xE1\x8A\x80" "abc"), "\xAC\xA0\xE6\x80" "abc");
    EXPECT_EQ(cp852ToCp1250("\xA0\xE6\xB3"), "\xE1\x8A\xB3");
    EXPECT_EQ(cp1250ToCp852(""), "");
}

TEST(FmSimProgramPty, PrintsTheSlavesPathAndServesIt)
{
    Program program(FMSIM_PROGRAM, {"--pty", "--var", "E21=0;0;00000000042"});
    const std::string path = program.line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    RawClient port(path);
    port.send(buildFrame(1, 0x92, {"E21"}));
    bool ok = false;
    EXPECT_EQ(port.readAnswer(ok), "0;0;00000000042\r\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(program.stop(SIGTERM), 0);

    Program both(FMSIM_PROGRAM, {"--pty", "--port", "1"});
    EXPECT_EQ(both.wait(), 2);
}

}  // namespace
}  // namespace fmsim::test
