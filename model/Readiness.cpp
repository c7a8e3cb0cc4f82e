// The readiness check of the PPEKK: a state probe on its own thread with a time-out, and the
// tests built on it.

#include <cstdlib>
#include <future>

#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "model/DeviceOperation.h"
#include "model/TolmarModel.h"

namespace tolmar::pn8100::bll {

const char* const kProbeTimeoutQuestion =
    "Timeout pri komunikacii DLL a PPEKK\r\nSkontrolujte pripojenie CHDU/Tlačiarne\r\n"
    "<Ano> - pokus o opätovné vyčítanie\r\n<Nie> alebo <Zrušiť> - aplikácia bude ukončená";

namespace {

// How often the readiness wait looks for a close.
constexpr std::chrono::milliseconds kCloseLook{50};

std::mutex seamsMutex;
std::function<void(int)> exitProgram;
std::chrono::milliseconds probeTimeoutOverride{0};

[[noreturn]] void endProgram() {
    std::function<void(int)> exit;
    {
        std::lock_guard<std::mutex> lock(seamsMutex);
        exit = exitProgram;
    }
    if (exit) exit(1);
    std::_Exit(1);
}

}  // namespace

void TolmarModel::setExitForTests(std::function<void(int)> exit) {
    std::lock_guard<std::mutex> lock(seamsMutex);
    exitProgram = std::move(exit);
}

void TolmarModel::setProbeTimeoutForTests(std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> lock(seamsMutex);
    probeTimeoutOverride = timeout;
}

std::chrono::milliseconds TolmarModel::probeTimeout(uint32_t readTimeout, uint32_t startupDelay, bool firstProbe) {
    return std::chrono::milliseconds(readTimeout) + std::chrono::milliseconds(5000) +
           (firstProbe ? std::chrono::milliseconds(startupDelay) : std::chrono::milliseconds(0));
}

Qorv::PPEKState TolmarModel::getQorvState() {
    using Task = std::packaged_task<Qorv::PPEKState(std::exception_ptr&)>;
    // Task and slot are shared with the thread, which is detached when the user gives up.
    auto slot = std::make_shared<std::exception_ptr>();
    auto task = std::make_shared<Task>([this](std::exception_ptr& error) -> Qorv::PPEKState {
        try {
            if (!adapter_->isOpen()) adapter_->openFM();
            return adapter_->getPPEKState();
        } catch (const std::exception&) {
            error = std::current_exception();
            return 0;
        }
    });
    std::future<Qorv::PPEKState> future = task->get_future();
    uint32_t readTimeout;
    uint32_t startupDelay;
    {
        auto adapterLock = adapter_->lock();
        readTimeout = adapter_->config->readTimeout;
        startupDelay = adapter_->config->startupDelay;
    }
    // A probe that opens the link may start the PPEKK first.
    const bool opening = !adapter_->isOpen();
    std::thread probe([task, slot] { (*task)(*slot); });
    std::chrono::milliseconds wait = probeTimeout(readTimeout, startupDelay, firstStateQuery_.exchange(false) || opening);
    {
        std::lock_guard<std::mutex> lock(seamsMutex);
        if (probeTimeoutOverride.count() > 0) wait = probeTimeoutOverride;
    }
    auto until = std::chrono::steady_clock::now() + wait;
    while (future.wait_for(kCloseLook) != std::future_status::ready) {
        // Once the program is closing nobody is asked: the probe ends by the link's own time-out.
        if (closeRequested()) {
            future.wait();
            break;
        }
        if (std::chrono::steady_clock::now() < until) continue;
        if (!uiLocator->ask(kProbeTimeoutQuestion) && !closeRequested()) {
            probe.detach();
            endProgram();
        }
        until = std::chrono::steady_clock::now() + wait;
    }
    probe.join();
    if (*slot) std::rethrow_exception(*slot);
    return future.get();
}

namespace {

// A PPEKK that could not be started is logged as at the program's start.
void logProbeError(const Qorv::Error& error) {
    logLocator->log(dynamic_cast<const Qorv::BatError*>(&error) ? -999 : 999, error.what());
}

}  // namespace

bool TolmarModel::checkQorvState() { return adapter_->isOpen() && probeQorvState(); }

bool TolmarModel::probeQorvState(bool logFailure) {
    probedState_ = -1;
    try {
        probedState_ = getQorvState();
    } catch (const Qorv::Error& error) {
        if (logFailure) logProbeError(error);
        return false;
    }
    return true;
}

bool TolmarModel::storageReady(bool logFailure) {
    try {
        return adapter_->readB11()[0] != "X";
    } catch (const Qorv::Error& error) {
        if (logFailure) logProbeError(error);
        return false;
    }
}

bool TolmarModel::isReady() { return checkQorvState() && storageReady(); }

bool TolmarModel::isReadyForBill(bool logFailure) { return probeQorvState(logFailure) && storageReady(logFailure); }

bool TolmarModel::isPrinterReady() {
    if (!adapter_->isOpen()) return false;
    // Only what the printer's status says makes it not ready: a read that fails leaves, logged once.
    deviceOperation([this] { getQorvState(); }, false);
    const Qorv::PrinterStatus status = deviceOperation([this] { return adapter_->readPrinterStatus(); }, false);
    return status.online && !status.notReady;
}

bool TolmarModel::moduleLeftUnanswered(const std::exception& error) { return adapter_->readUnanswered(error); }

void TolmarModel::ensureOpen() {
    if (!adapter_->isOpen()) adapter_->openFM();
}

}  // namespace tolmar::pn8100::bll
