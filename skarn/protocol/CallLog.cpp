/*
 * Collects the text of one call in a CallLine and hands it to the single CallLog, which appends it
 * to the log file. A CallLine asks once, when built, whether the log is on; CallLog::write asks
 * again under its mutex, so a line begun before setOff is not written after it. Failures on the
 * way to the file are swallowed, so logging does not fail the call being logged.
 */
#include "skarn/protocol/CallLog.h"

#include "skarn/Numbers.h"

namespace skarn {

CallLog& CallLog::instance() {
    static CallLog log;
    return log;
}

// Only stores the path; the next write hands it to the file.
void CallLog::setOn(std::string path) {
    std::lock_guard guard(mutex_);
    on_ = true;
    path_ = std::move(path);
}

void CallLog::setOff() {
    std::lock_guard guard(mutex_);
    on_ = false;
    file_.close();
}

bool CallLog::isOn() const {
    std::lock_guard guard(mutex_);
    return on_;
}

void CallLog::write(std::string_view text, bool fresh) noexcept {
    try {
        std::lock_guard guard(mutex_);
        if (!on_)
            return;
        // Emptying and appending happen under one lock, so no other thread's line gets in between.
        if (fresh)
            file_.openEmpty(path_);
        std::string line;
        line.reserve(text.size() + 1);
        line.append(text).push_back('\n');
        file_.append(path_, line);
    } catch (...) {
        // The line is lost, as for a file that cannot be opened.
    }
}

CallLine::CallLine(std::string_view logName) : active_(CallLog::instance().isOn()) {
    append(logName, std::string_view());
}

// A line that cannot be built (memory) is dropped, never thrown.
void CallLine::append(std::string_view label, std::string_view value) noexcept {
    if (!active_)
        return;
    try {
        text_.append(label).append(value);
    } catch (...) {
        // Clearing the flag turns later appends and both writes into no-ops, so a half-built line
        // never reaches the file.
        active_ = false;
        text_.clear();
    }
}

CallLine& CallLine::arg(std::string_view label, int value) {
    if (active_)
        append(label, integerText(value));
    return *this;
}

CallLine& CallLine::arg(std::string_view label, double value) {
    if (active_)
        append(label, generalText(value));
    return *this;
}

CallLine& CallLine::arg(std::string_view label, char value) {
    // The explicit length of 1 keeps even a zero character.
    append(label, std::string_view(&value, 1));
    return *this;
}

CallLine& CallLine::arg(std::string_view label, bool value) {
    append(label, value ? "1" : "0");
    return *this;
}

CallLine& CallLine::arg(std::string_view label, const char* text) {
    // A null pointer is logged as empty text.
    return arg(label, std::string_view(text ? text : ""));
}

CallLine& CallLine::arg(std::string_view label, std::string_view text) {
    append(label, text);
    return *this;
}

CallLine& CallLine::password(std::string_view label) {
    append(label, "*****");
    return *this;
}

CallLine& CallLine::raw(std::string_view text) {
    append(text, std::string_view());
    return *this;
}

void CallLine::write() noexcept {
    if (active_)
        CallLog::instance().write(text_, false);
}

void CallLine::writeFresh() noexcept {
    if (active_)
        CallLog::instance().write(text_, true);
}

}  // namespace skarn
