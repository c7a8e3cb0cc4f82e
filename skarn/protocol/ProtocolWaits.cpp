#include "skarn/protocol/ProtocolWaits.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace skarn {
namespace {
std::atomic<long long> waitMs{kDefaultProtocolWait.count()};

// Held while the check runs, so that its owner can take it away safely.
std::mutex closeCheckMutex;
CloseCheck closeCheck = nullptr;
void* closeCheckContext = nullptr;

#ifdef SKARN_WAIT_FROM_ENVIRONMENT
// Builds with tests only: a process that loads libskarn.so cannot reach
// setProtocolWait, so it names the wait in SKARN_PROTOCOL_WAIT_MS (read at
// every wait, so a test may set it before a run and take it away after).
bool waitFromEnvironment(long long& wait) {
    const char* text = std::getenv("SKARN_PROTOCOL_WAIT_MS");
    if (!text)
        return false;
    const char* end = text + std::strlen(text);
    auto [last, error] = std::from_chars(text, end, wait);
    return error == std::errc() && last == end && wait > 0;
}
#endif
}  // namespace

std::chrono::milliseconds protocolWait() {
#ifdef SKARN_WAIT_FROM_ENVIRONMENT
    long long wait = 0;
    if (waitFromEnvironment(wait))
        return std::chrono::milliseconds(wait);
#endif
    return std::chrono::milliseconds(waitMs.load(std::memory_order_relaxed));
}

std::chrono::milliseconds scaledWait(std::chrono::milliseconds nominal) {
    return std::chrono::milliseconds(nominal.count() * protocolWait().count() / kDefaultProtocolWait.count());
}

void setProtocolWait(std::chrono::milliseconds wait) {
    waitMs.store(wait.count(), std::memory_order_relaxed);
}

void setCallerCloseCheck(CloseCheck check, void* context) {
    std::lock_guard guard(closeCheckMutex);
    closeCheck = check;
    closeCheckContext = context;
}

bool callerClosing() {
    std::lock_guard guard(closeCheckMutex);
    return closeCheck && closeCheck(closeCheckContext);
}

}  // namespace skarn
