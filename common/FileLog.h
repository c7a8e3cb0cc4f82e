#pragma once

#include <string>

#include "common/Log.h"

/// Appends each entry as one line "yyyy.mm.dd hh:mm:ss :\tErrNo: <code>\t<text>\r\n" to a file.
/// Safe from any thread: the line is appended with a single write. Failures are not reported. The
/// file is reached through the program user's links only and must be a regular file.
class FileLog : public Log {
public:
    /// Name of the error log in the program folder.
    static constexpr const char* fileName = "errorLog.txt";

    explicit FileLog(std::string path) : path_(std::move(path)) {}

    void log(int16_t code, const std::string& text) override;
    const std::string& path() const { return path_; }

private:
    const std::string path_;
};
