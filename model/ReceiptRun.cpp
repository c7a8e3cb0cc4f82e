#include "model/ReceiptRun.h"

#include <utility>

#include "platform/MainLoop.h"

namespace tolmar::pn8100::bll {

ReceiptRunGate::Owner::Owner(ReceiptRunGate& gate) : gate_(gate) {
    std::lock_guard<std::mutex> lock(gate_.mutex_);
    ++gate_.owners_;
}

ReceiptRunGate::Owner::~Owner() { gate_.end(); }

bool ReceiptRunGate::owned() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return owners_ > 0;
}

bool ReceiptRunGate::whenFree(std::function<void()> action) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owners_ > 0) {
            waiting_.push_back(std::move(action));
            return false;
        }
    }
    action();
    return true;
}

void ReceiptRunGate::end() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--owners_ > 0) return;
        ready.swap(waiting_);
    }
    platform::MainLoop* loop = platform::MainLoop::currentOrNull();
    for (auto& action : ready) {
        if (loop && !loop->stopped())
            loop->post(std::move(action));
        else if (!loop)
            action();
    }
}

}  // namespace tolmar::pn8100::bll
