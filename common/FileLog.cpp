#include "common/FileLog.h"

#include <charconv>
#include <ctime>

#include "common/LocalTime.h"
#include "platform/Clock.h"
#include "platform/Files.h"

void FileLog::log(int16_t code, const std::string& text) {
    std::tm now = localTime(platform::timeNow());
    char stamp[64];
    std::size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y.%m.%d %H:%M:%S :\t", &now);
    char number[8];
    auto res = std::to_chars(number, number + sizeof number, code);

    // The whole line goes out in one write, so entries of two threads never interleave.
    std::string line;
    line.reserve(stampLength + 20 + text.size());
    line.append(stamp, stampLength);
    line += "ErrNo: ";
    line.append(number, res.ptr);
    line += '\t';
    line += text;
    line += "\r\n";
    platform::appendFile(path_, line);
}
