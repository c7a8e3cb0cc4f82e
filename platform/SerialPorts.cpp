/*
 * Lists the terminals in a class folder that have hardware behind them, as sorted /dev paths.
 */
#include "platform/SerialPorts.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {

namespace {

bool isVirtualTerminal(const std::string& name)
{
    if (name == "ptmx" || name == "console" || name == "tty")
        return true;
    if (name.size() <= 3 || name.compare(0, 3, "tty") != 0)
        return false;
    // "tty12" is all digits after the prefix and is left out, while "ttyS0" and "ttyUSB0" stay.
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> serialPorts(const std::string& classFolder)
{
    std::vector<std::string> ports;
    for (const std::string& name : listFolder(classFolder)) {
        if (name == "." || name == ".." || isVirtualTerminal(name))
            continue;
        struct stat status {};
        // A real port has a "device" link to its hardware; pseudo and virtual terminals have none.
        if (::lstat(toSystemPath(joinPath(joinPath(classFolder, name), "device")).c_str(), &status) != 0)
            continue;
        ports.push_back("/dev/" + name);
    }
    // The order is by bytes, not by number: "/dev/ttyS10" comes before "/dev/ttyS2".
    std::sort(ports.begin(), ports.end());
    return ports;
}

}  // namespace platform
