#pragma once

// System error numbers of the serial-port classes. They keep the numbers the
// serial driver tells apart (2 a missing port, anything else a failure);
// other failures carry their errno.
namespace skarn::serial_errors {

inline constexpr long kNone = 0;
inline constexpr long kInvalidFunction = 1;      // an overlapped record or time-out the port cannot take
inline constexpr long kPortMissing = 2;          // ENOENT, ENODEV, ENXIO
inline constexpr long kInvalidHandle = 6;        // the port is closed
inline constexpr long kAlreadyOpen = 1247;       // openPort on an open port
inline constexpr long kTimeout = 1460;           // the transfer's own wait ran out
inline constexpr long kInvalidArgument = 0x80070057L;  // unsupported handshake or read mode

}  // namespace skarn::serial_errors

namespace skarn {

// A failed system call's errno as a serial error number: a missing device
// is 2, anything else keeps its errno (never 0).
long serialError(int error);

}  // namespace skarn
