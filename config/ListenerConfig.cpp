/*
 * Sets the start values of the TCP listener settings and adds peers to them.
 */
#include "config/ListenerConfig.h"

#include <utility>

TcpListenerConfig::TcpListenerConfig() : TcpListenerConfig("0.0.0.0", 12000, 300, false) {}

TcpListenerConfig::TcpListenerConfig(std::string bindAddress, int32_t tcpPort, int32_t idleSeconds, bool filter)
    : address(std::move(bindAddress)),
      port(tcpPort),
      disconnectTime(idleSeconds),
      readTimeout(0),
      filtering(filter),
      welcome(true) {}

void TcpListenerConfig::addPeer(const std::string& peerAddress, bool allowed)
{
    // The first flag wins: adding an address as true, then as false, keeps true.
    peers_.emplace(peerAddress, allowed);
}
