#include "skarn/protocol/ProtocolWaits.h"

#include <atomic>

namespace skarn {
namespace {
std::atomic<long long> waitMs{kDefaultProtocolWait.count()};
}

std::chrono::milliseconds protocolWait() {
    return std::chrono::milliseconds(waitMs.load(std::memory_order_relaxed));
}

std::chrono::milliseconds scaledWait(std::chrono::milliseconds nominal) {
    return std::chrono::milliseconds(nominal.count() * protocolWait().count() / kDefaultProtocolWait.count());
}

void setProtocolWait(std::chrono::milliseconds wait) {
    waitMs.store(wait.count(), std::memory_order_relaxed);
}

}  // namespace skarn
