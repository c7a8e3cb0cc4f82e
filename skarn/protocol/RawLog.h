#pragma once

#include "skarn/protocol/FrameBytes.h"
#include "skarn/protocol/LogFile.h"

#include <mutex>
#include <string>
#include <string_view>

namespace skarn {

// Direction texts of the raw byte log.
inline constexpr std::string_view kSent = "C: ";
inline constexpr std::string_view kReceived = "S: ";
// Received bytes thrown away before a new frame or block went out.
inline constexpr std::string_view kDropped = "dropped: ";

// The raw byte log: every byte on the link in hex, one line per run of bytes
// in one direction ("C: " sent, "S: " received). Process-wide.
class RawLog {
public:
    static RawLog& instance();

    // A non-empty path is stored and its file emptied (a new file starts
    // with a direction prefix); on when a path is stored.
    void setOn(const std::string& path);
    void setOff();

    // Secret bytes are written as "**".
    void write(std::string_view data, std::string_view direction, SecretRanges secrets);

private:
    RawLog() = default;

    std::mutex mutex_;
    bool on_ = false;
    std::string path_;
    std::string lastDirection_;
    LogFile file_;
};

}  // namespace skarn
