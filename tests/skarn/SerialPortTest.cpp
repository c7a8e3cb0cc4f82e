// The termios serial-port classes on a pseudo-terminal: the test is the far end.

#include "skarn/link/CSerial.h"
#include "skarn/link/CSerialEx.h"
#include "tests/skarn/PtyPair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <termios.h>

namespace skarn {
namespace {

using namespace serial_errors;
using testing::PtyPair;
using Clock = std::chrono::steady_clock;

// Checks CSerial and the event thread of CSerialEx by comparing what a call returns, what the
// class's getters then say, and what termios or the far end shows independently. The fixture gives
// each test a fresh pseudo-terminal and a port that starts closed. The last argument of openPort
// decides what works afterwards: for CSerial it allows time limits and overlapped records, for
// CSerialEx it starts the event thread. RecordingPort carries that thread's reports back to the
// test body through a list guarded by a mutex.
class SerialPortTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a missing
    // pseudo-terminal.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    // Asks the kernel through the descriptor, bypassing the getters, so a setting that was only
    // remembered and never applied shows up. EXPECT is used because ASSERT cannot return from a
    // non-void function; on failure the caller gets an all-zero termios.
    termios line() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(port.descriptor(), &t), 0);
        return t;
    }

    // Declared before port, so port is destroyed first, while its far end still exists.
    PtyPair pty;
    CSerial port;
};

TEST_F(SerialPortTest, OpensUnsharedAndOnlyOnce) {
    ASSERT_EQ(port.openPort(pty.path().c_str(), 28800, 28800, true), 0);
    // The second open must fail without disturbing the first, which is why the port is still
    // checked as open afterwards.
    EXPECT_EQ(port.openPort(pty.path().c_str(), 0, 0, true), kAlreadyOpen);
    EXPECT_TRUE(port.isPortOpen());

    // Another opener is kept out (the tests run as root, which TIOCEXCL lets through: the lock holds).
    CSerial other;
    long refused = other.openPort(pty.path().c_str(), 0, 0, true);
    // The exact code is not pinned down, as it depends on which guard refuses. It must only differ
    // from success and from a missing device.
    EXPECT_NE(refused, 0);
    EXPECT_NE(refused, kPortMissing);
    EXPECT_FALSE(other.isPortOpen());

    EXPECT_EQ(port.closePort(), 0);
    EXPECT_FALSE(port.isPortOpen());
    // The same object that was refused now succeeds, which shows that closePort released the hold
    // on the device.
    EXPECT_EQ(other.openPort(pty.path().c_str(), 0, 0, true), 0);

    // Raw mode: no echo, no line editing, no translation, no hang-up on close.
    termios t{};
    ASSERT_EQ(::tcgetattr(other.descriptor(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // With HUPCL clear, the last close does not drop the modem lines; CLOCAL makes the line ignore
    // carrier detect.
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
}

TEST_F(SerialPortTest, OpenFailuresLeaveThePortClosed) {
    struct Case {
        const char* device;
        long error;
    };
    const Case cases[] = {
        {"/dev/zr-no-such-port", kPortMissing},
        {"/dev/null", ENOTTY},  // a device, but no terminal
    };
    for (const Case& c : cases) {
        CSerial closed;
        // A new object for each row, so lastError cannot be left over from the row before.
        EXPECT_EQ(closed.openPort(c.device, 0, 0, true), c.error) << c.device;
        EXPECT_EQ(closed.lastError(), c.error);
        EXPECT_FALSE(closed.isPortOpen());
    }
}

TEST_F(SerialPortTest, LineSettingsReadBackAndReachTermios) {
    ASSERT_EQ(port.openPort(pty.path().c_str(), 0, 0, true), 0);
    struct Case {
        unsigned long baud;
        // Codes, not amounts: parity 0 is none, 1 odd, 2 even, 3 mark, 4 space; stopBits 0 is one,
        // 1 is one and a half, 2 is two.
        int dataBits, parity, stopBits;
        speed_t speed;
        tcflag_t parityFlags;
        bool twoStopBits;
    };
    const Case cases[] = {
        {57600, 8, 0, 0, B57600, 0, false},
        {115200, 7, 1, 2, B115200, PARENB | PARODD, true},
        {9600, 8, 2, 0, B9600, PARENB, false},
        {57600, 8, 3, 1, B57600, PARENB | PARODD | CMSPAR, true},  // mark; 1.5 stop bits go out as two
        {57600, 8, 4, 0, B57600, PARENB | CMSPAR, false},           // space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(port.setLine(c.baud, c.dataBits, c.parity, c.stopBits), 0);
        EXPECT_EQ(port.lineBaudRate(), static_cast<long>(c.baud));
        // The getters must return what was asked for, not what termios holds: the 7 data bits of
        // the second row read back as 7 although the pseudo-terminal keeps CS8, and stop bit codes
        // 1 and 2 stay distinct although both set CSTOPB.
        EXPECT_EQ(port.lineDataBits(), c.dataBits);
        EXPECT_EQ(port.lineParity(), c.parity);
        EXPECT_EQ(port.lineStopBits(), c.stopBits);
        // A pseudo-terminal keeps CS8 and drops PARENB whatever it is given;
        // the other bits stay as set.
        termios t = line();
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        // PARENB is masked out of both sides because the terminal drops it. For mark parity PARODD
        // and CMSPAR remain to compare, for space parity CMSPAR alone.
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityFlags & (PARODD | CMSPAR));
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    }

    // Values the line cannot take change nothing.
    ASSERT_EQ(port.setLine(57600, 8, 0, 0), 0);
    // Each tuple has exactly one bad value, in turn the rate, data bits, parity and stop bits, so
    // each check is exercised alone. The good values beside it must not be applied either.
    for (auto [baud, dataBits, parity, stopBits] : {std::tuple{12345UL, 8, 0, 0}, std::tuple{57600UL, 9, 0, 0},
                                                     std::tuple{57600UL, 8, 5, 0}, std::tuple{57600UL, 8, 0, 3}}) {
        EXPECT_EQ(port.setLine(baud, dataBits, parity, stopBits), EINVAL);
        EXPECT_EQ(port.lineBaudRate(), 57600);
        EXPECT_EQ(port.lineDataBits(), 8);
        EXPECT_EQ(port.lineParity(), 0);
        EXPECT_EQ(port.lineStopBits(), 0);
    }
}

TEST_F(SerialPortTest, HandshakeReadModeAndEventSettings) {
    ASSERT_EQ(port.openPort(pty.path().c_str(), 0, 0, true), 0);
    EXPECT_EQ(port.currentEventMask(), 0xC1u);

    struct Case {
        int mode;
        // Not always the mode that was set: 3 and 0 both read back as 0, and only the CRTSCTS flag
        // tells them apart.
        long readBack;
        bool crtscts, xonXoff;
    };
    const Case cases[] = {
        {1, 1, true, false},
        {2, 2, false, true},
        {3, 0, true, false},  // CTS watched, DTR on, RTS by handshake: reads back as 0
        {0, 0, false, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(port.setHandshake(c.mode), 0) << c.mode;
        EXPECT_EQ(port.handshakeMode(), c.readBack) << c.mode;
        termios t = line();
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts) << c.mode;
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonXoff) << c.mode;
    }

    // The table ends on mode 0, so a mode with a non-zero read-back and CRTSCTS on is set first; a
    // refused call that reset the handshake would then be noticed.
    ASSERT_EQ(port.setHandshake(1), 0);
    EXPECT_EQ(port.setHandshake(4), kInvalidArgument);
    EXPECT_EQ(port.setHandshake(-1), kInvalidArgument);
    EXPECT_EQ(port.handshakeMode(), 1);
    EXPECT_NE(line().c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(port.setReadMode(2), kInvalidArgument);
    EXPECT_EQ(port.lastError(), kInvalidArgument);

    ASSERT_EQ(port.setEventChars(0x0A, 0x04, false), 0);
    EXPECT_EQ(port.currentEventChar(), 0x0A);
    EXPECT_EQ(port.currentEventMask(), 0xC1u);
    // The last argument adds bit 0x02 to the mask, 0xC1 becoming 0xC3; with false, above, the mask
    // stays as it was.
    ASSERT_EQ(port.setEventChars(0x0A, 0x04, true), 0);
    EXPECT_EQ(port.currentEventMask(), 0xC3u);
    // The mask is replaced, not merged: 0xC3 combined with 0x1FD would read back as 0x1FF.
    ASSERT_EQ(port.setEventMask(0x1FD), 0);
    EXPECT_EQ(port.currentEventMask(), 0x1FDu);
}

TEST_F(SerialPortTest, ClosedPortAnswersError6) {
    // Starts at a value no call here could produce, so the 0 after the failed write proves the
    // count was reset.
    unsigned long count = 99;
    char buffer[4];
    EXPECT_EQ(port.setLine(57600, 8, 0, 0), kInvalidHandle);
    EXPECT_EQ(port.setHandshake(3), kInvalidHandle);
    EXPECT_EQ(port.writeBytes("x", 1, &count, nullptr, 100), kInvalidHandle);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port.readBytes(buffer, 1, &count, nullptr, 100), kInvalidHandle);
    EXPECT_EQ(port.purgeQueues(), kInvalidHandle);
    // Closing a closed port is a success, so cleanup code may call it unconditionally.
    EXPECT_EQ(port.closePort(), 0);
    // The getters all run before the loop body starts. They answer -1 because 0 is a valid
    // setting, while the event getters below answer 0.
    for (long value : {port.lineBaudRate(), port.lineDataBits(), port.lineParity(), port.lineStopBits(),
                       port.handshakeMode()}) {
        EXPECT_EQ(value, -1);
        EXPECT_EQ(port.lastError(), kInvalidHandle);
    }
    EXPECT_EQ(port.currentEventChar(), 0);
    EXPECT_EQ(port.currentEventMask(), 0u);
    EXPECT_EQ(port.lastError(), kInvalidHandle);
}

TEST_F(SerialPortTest, TransfersWaitForTheirTimeOut) {
    ASSERT_EQ(port.openPort(pty.path().c_str(), 0, 0, true), 0);
    // In mode 1 a read waits until the full count has come or its time runs out.
    ASSERT_EQ(port.setReadMode(1), 0);
    unsigned long count = 0;

    SerialOverlapped record;
    ASSERT_EQ(port.writeBytes("xyz", 3, &count, &record, 1000), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(record.transferred, 3u);
    EXPECT_EQ(pty.receive(3), "xyz");

    pty.send("AB");
    char buffer[8] = {};
    ASSERT_EQ(port.readBytes(buffer, 2, &count, nullptr, 1000), 0);
    EXPECT_EQ(std::string(buffer, count), "AB");

    // Nothing comes: 1460 after the wait, nothing counted.
    auto start = Clock::now();
    // The record still holds the earlier write's success, so this also shows that a timed-out call
    // completes it anew with its own result.
    EXPECT_EQ(port.readBytes(buffer, 1, &count, &record, 150), kTimeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(record.result, kTimeout);

    // Part of it comes: the bytes that did are counted, not lost.
    pty.send("Q");
    // Three bytes are asked for and one comes: the call reports the time-out, yet count is 1 and
    // the byte is in the buffer. Callers must look at count even after an error.
    EXPECT_EQ(port.readBytes(buffer, 3, &count, nullptr, 150), kTimeout);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buffer[0], 'Q');

    // Read mode 0 returns at once with what is there.
    ASSERT_EQ(port.setReadMode(0), 0);
    start = Clock::now();
    // No data is no error in this mode. The limit of 5000 ms against the 1000 ms allowed below
    // tells an immediate return from a wait.
    EXPECT_EQ(port.readBytes(buffer, 4, &count, nullptr, 5000), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));

    // Purging drops what waits unread.
    pty.send("stale");
    ASSERT_EQ(pty.receive(0), "");
    // Gives the bytes time to reach the port's input queue; purged too early, they would arrive
    // afterwards and be read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(port.purgeQueues(), 0);
    EXPECT_EQ(port.readBytes(buffer, 4, &count, nullptr, 100), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(SerialPortTest, PortWithoutItsEventTakesNoRecordAndNoTimeOut) {
    ASSERT_EQ(port.openPort(pty.path().c_str(), 0, 0, false), 0);
    ASSERT_EQ(port.setReadMode(1), 0);
    unsigned long count = 0;
    char buffer[2];
    SerialOverlapped record;
    // A time limit alone is enough to be refused, and so is a record alone on the next line.
    EXPECT_EQ(port.readBytes(buffer, 1, &count, nullptr, 100), kInvalidFunction);
    EXPECT_EQ(port.readBytes(buffer, 1, &count, &record, kNoTimeLimit), kInvalidFunction);
    EXPECT_EQ(port.writeBytes("x", 1, &count, nullptr, 100), kInvalidFunction);
    EXPECT_EQ(port.awaitPortEvent(nullptr, 100), kInvalidFunction);
    EXPECT_EQ(port.writeText("hi", &count, nullptr, kNoTimeLimit), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(pty.receive(2), "hi");
    // Sent before the read, which has no time limit and would otherwise block the test for good.
    pty.send("z");
    EXPECT_EQ(port.readBytes(buffer, 1, &count, nullptr, kNoTimeLimit), 0);
    EXPECT_EQ(buffer[0], 'z');
}

TEST_F(SerialPortTest, FarEndGoneEndsAReadWithAnError) {
    auto far = std::make_unique<PtyPair>();
    ASSERT_TRUE(far->ok());
    // Copied out, since far is destroyed while the port is still open.
    std::string path = far->path();
    CSerial alone;
    ASSERT_EQ(alone.openPort(path.c_str(), 0, 0, true), 0);
    ASSERT_EQ(alone.setReadMode(1), 0);
    far.reset();
    char buffer[1];
    unsigned long count = 0;
    long error = alone.readBytes(buffer, 1, &count, nullptr, 2000);
    // The read must end because the far end is gone, not because 2000 ms passed; which error it
    // gives is left open.
    EXPECT_NE(error, 0);
    EXPECT_NE(error, kTimeout);
}

TEST_F(SerialPortTest, PseudoTerminalReadsAsAlwaysReady) {
    ASSERT_EQ(port.openPort(pty.path().c_str(), 0, 0, true), 0);
    ModemStatus status;
    // The terminal has no modem lines, yet the status reads as success with CTS and DSR on, so
    // code waiting for them goes ahead.
    EXPECT_EQ(port.readModemStatus(status), 0);
    EXPECT_TRUE(status.cts);
    EXPECT_TRUE(status.dsr);
    EXPECT_EQ(port.raiseDtr(), 0);
}

// Records the events its thread reports.
class RecordingPort : public CSerialEx {
public:
    // Closing here stops the event thread while the override and the members below still exist.
    // Left to the base destructor, the thread could report into destroyed members.
    ~RecordingPort() override { closePort(); }

    // Runs on the event thread, so the list is changed under the mutex.
    void onPortEvent(unsigned long events, unsigned long errors) override {
        std::lock_guard guard(mutex);
        reported.push_back({events, errors});
        changed.notify_all();
    }

    // The count is the total since construction, as the list is never cleared. Returns false if it
    // is not reached within five seconds.
    bool waitForEvents(std::size_t count) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return reported.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<unsigned long, unsigned long>> reported;
};

TEST_F(SerialPortTest, EventThreadReportsAReceivedCharacterAndStops) {
    RecordingPort events;
    ASSERT_EQ(events.openPort(pty.path().c_str(), 0, 0, false), 0);
    EXPECT_FALSE(events.eventThreadRuns());
    ASSERT_EQ(events.startEventThread(), 0);
    EXPECT_TRUE(events.eventThreadRuns());

    pty.send("x");
    ASSERT_TRUE(events.waitForEvents(1));
    {
        // The event thread is still running and may append, so even reading the list needs the
        // lock.
        std::lock_guard guard(events.mutex);
        EXPECT_EQ(events.reported[0].first, serial_events::kReceivedChar);
        EXPECT_EQ(events.reported[0].second, 0u);
    }
    // The character still waits unread: no new event until another arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard guard(events.mutex);
        EXPECT_EQ(events.reported.size(), 1u);
    }

    ASSERT_EQ(events.stopEventThread(2000), 0);
    EXPECT_FALSE(events.eventThreadRuns());
    // Stopped, then started again, and closed while it waits.
    ASSERT_EQ(events.startEventThread(), 0);
    pty.send("y");
    // One report from before the restart and one after it make two.
    ASSERT_TRUE(events.waitForEvents(2));
    // Nothing left waiting: the next open's thread would report it before the mask below is set.
    EXPECT_EQ(events.purgeQueues(), 0);
    // Closed without stopEventThread first: closePort must end the running thread itself.
    EXPECT_EQ(events.closePort(), 0);
    EXPECT_FALSE(events.eventThreadRuns());

    // Opened with the thread asked for.
    ASSERT_EQ(events.openPort(pty.path().c_str(), 0, 0, true), 0);
    EXPECT_TRUE(events.eventThreadRuns());
    // A received character outside the mask is not reported.
    ASSERT_EQ(events.setEventMask(serial_events::kBreak), 0);
    pty.send("z");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Declared after events, so the lock is released before the destructor closes the port and
    // stops the thread, which may need this mutex to finish a report.
    std::lock_guard guard(events.mutex);
    EXPECT_EQ(events.reported.size(), 2u);
}

}  // namespace
}  // namespace skarn
