// The lifecycle, raw, switch and log exports, result objects and hand-out forms.

#include "SilentNameServer.h"
#include "SkarnTestSupport.h"

#include "skarn/ExportSupport.h"
#include "skarn/FmDevice.h"
#include "skarn/ResultObject.h"
#include "skarn/protocol/CallLog.h"
#include "skarn/protocol/Frame.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <future>
#include <thread>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace skarn {
namespace {

using namespace std::chrono_literals;
using testing::readFile;
using testing::SkarnSimTest;
using testing::TempFolder;

// clearErrorStates: acknowledged in every state of the simulator.
const std::string kClearErrors("\x1C\x01\xE2\x04");

using LibraryFrameTest = SkarnSimTest;

// The fixture has already opened the simulator's port before the body runs, so the first
// expectation reads that open's line. The log is compared as a whole, hence a stray extra line
// fails the test as surely as a missing one. A call without arguments still leaves the space after
// its name.
TEST_F(LibraryFrameTest, OpenStartsTheCallLogWithItsOwnLine) {
    EXPECT_EQ(callLog(), "openFM port name " + sim.address() + "\r\n");
    closeFM();
    EXPECT_EQ(callLog(), "openFM port name " + sim.address() + "\r\ncloseFM \r\n");
    // Nothing open: closeFM only logs.
    closeFM();
    EXPECT_EQ(callLog(), "openFM port name " + sim.address() + "\r\ncloseFM \r\ncloseFM \r\n");
}

// Two opens leave one line: the second open starts the log afresh, and closing the old link on the
// way writes no closeFM line of its own.
TEST_F(LibraryFrameTest, OpenWhileOpenClosesTheOldLinkFirst) {
    ASSERT_EQ(openFM(sim.address().c_str()), 0);
    ASSERT_TRUE(sim.waitForConnections(2, 2s));
    EXPECT_EQ(callLog(), "openFM port name " + sim.address() + "\r\n");
    EXPECT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    ASSERT_TRUE(sim.waitForFrames(1, 2s));
    // Connections count from 1, and the fixture's open made the first, so 2 shows that the request
    // went over the new link.
    EXPECT_EQ(sim.frames().at(0).connection, 2);
}

// A plain loopback listener: shows what becomes of each connection the library makes.
class PlainListener {
public:
    // The address is bound with port 0, so the kernel picks a free port and parallel runs do not
    // collide. getsockname then writes the chosen port over the same structure, from which port_
    // is taken. The length must hold the structure's size beforehand, because the call reads it as
    // well as sets it.
    explicit PlainListener(int backlog = 4) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, backlog) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listener");
        port_ = ntohs(address.sin_port);
    }
    // Accepted sockets stay open until here, so a test that watches for a closed connection sees
    // the library's side close and never the listener's own.
    ~PlainListener() {
        for (int fd : accepted_)
            ::close(fd);
        if (filler_ >= 0)
            ::close(filler_);
        ::close(fd_);
    }
    // A copy would close the same descriptors a second time.
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Accepts the next connection; its index, or -1.
    int accept() {
        int fd = ::accept(fd_, nullptr, nullptr);
        if (fd < 0)
            return -1;
        accepted_.push_back(fd);
        // Entries are not removed before the destructor, so an index handed out stays valid for
        // the listener's whole life.
        return static_cast<int>(accepted_.size()) - 1;
    }
    // A connection of its own left in the queue: with a backlog of 0 every further attempt is
    // then dropped unanswered, as at a host gone from the network.
    void fillQueue() {
        // The connections made before must have been accepted by now. On Linux a backlog of 0
        // still lets one completed connection wait, and this one has to be the one that takes the
        // place; with another already waiting, the connect here would itself go unanswered.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        // Kept in a member and not closed here: the place in the queue has to stay taken while the
        // test runs.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("filler");
    }
    // Reads connection `index` until count bytes came or the wait is over; how many came.
    std::size_t receive(int index, std::size_t count, std::chrono::milliseconds wait) {
        // An index of -1, accept's failure, turns into a huge unsigned value, so at() throws
        // instead of reading outside the vector.
        const int fd = accepted_.at(static_cast<std::size_t>(index));
        // One deadline for the whole call: a peer that sends in small pieces does not prolong the
        // wait with each of them.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::size_t got = 0;
        std::vector<char> buffer(1 << 16);
        // count is a lower limit for stopping, not a cap. A single recv may take up to 64 KiB, so
        // the result can be larger than count if the peer sent more.
        while (got < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                   std::chrono::steady_clock::now());
            pollfd entry{fd, POLLIN, 0};
            // The check for time left comes before the poll because a negative timeout would make
            // poll wait without end. A poll that times out or fails ends the loop with the bytes
            // counted so far.
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1)
                break;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            // 0 is the peer's orderly close, a negative value an error; both end the read, and the
            // count tells the caller that less came than it asked for.
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }
    // Whether the peer closed connection `index` within the wait.
    bool closedByPeer(int index, std::chrono::milliseconds wait) {
        // Readable and then a recv of 0 bytes means an orderly close. A wait that runs out, a
        // reset and arriving data all give false, and in the last case one byte of the data is
        // consumed. A check that expects false on a quiet connection costs the full wait.
        pollfd entry{accepted_.at(static_cast<std::size_t>(index)), POLLIN, 0};
        char byte;
        return ::poll(&entry, 1, static_cast<int>(wait.count())) == 1 && ::recv(entry.fd, &byte, 1, 0) == 0;
    }

private:
    // Made by the member initializer, before the constructor's body runs, which is why the body
    // can begin by testing it for failure.
    int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port_ = 0;
    std::vector<int> accepted_;
    // Stays -1 unless fillQueue is called; the destructor goes by that.
    int filler_ = -1;
};

// A connect to a port that drops attempts waits one attempt's wait (twice the protocol wait), then
// fails: -1 from the open, -10201 for the new connection a request makes after a silent one.
TEST_F(LibraryFrameTest, AConnectToAPortThatDropsAttemptsIsBounded) {
    PlainListener listener(0);
    ASSERT_EQ(openFM(listener.address().c_str()), 0);
    // Takes the library's connection out of the queue, which leaves the single waiting place to
    // fillQueue.
    ASSERT_GE(listener.accept(), 0);
    listener.fillQueue();
    // The listener never writes, so this request ends without an answer. That is the state the
    // first pass of the loop needs: the request after a silent one makes a new connection, which
    // here is dropped.
    EXPECT_EQ(sendUnspecifiedData(kClearErrors.c_str()), -10202);
    const auto bound = 2 * testing::kTestWait;
    // The order matters. The request has to come first, while the device and its silent link still
    // exist; the open then starts from a closed device.
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "request");
        if (open)
            closeFM();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(open ? openFM(listener.address().c_str()) : sendUnspecifiedData(kClearErrors.c_str()),
                  open ? -1 : -10201);
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower limit shows that the attempt really waited and was not refused at once; the
        // 400 ms above it are slack for a busy machine.
        EXPECT_GE(took, bound);
        EXPECT_LT(took, bound + 400ms);
    }
}

// A host name that no name server answers for costs no more than the connect's bound: the lookup
// counts into it.
TEST_F(LibraryFrameTest, ANameLookupIsInsideTheConnectsBound) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a resolver setting of its own needs root";
    closeFM();
    // Three times the single attempt's wait of the dropped-connect test, with 500 ms of slack
    // added where it is compared.
    const auto bound = 6 * testing::kTestWait;
    // 1: the open succeeded; 2: it took too long.
    const std::optional<int> status = testing::runWithSilentNameServer(folder.file("resolv.conf"), 10, [&] {
        // The outcome travels back as an exit status, read below with WEXITSTATUS. Expectations
        // are therefore left to the test itself, and the lambda only returns a number: 0 for an
        // open that failed in time.
        const auto start = std::chrono::steady_clock::now();
        if (openFM("fiscal-module.test:64000") != -1)
            return 1;
        return std::chrono::steady_clock::now() - start < bound + 500ms ? 0 : 2;
    }, 30s);
    ASSERT_TRUE(status) << "the open did not end";
    // An exit status means something only after a normal exit, so a process ended by a signal has
    // to fail here, before the status is read.
    ASSERT_TRUE(WIFEXITED(*status));
    if (WEXITSTATUS(*status) == testing::kNoSilentNameServer)
        GTEST_SKIP() << "no resolver setting of its own can be made here";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Connected, the socket blocks again: a write larger than the connection's buffers waits for a peer
// that reads late, and all of it arrives.
TEST_F(LibraryFrameTest, ARawWriteWaitsForAPeerThatReadsLate) {
    PlainListener listener;
    ASSERT_EQ(openFM(listener.address().c_str()), 0);
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    // 16 MiB, far more than the socket buffers of a loopback connection usually take, so the write
    // cannot finish before the peer begins to read.
    const std::string data(16 << 20, 'x');
    // The launch policy is essential. A deferred task would run only in received.get(), after
    // rawWrite, and rawWrite would wait for a reader that has not started.
    auto received = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(200ms);
        return listener.receive(peer, data.size(), 20s);
    });
    // The full count has to come back from one call; on a socket left non-blocking, the write
    // would stop short once the buffers were full.
    EXPECT_EQ(rawWrite(data.data(), data.size()), static_cast<int>(data.size()));
    EXPECT_EQ(received.get(), data.size());
}

TEST_F(LibraryFrameTest, OpenWhileOpenEndsTheOldConnection) {
    PlainListener listener;
    ASSERT_EQ(openFM(listener.address().c_str()), 0);
    const int first = listener.accept();
    ASSERT_EQ(openFMStopBit(listener.address().c_str(), 1), -1);  // TCP refused: nothing changes
    // The refused open must leave the first connection alone, so this wait is expected to run out.
    EXPECT_FALSE(listener.closedByPeer(first, 100ms));
    ASSERT_EQ(openFM(listener.address().c_str()), 0);
    const int second = listener.accept();
    EXPECT_TRUE(listener.closedByPeer(first, 2s));
    EXPECT_FALSE(listener.closedByPeer(second, 100ms));
    closeFM();
    EXPECT_TRUE(listener.closedByPeer(second, 2s));
    // The last successful open began the log anew, so the lines before it are gone and just one
    // open and one close remain.
    EXPECT_EQ(callLog(), "openFM port name " + listener.address() + "\r\ncloseFM \r\n");
}

TEST_F(LibraryFrameTest, FailedOpenKeepsTheDeviceOverAClosedLink) {
    // The address is still known after the stop, but nothing listens behind it any more, so the
    // connect fails.
    sim.stop();
    EXPECT_EQ(openFM(sim.address().c_str()), -1);
    EXPECT_EQ(sendUnspecifiedData(kClearErrors.c_str()), -10201);
    EXPECT_FALSE(isAutoTwoLineItem());
}

TEST_F(LibraryFrameTest, PortTextIsCutAtTheFirstColon) {
    std::string twoColons = sim.address() + ":1";
    EXPECT_EQ(openFM(twoColons.c_str()), -1);
}

TEST_F(LibraryFrameTest, HostWithoutPortConnectsToPort64000) {
    fmsim::Options options;
    options.port = 64000;
    fmsim::Simulator fixedPort(options);
    try {
        fixedPort.start();
    } catch (const std::exception&) {
        // Another program may hold the fixed port; that says nothing about the library, so the
        // test is skipped and not failed.
        GTEST_SKIP() << "port 64000 is taken on this machine";
    }
    // A bare host and a host with an empty port part must come to the same thing, down to the
    // printed line, which shows the host without its colon.
    for (const char* name : {"127.0.0.1", "127.0.0.1:"}) {
        ::testing::internal::CaptureStdout();
        int opened = openFM(name);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "host: 127.0.0.1 port: 64000\n");
        ASSERT_EQ(opened, 0) << name;
        EXPECT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0) << name;
    }
    // One frame for each of the two names. Both requests reached this simulator and not the
    // fixture's.
    EXPECT_EQ(fixedPort.frameCount(), 2u);
    // The simulator is local to this body, so the link to it is closed before the simulator goes
    // away.
    closeFM();
}

// Serial names that name no port of this machine (nor of any other).
TEST_F(LibraryFrameTest, SerialNamesOfMissingPortsFailTheOpen) {
    // COMPUTER:1 has the shape of a host and a port, yet counts as a serial name because it begins
    // with COM. The serial error code expected in the loop tells the two readings apart.
    for (const char* name : {"COM300", "\\\\.\\COM300", "COMPUTER:1", "/dev/zr-no-such-port"}) {
        // Each name starts from a working TCP link. The request after the failed open then shows
        // that the old link was replaced: had it survived, the request would return 0.
        ASSERT_EQ(openFM(sim.address().c_str()), 0);
        EXPECT_EQ(openFM(name), -1) << name;
        // Even a failed serial open starts the log anew, so the line of the TCP open just before
        // it is gone.
        EXPECT_EQ(callLog(), std::string("openFM port name ") + name + "\r\n");
        // The closed serial link stays until closeFM.
        EXPECT_EQ(sendUnspecifiedData(kClearErrors.c_str()), -10103) << name;
    }
    EXPECT_EQ(openFMBaud("COM300", 115200), -1);
    EXPECT_EQ(callLog(), "openFMBaud port name COM300\r\n");
    EXPECT_EQ(openFMStopBit("COM300", 15), -1);
    // The log line has no separator between the port name and the words after it; the expected
    // text keeps that exactly.
    EXPECT_EQ(callLog(), "openFMStopBit port name COM300stop bit 15\r\n");
}

TEST_F(LibraryFrameTest, SerialOnlyOpensRefuseTcpAndBadRatesWithoutChangingAnything) {
    // The flag serves as a marker for the device: a new device starts with it off, so finding it
    // still on below means that no refused open replaced the device.
    setAutoTwoLineItem(true);
    EXPECT_EQ(openFMBaud(sim.address().c_str(), 57600), -1);
    EXPECT_EQ(openFMStopBit(sim.address().c_str(), 1), -1);
    // COM3 is a serial name, so here it is the rate that is refused. This happens before anything
    // is touched: the log gets no line and the TCP link goes on working.
    EXPECT_EQ(openFMBaud("COM3", 9600), -1);
    EXPECT_EQ(callLog(), "openFM port name " + sim.address() + "\r\n");
    EXPECT_TRUE(isAutoTwoLineItem());
    EXPECT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
}

TEST_F(LibraryFrameTest, WithoutADeviceCommandsReturnMinus10201AndSendNothing) {
    closeFM();
    EXPECT_EQ(sendUnspecifiedData(kClearErrors.c_str()), -10201);
    // Without a device there is nowhere to keep the flag, so setting it has no effect and reading
    // it gives false.
    setAutoTwoLineItem(true);
    EXPECT_FALSE(isAutoTwoLineItem());
    std::array<unsigned char, 4> buffer{};
    EXPECT_EQ(rawRead(buffer.data(), buffer.size(), 10), -1);
    EXPECT_EQ(rawWrite(buffer.data(), buffer.size()), -1);
    // The callback must not be called at all; FAIL inside it turns a call into a test failure,
    // whatever code is returned.
    EXPECT_EQ(runOnDevice([](FmDevice&) { FAIL() << "no device to run on"; }), -10201);
    EXPECT_EQ(sim.frameCount(), 0u);
}

TEST_F(LibraryFrameTest, TwoLineFlagStartsOffWithEveryNewDevice) {
    EXPECT_FALSE(isAutoTwoLineItem());
    setAutoTwoLineItem(true);
    EXPECT_TRUE(isAutoTwoLineItem());
    // An open while open makes a new device, so the flag set on the old one does not carry over.
    ASSERT_EQ(openFM(sim.address().c_str()), 0);
    EXPECT_FALSE(isAutoTwoLineItem());
}

TEST_F(LibraryFrameTest, SendUnspecifiedDataAddsOnlyTheCheckByteAndLogsItsLine) {
    EXPECT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    ASSERT_TRUE(sim.waitForFrames(1, 2s));
    // The check byte is the XOR of the bytes before it: 1C ^ 01 = 1D, 1D ^ E2 = FF, FF ^ 04 = FB.
    // This is the fb that ends the sent lines in the raw log tests.
    EXPECT_EQ(sim.frames().at(0).raw, kClearErrors + static_cast<char>(0x1C ^ 0x01 ^ 0xE2 ^ 0x04));
    EXPECT_NE(callLog().find("sendUnspecifiedData data " + kClearErrors + "\r\n"), std::string::npos);
}

TEST_F(LibraryFrameTest, RawWriteAndRawRead) {
    std::array<unsigned char, 8> buffer{};
    // Nothing has been sent, so nothing is waiting. A read whose time runs out returns the count
    // 0, while -1 is kept for failures.
    EXPECT_EQ(rawRead(buffer.data(), buffer.size(), 0), 0);
    EXPECT_EQ(rawRead(nullptr, 1, 100), -1);
    EXPECT_EQ(rawWrite(nullptr, 1), -1);
    // rawWrite sends the bytes as they are, so the test has to add the check byte that
    // sendUnspecifiedData adds by itself.
    std::string frame = kClearErrors + static_cast<char>(0x1C ^ 0x01 ^ 0xE2 ^ 0x04);
    ASSERT_EQ(rawWrite(frame.data(), frame.size()), static_cast<int>(frame.size()));
    // One acknowledgement comes; the read of more bytes ends when the next is late.
    EXPECT_EQ(rawRead(buffer.data(), buffer.size(), 300), 1);
    EXPECT_EQ(buffer[0], 0x06);
    setTcpTimeout(1);  // stored, read by no wait
    EXPECT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    // A link failure (the peer closed the connection) is -1, not a count.
    sim.dropConnections();
    EXPECT_EQ(rawRead(buffer.data(), buffer.size(), 1000), -1);
}

TEST_F(LibraryFrameTest, RawLogWritesOneLinePerDirectionInLowerCaseHex) {
    std::string path = folder.file("raw.txt");
    setRawLogginOn(path.c_str());
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    // The line break is written when the direction changes, in front of the new prefix, not after
    // each line. The file therefore ends in a space with no line end until something goes the
    // other way.
    EXPECT_EQ(readFile(path), "C: 1c 01 e2 04 fb \r\nS: 06 ");
}

TEST_F(LibraryFrameTest, RawLogMasksPasswordBytes) {
    std::string path = folder.file("raw.txt");
    setRawLogginOn(path.c_str());
    ASSERT_EQ(runOnDevice([](FmDevice& device) {
                  Frame frame(device, 1, 0xE2);
                  // The number 7 goes out as the digit 37 hex, and both fields end with a zero
                  // byte, so only the two bytes of the text are masked and the frame's structure
                  // stays readable.
                  frame.integer(7).secretText("pw");
                  device.sendFrame(frame);
              }),
              0);
    std::string log = readFile(path);
    // 27 characters are nine groups of three: the prefix and eight bytes. The end of the frame,
    // check byte included, is left out of the comparison.
    EXPECT_EQ(log.substr(0, 27), "C: 1c 01 e2 37 00 ** ** 00 ");
    EXPECT_EQ(log.find("70 77"), std::string::npos);  // "pw" in hex
}

TEST_F(LibraryFrameTest, NewRawLogFileStartsWithItsDirection) {
    std::string first = folder.file("raw1.txt"), second = folder.file("raw2.txt");
    setRawLogginOn(first.c_str());
    std::string frame = kClearErrors + static_cast<char>(0x1C ^ 0x01 ^ 0xE2 ^ 0x04);
    ASSERT_EQ(rawWrite(frame.data(), frame.size()), 5);  // the first file ends with bytes sent
    // Setting a new file also forgets the last direction. Otherwise the bytes sent next would
    // continue a line that stands in the first file and would have no prefix here.
    setRawLogginOn(second.c_str());
    ASSERT_EQ(rawWrite(frame.data(), frame.size()), 5);  // and the second begins with them
    std::array<unsigned char, 2> acks{};
    // Two frames were written and neither answer was read, so both acknowledgements are waiting
    // and are logged as one line in one direction.
    ASSERT_EQ(rawRead(acks.data(), acks.size(), 1000), 2);
    EXPECT_EQ(readFile(first), "C: 1c 01 e2 04 fb ");
    EXPECT_EQ(readFile(second), "C: 1c 01 e2 04 fb \r\nS: 06 06 ");
}

TEST_F(LibraryFrameTest, RawLogSwitches) {
    std::string path = folder.file("raw.txt");
    setRawLogginOn("");  // nothing configured yet: stays off
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    setRawLogginOn(path.c_str());
    seRawLogginOff();
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    // Naming the file already created it empty; the exchange made while the log was off added
    // nothing.
    EXPECT_EQ(readFile(path), "");
    setRawLogginOn("");  // back on, same file, not emptied
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    // Two exchanges make four lines with three breaks between them, each written at a change of
    // direction.
    EXPECT_EQ(readFile(path), "C: 1c 01 e2 04 fb \r\nS: 06 \r\nC: 1c 01 e2 04 fb \r\nS: 06 ");
}

TEST_F(LibraryFrameTest, CallLogSwitchesAndLineEnds) {
    setLogginOff();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(openFM(sim.address().c_str()), 0);  // an earlier log stays untouched
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // and the host line goes with it
    EXPECT_EQ(callLog(), "openFM port name " + sim.address() + "\r\n");
    std::string other = folder.file("other.txt");
    setLogginOn(other.c_str());
    // A bare \n in a value comes out as \r\n, like the log's own line ends. password() is given
    // only its label: the value never gets near the log, and the fixed five asterisks tell nothing
    // about its length.
    CallLine("value ").arg("text ", "two\nlines").arg(", amount ", -1.5).arg(", vat ", 'A').password(", password ").write();
    EXPECT_EQ(readFile(other), "value text two\r\nlines, amount -1.5, vat A, password *****\r\n");
}

// The logs are made as the program's other files: writable by their owner only, whatever the umask.
TEST_F(LibraryFrameTest, LogsAreWritableByTheirOwnerOnly) {
    const std::string call = folder.file("calls.txt"), raw = folder.file("raw.txt");
    // With this umask a file created with mode 0666 would end up as 0664, writable by the group,
    // so 0644 below can only come from the log's own choice of mode.
    const mode_t umaskBefore = ::umask(002);
    setLogginOn(call.c_str());
    setRawLogginOn(raw.c_str());
    ASSERT_EQ(openFM(sim.address().c_str()), 0);
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    ::umask(umaskBefore);
    seRawLogginOff();
    for (const std::string& log : {call, raw}) {
        struct stat status {};
        ASSERT_EQ(::stat(log.c_str(), &status), 0) << log;
        // The mask drops the file type and keeps the permission and special bits.
        EXPECT_EQ(status.st_mode & 07777, 0644u) << log;
    }
}

// The logs stay open between lines, yet read as if every line had opened its path.
TEST_F(LibraryFrameTest, LogsFollowTheirPathWhenTheFileIsMovedDeletedReplacedOrCut) {
    const std::string path = folder.file("follow.txt");
    setLogginOn(path.c_str());
    CallLine("one ").write();
    // The open file moves along with its new name. The next line must notice that the path no
    // longer leads to it and make a new file, not follow the old one.
    std::filesystem::rename(path, folder.file("moved.txt"));
    CallLine("two ").write();
    EXPECT_EQ(readFile(folder.file("moved.txt")), "one \r\n");
    EXPECT_EQ(readFile(path), "two \r\n");
    std::filesystem::remove(path);
    CallLine("three ").write();
    EXPECT_EQ(readFile(path), "three \r\n");
    std::ofstream(folder.file("new.txt"), std::ios::binary) << "new\r\n";
    // The path now leads to a different file that already has content; the line goes after that
    // content and does not empty it.
    std::filesystem::rename(folder.file("new.txt"), path);
    CallLine("four ").write();
    EXPECT_EQ(readFile(path), "new\r\nfour \r\n");
    // Here the file stays the same and only its length changes. A writer that kept its old
    // position would leave a gap of zero bytes in front of the next line.
    std::filesystem::resize_file(path, 0);
    CallLine("five ").write();
    EXPECT_EQ(readFile(path), "five \r\n");

    const std::string raw = folder.file("raw.txt");
    setRawLogginOn(raw.c_str());
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    std::filesystem::remove(raw);
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    // Deleting the file does not reset the direction, unlike naming a new one. The last bytes were
    // received, so the change to sending writes its line break first, and the new file begins with
    // it.
    EXPECT_EQ(readFile(raw), "\r\nC: 1c 01 e2 04 fb \r\nS: 06 ");
}

// A log with a second name (a hard link to another file) is neither emptied nor written: the other
// file keeps its content and the log's path is named once on standard error. A second name made
// while the log is open is met at the next line; a file with one name again is written again.
TEST_F(LibraryFrameTest, LogsWriteIntoNoFileWithASecondName) {
    const std::string call = folder.file("calls.txt"), raw = folder.file("raw.txt");
    for (const std::string& log : {call, raw}) {
        std::ofstream(log + ".other", std::ios::binary) << "kept";
        // The log's path becomes a second name of the file holding "kept", so whatever reached the
        // log would show up in the other file.
        ASSERT_EQ(::link((log + ".other").c_str(), log.c_str()), 0);
    }
    ::testing::internal::CaptureStderr();
    setLogginOn(call.c_str());
    setRawLogginOn(raw.c_str());  // empties its file: not this one
    CallLine("one ").writeFresh();  // so does a fresh call line
    CallLine("two ").write();
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    // The second exchange gives the raw log another chance to repeat its message, as the second
    // call line does for the call log.
    ASSERT_EQ(sendUnspecifiedData(kClearErrors.c_str()), 0);
    const std::string told = ::testing::internal::GetCapturedStderr();
    for (const std::string& log : {call, raw}) {
        SCOPED_TRACE(log);
        const std::string line = "Log file '" + log + "' has a second name (a hard link): nothing is written to it\n";
        const std::size_t at = told.find(line);
        EXPECT_NE(at, std::string::npos) << told;
        // Searching again from just after the first find proves that the message came only once
        // for this log.
        EXPECT_EQ(told.find(line, at + 1), std::string::npos) << told;
        EXPECT_EQ(readFile(log + ".other"), "kept");
    }

    // The content survives under the log's own name, now its only one, so the next line is
    // appended after "kept".
    ASSERT_EQ(::unlink((call + ".other").c_str()), 0);
    CallLine("three ").write();
    EXPECT_EQ(readFile(call), "keptthree \r\n");
    ASSERT_EQ(::link(call.c_str(), (call + ".again").c_str()), 0);  // while the log is open
    ::testing::internal::CaptureStderr();
    CallLine("four ").write();
    CallLine("five ").write();
    // The call log had already been reported once above. Writing again in between armed the
    // message anew, so this second case is told too, and once for both lines.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Log file '" + call + "' has a second name (a hard link): nothing is written to it\n");
    EXPECT_EQ(readFile(call + ".again"), "keptthree \r\n");
}

TEST_F(LibraryFrameTest, NumbersIgnoreTheProcessLocale) {
    // Under this locale a stream would print 1234.5 as 1 234,5 and 1234567 as 1 234 567, which
    // would spoil both the log and the fields sent to the module. The grouping string holds the
    // value 3, not the digit: groups of three.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
        char do_thousands_sep() const override { return ' '; }
    };
    // The new locale takes over the facet and deletes it, so there is no delete here.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    std::string other = folder.file("numbers.txt");
    setLogginOn(other.c_str());
    CallLine("n ").arg("x ", 1234.5).arg(", i ", 1234567).write();
    int code = runOnDevice([](FmDevice& device) {
        Frame frame(device, 1, 0xE2);
        frame.amount(-1234.5, 2).integer(1234567);
        device.sendFrame(frame);
    });
    // Put back before the checks, so that they and the tests that follow run under the usual
    // locale.
    std::locale::global(previous);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(other), "n x 1234.5, i 1234567\r\n");
    ASSERT_TRUE(sim.waitForFrames(1, 2s));
    EXPECT_EQ(sim.frames().at(0).field(0), "-1234.50");
    EXPECT_EQ(sim.frames().at(0).field(1), "1234567");
}

TEST(ResultObjectTest, NewObjectIsEmptyAndFillingCountsZeroBytes) {
    SkarnResultObject* result = createResultObject();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(getResultObjectLength(result), 0);
    EXPECT_STREQ(getResultObjectString(result), "");
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte after "ab".
    fillResultObject(result, std::string("ab\0c", 4));
    EXPECT_EQ(getResultObjectLength(result), 4);
    // Five bytes are compared for a length of 4: the closing zero is there but not counted.
    EXPECT_EQ(std::memcmp(getResultObjectString(result), "ab\0c\0", 5), 0);
    fillResultObject(result, "x");
    EXPECT_STREQ(getResultObjectString(result), "x");
    destroyResultObject(result);
    destroyResultObject(nullptr);
}

// A buffer with guard bytes on both sides: a hand-out must stay inside.
struct GuardedBuffer {
    // Eight guard bytes stand before and eight after the part handed out, hence the 16.
    explicit GuardedBuffer(int size, char fill = '#') : bytes(static_cast<std::size_t>(size) + 16, fill) {}
    char* data() { return bytes.data() + 8; }
    std::string inside(int size) const { return bytes.substr(8, static_cast<std::size_t>(size)); }
    // The fill has to be the one given to the constructor. Comparing the whole rest after the part
    // also checks that exactly eight bytes follow it.
    bool guardsIntact(int size, char fill = '#') const {
        return bytes.substr(0, 8) == std::string(8, fill) && bytes.substr(8 + static_cast<std::size_t>(size)) == std::string(8, fill);
    }
    std::string bytes;
};

TEST(HandOutTest, TextCopy) {
    struct Case {
        std::string answer;
        int size;
        std::string expected;  // the bytes of the buffer afterwards
    };
    const Case cases[] = {
        {"abc", 4, std::string("abc\0", 4)},
        {"abc", 3, std::string("\0bc", 1) + "##"},     // does not fit: empty text
        {std::string("ab\0cd", 5), 3, std::string("ab\0", 3)},  // up to the first zero byte
        {"", 2, std::string("\0#", 2)},
    };
    // The bytes after the closing zero must keep their fill. "abc" in 3 bytes would need 4 with
    // its zero, so just the first byte is set; "ab\0cd" fits in 3 because its text ends at the
    // zero byte.
    for (const Case& c : cases) {
        GuardedBuffer buffer(c.size);
        copyText(c.answer, buffer.data(), c.size);
        EXPECT_EQ(buffer.inside(c.size), c.expected) << c.answer;
        EXPECT_TRUE(buffer.guardsIntact(c.size)) << c.answer;
    }
}

TEST(HandOutTest, ByteCopy) {
    struct Case {
        std::string answer;
        int size;
        std::string expected;
    };
    const Case cases[] = {
        {"", 3, "###"},
        {std::string("a\0b", 3), 4, std::string("a\0b#", 4)},
        {"abcd", 4, "abcd"},
        {"abcde", 4, std::string(4, '\0')},  // too long: zeroed, nothing copied
    };
    // Here zero bytes count as content and no closing zero is added, so 4 bytes fit a buffer of 4
    // exactly. The rest of a larger buffer is left as it was, while an answer that is too long
    // clears the whole buffer.
    for (const Case& c : cases) {
        GuardedBuffer buffer(c.size);
        copyBytes(c.answer, buffer.data(), c.size);
        EXPECT_EQ(buffer.inside(c.size), c.expected);
        EXPECT_TRUE(buffer.guardsIntact(c.size));
    }
}

TEST(HandOutTest, SpaceCopy) {
    struct Case {
        std::string answer;
        int size;
        bool terminate;
        std::string expected;
    };
    const Case cases[] = {
        {std::string("a\0b", 3), 5, false, "a b##"},
        {"abcdef", 4, false, "abcd"},
        {std::string("a\0b", 3), 5, true, std::string("a b\0#", 5)},
        {"abcd", 4, true, "abcd"},  // as long as the buffer: no room for the zero
        {"", 2, true, std::string("\0#", 2)},
    };
    // Unlike the two other forms, an answer that is too long is cut to the buffer and still
    // delivered. Zero bytes turn into spaces, and the closing zero is written only if it was asked
    // for and a byte is left for it.
    for (const Case& c : cases) {
        GuardedBuffer buffer(c.size);
        copyWithSpaces(c.answer, buffer.data(), c.size, c.terminate);
        EXPECT_EQ(buffer.inside(c.size), c.expected);
        EXPECT_TRUE(buffer.guardsIntact(c.size));
    }
}

TEST(HandOutTest, NullOrNonPositiveBuffersReceiveNothing) {
    // With a size of 0 the buffer is nothing but guards, so a single byte written by one of these
    // calls is noticed.
    GuardedBuffer buffer(0);
    copyText("abc", buffer.data(), 0);
    copyBytes("abc", buffer.data(), -1);
    copyWithSpaces("abc", buffer.data(), 0, true);
    copyText("abc", nullptr, 10);
    EXPECT_TRUE(buffer.guardsIntact(0));
}

TEST(AnswerFileTest, WrittenExactlyOrReportedAsFailure) {
    TempFolder folder;
    std::string path = folder.file("answer.bin");
    // Six bytes with a line end and a zero byte in them: the file must hold them unchanged, with
    // no translation of line ends and no stop at the zero.
    const std::string answer("a\r\nb\0c", 6);
    EXPECT_EQ(writeAnswerFile(path.c_str(), answer), 0);
    EXPECT_EQ(readFile(path), answer);
    EXPECT_EQ(writeAnswerFile(folder.file("missing/answer.bin").c_str(), answer), -10201);
    // A device that takes no bytes: the failed write is not reported as success.
    EXPECT_EQ(writeAnswerFile("/dev/full", std::string(100000, 'x')), -10201);
}

TEST(AnswerFileTest, StreamedFileFailsOnAFullDevice) {
    // Every write to this device fails for lack of space. The error may come up in append or, if
    // the bytes are still buffered, in finish, so both stand inside the expectation.
    OutputFile file("/dev/full");
    EXPECT_THROW(
        {
            file.append(std::string(100000, 'x'));
            file.finish();
        },
        Ostrel06FMException);
}

// The answer takes the file's name only when it is whole on the disk.
TEST(AnswerFileTest, AFullDiskLeavesTheEarlierFileAndNoPartOfTheAnswer) {
    TempFolder folder;
    const std::string path = folder.file("answer.bin");
    std::ofstream(path, std::ios::binary) << "old";
    {
        // For the length of this block no file may grow beyond 4096 bytes, which stands in for a
        // full disk: the answer of 10000 bytes fails, while the 3000 after the restart fit.
        FileSizeLimit full(4096);
        EXPECT_EQ(writeAnswerFile(path.c_str(), std::string(10000, 'x')), -10201);
        OutputFile streamed(path.c_str());
        streamed.append(std::string(1000, 'y'));
        streamed.restart();  // a question sent again starts the file afresh
        streamed.append(std::string(3000, 'z'));
        // All bytes have been appended, yet the path still shows the earlier content; finish is
        // what puts the answer in its place.
        EXPECT_EQ(readFile(path), "old");
        streamed.finish();
    }
    EXPECT_EQ(readFile(path), std::string(3000, 'z'));
    {
        // Destroyed without finish, the object must drop what it collected and leave the path as
        // it was.
        OutputFile abandoned(path.c_str());
        abandoned.append("never finished");
    }
    EXPECT_EQ(readFile(path), std::string(3000, 'z'));
    // The folder holds nothing else, so neither the failed write nor the abandoned one left a
    // partial file behind.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"answer.bin"});
}

TEST(AnswerFileTest, ALinkKeepsPointingAtTheFileItNames) {
    TempFolder folder;
    const std::string target = folder.file("target.bin");
    const std::string link = folder.file("link.bin");
    std::ofstream(target, std::ios::binary) << "old";
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(writeAnswerFile(link.c_str(), "new"), 0);
    // Putting a finished file in place under the link's own name would replace the link by a plain
    // file and leave the target with "old".
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(target), "new");
}

TEST(AnswerFileTest, WindowsNamesBecomeUtf8) {
    TempFolder folder;
    std::string name = folder.file("\xC8" "ierny.bin");  // C with caron
    ASSERT_EQ(writeAnswerFile(name.c_str(), "x"), 0);
    // The single byte C8 of the Windows code page becomes the two bytes C4 8C, the UTF-8 form of
    // U+010C.
    EXPECT_EQ(readFile(folder.file("\xC4\x8C" "ierny.bin")), "x");
}

}  // namespace
}  // namespace skarn
