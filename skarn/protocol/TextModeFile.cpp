/*
 * Opens a file once and writes text to it, putting a CR before each LF.
 */
#include "skarn/protocol/TextModeFile.h"

#include "skarn/FileNames.h"

namespace skarn {

TextModeFile::TextModeFile(const std::string& windows1250Path, Mode mode)
    : file_(std::fopen(systemFileName(windows1250Path).c_str(), mode == Mode::Append ? "ab" : "wb")) {}

void TextModeFile::write(std::string_view text) {
    if (!file_)
        return;
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // A CR already in the text is kept, so CR LF becomes CR CR LF.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    std::fwrite(out.data(), 1, out.size(), file_.get());
}

}  // namespace skarn
