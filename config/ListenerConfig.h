#pragma once
// Settings of the bill listeners; the bill intake picks the listener kind by the dynamic type.

#include <cstdint>
#include <map>
#include <string>

/// Base of the listener settings; it only makes the kinds distinguishable by their dynamic type.
class ListenerConfig {
public:
    virtual ~ListenerConfig() = default;

protected:
    ListenerConfig() = default;
    ListenerConfig(const ListenerConfig&) = default;
    ListenerConfig& operator=(const ListenerConfig&) = default;
};

/// Settings of the TCP bill server.
class TcpListenerConfig : public ListenerConfig {
public:
    /// "0.0.0.0", port 12000, 300 s disconnect time, no filtering.
    TcpListenerConfig();
    /// Read time-out 0, no peers, welcome line on.
    TcpListenerConfig(std::string address, int32_t port, int32_t disconnectTime, bool filtering);

    std::string getAddress() const { return address; }
    int32_t getPort() const { return port; }
    void setPort(int32_t value) { port = value; }
    /// Seconds of client inactivity before the server disconnects.
    int32_t getDisconnectTime() const { return disconnectTime; }
    void setDisconnectTime(int32_t value) { disconnectTime = value; }
    /// Milliseconds allowed for reading one bill.
    int32_t getReadTimeout() const { return readTimeout; }
    void setReadTimeout(int32_t value) { readTimeout = value; }
    bool isFiltering() const { return filtering; }
    void setFiltering(bool value) { filtering = value; }

    /// Peer address -> allowed; the configuration dialog clears and refills it through this.
    std::map<std::string, bool>& peers() { return peers_; }
    std::map<std::string, bool> getPeers() const { return peers_; }
    /// Adds the peer unless its address is present already; an existing entry keeps its flag.
    void addPeer(const std::string& peerAddress, bool allowed);

    std::string address;
    int32_t port;
    int32_t disconnectTime;
    int32_t readTimeout;
    bool filtering;
    /// Sends the welcome line to a new client.
    bool welcome;

private:
    std::map<std::string, bool> peers_;
};

/// Settings of the listener that polls the input file (or folder) on a timer.
class TimerListenerConfig : public ListenerConfig {
public:
    /// Polling interval in milliseconds.
    int32_t interval = 0;
    /// When not empty, every file in the input folder starting with it is a bill.
    std::string prefix;
};
