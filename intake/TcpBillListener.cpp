#include "intake/TcpBillListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Log.h"
#include "config/ListenerConfig.h"
#include "platform/CodePage.h"
#include "platform/MainLoop.h"

namespace tolmar::pn8100::dal {

namespace {

constexpr char ESC = '\x1B';
constexpr char ETX = '\x03';
constexpr auto stopWait = std::chrono::milliseconds(8000);
constexpr int maxConnections = 2;
constexpr int idlePassMs = 25;

const std::string refusedText = "ZR7700 Pristup zamietnuty";
const std::string idleText = "Client odpojeny z dovodu neaktivity";
const std::string welcomeText = "ZR8800 1";
const std::string busyText = "ZR8800 -1";

class BillTooLarge : public std::runtime_error {
public:
    BillTooLarge() : std::runtime_error("bill too large") {}
};

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// System texts may not be Windows-1250; the log takes narrow Windows-1250 text.
std::string systemText(const std::string& text) {
    try {
        return platform::utf8ToCp1250(text);
    } catch (const std::exception&) {
        return text;
    }
}

}  // namespace

struct TcpBillListener::Worker {
    std::thread thread;
    std::shared_ptr<TcpConnection> connection;
    bool finished = false;
};

TcpBillListener::TcpBillListener(const TcpListenerConfig& config)
    : filtering_(config.isFiltering()),
      disconnectTime_(config.getDisconnectTime()),
      readTimeout_(config.getReadTimeout()),
      welcome_(config.welcome),
      loop_(platform::MainLoop::current()) {
    for (const auto& [address, allowed] : config.getPeers()) peers_[address] = allowed;
    port_ = config.getPort();

    const auto fail = [this](int error) {
        const std::string number = std::to_string(port_);
        closeQuietly(listenSocket_);
        if (error == EADDRINUSE) throw FmException(-1110, "Port " + number + " je obsadený inou aplikáciou");
        throw FmException(-1110, "Port " + number + ": " + systemText(std::strerror(error)));
    };
    if (port_ < 0 || port_ > 65535) fail(EINVAL);
    listenSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket_ < 0) fail(errno);
    const int on = 1;
    ::setsockopt(listenSocket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    if (::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail(errno);
    if (::listen(listenSocket_, 8) != 0) fail(errno);
    socklen_t length = sizeof address;
    if (::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) port_ = ntohs(address.sin_port);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) fail(errno);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TcpBillListener::~TcpBillListener() {
    stopping_.store(true);
    loop_.wakeSyncWaiters();
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &wake, 1);
    if (acceptThread_.joinable()) acceptThread_.join();
    closeQuietly(listenSocket_);

    std::unique_lock<std::mutex> lock(workersMutex_);
    for (const auto& worker : workers_) worker->connection->disconnect();
    workerFinished_.wait_for(lock, stopWait, [this] {
        for (const auto& worker : workers_)
            if (!worker->finished) return false;
        return true;
    });
    lock.unlock();
    // A thread still running after the wait is in the bill callback on the main thread; it ends
    // with it, and must be joined before the listener goes away.
    reapFinished(true);
    closeQuietly(wakePipe_[0]);
    closeQuietly(wakePipe_[1]);
}

void TcpBillListener::reapFinished(bool all) {
    std::vector<std::unique_ptr<Worker>> done;
    {
        std::lock_guard<std::mutex> lock(workersMutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (all || (*it)->finished) {
                done.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& worker : done)
        if (worker->thread.joinable()) worker->thread.join();
}

void TcpBillListener::acceptLoop() {
    while (!stopping_.load()) {
        pollfd entries[2] = {{listenSocket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int ready = ::poll(entries, 2, 500);
        reapFinished(false);
        if (ready <= 0 || stopping_.load()) continue;
        if (!(entries[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int socket = ::accept4(listenSocket_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (socket < 0) {
            // Out of descriptors or memory: the connection stays queued; try again shortly
            // instead of spinning on a listening socket that stays readable.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(idlePassMs));
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        auto connection = std::make_shared<TcpConnection>(socket, normalizePeerAddress(text));

        std::lock_guard<std::mutex> lock(workersMutex_);
        int running = 0;
        for (const auto& worker : workers_) running += worker->finished ? 0 : 1;
        if (running >= maxConnections) continue;  // closed at once
        auto worker = std::make_unique<Worker>();
        worker->connection = connection;
        Worker* self = worker.get();
        worker->thread = std::thread([this, self, connection] {
            serve(connection);
            std::lock_guard<std::mutex> done(workersMutex_);
            self->finished = true;
            workerFinished_.notify_all();
        });
        workers_.push_back(std::move(worker));
    }
}

void TcpBillListener::serve(const std::shared_ptr<TcpConnection>& connection) {
    try {
        onConnect(connection);
        while (!stopping_.load() && connection->isConnected()) onExecute(connection);
    } catch (const std::exception& error) {
        logLocator->log(-999, systemText(error.what()));
    }
    onDisconnect(connection);
    connection->disconnect();
}

void TcpBillListener::onConnect(const std::shared_ptr<TcpConnection>& connection) {
    if (connectHook_) connectHook_();
    const auto found = peers_.find(connection->peerAddress());
    const bool listed = found != peers_.end();
    if ((listed && !found->second) || (!listed && filtering_)) {
        refuse(connection, refusedText);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(clientMutex_);
        if (current_ && current_->isConnected()) {
            lock.unlock();
            refuse(connection, welcome_ ? busyText : std::string());
            return;
        }
        current_ = connection;
    }
    reply(welcome_ ? welcomeText : std::string());
    touch();
}

void TcpBillListener::onExecute(const std::shared_ptr<TcpConnection>& connection) {
    connection->fill();
    if (!connection->isConnected()) return;
    if (accepting_.load() && connection->buffered() >= 2) {
        touch();
        try {
            readBill(*connection);
        } catch (const TcpReadError& error) {
            logLocator->log(-999, systemText(error.what()));
            return;
        } catch (const BillTooLarge&) {
            logLocator->log(-999, "Bill from " + connection->peerAddress() + " is larger than 16 MiB: dropped, client disconnected");
            {
                std::lock_guard<std::mutex> lock(billMutex_);
                bill_.clear();
                bill_.shrink_to_fit();
            }
            connection->clearInput();
            connection->disconnect();
            return;
        }
        if (billCallback) {
            accepting_.store(false);
            handOver();
            touch();
        }
        return;
    }
    if (disconnectTime_ > 0) {
        const auto idle = Clock::now() - Clock::time_point(Clock::duration(lastActivity_.load()));
        if (std::chrono::duration<double>(idle).count() > disconnectTime_) {
            refuse(connection, idleText);
            return;
        }
    }
    // Between passes: wake early for arriving bytes only while bills are read.
    if (accepting_.load() && connection->buffered() < 2)
        connection->waitForInput(idlePassMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(idlePassMs));
}

void TcpBillListener::readBill(TcpConnection& connection) {
    std::lock_guard<std::mutex> lock(billMutex_);
    bill_.clear();
    const auto next = [&] {
        const char c = connection.readByte(readTimeout_);
        if (bill_.size() >= maxBillSize) throw BillTooLarge();
        bill_ += c;
        return c;
    };
    bool hasPrevious = false;
    char previous = 0;
    for (;;) {
        const char c = next();
        if (hasPrevious && previous == ESC && c == 'F') {
            while (next() != ETX) {
            }
            previous = ETX;
            continue;
        }
        if (hasPrevious && previous == ESC && c == 'e') break;
        previous = c;
        hasPrevious = true;
    }
    connection.clearInput();
}

void TcpBillListener::handOver() {
    // Given up when the server stops before the main thread has started it.
    try {
        loop_.sync([this] { if (billCallback) billCallback(nextBill()); }, [this] { return stopping_.load(); });
    } catch (const platform::LoopStopped&) {
    }
}

std::unique_ptr<IBillLoader> TcpBillListener::nextBill() {
    std::lock_guard<std::mutex> lock(billMutex_);
    return std::make_unique<BufferBillLoader>(bill_.data(), bill_.data() + bill_.size());
}

void TcpBillListener::reply(const std::string& text) {
    if (text.empty()) return;
    std::shared_ptr<TcpConnection> client;
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        client = current_;
    }
    sendText(client, text);
}

void TcpBillListener::sendText(const std::shared_ptr<TcpConnection>& connection, const std::string& text) {
    if (!connection || !connection->isConnected() || text.empty()) return;
    if (!connection->write(text)) connection->requestClearInput();
}

void TcpBillListener::refuse(const std::shared_ptr<TcpConnection>& connection, const std::string& text) {
    sendText(connection, text);
    connection->requestClearInput();
    connection->disconnect();
}

void TcpBillListener::onDisconnect(const std::shared_ptr<TcpConnection>& connection) {
    connection->clearInput();
    std::lock_guard<std::mutex> lock(clientMutex_);
    if (current_ == connection) current_.reset();
}

}  // namespace tolmar::pn8100::dal
