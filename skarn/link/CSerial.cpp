/*
 * Drives a Linux serial port in raw mode, doing its waiting with poll and epoll instead of the
 * kernel's read timers. openPort comes first: it locks the port, sets it up through termios and
 * fills state_, from which the query methods later answer. Setters write to the port where termios
 * has a matching setting and then update state_. Reads and writes all pass through transfer, while
 * awaitPortEvent waits on an epoll set that exists only after an overlapped open. Outcomes are
 * returned as codes, with 0 for success.
 */
#include "skarn/link/CSerial.h"

#include "skarn/FileNames.h"

#include <array>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace skarn {

// Turns an errno value into the code callers see. Three ways of saying that the device is not
// there become one, and other values pass through unchanged.
long serialError(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return serial_errors::kPortMissing;
    // Zero means success to callers, so a failure that left no errno is reported as EIO.
    case 0:
        return EIO;
    default:
        return error;
    }
}

namespace {

using namespace serial_errors;
using Clock = std::chrono::steady_clock;

// Must be called straight after the failing system call, before another call can change errno.
long lastSystemError() {
    return serialError(errno);
}

struct Speed {
    unsigned long baud;
    speed_t code;
};

// Used in both directions. The closing zero entry lets speedBaud answer 0 for B0, while speedCode
// refuses a baud rate of 0.
constexpr std::array<Speed, 21> kSpeeds{{
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    {460800, B460800}, {921600, B921600}, {0, B0},
}};

// Accepts exact matches only, without rounding to a near speed. Zero is refused because setting B0
// asks termios to hang up the line. On false, code is left as it was.
bool speedCode(unsigned long baud, speed_t& code) {
    for (const Speed& speed : kSpeeds)
        if (speed.baud == baud && baud != 0) {
            code = speed.code;
            return true;
        }
    return false;
}

// Gives 0 for a code that is not in the table.
unsigned long speedBaud(speed_t code) {
    for (const Speed& speed : kSpeeds)
        if (speed.code == code)
            return speed.baud;
    return 0;
}

// Time left until a deadline, for poll: -1 without a limit.
int pollWait(unsigned long timeoutMs, Clock::time_point deadline) {
    if (timeoutMs == kNoTimeLimit)
        return -1;
    // Rounded up, so 0.3 ms left waits 1 ms instead of turning into a string of zero waits. Once
    // the deadline has passed the wait is 0, which still checks the descriptor once.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Without a limit the deadline is simply now. That does no harm, since pollWait returns -1 in that
// case without looking at it.
Clock::time_point deadlineOf(unsigned long timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs == kNoTimeLimit ? 0 : timeoutMs);
}

}  // namespace

CSerial::CSerial() : modemLines_(std::make_unique<DeviceModemLines>()) {}

CSerial::~CSerial() {
    closeDescriptors();
}

// Takes ownership and destroys the previous object. lines must not be null, because
// readModemStatus and raiseDtr use it unchecked.
void CSerial::setModemLines(std::unique_ptr<ModemLines> lines) {
    modemLines_ = std::move(lines);
}

// Closes what is open and returns the first error met, going on with the rest. Descriptors at -1
// are skipped, so it also serves half-finished opens and repeated calls.
long CSerial::closeDescriptors() {
    long result = 0;
    for (int* fd : {&eventPoll_, &portEvent_, &descriptor_}) {
        // Linux releases the descriptor even when close reports an error, so it is set to -1
        // regardless and not closed again, which could hit a number already reused.
        if (*fd >= 0 && ::close(*fd) != 0 && result == 0)
            result = lastSystemError();
        *fd = -1;
    }
    return result;
}

// Opens and prepares the port, or leaves it closed: each failure after the open goes through
// closeDescriptors. Line speed and format stay as the system has them until setLine. The queue
// sizes are just recorded in state_.
long CSerial::openPort(const char* device, unsigned long inQueue, unsigned long outQueue, bool overlapped) {
    lastError_ = 0;
    if (isPortOpen())
        return fail(kAlreadyOpen);
    if (!device)
        return fail(kPortMissing);
    // O_NONBLOCK keeps the open from waiting for a carrier and lets transfer do its own waiting.
    // O_NOCTTY stops the port from becoming the controlling terminal, and O_CLOEXEC keeps it out
    // of programs started later.
    int fd = ::open(systemFileName(device).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(lastSystemError());
    // Stored at once, so that closeDescriptors can release it on the failure paths below.
    descriptor_ = fd;
    // The unshared open: the lock keeps out every other opener that locks
    // (root included, which TIOCEXCL lets through); TIOCEXCL keeps out the
    // rest. Lock first, so two openers cannot both pass before either sets it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        // Saved first, because closing the descriptors may overwrite errno.
        long error = lastSystemError();
        closeDescriptors();
        return fail(error);
    }
    termios line{};
    if (::tcgetattr(fd, &line) != 0) {
        long error = lastSystemError();
        closeDescriptors();
        return fail(error);
    }
    // Raw bytes both ways: no line editing, echo or signals; no translation
    // of CR, LF or break on input and none on output; a read never waits in
    // the kernel (VMIN = VTIME = 0, waits are ours); the receiver on, modem
    // control lines not required, and no hang-up of the module when we close.
    line.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                           IXOFF | IXANY | INPCK);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &line) != 0) {
        long error = lastSystemError();
        closeDescriptors();
        return fail(error);
    }
    // Only an overlapped open gets the event descriptors. checkTransfer later uses portEvent_ to
    // decide whether time limits and overlapped records are allowed.
    if (overlapped) {
        portEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        eventPoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        // Edge-triggered: an event wait ends when characters arrive, not
        // while old ones wait unread.
        epoll_event input{};
        input.events = EPOLLIN | EPOLLET;
        input.data.fd = fd;
        epoll_event wake{};
        // Level-triggered, unlike the port itself: a wake stays visible until clearEventWake
        // drains it, so one sent just before the wait begins is not lost.
        wake.events = EPOLLIN;
        wake.data.fd = portEvent_;
        if (portEvent_ < 0 || eventPoll_ < 0 || ::epoll_ctl(eventPoll_, EPOLL_CTL_ADD, fd, &input) != 0 ||
            ::epoll_ctl(eventPoll_, EPOLL_CTL_ADD, portEvent_, &wake) != 0) {
            long error = lastSystemError();
            closeDescriptors();
            return fail(error);
        }
    }
    // The state as the system has it; what termios lacks starts at its default.
    state_ = PortState{};
    state_.baudRate = speedBaud(::cfgetospeed(&line));
    switch (line.c_cflag & CSIZE) {
    case CS5: state_.dataBits = 5; break;
    case CS6: state_.dataBits = 6; break;
    case CS7: state_.dataBits = 7; break;
    default: state_.dataBits = 8; break;
    }
    if (line.c_cflag & PARENB) {
        state_.parityCheck = true;
        bool odd = (line.c_cflag & PARODD) != 0;
        // The numbers are those setLine takes: 1 odd, 2 even, 3 mark, 4 space. With CMSPAR set,
        // PARODD selects mark instead of odd.
        state_.parity = (line.c_cflag & CMSPAR) ? (odd ? 3 : 4) : (odd ? 1 : 2);
    }
    // Here 0 means one stop bit and 2 means two. The value 1, for one and a half, cannot be read
    // back from termios.
    state_.stopBits = (line.c_cflag & CSTOPB) ? 2 : 0;
    state_.ctsOutFlow = (line.c_cflag & CRTSCTS) != 0;
    state_.rtsControl = state_.ctsOutFlow ? 2 : 0;
    state_.inQueue = inQueue;
    state_.outQueue = outQueue;
    lastEvent_ = 0;
    eventMask_ = serial_events::kReceivedChar | serial_events::kBreak | serial_events::kLineError;
    state_.readMode = 0;
    return lastError_;
}

long CSerial::closePort() {
    lastError_ = 0;
    if (!isPortOpen())
        return 0;
    return fail(closeDescriptors());
}

// Checks every argument before touching the port, and updates state_ only after the system has
// accepted the settings, so a refused call leaves the query methods answering as before.
long CSerial::setLine(unsigned long baudRate, int dataBits, int parity, int stopBits) {
    lastError_ = 0;
    if (!isPortOpen())
        return fail(kInvalidHandle);
    speed_t speed{};
    if (!speedCode(baudRate, speed) || dataBits < 5 || dataBits > 8 || parity < 0 || parity > 4 || stopBits < 0 ||
        stopBits > 2)
        return fail(EINVAL);
    termios line{};
    if (::tcgetattr(descriptor_, &line) != 0)
        return fail(lastSystemError());
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The size is a field of several bits, so the old one is cleared before the new one is set.
    // The table starts at five bits: 8 data bits give index 3, CS8.
    line.c_cflag = (line.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | kSizes[dataBits - 5];
    // Cleared together, so that nothing of an earlier parity or stop bit setting survives into the
    // new one.
    line.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR | CSTOPB);
    switch (parity) {
    case 1: line.c_cflag |= PARENB | PARODD; break;
    case 2: line.c_cflag |= PARENB; break;
    case 3: line.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark
    case 4: line.c_cflag |= PARENB | CMSPAR; break;           // space
    default: break;
    }
    // termios has no one and a half stop bits: 1.5 goes out as two.
    if (stopBits != 0)
        line.c_cflag |= CSTOPB;
    if (::tcsetattr(descriptor_, TCSANOW, &line) != 0)
        return fail(lastSystemError());
    state_.baudRate = baudRate;
    state_.dataBits = dataBits;
    state_.parity = parity;
    state_.parityCheck = parity != 0;
    // Keeps the requested value, so lineStopBits still answers 1 after a call that put two stop
    // bits on the wire.
    state_.stopBits = stopBits;
    return 0;
}

long CSerial::setEventChars(char eventChar, char endOfFileChar, bool adjustMask) {
    lastError_ = 0;
    if (!isPortOpen())
        return fail(kInvalidHandle);
    state_.eventChar = eventChar;
    state_.endOfFileChar = endOfFileChar;
    if (adjustMask)
        eventMask_ |= serial_events::kEventChar;
    return 0;
}

// Replaces the whole mask, whereas setEventChars adds one bit to it.
long CSerial::setEventMask(unsigned long mask) {
    lastError_ = 0;
    if (!isPortOpen())
        return fail(kInvalidHandle);
    eventMask_ = mask;
    // As a new mask does on a port, it ends a pending event wait.
    if (waiting_)
        wakeEventWait();
    return 0;
}

// Adds one to the eventfd counter, which makes it readable and ends an epoll wait. Several wakes
// before a drain merge into one. Does nothing on a port opened without event descriptors.
void CSerial::wakeEventWait() {
    if (portEvent_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(portEvent_, &one, sizeof one);
    }
}

// One read takes the whole count and resets it to zero. The descriptor is non-blocking, so this
// returns at once even when no wake is pending.
void CSerial::clearEventWake() {
    if (portEvent_ >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t taken = ::read(portEvent_, &count, sizeof count);
    }
}

// Common entry check of transfer and awaitPortEvent. It resets the caller's record first, so a
// refused call leaves it at its defaults and not with the results of an earlier one.
long CSerial::checkTransfer(SerialOverlapped* overlapped, unsigned long timeoutMs) {
    if (overlapped)
        *overlapped = SerialOverlapped{};
    if (!isPortOpen())
        return fail(kInvalidHandle);
    // A time limit, even of 0, or an overlapped record needs a port opened as overlapped. A plain
    // port accepts just calls with no record and no limit.
    if (portEvent_ < 0 && (overlapped || timeoutMs != kNoTimeLimit))
        return fail(kInvalidFunction);
    return 0;
}

// The work is finished before this is called, so a record is already complete when the read, write
// or wait returns. The same result goes into the record and to the caller.
long CSerial::complete(SerialOverlapped* overlapped, unsigned long count, long result) {
    if (overlapped) {
        overlapped->complete = true;
        overlapped->transferred = count;
        overlapped->result = result;
    }
    return fail(result);
}

// Waits until the port has an event the mask lets through, a wake arrives or time runs out. Both
// of the first two return 0, and the event bits are added to lastEvent_.
long CSerial::awaitPortEvent(SerialOverlapped* overlapped, unsigned long timeoutMs) {
    lastError_ = 0;
    if (long error = checkTransfer(overlapped, timeoutMs))
        return error;
    // A plain port gets this far when called without record or limit, but has no epoll set to wait
    // on.
    if (eventPoll_ < 0)
        return complete(overlapped, 0, kInvalidFunction);
    auto deadline = deadlineOf(timeoutMs);
    waiting_ = true;
    // Clears waiting_ on every way out of the function, so setEventMask does not send wakes when
    // nobody waits.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{waiting_};
    for (;;) {
        epoll_event events[2];
        int ready = ::epoll_wait(eventPoll_, events, 2, pollWait(timeoutMs, deadline));
        if (ready < 0) {
            // A signal is not a result. The next turn waits only for what remains until the
            // deadline.
            if (errno == EINTR)
                continue;
            return complete(overlapped, 0, lastSystemError());
        }
        if (ready == 0)
            return complete(overlapped, 0, kTimeout);
        unsigned long bits = 0;
        bool woken = false;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.fd == portEvent_)
                woken = true;
            else if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                bits |= serial_events::kReceivedChar;
        }
        // Events outside the mask are dropped here. With kReceivedChar masked out, arriving bytes
        // do not end the wait, and the loop goes on.
        bits &= eventMask_;
        if (woken)
            clearEventWake();
        // A wake alone also ends the wait successfully, with lastEvent_ unchanged.
        if (bits || woken) {
            lastEvent_ |= bits;
            return complete(overlapped, 0, 0);
        }
    }
}

// Mode 0 is no handshake, 1 uses CTS and RTS and records DSR and DTR handshake in state_, 2 is
// XON/XOFF, and 3 uses CTS and RTS with DTR raised once. Old flow control flags are cleared first,
// so modes do not add up.
long CSerial::setHandshake(int mode) {
    lastError_ = 0;
    if (!isPortOpen())
        return fail(kInvalidHandle);
    if (mode < 0 || mode > 3)
        return fail(kInvalidArgument);
    termios line{};
    if (::tcgetattr(descriptor_, &line) != 0)
        return fail(lastSystemError());
    bool cts = mode == 1 || mode == 3;
    bool xonXoff = mode == 2;
    // CRTSCTS watches CTS on output and drives RTS by handshake.
    line.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (cts)
        line.c_cflag |= CRTSCTS;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (xonXoff)
        line.c_iflag |= IXON | IXOFF;
    if (::tcsetattr(descriptor_, TCSANOW, &line) != 0)
        return fail(lastSystemError());
    if (mode == 3) {
        if (long error = raiseDtr())
            return error;
    }
    state_.ctsOutFlow = cts;
    state_.dsrOutFlow = mode == 1;
    state_.dtrControl = mode == 1 ? 2 : (mode == 3 ? 1 : 0);
    state_.rtsControl = cts ? 2 : 0;
    state_.xonXoff = xonXoff;
    return 0;
}

// Mode 0 makes a read return what is already there, possibly nothing. Mode 1 makes it wait for the
// full length or the time limit.
long CSerial::setReadMode(int mode) {
    lastError_ = 0;
    if (!isPortOpen())
        return fail(kInvalidHandle);
    if (mode != 0 && mode != 1)
        return fail(kInvalidArgument);
    state_.readMode = mode;
    return 0;
}

long CSerial::lineBaudRate() {
    if (!isPortOpen())
        return closedPort(-1);
    return static_cast<long>(state_.baudRate);
}

long CSerial::lineDataBits() {
    if (!isPortOpen())
        return closedPort(-1);
    return state_.dataBits;
}

long CSerial::lineParity() {
    if (!isPortOpen())
        return closedPort(-1);
    // A parity kind counts only while checking is on. Otherwise the answer is 0, none.
    return state_.parityCheck ? state_.parity : 0;
}

long CSerial::lineStopBits() {
    if (!isPortOpen())
        return closedPort(-1);
    return state_.stopBits;
}

long CSerial::handshakeMode() {
    if (!isPortOpen())
        return closedPort(-1);
    // Both controls stand at 2 together only after setHandshake(1), so this test identifies that
    // mode.
    if (state_.dtrControl == 2 && state_.rtsControl == 2)
        return 1;
    if (state_.xonXoff)
        return 2;
    return 0;
}

unsigned long CSerial::currentEventMask() {
    if (!isPortOpen())
        return closedPort(0);
    return eventMask_;
}

char CSerial::currentEventChar() {
    if (!isPortOpen())
        return closedPort(0);
    return state_.eventChar;
}

long CSerial::writeText(const char* text, unsigned long* written, SerialOverlapped* overlapped,
                        unsigned long timeoutMs) {
    // The terminating null is not sent. A null text counts as length 0, which on an open port
    // writes nothing and succeeds.
    return writeBytes(text, text ? std::strlen(text) : 0, written, overlapped, timeoutMs);
}

long CSerial::writeBytes(const void* data, std::size_t length, unsigned long* written, SerialOverlapped* overlapped,
                         unsigned long timeoutMs) {
    // The cast lets reading and writing share transfer, which does not modify the data when
    // writing.
    return transfer(true, const_cast<void*>(data), length, written, overlapped, timeoutMs);
}

long CSerial::readBytes(void* buffer, std::size_t length, unsigned long* read, SerialOverlapped* overlapped,
                        unsigned long timeoutMs) {
    return transfer(false, buffer, length, read, overlapped, timeoutMs);
}

// Moves bytes until length is reached, an error occurs or the deadline passes. All waits share one
// deadline, so slow pieces do not restart the time. The count is reported even on failure, so a
// caller can tell how far a transfer got.
long CSerial::transfer(bool writing, void* data, std::size_t length, unsigned long* doneOut,
                       SerialOverlapped* overlapped, unsigned long timeoutMs) {
    lastError_ = 0;
    unsigned long done = 0;
    if (doneOut)
        *doneOut = 0;
    if (long error = checkTransfer(overlapped, timeoutMs))
        return error;
    auto deadline = deadlineOf(timeoutMs);
    auto* bytes = static_cast<unsigned char*>(data);
    long result = 0;
    bool hungUp = false;
    while (done < length) {
        // With VMIN = VTIME = 0 a read gives 0, not EAGAIN, when nothing waits.
        ssize_t count = writing ? ::write(descriptor_, bytes + done, length - done)
                                : ::read(descriptor_, bytes + done, length - done);
        if (count > 0) {
            // Partial results are normal. With 10 bytes asked and 4 moved, the next turn starts at
            // offset 4 and asks for 6.
            done += static_cast<unsigned long>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN) {
            result = lastSystemError();
            break;
        }
        if (!writing && state_.readMode == 0)
            break;  // non-blocking: what was there
        // Checked after another read or write has been tried, so bytes that arrived before the
        // hang-up are still delivered.
        if (hungUp) {
            result = EIO;  // the other end is gone and nothing is left
            break;
        }
        pollfd entry{descriptor_, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
        int ready = ::poll(&entry, 1, pollWait(timeoutMs, deadline));
        if (ready < 0 && errno != EINTR) {
            result = lastSystemError();
            break;
        }
        if (ready == 0) {
            // Cancelled: what is still queued does not go out later.
            if (writing)
                ::tcflush(descriptor_, TCOFLUSH);
            result = kTimeout;
            break;
        }
        hungUp = ready > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0;
    }
    if (doneOut)
        *doneOut = done;
    return complete(overlapped, done, result);
}

// Discards received bytes not yet read as well as written bytes not yet sent.
long CSerial::purgeQueues() {
    lastError_ = 0;
    if (!isPortOpen())
        return fail(kInvalidHandle);
    if (::tcflush(descriptor_, TCIOFLUSH) != 0)
        return fail(lastSystemError());
    return 0;
}

long CSerial::readModemStatus(ModemStatus& status) {
    lastError_ = 0;
    if (!isPortOpen())
        return fail(kInvalidHandle);
    return fail(modemLines_->readStatus(descriptor_, status));
}

// Also called by setHandshake for mode 3, after the line settings have been accepted.
long CSerial::raiseDtr() {
    lastError_ = 0;
    if (!isPortOpen())
        return fail(kInvalidHandle);
    return fail(modemLines_->raiseDtr(descriptor_));
}

}  // namespace skarn
