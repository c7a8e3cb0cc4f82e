/*
 * Picks an IPv4 address to show from the system's interface list, falling back to loopback when
 * none fits.
 */
#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace platform {

namespace {
constexpr const char* kLoopback = "127.0.0.1";
}

std::string firstNonLoopbackIPv4(const ifaddrs* list)
{
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs can list an interface without an address, so null is tested before the
        // family.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(address->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            return text;
    }
    return kLoopback;
}

std::string localIPv4Address()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return kLoopback;
    std::string address = firstNonLoopbackIPv4(list);
    freeifaddrs(list);
    return address;
}

}  // namespace platform
