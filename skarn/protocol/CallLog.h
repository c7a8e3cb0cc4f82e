#pragma once

#include "skarn/protocol/LogFile.h"

#include <mutex>
#include <string>
#include <string_view>

namespace skarn {

// The call log "fmlog.txt": one line per export call. Process-wide; the file
// stays open between lines and follows its path (LogFile).
class CallLog {
public:
    static CallLog& instance();

    void setOn(std::string path);
    void setOff();
    bool isOn() const;

    // Appends the text and a line end; fresh empties the file first.
    void write(std::string_view text, bool fresh) noexcept;

private:
    CallLog() = default;

    mutable std::mutex mutex_;
    bool on_ = true;
    std::string path_ = "fmlog.txt";
    LogFile file_;
};

// One call-log line: the export's log name, then each argument's label and
// value (ints in decimal, doubles with six significant digits, characters and
// texts as they are). Built only while the call log is on.
class CallLine {
public:
    explicit CallLine(std::string_view logName);

    CallLine& arg(std::string_view label, int value);
    CallLine& arg(std::string_view label, double value);
    CallLine& arg(std::string_view label, char value);
    CallLine& arg(std::string_view label, bool value);
    CallLine& arg(std::string_view label, const char* text);
    CallLine& arg(std::string_view label, std::string_view text);
    CallLine& arg(std::string_view label, const std::string& text) { return arg(label, std::string_view(text)); }
    // A password: its label and "*****".
    CallLine& password(std::string_view label);
    // Any text as it is; "\n" ends a line inside a two-line entry.
    CallLine& raw(std::string_view text);

    // Appends the line to the call log.
    void write() noexcept;
    // Empties the call log and writes the line as its first line (open exports).
    void writeFresh() noexcept;

    bool active() const { return active_; }
    const std::string& text() const { return text_; }

private:
    void append(std::string_view label, std::string_view value) noexcept;

    bool active_;
    std::string text_;
};

}  // namespace skarn
