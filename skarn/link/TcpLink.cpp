#include "skarn/link/TcpLink.h"

#include "skarn/Ostrel06FMException.h"
#include "skarn/ReturnCodes.h"
#include "skarn/protocol/CallLog.h"
#include "skarn/protocol/ProtocolWaits.h"
#include "skarn/protocol/RawLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skarn {
namespace {

// A failed system call: errno is read here, before anything can overwrite it.
[[noreturn]] void failSystem(const char* call) {
    int error = errno;
    throw Ostrel06FMException(codes::kLinkFailure, std::string(call) + ": " + std::system_category().message(error));
}

[[noreturn]] void failNotOpen() {
    throw Ostrel06FMException(codes::kLinkFailure, "link not open");
}

using Clock = std::chrono::steady_clock;

// A connect waits at most one attempt's wait (twice the protocol wait: 6 s) for each address, and
// three of them (18 s, a question's whole wait) for the name's lookup and all its addresses together: a host gone
// from the network, whose port drops attempts, costs no more than a module that does not answer.
std::chrono::milliseconds connectWaitPerAddress() {
    return 2 * protocolWait();
}

std::chrono::milliseconds connectWaitInAll() {
    return 6 * protocolWait();
}

// Shared: the callers that wait for one lookup each read its addresses.
using AddressList = std::shared_ptr<const addrinfo>;

AddressList takeAddresses(addrinfo* list) {
    if (!list)
        return nullptr;
    return AddressList(list, [](const addrinfo* held) { freeaddrinfo(const_cast<addrinfo*>(held)); });
}

// A name lookup on a thread of its own, which the connect may leave behind at its deadline: whichever
// of them ends last frees what the lookup holds. The thread touches nothing else of the library, which
// stays loaded for it (linked not to be unloaded).
struct NameLookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int code = EAI_AGAIN;
    AddressList list;
};

// The lookups under way by host and service: an open while one runs waits for it instead of starting
// another, so a name server that does not answer holds one thread per name, not one per open.
std::mutex lookupsMutex;
std::map<std::string, std::shared_ptr<NameLookup>>& lookupsUnderWay() {
    static std::map<std::string, std::shared_ptr<NameLookup>> lookups;
    return lookups;
}

std::shared_ptr<NameLookup> startOrJoinLookup(const std::string& host, const std::string& service,
                                              const addrinfo& hints) {
    const std::string key = host + '\n' + service;
    const std::lock_guard registry(lookupsMutex);
    auto& lookups = lookupsUnderWay();
    std::erase_if(lookups, [](const auto& entry) {
        const std::lock_guard guard(entry.second->mutex);
        return entry.second->finished;
    });
    if (auto running = lookups.find(key); running != lookups.end())
        return running->second;
    auto lookup = std::make_shared<NameLookup>();
    try {
        std::thread([lookup, host, service, hints] {
            addrinfo* answer = nullptr;
            const int result = getaddrinfo(host.c_str(), service.c_str(), &hints, &answer);
            const std::lock_guard guard(lookup->mutex);
            lookup->code = result;
            lookup->list = takeAddresses(result == 0 ? answer : nullptr);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        throw Ostrel06FMException(codes::kLinkFailure, std::string("getaddrinfo: ") + e.what());
    }
    lookups.emplace(key, lookup);
    return lookup;
}

// The host's addresses by the deadline. A numeric address needs no lookup; a name's lookup counts
// into the connect's bound.
AddressList resolveBy(const std::string& host, const std::string& service, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (code == 0 && found)
        return takeAddresses(found);
    if (code != EAI_NONAME)
        throw Ostrel06FMException(codes::kLinkFailure, std::string("getaddrinfo: ") + gai_strerror(code));

    hints.ai_flags = 0;
    const std::shared_ptr<NameLookup> lookup = startOrJoinLookup(host, service, hints);
    std::unique_lock guard(lookup->mutex);
    if (!lookup->done.wait_until(guard, deadline, [&] { return lookup->finished; }))
        throw Ostrel06FMException(codes::kLinkFailure, "getaddrinfo: " + host + " not resolved in time");
    if (lookup->code != 0 || !lookup->list)
        throw Ostrel06FMException(codes::kLinkFailure, std::string("getaddrinfo: ") + gai_strerror(lookup->code));
    return lookup->list;
}

// Connects fd to the address by the deadline; false when refused, unreachable or not answered in time.
bool connectBy(int fd, const addrinfo& address, Clock::time_point deadline) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return false;
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd entry{fd, POLLOUT, 0};
            int ready = ::poll(&entry, 1, static_cast<int>(left));
            if (ready > 0)
                break;
            if (ready < 0 && errno != EINTR)
                return false;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return false;
    }
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

TcpLink::TcpLink(std::string address) : address_(std::move(address)) {}

TcpLink::~TcpLink() {
    close();
}

void TcpLink::close() noexcept {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    count_ = 0;
    index_ = 0;
}

void TcpLink::dropInput() {
    std::string dropped(buffer_.data() + index_, static_cast<std::size_t>(count_ - index_));
    count_ = 0;
    index_ = 0;
    while (socket_ >= 0) {
        ssize_t received = ::recv(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (received < 0 && errno == EINTR)
            continue;
        // Nothing waiting, or the peer gone: the next read or write reports that.
        if (received <= 0)
            break;
        std::string_view chunk(buffer_.data(), static_cast<std::size_t>(received));
        RawLog::instance().write(chunk, kReceived, {});
        dropped.append(chunk);
    }
    if (!dropped.empty())
        RawLog::instance().write(dropped, kDropped, {});
}

bool TcpLink::renew() {
    close();
    connect(false);
    return true;
}

void TcpLink::open() {
    connect(true);
}

void TcpLink::connect(bool announce) {
    std::size_t colon = address_.find(':');
    std::string host = address_.substr(0, colon);
    std::string service = colon == std::string::npos ? std::string() : address_.substr(colon + 1);
    if (service.empty())
        service = "64000";
    if (announce && CallLog::instance().isOn()) {
        std::string line = "host: " + host + " port: " + service + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    const auto end = Clock::now() + connectWaitInAll();
    const AddressList list = resolveBy(host, service, end);

    close();
    for (const addrinfo* address = list.get(); address && Clock::now() < end; address = address->ai_next) {
        int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0)
            failSystem("socket");
        if (connectBy(fd, *address, std::min(end, Clock::now() + connectWaitPerAddress()))) {
            socket_ = fd;
            break;
        }
        ::close(fd);
    }
    if (socket_ < 0)
        throw Ostrel06FMException(codes::kLinkFailure, "connect: no address of " + host + " answered in time");
    // Single protocol bytes (acknowledgements, polls) must not wait for Nagle.
    int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void TcpLink::writeAll(std::string_view data, SecretRanges secrets) {
    if (socket_ < 0)
        failNotOpen();
    RawLog::instance().write(data, kSent, secrets);
    while (!data.empty()) {
        ssize_t sent = ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            failSystem("send");
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool TcpLink::waitReadable(std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + wait;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            left = 0;
        pollfd entry{socket_, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            failSystem("poll");
    }
}

std::optional<unsigned char> TcpLink::readByte(std::chrono::milliseconds wait) {
    if (socket_ < 0)
        failNotOpen();
    if (index_ >= count_) {
        if (!waitReadable(wait))
            return std::nullopt;
        ssize_t received;
        do {
            received = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
        } while (received < 0 && errno == EINTR);
        if (received < 0)
            failSystem("recv");
        if (received == 0)
            throw Ostrel06FMException(codes::kLinkFailure, "recv: connection closed by the peer");
        count_ = static_cast<int>(received);
        index_ = 0;
        RawLog::instance().write(std::string_view(buffer_.data(), static_cast<std::size_t>(received)), kReceived, {});
    }
    return static_cast<unsigned char>(buffer_[static_cast<std::size_t>(index_++)]);
}

}  // namespace skarn
