#pragma once
// The TCP bill server: a point-of-sale program connects, sends one bill ending in ESC 'e', waits
// for the answer and sends the next one. One client is served at a time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "intake/BillListener.h"
#include "intake/InputFiles.h"
#include "intake/TcpConnection.h"
#include "platform/Descriptor.h"

class TcpListenerConfig;

namespace platform {
class MainLoop;
}

namespace tolmar::pn8100::dal {

/// Listens on every local IPv4 address: an accept thread and one thread per connection, at most
/// two connections. Bills are handed over on the main loop that was current at construction; a
/// bill the callback refuses is kept and handed over again after the next resume(), its answer
/// still going to its own client.
class TcpBillListener : public IBillListener {
public:
    /// Throws FmException -1110 when the port cannot be bound ("Port <n> je obsadený inou
    /// aplikáciou" when it is taken, "Port <n>: " and the system's text otherwise).
    explicit TcpBillListener(const TcpListenerConfig& config);
    /// Stops (see stop()).
    ~TcpBillListener() override;
    TcpBillListener(const TcpBillListener&) = delete;
    TcpBillListener& operator=(const TcpBillListener&) = delete;

    /// A loader over a copy of the last bill read (called on the main thread during the hand-over).
    std::unique_ptr<IBillLoader> nextBill() override;
    /// Sends the text to the client whose bill was handed over last; nothing when it is empty.
    /// When that client is gone (or no bill came yet) the text is dropped with a -999 entry. A
    /// client that does not take all of it within the send time-out is disconnected (-999).
    void reply(const std::string& text) override;
    /// Wakes the connection threads that wait for intake.
    void resume() override;
    void pause() override { accepting_.store(false); }

    /// Stops listening, shuts every connection down (an answer being sent ends at once) and
    /// waits up to 8000 ms for the connection threads. Callable from any thread, also while
    /// reply runs; later calls do nothing.
    void stop();

    /// The port listened on (the bound one when the settings asked for port 0).
    int port() const { return port_; }

    /// Runs first in each connection's connect step, on its thread. Set it before clients
    /// connect; tests use it to hold connections in their connect step.
    void setConnectHookForTests(std::function<void()> hook) { connectHook_ = std::move(hook); }

    /// The largest bill read; a longer one is dropped and its client disconnected.
    static constexpr std::size_t maxBillSize = maxBillBytes;

private:
    struct Worker;
    using Clock = std::chrono::steady_clock;

    void stopNow();
    void acceptLoop();
    void serve(const std::shared_ptr<TcpConnection>& connection);
    void onConnect(const std::shared_ptr<TcpConnection>& connection);
    void onExecute(const std::shared_ptr<TcpConnection>& connection);
    void onDisconnect(const std::shared_ptr<TcpConnection>& connection);
    /// At a stop: logs a bill of the connection still unread, or read and held, that is lost.
    void logBillLeftAtStop(const TcpConnection& connection);
    /// At a stop: a whole bill the client of the last bill sent meanwhile gets answerAtStop's answer.
    void answerWaitingQuestion(const std::shared_ptr<TcpConnection>& connection);
    void readBill(TcpConnection& connection);
    void handOver(const std::shared_ptr<TcpConnection>& connection);
    void refuse(const std::shared_ptr<TcpConnection>& connection, const std::string& text);
    void sendText(const std::shared_ptr<TcpConnection>& connection, const std::string& text);
    void touch() { lastActivity_.store(Clock::now().time_since_epoch().count()); }
    /// True when the client has closed its side and nothing of it is left to read, being read or
    /// held: it is not the current client any more, though an answer may still go to it.
    bool clientHasLeft(const TcpConnection& connection) const;
    bool isCurrent(const TcpConnection& connection);
    bool isBillClient(const TcpConnection& connection);
    void reapFinished(bool all);
    /// Waits for the next resume() (or a stop) after the `seen` one, at most `timeout`.
    void waitForResume(uint64_t seen, std::chrono::milliseconds timeout);
    /// How long a connection's thread may wait before it looks at the connection's inactivity.
    std::chrono::milliseconds untilInactive(const TcpConnection& connection);

    std::unordered_map<std::string, bool> peers_;
    std::mutex clientMutex_;
    std::shared_ptr<TcpConnection> current_;
    std::weak_ptr<TcpConnection> billClient_;  // where the answer of the last bill goes
    std::atomic<Clock::rep> lastActivity_{0};
    std::mutex billMutex_;
    std::string bill_;
    bool filtering_;
    int disconnectTime_;
    int readTimeout_;
    std::chrono::milliseconds sendTimeout_;
    std::atomic<bool> accepting_{true};
    // Counts resume() calls, so that a thread waiting for intake misses none.
    std::mutex resumeMutex_;
    std::condition_variable resumed_;
    uint64_t resumes_ = 0;
    // The connection whose bill the model refused (a worker was still ending, or intake was off):
    // the bill stays in bill_ and its connection's thread offers it again once resumed.
    std::atomic<const TcpConnection*> heldFor_{nullptr};
    // The connection whose bill is being read or handed over.
    std::atomic<const TcpConnection*> reading_{nullptr};
    bool welcome_;

    platform::MainLoop& loop_;
    int port_ = 0;
    platform::Descriptor listenSocket_;
    platform::Descriptor wakeRead_;
    platform::Descriptor wakeWrite_;
    std::atomic<bool> stopping_{false};
    std::once_flag stopOnce_;
    std::mutex workersMutex_;
    std::condition_variable workerFinished_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::thread acceptThread_;
    std::function<void()> connectHook_;
};

}  // namespace tolmar::pn8100::dal
