// Bills per second through the TCP bill server: a loopback client sends a bill, the server hands
// it to the main thread, which answers and resumes, and the client waits for the answer. The
// reference is a plain server in the same run: one thread that reads the socket into a buffer,
// finds ESC 'e' with memchr and answers at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/LoopbackClient.h"
#include "config/ListenerConfig.h"
#include "intake/TcpBillListener.h"
#include "platform/MainLoop.h"

std::string intakeBenchFiscalBill(int items);

namespace {

using loopback::connectTo;
using loopback::receiveAll;
using loopback::sendAll;
using tolmar::pn8100::dal::IBillLoader;
using tolmar::pn8100::dal::TcpBillListener;

// Arg: 0 = a status query bill, else a fiscal bill of that many items.
std::string benchBill(int64_t items) {
    return items == 0 ? std::string("\x1B!Q\x1B" "e") : intakeBenchFiscalBill(static_cast<int>(items));
}

// Sends the bill and waits for the 2-byte answer, once per iteration.
void roundTrips(benchmark::State& state, int port) {
    const int fd = connectTo(port);
    if (fd < 0) {
        state.SkipWithError("connect");
        return;
    }
    const std::string bill = benchBill(state.range(0));
    for (auto _ : state) {
        if (!sendAll(fd, bill) || !receiveAll(fd, 2)) {
            state.SkipWithError("connection lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bill.size()));
    state.SetLabel(state.range(0) == 0 ? "status query bill" : std::to_string(state.range(0)) + "-item fiscal bill, " + std::to_string(bill.size()) + " bytes");
    ::close(fd);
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
        return true;
    };
    std::thread mainThread([&loop] { loop.run(); });
    roundTrips(state, server->port());
    listener.reset();
    loop.quit();
    mainThread.join();
}
BENCHMARK(BM_TcpBillRoundTrip)->Arg(0)->Arg(100)->Arg(10000)->UseRealTime();

// The reference: reads into a buffer, memchr for ESC, answers on ESC 'e'.
void BM_PlainMemchrServer(benchmark::State& state) {
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listening, 1) != 0 ||
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("listen");
        ::close(listening);
        return;
    }
    std::thread server([listening] {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        std::vector<char> buffer(64 * 1024);
        bool afterEsc = false;
        for (;;) {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0) break;
            const char* at = buffer.data();
            const char* end = at + got;
            while (at < end) {
                if (afterEsc) {
                    afterEsc = false;
                    if (*at++ == 'e' && !sendAll(fd, "OK")) break;
                    continue;
                }
                const void* esc = std::memchr(at, '\x1B', static_cast<std::size_t>(end - at));
                if (!esc) break;
                at = static_cast<const char*>(esc) + 1;
                afterEsc = true;
            }
        }
        ::close(fd);
    });
    roundTrips(state, ntohs(address.sin_port));
    server.join();
    ::close(listening);
}
BENCHMARK(BM_PlainMemchrServer)->Arg(0)->Arg(100)->Arg(10000)->UseRealTime();

}  // namespace
