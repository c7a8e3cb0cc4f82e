#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/Log.h"

/// Keeps every entry of the error log while it lives (installed in the log locator); entries may
/// come from several threads.
class RecordingLog : public Log {
public:
    RecordingLog() { logLocator.install(this); }
    ~RecordingLog() { logLocator.install(nullptr); }
    RecordingLog(const RecordingLog&) = delete;
    RecordingLog& operator=(const RecordingLog&) = delete;

    void log(int16_t code, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.emplace_back(code, text);
    }
    /// A copy of the entries so far, oldest first.
    std::vector<std::pair<int16_t, std::string>> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int16_t, std::string>> entries_;
};
