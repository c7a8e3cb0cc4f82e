#pragma once
// The serial ports present on the machine, as the connection card lists them.

#include <string>
#include <vector>

namespace platform {

/// "/dev/<name>" for each entry of `classFolder` (normally /sys/class/tty) that has a "device"
/// link, leaving out ptmx, console, tty and ttyN (the virtual terminals); sorted.
std::vector<std::string> serialPorts(const std::string& classFolder = "/sys/class/tty");

}  // namespace platform
