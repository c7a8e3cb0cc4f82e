#include "skarn/link/SerialDriver.h"

#include "skarn/Ostrel06FMException.h"
#include "skarn/ReturnCodes.h"
#include "skarn/protocol/ProtocolWaits.h"
#include "skarn/protocol/RawLog.h"

#include <charconv>
#include <cstdio>
#include <thread>

#include <sys/stat.h>

namespace skarn {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Waits of the link, before the internal wait setting scales them.
constexpr milliseconds kWriteTimeOut{15000};
// Both counted from the start of the last write (a frame or block, or the
// protocol's own reply): how long DSR may stay off before its bytes, all of
// them together, and how long the request may wait in all, its wait for DSR
// included, however often the module holds CTS off meanwhile: a long print
// holds it off.
constexpr milliseconds kDsrBound{60000};
constexpr milliseconds kBusyBound{300000};
// How often the lines (and the caller's close check) are read while waiting
// for them; a ready module is read in slices of kCloseWatch.
constexpr milliseconds kLinePoll{10};

constexpr SecretRange kWholeByte{0, 1};

unsigned long asTimeOut(milliseconds wait) {
    return static_cast<unsigned long>(wait.count() < 0 ? 0 : wait.count());
}

// What names the opened port whatever path reached it: a character device by its number, anything
// else by device and inode.
std::string deviceKey(int fd) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return {};
    auto number = [](unsigned long long value) {
        char digits[24];
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    if (S_ISCHR(status.st_mode))
        return "c" + number(status.st_rdev);
    return number(status.st_dev) + ":" + number(status.st_ino);
}

std::string errorText(const char* operation, long error) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, error).ptr;
    return std::string(operation) + ": error " + std::string(digits, end);
}

}  // namespace

SerialDriver::SerialDriver(std::string portName, unsigned long baudRate, int stopBits)
    : portName_(std::move(portName)), device_(devicePath(portName_)), baudRate_(baudRate), stopBits_(stopBits) {}

SerialDriver::~SerialDriver() {
    close();
}

std::string SerialDriver::devicePath(std::string_view portName) {
    if (portName.starts_with("/dev/"))
        return std::string(portName);
    if (portName.starts_with("\\\\.\\"))
        portName.remove_prefix(4);
    if (!portName.starts_with("COM"))
        return {};
    std::string_view digits = portName.substr(3);
    unsigned number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number == 0 ||
        digits.front() == '0')
        return {};
    char path[32];
    auto last = std::to_chars(path, path + sizeof path, number - 1).ptr;
    return "/dev/ttyS" + std::string(path, last);
}

void SerialDriver::failPort(const char* operation, long error) const {
    throw Ostrel06FMException(error == serial_errors::kPortMissing ? codes::kPortMissing : codes::kLinkFailure,
                              errorText(operation, error));
}

void SerialDriver::requireOpen() const {
    if (!open_)
        throw Ostrel06FMException(codes::kPortNotReady, "port not open");
}

void SerialDriver::open() {
    open_ = false;
    stepKey_.clear();
    // A name that names no device fails as a missing port does.
    if (device_.empty())
        failPort("open", serial_errors::kPortMissing);
    const unsigned long queue = baudRate_ / 2;
    auto step = [this](const char* operation, long error) {
        if (error != 0) {
            open_ = false;
            failPort(operation, error);
        }
    };
    step("open", CSerialEx::openPort(device_.c_str(), queue, queue, false));
    step("line", setLine(baudRate_, 8, 0, stopBits_));
    step("read mode", setReadMode(1));
    step("handshake", setHandshake(3));
    step("event characters", setEventChars(0x0A, 0x04, false));
    step("event mask", setEventMask(0x1FD));
    step("purge", purgeQueues());
    step("DTR", raiseDtr());
    stepKey_ = deviceKey(descriptor());
    boundFrom_ = Clock::now();
    open_ = true;
}

void SerialDriver::close() noexcept {
    open_ = false;
    long error = closePort();
    if (error != 0) {
        // Reported, never raised: closing always succeeds.
        Ostrel06FMException failure(error == serial_errors::kPortMissing ? codes::kPortMissing : codes::kLinkFailure);
        std::fputs(failure.what(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void SerialDriver::waitForDsr() {
    const auto deadline = boundFrom_ + scaledWait(kDsrBound);
    for (;;) {
        ModemStatus status;
        // A failed reading is kept as the last error and the wait goes on.
        if (readModemStatus(status) == 0 && status.dsr)
            return;
        if (callerClosing())
            throw Ostrel06FMException(codes::kPortNotReady, "the wait for DSR ended: the caller is closing");
        if (Clock::now() >= deadline)
            throw Ostrel06FMException(codes::kPortNotReady, "DSR stayed off");
        std::this_thread::sleep_for(kLinePoll);
    }
}

void SerialDriver::writeByte(unsigned char byte, bool secret) {
    waitForDsr();
    unsigned long written = 0;
    if (long error = writeBytes(&byte, 1, &written, nullptr, asTimeOut(scaledWait(kWriteTimeOut))))
        failPort("write", error);
    char c = static_cast<char>(byte);
    RawLog::instance().write(std::string_view(&c, 1), kSent, secret ? SecretRanges(&kWholeByte, 1) : SecretRanges{});
}

void SerialDriver::writeAll(std::string_view data, SecretRanges secrets) {
    boundFrom_ = Clock::now();
    std::size_t i = 0;
    try {
        requireOpen();
        ModemStatus status;
        if (readModemStatus(status) != 0 || !status.cts)
            throw Ostrel06FMException(codes::kPortNotReady, "CTS off");
        for (; i < data.size(); ++i) {
            bool secret = false;
            for (const SecretRange& range : secrets)
                secret = secret || (i >= range.offset && i - range.offset < range.length);
            writeByte(static_cast<unsigned char>(data[i]), secret);
        }
    } catch (const Ostrel06FMException& e) {
        // A byte that failed was not written.
        if (i == 0)
            throw NothingWritten(e.code(), e.detail());
        throw;
    }
}

void SerialDriver::writeOwnByte(unsigned char byte) {
    boundFrom_ = Clock::now();
    requireOpen();
    writeByte(byte, false);
}

std::optional<unsigned char> SerialDriver::readByte(milliseconds wait) {
    requireOpen();
    unsigned char byte = 0;
    unsigned long read = 0;
    long error = readBytes(&byte, 1, &read, nullptr, asTimeOut(wait));
    if (error == serial_errors::kTimeout)
        return std::nullopt;
    if (error != 0)
        failPort("read", error);
    char c = static_cast<char>(byte);
    RawLog::instance().write(std::string_view(&c, 1), kReceived, {});
    return byte;
}

std::optional<unsigned char> SerialDriver::awaitProtocolByte(milliseconds window, milliseconds& left) {
    requireOpen();
    const auto bound = boundFrom_ + scaledWait(kBusyBound);
    // Start of the ready stretch that the window counts in.
    auto noted = Clock::now();
    bool ctsOff = false;
    const auto spentSince = [&](Clock::time_point now) { return std::chrono::ceil<milliseconds>(now - noted); };
    for (;;) {
        auto now = Clock::now();
        // While the module is busy the lines are watched closely; while it is
        // ready, the window is read in slices, so that a busy module and a
        // close are seen within one. A byte that came is taken first.
        milliseconds wait = ctsOff ? kLinePoll : std::min(kCloseWatch, left - spentSince(now));
        wait = std::max(std::min(wait, std::chrono::ceil<milliseconds>(bound - now)), milliseconds{0});
        if (std::optional<unsigned char> byte = readByte(wait)) {
            if (!ctsOff)
                left = std::max(left - spentSince(Clock::now()), milliseconds{0});
            return byte;
        }
        if (callerClosing())
            throw Ostrel06FMException(codes::kPortNotReady, "the wait for an answer ended: the caller is closing");
        ModemStatus status;
        const bool busy = readModemStatus(status) != 0 || !status.cts;
        now = Clock::now();
        if (!busy && !ctsOff && now - noted >= left) {
            left = milliseconds{0};
            return std::nullopt;
        }
        if (now >= bound)
            throw Ostrel06FMException(codes::kPortNotReady, "no answer within the bound of one request");
        if (busy) {
            // Once it is ready again, the window starts over.
            ctsOff = true;
            left = window;
        } else if (ctsOff) {
            noted = now;
            ctsOff = false;
        }
    }
}

void SerialDriver::dropInput() {
    requireOpen();
    // What came unasked is read first, so the raw log shows it, then both
    // queues are cleared.
    char stale[256];
    unsigned long read = 0;
    do {
        long error = readBytes(stale, sizeof stale, &read, nullptr, 0);
        if (error != 0 && error != serial_errors::kTimeout)
            failPort("read", error);
        if (read > 0)
            RawLog::instance().write(std::string_view(stale, read), kReceived, {});
    } while (read == sizeof stale);
    if (long error = purgeQueues())
        failPort("purge", error);
}

}  // namespace skarn
