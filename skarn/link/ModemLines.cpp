/*
 * Reads CTS and DSR and raises DTR by ioctl, turning the errors of a device without modem lines
 * into success, so callers need no case for it.
 */
#include "skarn/link/ModemLines.h"

#include "skarn/link/SerialErrors.h"

#include <cerrno>

#include <sys/ioctl.h>

namespace skarn {
namespace {

// ENOTTY and EINVAL: the device has no modem lines at all.
bool hasNoLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

}  // namespace

long DeviceModemLines::readStatus(int descriptor, ModemStatus& status) {
    int bits = 0;
    if (::ioctl(descriptor, TIOCMGET, &bits) != 0) {
        int error = errno;
        // On any other error, status stays as the caller passed it.
        if (!hasNoLines(error))
            return serialError(error);
        status = ModemStatus{true, true};
        return 0;
    }
    status.cts = (bits & TIOCM_CTS) != 0;
    status.dsr = (bits & TIOCM_DSR) != 0;
    return 0;
}

long DeviceModemLines::raiseDtr(int descriptor) {
    // TIOCMBIS sets just the bits given, so RTS keeps its state.
    int bits = TIOCM_DTR;
    if (::ioctl(descriptor, TIOCMBIS, &bits) != 0) {
        int error = errno;
        return hasNoLines(error) ? 0 : serialError(error);
    }
    return 0;
}

}  // namespace skarn
