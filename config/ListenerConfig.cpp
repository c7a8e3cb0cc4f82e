#include "config/ListenerConfig.h"

#include <utility>

TcpListenerConfig::TcpListenerConfig() : TcpListenerConfig("0.0.0.0", 12000, 300, false) {}

TcpListenerConfig::TcpListenerConfig(std::string address, int32_t port, int32_t disconnectTime, bool filtering)
    : address(std::move(address)),
      port(port),
      disconnectTime(disconnectTime),
      readTimeout(0),
      filtering(filtering),
      welcome(true) {}

void TcpListenerConfig::addPeer(const std::string& peerAddress, bool allowed)
{
    peers_.emplace(peerAddress, allowed);
}
