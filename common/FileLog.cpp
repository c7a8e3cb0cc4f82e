#include "common/FileLog.h"

#include <ctime>

#include "common/LocalTime.h"
#include "common/Utilities.h"
#include "platform/Clock.h"
#include "platform/Files.h"

void FileLog::log(int16_t code, const std::string& text) {
    std::tm now = localTime(platform::timeNow());
    char stamp[64];
    std::size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y.%m.%d %H:%M:%S :\t", &now);

    // The whole line goes out in one write, so entries of two threads never interleave.
    std::string line;
    line.reserve(stampLength + 20 + text.size());
    line.append(stamp, stampLength);
    line += "ErrNo: ";
    line += decimalText(code);
    line += '\t';
    line += text;
    line += "\r\n";
    platform::appendFile(path_, line, platform::LinkRule::OwnOnly);
}
