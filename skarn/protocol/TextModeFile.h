#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace skarn {

// A log file written in text mode: every LF goes out as CR LF. A file that
// cannot be opened swallows what is written to it.
class TextModeFile {
public:
    enum class Mode { Append, Truncate };

    TextModeFile(const std::string& windows1250Path, Mode mode);

    bool isOpen() const { return file_ != nullptr; }
    void write(std::string_view text);

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace skarn
