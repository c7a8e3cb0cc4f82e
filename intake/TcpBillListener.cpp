#include "intake/TcpBillListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/Log.h"
#include "config/ListenerConfig.h"
#include "platform/MainLoop.h"
#include "platform/SystemError.h"

namespace tolmar::pn8100::dal {

namespace {

constexpr char ESC = '\x1B';
constexpr char ETX = '\x03';
constexpr auto stopWait = std::chrono::milliseconds(8000);
// How long a stop waits for the answer to a question the last bill's client sent meanwhile.
constexpr auto answerAtStopWait = std::chrono::milliseconds(1000);
constexpr int maxConnections = 2;
constexpr int idlePassMs = 25;
// The longest wait of a connection's thread without an event: it looks at its client then.
constexpr auto longestWait = std::chrono::milliseconds(1000);

const std::string refusedText = "ZR7700 Pristup zamietnuty";
const std::string idleText = "Client odpojeny z dovodu neaktivity";
const std::string welcomeText = "ZR8800 1";
const std::string busyText = "ZR8800 -1";

class BillTooLarge : public std::runtime_error {
public:
    BillTooLarge() : std::runtime_error("bill too large") {}
};

// The error log's line for a bill given up before its end: the client and the bill's size and
// first bytes, so that its sender can tell which bill it was.
std::string droppedBillText(const TcpConnection& connection, const std::string& bill, const std::string& reason) {
    constexpr std::size_t shown = 24;
    std::string start;
    for (const char c : bill.substr(0, shown))
        start += c == ESC ? std::string("<ESC>") : std::string(1, static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    return "Client " + connection.peerAddress() + ": its bill (" + std::to_string(bill.size()) + " bytes, \"" + start +
           (bill.size() > shown ? "..." : "") + "\") was dropped before its end: " + reason;
}

// How long a send may take when no read time-out is set.
constexpr auto defaultSendTimeout = std::chrono::milliseconds(5000);

// Scans bill bytes for the end of the bill: ESC 'e' outside a raw block (ESC 'F' up to ETX).
class BillEnd {
public:
    /// How many of the `count` bytes belong to the bill; done() tells whether they end it.
    std::size_t scan(const char* bytes, std::size_t count) {
        std::size_t i = 0;
        while (i < count) {
            if (raw_) {
                const void* etx = std::memchr(bytes + i, ETX, count - i);
                if (!etx) return count;
                i = static_cast<std::size_t>(static_cast<const char*>(etx) - bytes) + 1;
                raw_ = false;  // the previous byte is now ETX
                continue;
            }
            if (afterEsc_) {
                const char c = bytes[i++];
                afterEsc_ = c == ESC;
                if (c == 'F') raw_ = true;
                if (c == 'e') {
                    done_ = true;
                    return i;
                }
                continue;
            }
            const void* esc = std::memchr(bytes + i, ESC, count - i);
            if (!esc) return count;
            i = static_cast<std::size_t>(static_cast<const char*>(esc) - bytes) + 1;
            afterEsc_ = true;
        }
        return count;
    }
    bool done() const { return done_; }

private:
    bool raw_ = false;
    bool afterEsc_ = false;
    bool done_ = false;
};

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
      sendTimeout_(readTimeout_ > 0 ? std::chrono::milliseconds(readTimeout_) : defaultSendTimeout),
      welcome_(config.welcome),
      loop_(platform::MainLoop::current()) {
    for (const auto& [address, allowed] : config.getPeers()) peers_[address] = allowed;
    port_ = config.getPort();

    const auto fail = [this](int error) {
        const std::string number = std::to_string(port_);
        listenSocket_.close();
        if (error == EADDRINUSE)
            throw FmException(-1110, {Lang::Text{"portTaken", "Port %1 je obsadený inou aplikáciou", {number}}});
        throw FmException(-1110, "Port " + number + ": " + platform::systemErrorText(error));
    };
    if (port_ < 0 || port_ > 65535) fail(EINVAL);
    listenSocket_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listenSocket_.valid()) fail(errno);
    const int on = 1;
    ::setsockopt(listenSocket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    if (::bind(listenSocket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail(errno);
    if (::listen(listenSocket_.get(), 8) != 0) fail(errno);
    socklen_t length = sizeof address;
    if (::getsockname(listenSocket_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) port_ = ntohs(address.sin_port);
    int wakePipe[2];
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) fail(errno);
    wakeRead_.reset(wakePipe[0]);
    wakeWrite_.reset(wakePipe[1]);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TcpBillListener::~TcpBillListener() { stop(); }

void TcpBillListener::stop() { std::call_once(stopOnce_, [this] { stopNow(); }); }

void TcpBillListener::resume() {
    {
        std::lock_guard<std::mutex> lock(resumeMutex_);
        accepting_.store(true);
        ++resumes_;
    }
    resumed_.notify_all();
}

void TcpBillListener::waitForResume(uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(resumeMutex_);
    resumed_.wait_for(lock, timeout, [&] { return resumes_ != seen || stopping_.load(); });
}

std::chrono::milliseconds TcpBillListener::untilInactive(const TcpConnection& connection) {
    if (disconnectTime_ <= 0 || !isCurrent(connection)) return longestWait;
    const auto deadline = Clock::time_point(Clock::duration(lastActivity_.load())) + std::chrono::seconds(disconnectTime_);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()) + std::chrono::milliseconds(1);
    return std::clamp(left, std::chrono::milliseconds(1), longestWait);
}

void TcpBillListener::stopNow() {
    {
        std::lock_guard<std::mutex> lock(resumeMutex_);
        stopping_.store(true);
    }
    resumed_.notify_all();
    loop_.wakeSyncWaiters();
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_.get(), &wake, 1);
    if (acceptThread_.joinable()) acceptThread_.join();
    listenSocket_.close();

    std::shared_ptr<TcpConnection> billClient;
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        billClient = billClient_.lock();
    }
    std::unique_lock<std::mutex> lock(workersMutex_);
    // Takes no connection lock: a send blocked on a client that reads nothing ends here. The last
    // bill's client first gets a moment for the answer to a question it sent meanwhile.
    const auto answered = [&] {
        for (const auto& worker : workers_)
            if (worker->connection == billClient && !worker->finished) return false;
        return true;
    };
    for (const auto& worker : workers_)
        if (worker->connection != billClient) worker->connection->disconnect();
    if (billClient && answerAtStop) workerFinished_.wait_for(lock, answerAtStopWait, answered);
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
        pollfd entries[2] = {{listenSocket_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        const int ready = ::poll(entries, 2, 500);
        reapFinished(false);
        if (ready <= 0 || stopping_.load()) continue;
        if (!(entries[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        platform::Descriptor socket(::accept4(listenSocket_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        if (!socket.valid()) {
            // Out of descriptors or memory: the connection stays queued; try again shortly
            // instead of spinning on a listening socket that stays readable.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(idlePassMs));
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        auto connection = std::make_shared<TcpConnection>(std::move(socket), normalizePeerAddress(text));

        std::unique_lock<std::mutex> lock(workersMutex_);
        // A connection whose client has left only waits to end: it holds no place.
        int running = 0;
        for (const auto& worker : workers_) running += worker->finished || clientHasLeft(*worker->connection) ? 0 : 1;
        if (running >= maxConnections) {
            lock.unlock();
            logLocator->log(-999, "Client " + connection->peerAddress() + " refused: " + std::to_string(maxConnections) +
                                      " connections are open");
            refuse(connection, welcome_ ? busyText : std::string());
            continue;  // closed as it goes out of scope
        }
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
        // A bill the model refused is offered again by this thread, also after its client left.
        while (!stopping_.load() && (connection->isConnected() || heldFor_.load() == connection.get()))
            onExecute(connection);
    } catch (const std::exception& error) {
        logLocator->log(-999, error.what());
    }
    if (stopping_.load()) {
        answerWaitingQuestion(connection);
        logBillLeftAtStop(*connection);
    }
    if (const std::size_t dropped = connection->droppedBytes())
        logLocator->log(-999, "Client " + connection->peerAddress() + ": " + std::to_string(dropped) +
                                  " bytes after the end of a bill were dropped");
    onDisconnect(connection);
    connection->disconnect();
}

void TcpBillListener::logBillLeftAtStop(const TcpConnection& connection) {
    // Bytes that came while intake was off are still in the socket.
    std::size_t unread = connection.unread();
    std::string what = "read";
    if (heldFor_.load() == &connection) {
        std::lock_guard<std::mutex> lock(billMutex_);
        unread = bill_.size();
        what = "run";
    }
    if (unread > 0)
        logLocator->log(-999, "Client " + connection.peerAddress() + " disconnected as the bill server stops: its bill (" +
                                  std::to_string(unread) + " bytes) was not " + what);
}

void TcpBillListener::answerWaitingQuestion(const std::shared_ptr<TcpConnection>& connection) {
    if (!answerAtStop || !isBillClient(*connection) || heldFor_.load() == connection.get()) return;
    // Only what has come already: the stop waits for nothing more.
    connection->fill();
    BillEnd end;
    const std::size_t taken = end.scan(connection->input(), connection->buffered());
    if (!end.done()) return;
    const std::string bill(connection->input(), taken);
    try {
        const std::optional<std::string> answer = answerAtStop(bill);
        if (!answer) return;  // no question: left unread, and logged as a bill not run
        connection->consume(taken);
        sendText(connection, *answer);
    } catch (const std::exception& error) {
        logLocator->log(-999, error.what());
    }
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
        if (current_ && current_->isConnected() && !clientHasLeft(*current_)) {
            lock.unlock();
            logLocator->log(-999, "Client " + connection->peerAddress() + " refused: another client is served");
            refuse(connection, welcome_ ? busyText : std::string());
            return;
        }
        // A client that has left stays connected only for an answer still due to it (reply()).
        current_ = connection;
    }
    if (welcome_) sendText(connection, welcomeText);
    touch();
}

void TcpBillListener::onExecute(const std::shared_ptr<TcpConnection>& connection) {
    // Taken first: a resume from here on ends the wait below at once.
    uint64_t seen;
    {
        std::lock_guard<std::mutex> lock(resumeMutex_);
        seen = resumes_;
    }
    if (heldFor_.load() == connection.get()) {
        if (accepting_.exchange(false)) {
            handOver(connection);
            touch();
        } else {
            waitForResume(seen, longestWait);
        }
        return;
    }
    connection->fill();
    if (!connection->isConnected()) return;
    // After the client's half-close the bytes it sent before are still read: a complete bill is
    // handed over and answered, a partial one fails its read and is logged.
    const bool ended = connection->inputEnded();
    if (accepting_.load() && !heldFor_.load() && (connection->buffered() >= 2 || (ended && connection->buffered() > 0))) {
        touch();
        // Marked before the bytes leave the buffer, until the hand-over has held or passed on the
        // bill (or it is dropped).
        reading_.store(connection.get());
        struct Unmark {
            std::atomic<const TcpConnection*>& mark;
            const TcpConnection* own;
            ~Unmark() { mark.compare_exchange_strong(own, nullptr); }
        } unmark{reading_, connection.get()};
        try {
            readBill(*connection);
        } catch (const TcpReadError& error) {
            std::lock_guard<std::mutex> lock(billMutex_);
            logLocator->log(-999, droppedBillText(*connection, bill_, error.what()));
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
            handOver(connection);
            touch();
        }
        return;
    }
    if (ended && connection->buffered() == 0 && (accepting_.load() || !isBillClient(*connection))) {
        // Nothing left to read, and its last bill is finished (intake is back), or no answer can
        // come to it.
        connection->disconnect();
        return;
    }
    if (disconnectTime_ > 0 && isCurrent(*connection)) {
        const auto idle = Clock::now() - Clock::time_point(Clock::duration(lastActivity_.load()));
        if (std::chrono::duration<double>(idle).count() > disconnectTime_) {
            if (const std::size_t unread = connection->unread())
                logLocator->log(-999, "Client " + connection->peerAddress() + " dropped for inactivity: its bill (" +
                                          std::to_string(unread) + " bytes) was not read");
            refuse(connection, idleText);
            return;
        }
    }
    // Between passes: woken by arriving bytes while bills are read, else by intake coming back
    // (bytes that come meanwhile wait in the socket).
    const std::chrono::milliseconds wait = untilInactive(*connection);
    if (accepting_.load() && !ended && connection->buffered() < 2)
        connection->waitForInput(static_cast<int>(wait.count()));
    else
        waitForResume(seen, wait);
}

void TcpBillListener::readBill(TcpConnection& connection) {
    std::lock_guard<std::mutex> lock(billMutex_);
    bill_.clear();
    BillEnd end;
    while (!end.done()) {
        connection.readMore(readTimeout_);
        const std::size_t taken = end.scan(connection.input(), connection.buffered());
        if (bill_.size() + taken > maxBillSize) throw BillTooLarge();
        bill_.append(connection.input(), taken);
        connection.consume(taken);
    }
    connection.dropInput();  // the rest is not a bill: the next one comes after the answer
}

void TcpBillListener::handOver(const std::shared_ptr<TcpConnection>& connection) {
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        billClient_ = connection;
    }
    // Given up when the server stops before the main thread has started it.
    try {
        loop_.sync(
            [&] {
                // Kept before this returns: a resume right after the refusal finds it held.
                const bool refused = billCallback && !billCallback(nextBill());
                heldFor_.store(refused ? connection.get() : nullptr);
                reading_.store(nullptr);
            },
            [this] { return stopping_.load(); });
    } catch (const platform::LoopStopped&) {
        // Held for good: the stop logs it as a bill that was not run.
        heldFor_.store(connection.get());
        reading_.store(nullptr);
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
        client = billClient_.lock();
    }
    if (!client || !client->isConnected()) {
        logLocator->log(-999, "Answer dropped: the client of the bill is gone");
        return;
    }
    sendText(client, text);
}

void TcpBillListener::sendText(const std::shared_ptr<TcpConnection>& connection, const std::string& text) {
    if (!connection || !connection->isConnected() || text.empty()) return;
    const auto timeout = sendTimeout_;
    switch (connection->write(text, timeout)) {
        case TcpConnection::WriteResult::Sent:
            return;
        case TcpConnection::WriteResult::TimedOut:
            logLocator->log(-999, "Client " + connection->peerAddress() + " did not take an answer within " +
                                      std::to_string(timeout.count()) + " ms: disconnected");
            connection->disconnect();
            break;
        case TcpConnection::WriteResult::Failed:
            break;
    }
    connection->requestClearInput();
}

void TcpBillListener::refuse(const std::shared_ptr<TcpConnection>& connection, const std::string& text) {
    sendText(connection, text);
    connection->requestClearInput();
    connection->disconnect();
}

bool TcpBillListener::clientHasLeft(const TcpConnection& connection) const {
    // In this order: a bill leaves the buffer only while it is marked, and its mark goes only
    // once the hand-over has held it or passed it on.
    return connection.inputDrained() && reading_.load() != &connection && heldFor_.load() != &connection;
}

bool TcpBillListener::isCurrent(const TcpConnection& connection) {
    std::lock_guard<std::mutex> lock(clientMutex_);
    return current_.get() == &connection;
}

bool TcpBillListener::isBillClient(const TcpConnection& connection) {
    std::lock_guard<std::mutex> lock(clientMutex_);
    return billClient_.lock().get() == &connection;
}

void TcpBillListener::onDisconnect(const std::shared_ptr<TcpConnection>& connection) {
    connection->clearInput();
    std::lock_guard<std::mutex> lock(clientMutex_);
    if (current_ == connection) current_.reset();
}

}  // namespace tolmar::pn8100::dal
