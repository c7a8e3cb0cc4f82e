#pragma once

// Modem lines that follow a script in time, for the rules a pseudo-terminal
// cannot show (it has no lines). Each step holds for its duration, counted
// from the first reading of the status; the last step holds on.

#include "skarn/link/ModemLines.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace skarn::testing {

class ScriptedModemLines : public ModemLines {
public:
    struct Step {
        std::chrono::milliseconds duration;
        bool cts = true;
        bool dsr = true;
        bool readable = true;  // false: reading the status fails
    };

    explicit ScriptedModemLines(std::vector<Step> steps) : steps_(std::move(steps)) {}

    long readStatus(int, ModemStatus& status) override {
        ++reads;
        const Step& step = current();
        if (!step.readable)
            return EIO;
        status = ModemStatus{step.cts, step.dsr};
        return 0;
    }

    long raiseDtr(int) override {
        dtrRaised = true;
        return 0;
    }

    std::atomic<int> reads{0};
    std::atomic<bool> dtrRaised{false};

private:
    const Step& current() {
        std::lock_guard guard(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (!start_)
            start_ = now;
        auto elapsed = now - *start_;
        for (const Step& step : steps_) {
            if (elapsed < step.duration)
                return step;
            elapsed -= step.duration;
        }
        return steps_.back();
    }

    std::mutex mutex_;
    std::vector<Step> steps_;
    std::optional<std::chrono::steady_clock::time_point> start_;
};

}  // namespace skarn::testing
