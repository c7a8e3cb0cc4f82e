/*
 * Runs an optional thread that waits for port events and passes them to onPortEvent. A stop sets
 * stopRequest_ and wakes the wait; the thread signals threadEvent_ as its last act, so the stopper
 * can poll with a time-out before it joins. closePort stops the thread before it closes the
 * descriptors the thread uses.
 */
#include "skarn/link/CSerialEx.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace skarn {

CSerialEx::~CSerialEx() {
    stopEventThread(kNoTimeLimit);
    if (threadEvent_ >= 0)
        ::close(threadEvent_);
}

long CSerialEx::openPort(const char* device, unsigned long inQueue, unsigned long outQueue, bool startThread) {
    if (long error = CSerial::openPort(device, inQueue, outQueue, true))
        return error;
    threadEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (threadEvent_ < 0) {
        long error = serialError(errno);
        CSerial::closePort();
        return fail(error);
    }
    if (startThread)
        return startEventThread();
    return 0;
}

long CSerialEx::closePort() {
    stopEventThread(kNoTimeLimit);
    if (threadEvent_ >= 0)
        ::close(threadEvent_);
    threadEvent_ = -1;
    return CSerial::closePort();
}

long CSerialEx::startEventThread() {
    if (!isPortOpen())
        return fail(serial_errors::kInvalidHandle);
    if (thread_.joinable())
        return 0;
    stopRequest_ = false;
    // A stop polls the eventfd without reading it, so the last thread's signal is still there.
    // Left in place, the next stop would take it for this thread's end and block in join past its
    // time-out.
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t taken = ::read(threadEvent_, &count, sizeof count);
    try {
        thread_ = std::thread([this] { runEventThread(); });
    } catch (const std::system_error& e) {
        return fail(e.code().value() ? e.code().value() : EAGAIN);
    }
    return 0;
}

long CSerialEx::stopEventThread(unsigned long timeoutMs) {
    if (!thread_.joinable())
        return 0;
    stopRequest_ = true;
    setEventMask(currentEventMask());
    // The mask only ends a wait already under way; this ends one about to begin.
    wakeEventWait();
    pollfd ended{threadEvent_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&ended, 1, timeoutMs == kNoTimeLimit ? -1 : static_cast<int>(timeoutMs));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return fail(serial_errors::kTimeout);
    thread_.join();
    stopRequest_ = false;
    // The thread may have ended without taking the wake-up, which would then cut short the next
    // wait.
    clearEventWake();
    return 0;
}

void CSerialEx::runEventThread() {
    SerialOverlapped record;
    while (!stopRequest_) {
        if (awaitPortEvent(&record, kNoTimeLimit) != 0)
            break;
        if (stopRequest_)
            break;
        // Bits outside the current mask are dropped: 0x0005 under mask 0x0001 gives 0x0001. A wait
        // ended without bits gives 0 and no call.
        unsigned long events = takeLastEvent() & currentEventMask();
        // termios reports no line errors apart from the bytes themselves.
        unsigned long errors = 0;
        if (events)
            onPortEvent(events, errors);
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(threadEvent_, &one, sizeof one);
}

}  // namespace skarn
