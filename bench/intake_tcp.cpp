// Bills per second through the TCP bill server: a loopback client sends a bill, the server hands
// it to the main thread, which answers and resumes, and the client waits for the answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "config/ListenerConfig.h"
#include "intake/TcpBillListener.h"
#include "platform/MainLoop.h"

std::string intakeBenchFiscalBill(int items);

namespace {

using tolmar::pn8100::dal::IBillLoader;
using tolmar::pn8100::dal::TcpBillListener;

bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveAll(int fd, std::size_t count) {
    char buffer[64];
    while (count > 0) {
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count), 0);
        if (got <= 0) return false;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

void BM_TcpBillRoundTrip(benchmark::State& state) {
    platform::EventLoop loop;
    TcpListenerConfig config;
    config.setPort(0);
    config.setReadTimeout(2000);
    config.welcome = false;
    std::unique_ptr<TcpBillListener> listener;
    {
        platform::CurrentLoopScope scope(loop);
        listener = std::make_unique<TcpBillListener>(config);
    }
    TcpBillListener* server = listener.get();
    server->billCallback = [server](std::unique_ptr<IBillLoader> loader) {
        benchmark::DoNotOptimize(loader->text().size());
        server->reply("OK");
        server->resume();
    };
    std::thread mainThread([&loop] { loop.run(); });

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server->port()));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) state.SkipWithError("connect");

    const std::string bill = state.range(0) == 0 ? std::string("\x1B!Q\x1B" "e") : intakeBenchFiscalBill(100);
    for (auto _ : state) {
        if (!sendAll(fd, bill) || !receiveAll(fd, 2)) {
            state.SkipWithError("connection lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "status query bill" : "100-item fiscal bill");
    ::close(fd);
    listener.reset();
    loop.quit();
    mainThread.join();
}
BENCHMARK(BM_TcpBillRoundTrip)->Arg(0)->Arg(100)->UseRealTime();

}  // namespace
