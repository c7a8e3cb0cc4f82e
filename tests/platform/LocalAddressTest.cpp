/*
 * Checks which IPv4 address is picked from a list of network interfaces. The lists are linked by
 * hand, so the results do not depend on the machine; only the last test asks the system.
 * InterfaceList owns both nodes and addresses, so what head() returns is valid only while the list
 * lives.
 */
#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// A hand-made interface list in the order given.
class InterfaceList {
public:
    void addIPv4(const char* address) {
        sockaddr_in& in = ipv4_.emplace_back();
        in.sin_family = AF_INET;
        inet_pton(AF_INET, address, &in.sin_addr);
        add(reinterpret_cast<sockaddr*>(&in));
    }
    void addIPv6() {
        sockaddr_in6& in = ipv6_.emplace_back();
        in.sin6_family = AF_INET6;
        add(reinterpret_cast<sockaddr*>(&in));
    }
    void addWithoutAddress() { add(nullptr); }
    const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    void add(sockaddr* address) {
        // emplace_back() zeroes the new node, so its null ifa_next ends the list until another
        // node follows.
        ifaddrs& entry = entries_.emplace_back();
        entry.ifa_addr = address;
        if (entries_.size() > 1)
            entries_[entries_.size() - 2].ifa_next = &entry;
    }
    // Deques, because the nodes point into these containers and appending to a deque leaves
    // references to its elements valid.
    std::deque<sockaddr_in> ipv4_;
    std::deque<sockaddr_in6> ipv6_;
    std::deque<ifaddrs> entries_;
};

TEST(LocalAddress, FirstNonLoopbackIPv4InListOrder)
{
    InterfaceList list;
    list.addWithoutAddress();
    list.addIPv4("127.0.0.1");
    list.addIPv4("127.5.5.5");
    list.addIPv6();
    list.addIPv4("192.168.1.20");
    list.addIPv4("10.0.0.7");
    EXPECT_EQ(platform::firstNonLoopbackIPv4(list.head()), "192.168.1.20");
}

TEST(LocalAddress, LoopbackWhenNoOtherIPv4)
{
    EXPECT_EQ(platform::firstNonLoopbackIPv4(nullptr), "127.0.0.1");
    InterfaceList list;
    list.addIPv4("127.0.0.1");
    list.addIPv6();
    EXPECT_EQ(platform::firstNonLoopbackIPv4(list.head()), "127.0.0.1");
}

TEST(LocalAddress, SystemAddressIsDottedIPv4)
{
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, platform::localIPv4Address().c_str(), &parsed), 1);
}

}  // namespace
