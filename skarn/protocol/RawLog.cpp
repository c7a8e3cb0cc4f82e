/*
 * Renders link bytes as hex under one mutex and appends them to a log file, breaking the line when
 * the direction text changes.
 */
#include "skarn/protocol/RawLog.h"


namespace skarn {
namespace {

bool isSecret(std::size_t index, SecretRanges secrets) {
    // The lower bound is tested first so the subtraction cannot wrap: offset 3, length 2 masks
    // indexes 3 and 4.
    for (const SecretRange& range : secrets)
        if (index >= range.offset && index - range.offset < range.length)
            return true;
    return false;
}

}  // namespace

RawLog& RawLog::instance() {
    static RawLog log;
    return log;
}

void RawLog::setOn(const std::string& path) {
    std::lock_guard guard(mutex_);
    if (!path.empty()) {
        path_ = path;
        file_.openEmpty(path_);
        // With no last direction, the next write starts the emptied file with its prefix and no
        // leading LF.
        lastDirection_.clear();
    }
    if (!path_.empty())
        on_ = true;
}

void RawLog::setOff() {
    std::lock_guard guard(mutex_);
    on_ = false;
    // The path and last direction stay, so setOn with an empty path continues the same run.
    file_.close();
}

void RawLog::write(std::string_view data, std::string_view direction, SecretRanges secrets) {
    std::lock_guard guard(mutex_);
    if (!on_ || path_.empty())
        return;
    std::string text;
    text.reserve(data.size() * 3 + 8);
    if (direction != lastDirection_) {
        if (!lastDirection_.empty())
            text += '\n';
        text += direction;
        lastDirection_ = direction;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (isSecret(i, secrets)) {
            text += "** ";
            continue;
        }
        auto byte = static_cast<unsigned char>(data[i]);
        // High nibble first: 0x1C becomes "1c ".
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
        text += ' ';
    }
    file_.append(path_, text);
}

}  // namespace skarn
