#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/Log.h"

namespace adaptertest {

/// Keeps every entry; installed in the log locator while alive.
class RecordingLog : public Log {
public:
    RecordingLog() { logLocator.install(this); }
    ~RecordingLog() { logLocator.install(nullptr); }
    RecordingLog(const RecordingLog&) = delete;
    RecordingLog& operator=(const RecordingLog&) = delete;
    void log(int16_t code, const std::string& text) override { entries.emplace_back(code, text); }
    std::vector<std::pair<int16_t, std::string>> entries;
};

}  // namespace adaptertest
