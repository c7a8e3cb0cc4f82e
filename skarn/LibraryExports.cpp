// Lifecycle, raw, switch and log exports.

#include "skarn/protocol/CallLog.h"
#include "skarn/ExportSupport.h"
#include "skarn/LibraryState.h"
#include "skarn/protocol/ProtocolWaits.h"
#include "skarn/protocol/RawLog.h"
#include "skarn/link/SerialDriver.h"
#include "skarn/link/TcpLink.h"
#include "skarn/skarn.h"

#include <climits>
#include <string_view>

using namespace skarn;

namespace {

// Names of serial ports; any other name is a TCP address.
bool isSerialName(std::string_view name) {
    // The match looks only at the start of the name and is case-sensitive: "COM3" is a serial
    // port, while "com3" goes to TCP.
    return name.starts_with("COM") || name.starts_with("\\\\.\\COM") || name.starts_with("/dev/");
}

// The line a serial open asks for.
struct SerialLine {
    // The defaults are what openFM uses when it is given a serial name; on a TCP link the whole
    // struct is ignored.
    unsigned long baudRate = 57600;
    int stopBits = 0;  // 0 one, 1 one and a half, 2 two
};

// Closes what an earlier open left (without a "closeFM " line), starts a
// fresh call log with the open's line, and opens a serial link on a serial
// name, a TCP link on any other.
int openLink(const char* name, CallLine& line, SerialLine serialLine = {}) {
    // Everything that can throw runs inside the try, because no exception may cross the C
    // interface. Whatever fails, the caller sees the same code. A driver and device already
    // installed when the link fails to open stay in LibraryState until the next open or closeFM.
    try {
        LibraryState& state = LibraryState::instance();
        state.closeAndDestroy();
        line.writeFresh();
        if (isSerialName(name)) {
            FmDevice& device = state.install(std::make_unique<LinkDriver>(
                std::make_unique<SerialDriver>(name, serialLine.baudRate, serialLine.stopBits),
                ProtocolRules::serial()));
            device.openLink(true);
            return codes::kSuccess;
        }
        FmDevice& device = state.install(std::make_unique<LinkDriver>(std::make_unique<TcpLink>(name)));
        // Set on the new driver before the link opens, replacing the 5000 ms a LinkDriver starts
        // with.
        state.driver()->setTimeout(15000);
        device.openLink(false);
        return codes::kSuccess;
    } catch (...) {
        return codes::kOpenFailed;
    }
}

}  // namespace

extern "C" {

SKARN_API int getVersion(void) {
    return codes::kVersion;
}

SKARN_API int openFM(const char* portName) {
    if (!portName)
        return codes::kOpenFailed;
    CallLine line("openFM ");
    line.arg("port name ", portName);
    return openLink(portName, line);
}

SKARN_API int openFMBaud(const char* portName, int baudRate) {
    // Checked before openLink runs, so a rejected call leaves an earlier link open.
    if (!portName || !isSerialName(portName) || (baudRate != 57600 && baudRate != 115200))
        return codes::kOpenFailed;
    CallLine line("openFMBaud ");
    line.arg("port name ", portName);
    return openLink(portName, line, SerialLine{static_cast<unsigned long>(baudRate), 0});
}

SKARN_API int openFMStopBit(const char* portName, int stopBits) {
    if (!portName || !isSerialName(portName))
        return codes::kOpenFailed;
    CallLine line("openFMStopBit ");
    // The log gets the caller's own number, not the value it is mapped to below.
    line.arg("port name ", portName).arg("stop bit ", stopBits);
    // 2 two stop bits, 15 one and a half, anything else one.
    int systemStopBits = stopBits == 2 ? 2 : (stopBits == 15 ? 1 : 0);
    return openLink(portName, line, SerialLine{57600, systemStopBits});
}

SKARN_API void closeFM(void) {
    // Logged before the teardown, so the call is on record even when no link was open.
    CallLine("closeFM ").write();
    LibraryState::instance().closeAndDestroy();
}

SKARN_API void setTcpTimeout(size_t timeoutMs) {
    // The value lives in the driver object, so it must be set after an open. The next open makes a
    // new driver, and a TCP open puts it back to 15000. Without a driver the call does nothing.
    if (LinkDriver* driver = LibraryState::instance().driver())
        driver->setTimeout(timeoutMs);
}

SKARN_API int rawRead(void* buffer, size_t count, size_t timeoutMs) {
    // Goes straight to the driver, without taking the device lock that command methods hold.
    LinkDriver* driver = LibraryState::instance().driver();
    if (!driver || !buffer)
        return -1;
    // The count of bytes read is returned as an int, so a larger request is cut down to what an
    // int can report; the caller merely gets fewer bytes.
    if (count > INT_MAX)
        count = INT_MAX;
    try {
        return static_cast<int>(driver->rawRead(static_cast<unsigned char*>(buffer), count, timeoutMs));
    } catch (...) {
        return -1;
    }
}

SKARN_API int rawWrite(const void* data, size_t length) {
    LinkDriver* driver = LibraryState::instance().driver();
    // Unlike rawRead, an oversized length is refused rather than cut, so no part of the data goes
    // out.
    if (!driver || !data || length > INT_MAX)
        return -1;
    try {
        return static_cast<int>(driver->write(std::string_view(static_cast<const char*>(data), length)));
    } catch (...) {
        return -1;
    }
}

SKARN_API int sendUnspecifiedData(const char* data) {
    CallLine("sendUnspecifiedData ").arg("data ", data).write();
    // The text is taken as a C string and ends at its first zero byte. The empty second member
    // names no secret ranges, so nothing in this frame is marked for masking in the raw log.
    return runOnDevice([&](FmDevice& device) { device.sendFrame(FrameBytes{std::string(data), {}}); });
}

SKARN_API void setAutoTwoLineItem(bool on) {
    // The setting belongs to the device object: it is lost when the link is closed or reopened,
    // and a new device starts with it off.
    if (FmDevice* device = currentDevice())
        device->setAutoTwoLineItem(on);
}

SKARN_API bool isAutoTwoLineItem(void) {
    FmDevice* device = currentDevice();
    return device && device->autoTwoLineItem();
}

SKARN_API int setRepeatRefused(bool on) {
    return runOnDevice([&](FmDevice& device) {
        // Holding the lock keeps the switch from changing halfway through a command on another
        // thread.
        auto guard = device.lock();
        device.driver().setRepeatRefused(on);
    });
}

SKARN_API void setCloseCheck(SkarnCloseCheck check, void* context) {
    // Without a check the context has no use, so it is dropped too and no old pointer is kept.
    setCallerCloseCheck(check, check ? context : nullptr);
}

SKARN_API void setLogginOn(const char* path) {
    try {
        // The function returns nothing and must not throw into C code, so a log that cannot be
        // started goes unreported.
        CallLog::instance().setOn(path ? path : "fmlog.txt");
    } catch (...) {
    }
}

SKARN_API void setLogginOff(void) {
    CallLog::instance().setOff();
}

SKARN_API void setRawLogginOn(const char* path) {
    try {
        RawLog::instance().setOn(path ? path : "");
    } catch (...) {
    }
}

SKARN_API void seRawLogginOff(void) {
    RawLog::instance().setOff();
}

}
