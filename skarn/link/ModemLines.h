#pragma once

#include <memory>

namespace skarn {

// The two modem-status lines the serial driver watches.
struct ModemStatus {
    bool cts = false;
    bool dsr = false;
};

// The modem lines of an open port: read the status, raise DTR. The serial
// class owns one; tests put in a scripted one, since a pseudo-terminal has
// no lines. Each call returns 0 or a system error (as CSerial's operations).
class ModemLines {
public:
    virtual ~ModemLines() = default;
    virtual long readStatus(int descriptor, ModemStatus& status) = 0;
    virtual long raiseDtr(int descriptor) = 0;
};

// The lines of a real port (TIOCMGET, TIOCMBIS). A device without lines
// (a pseudo-terminal) answers as a port whose module is always ready:
// CTS and DSR on, DTR raised without effect.
class DeviceModemLines : public ModemLines {
public:
    long readStatus(int descriptor, ModemStatus& status) override;
    long raiseDtr(int descriptor) override;
};

}  // namespace skarn
