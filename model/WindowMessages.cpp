// The message channel: requests of a sending program, the answers the model and the bill worker
// post back, and the message log.

#include <optional>
#include <thread>

#include "adapter/Wrapper.h"
#include "common/LocalTime.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "config/AppConfig.h"
#include "model/TolmarModel.h"

namespace tolmar::pn8100::bll {

void TolmarModel::postToSender(uint32_t wParam, int64_t lParam) {
    platform::postMessage(senderWindow_.load(), messageId_.load(), wParam, lParam);
}

void TolmarModel::answerRequest(platform::WindowHandle window, uint64_t request, int64_t value) {
    platform::postMessage(window, messageId_.load(), request, value);
    logWindowMessage(static_cast<int32_t>(request), static_cast<int32_t>(value));
}

void TolmarModel::logWindowMessage(int32_t wParam, int32_t lParam) {
    if (!config_->debug) return;
    dal::DebugFile out = files_.openDebugMessageFile();
    const std::tm now = localTimeNow();
    char time[64];
    const std::size_t n = std::strftime(time, sizeof time, "(%d.%m.%Y %H:%M:%S)", &now);
    out << "H:" << decimalText(static_cast<long long>(applicationWindow()))
        << " A:" << decimalText(static_cast<long long>(clientWindow_.load()))
        << " R:" << decimalText(messageId_.load()) << " MSG_RE " << decimalText(wParam) << ", " << decimalText(lParam)
        << std::string_view(time, n);
}

void TolmarModel::onWindowMessage(MSG& message, bool& handled) {
    handled = false;
    if (message.message == WM_SYSCOMMAND && message.wParam == SC_CLOSE) {
        message.wParam = SC_MINIMIZE;  // the program goes to the tray instead of ending
        return;
    }
    if (!config_->useMessages || config_->listenerType != 0) return;
    if (messageId_.load() == 0 && registerWindowMessage() == 0)
        throw FmException(-1004, "Nepodarilo sa zaregistrovať aplikáciu");
    if (message.message != messageId_.load()) return;

    const uint64_t request = message.wParam;
    if (request == kRegisterClient) {
        const auto client = static_cast<platform::WindowHandle>(message.lParam);
        clientWindow_ = client;
        if (client != 0) answerRequest(client, kRegisterClient, 0);
        handled = true;
        return;
    }
    if (clientWindow_.load() == 0) {
        handled = true;  // nobody registered: consumed without an answer
        return;
    }
    platform::WindowHandle window =
        message.lParam != 0 ? static_cast<platform::WindowHandle>(message.lParam) : clientWindow_.load();
    switch (request) {
    case kTakeBill:
        // Once a close is asked no bill starts. The main thread never waits for a worker: a bill
        // in hand answers busy.
        if (closeRequested()) {
            platform::postMessage(window, messageId_.load(), kTakeBill, kNoBill);
        } else if (accepting_.load() || !workerDone()) {
            answerRequest(window, kTakeBill, kBillBusy);
        } else if (!hasListener()) {
            platform::postMessage(window, messageId_.load(), kTakeBill, kNoBill);
        } else if (!takeWindowMessageBill(window)) {
            answerRequest(window, kTakeBill, kBillBusy);
        }
        break;
    case kState:
        postState(window);
        break;
    case kPrinterState: {
        if (!adapter_->isOpen()) adapter_->openFM();
        const bool online = adapter_->getPrinterStatus().online;
        answerRequest(window, kPrinterState, online ? 1 : 0);
        break;
    }
    case kAccepting:
        answerRequest(window, kAccepting, accepting_.load() ? 1 : 0);
        break;
    default:
        logWindowMessage(static_cast<int32_t>(request), 0);
        platform::postMessage(window, messageId_.load(), request, 0);
        break;
    }
    handled = true;
}

void TolmarModel::postState(platform::WindowHandle& answerWindow) {
    // The state requests of one burst of the channel share one snapshot read and "info.txt"
    // write (a long flood renews it each kStateBurstLimit); each is answered after it.
    if (!burstState_ || std::chrono::steady_clock::now() - burstStateAt_ >= kStateBurstLimit) {
        burstState_.reset();
        burstState_ = readStateValue();
        burstStateAt_ = std::chrono::steady_clock::now();
    }
    answerRequest(answerWindow, kState, *burstState_);
}

int64_t TolmarModel::readStateValue() {
    // A bill taken a moment ago clears the flag as the worker begins; a flag left set must not
    // hold the main thread.
    const auto deadline = std::chrono::steady_clock::now() + kStateWaitLimit;
    while (accepting_.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (accepting_.load()) {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        return info_.hasData() ? 1 : 0;
    }
    try {
        return refreshInfo(false).hasData() ? 1 : 0;
    } catch (const FmException& error) {
        logLocator->log(error.code(), error.what());
        return 0;
    }
}

void TolmarModel::endMessageBurst(std::size_t dropped) {
    burstState_.reset();
    if (dropped > 0)
        logLocator->log(-999, "Message channel: " + decimalText(static_cast<long long>(dropped)) +
                                  " messages dropped, its queue was full");
}

}  // namespace tolmar::pn8100::bll
