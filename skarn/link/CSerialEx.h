#pragma once

#include "skarn/link/CSerial.h"

#include <atomic>
#include <thread>

namespace skarn {

// A serial port with an optional event thread that waits for port events
// and hands them to onPortEvent, on the thread itself. The port is always
// opened with its event. The serial link driver never starts the thread.
class CSerialEx : public CSerial {
public:
    CSerialEx() = default;
    ~CSerialEx() override;

    // Opens as CSerial (overlapped) and starts the event thread when asked.
    long openPort(const char* device, unsigned long inQueue, unsigned long outQueue, bool startThread) override;
    // Stops the event thread (waiting without limit), then closes.
    long closePort() override;

    // Starts the event thread unless one runs.
    virtual long startEventThread();
    // Ends the event thread, waiting for it up to the time-out; a thread that
    // has not ended by then keeps its stop request and stays (1460).
    virtual long stopEventThread(unsigned long timeoutMs);
    // Called on the event thread with the masked event bits and the line errors.
    virtual void onPortEvent(unsigned long events, unsigned long errors) = 0;

    bool eventThreadRuns() const { return thread_.joinable(); }

private:
    void runEventThread();

    std::atomic<bool> stopRequest_{false};
    std::thread thread_;
    int threadEvent_ = -1;  // eventfd the thread signals when it ends
};

}  // namespace skarn
