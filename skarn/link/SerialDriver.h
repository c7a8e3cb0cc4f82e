#pragma once

#include "skarn/link/ByteLink.h"
#include "skarn/link/CSerialEx.h"

#include <chrono>
#include <string>

namespace skarn {

// The byte link over a serial port. "COMn" and "\\.\COMn" name /dev/ttyS(n-1),
// a name beginning with "/dev/" is the device itself; any other name names
// no port, and the open fails as for a missing one (-10200).
// The module holds CTS off while it is busy and DSR off while it cannot
// take bytes: a write starts only with CTS on (else NothingWritten) and waits
// for DSR before each byte; a protocol read waits while CTS is off. Both
// waits are bounded (-10103), counted from the start of the last write: the
// waits for DSR of one write by 60 s in all, and the request, its waits for
// DSR and its protocol read together, CTS on or off, by 5 minutes (scaled);
// either ends at once when the caller's close check (callerClosing) says so.
// Every byte goes to the raw log as it is written or read.
// The event thread of CSerialEx is never started.
class SerialDriver : public ByteLink, public CSerialEx {
public:
    // stopBits: 0 one, 1 one and a half, 2 two.
    SerialDriver(std::string portName, unsigned long baudRate, int stopBits);
    ~SerialDriver() override;

    // The device a port name opens; empty when it names none.
    static std::string devicePath(std::string_view portName);

    void open() override;
    void close() noexcept override;
    bool isOpen() const override { return open_; }

    // CTS must be on at the start; then each byte after its wait for DSR.
    // Nothing written: NothingWritten.
    void writeAll(std::string_view data, SecretRanges secrets = {}) override;
    // Waits for DSR, then writes the byte within the write time-out.
    void writeOwnByte(unsigned char byte) override;
    // A plain read within the wait (raw reads).
    std::optional<unsigned char> readByte(std::chrono::milliseconds wait) override;
    // A protocol read: the window counts only while CTS is on, inside one
    // bound from the last byte written.
    std::optional<unsigned char> awaitProtocolByte(std::chrono::milliseconds window,
                                                   std::chrono::milliseconds& left) override;
    // Clears both queues of the port.
    void dropInput() override;
    // The opened device (its device number, or device and inode): every name
    // of one port shares its mark. Empty while not open.
    std::string stepKey() const override { return stepKey_; }

    void onPortEvent(unsigned long, unsigned long) override {}

    unsigned long baudRate() const { return baudRate_; }
    int stopBits() const { return stopBits_; }

private:
    void writeByte(unsigned char byte, bool secret);
    // Not open: -10103.
    void requireOpen() const;
    // A port error as the driver's code: 2 gives -10200, any other -10201.
    [[noreturn]] void failPort(const char* operation, long error) const;
    // Reads the lines every few milliseconds until DSR is on; -10103 after the
    // bound or once the caller is closing.
    void waitForDsr();

    std::string portName_;
    std::string device_;
    std::string stepKey_;
    unsigned long baudRate_;
    int stopBits_;
    bool open_ = false;
    // The start of the last write: the waits for DSR and the protocol's waits
    // count their bounds from here.
    std::chrono::steady_clock::time_point boundFrom_{};
};

}  // namespace skarn
