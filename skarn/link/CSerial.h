#pragma once

#include "skarn/link/ModemLines.h"
#include "skarn/link/SerialErrors.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace skarn {

// No limit for a transfer's or an event wait's time-out.
inline constexpr unsigned long kNoTimeLimit = 0xFFFFFFFFUL;

// Event bits of the event mask and of port events.
namespace serial_events {
inline constexpr unsigned long kReceivedChar = 0x0001;
inline constexpr unsigned long kEventChar = 0x0002;
inline constexpr unsigned long kTransmitEmpty = 0x0004;
inline constexpr unsigned long kCts = 0x0008;
inline constexpr unsigned long kDsr = 0x0010;
inline constexpr unsigned long kRlsd = 0x0020;
inline constexpr unsigned long kBreak = 0x0040;
inline constexpr unsigned long kLineError = 0x0080;
inline constexpr unsigned long kRing = 0x0100;
}  // namespace serial_events

// A caller's record of one transfer or event wait. Every transfer completes
// within its call here, so the record is complete when the call returns:
// its count and result are those the call returned.
struct SerialOverlapped {
    bool complete = false;
    unsigned long transferred = 0;
    long result = 0;
};

// One serial port over termios. Every operation returns a system error
// number (serial_errors, 0 for success) and keeps it as the last error;
// getters return their value. The class keeps its own record of the port
// state, so each getter reads back what was set, also where termios has no
// counterpart (stored only: 1.5 stop bits, which are set as two; DSR watched
// on output, which the driver waits for itself; the event and end-of-file
// characters, the event mask and the queue sizes).
// One thread at a time, except the event wait of CSerialEx's thread, which
// setEventMask may end from another thread.
class CSerial {
public:
    CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;
    virtual ~CSerial();

    // "COMn" style names are the driver's business: device is a path. The
    // open is unshared (flock and TIOCEXCL) and puts the line in raw mode;
    // overlapped gives the port its event (per-call time-outs, event waits).
    virtual long openPort(const char* device, unsigned long inQueue, unsigned long outQueue, bool overlapped);
    virtual long closePort();
    // parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stopBits 0 one, 1 one and a half, 2 two.
    virtual long setLine(unsigned long baudRate, int dataBits, int parity, int stopBits);
    virtual long setEventChars(char eventChar, char endOfFileChar, bool adjustMask);
    // Also ends a pending event wait, with no event bits.
    virtual long setEventMask(unsigned long mask);
    // Waits for a masked port event (received characters); the bits go to the last event.
    virtual long awaitPortEvent(SerialOverlapped* overlapped, unsigned long timeoutMs);
    // 0 none, 1 CTS/DSR with DTR and RTS by handshake, 2 XON/XOFF, 3 CTS with DTR on.
    virtual long setHandshake(int mode);
    // 0 a read returns at once with what is there; 1 a read waits for all its bytes.
    virtual long setReadMode(int mode);
    virtual long lineBaudRate();
    virtual long lineDataBits();
    virtual long lineParity();
    virtual long lineStopBits();
    virtual long handshakeMode();
    virtual unsigned long currentEventMask();
    virtual char currentEventChar();
    virtual long writeText(const char* text, unsigned long* written, SerialOverlapped* overlapped,
                           unsigned long timeoutMs);
    virtual long writeBytes(const void* data, std::size_t length, unsigned long* written,
                            SerialOverlapped* overlapped, unsigned long timeoutMs);
    // A time-out gives 1460, with the bytes that did come counted in read.
    virtual long readBytes(void* buffer, std::size_t length, unsigned long* read, SerialOverlapped* overlapped,
                           unsigned long timeoutMs);

    bool isPortOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    long lastError() const { return lastError_; }
    // Discards what waits in both queues (tcflush).
    long purgeQueues();
    long readModemStatus(ModemStatus& status);
    long raiseDtr();
    // The port's modem lines; tests put in a scripted form.
    void setModemLines(std::unique_ptr<ModemLines> lines);
    unsigned long lastEvent() const { return lastEvent_.load(); }

protected:
    // Takes the last event bits and clears them.
    unsigned long takeLastEvent() { return lastEvent_.exchange(0); }
    // Ends a pending event wait whether or not one is under way.
    void wakeEventWait();
    // Forgets a wake-up that no wait took.
    void clearEventWake();
    long fail(long error) { return lastError_ = error; }
    // A getter on a closed port: error 6, and the value it answers then.
    template <typename T>
    T closedPort(T value) {
        fail(serial_errors::kInvalidHandle);
        return value;
    }

private:
    // The port state as last set.
    struct PortState {
        unsigned long baudRate = 9600;
        int dataBits = 8;
        int parity = 0;
        int stopBits = 0;
        bool parityCheck = false;
        bool ctsOutFlow = false;
        bool dsrOutFlow = false;
        int dtrControl = 0;  // 0 off, 1 on, 2 handshake
        int rtsControl = 0;  // 0 off, 1 on, 2 handshake
        bool xonXoff = false;
        char eventChar = 0;
        char endOfFileChar = 0;
        int readMode = 0;
        unsigned long inQueue = 0;
        unsigned long outQueue = 0;
    };

    long closeDescriptors();
    // The transfer's rules 1-3; 0 when it may go on.
    long checkTransfer(SerialOverlapped* overlapped, unsigned long timeoutMs);
    long complete(SerialOverlapped* overlapped, unsigned long count, long result);
    // A write or read with poll until every byte is done, the time-out or a failure.
    long transfer(bool writing, void* data, std::size_t length, unsigned long* done, SerialOverlapped* overlapped,
                  unsigned long timeoutMs);

    std::atomic<long> lastError_{0};
    int descriptor_ = -1;
    int portEvent_ = -1;  // eventfd that ends an event wait
    int eventPoll_ = -1;  // epoll set: received characters (edge) and the port event
    std::atomic<unsigned long> lastEvent_{0};
    std::atomic<unsigned long> eventMask_{0};
    std::atomic<bool> waiting_{false};
    PortState state_;
    std::unique_ptr<ModemLines> modemLines_;
};

}  // namespace skarn
