#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace skarn {

// A log file written in text mode (every LF goes out as CR LF), kept open
// between lines. It follows its path: when the file there was deleted or
// replaced (no file, or another one) or cut shorter, the next line opens the
// path again, so the log reads as if every line had opened the file. A file
// that cannot be opened swallows what is written to it, as does a symbolic
// link, a pipe or a device at the path, and a file with a second name (a hard
// link), which is named once on standard error. Not guarded: its owner
// serialises the calls.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() { close(); }

    // Creates or empties the file at the path and keeps it open.
    void openEmpty(const std::string& windows1250Path);
    // Appends the text to the file at the path.
    void append(const std::string& windows1250Path, std::string_view text);
    void close() noexcept;

private:
    void open(const std::string& windows1250Path, bool empty);
    // Whether the open file is still the one at its path, as long as we left it.
    bool stillAtPath() const;

    int fd_ = -1;
    std::string path_;        // as given (Windows-1250)
    std::string systemPath_;  // as opened (UTF-8)
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;          // size after our last line
    std::string refused_;     // the path last told for a second name
    std::string line_;
};

}  // namespace skarn
