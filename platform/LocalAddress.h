#pragma once
// The machine's address as the bill server's caption shows it.

#include <ifaddrs.h>

#include <string>

namespace platform {

/// The first non-loopback IPv4 address of `list` in its order, in dotted form; "127.0.0.1" when
/// there is none.
std::string firstNonLoopbackIPv4(const ifaddrs* list);

/// firstNonLoopbackIPv4 of the system's interfaces (getifaddrs); "127.0.0.1" when it fails.
std::string localIPv4Address();

}  // namespace platform
