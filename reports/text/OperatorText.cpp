/*
 * Guards receipt text against command bytes: one predicate judges the bytes, and two throwing
 * checks apply it to a bare text and to a line with its end.
 */
#include "reports/text/OperatorText.h"

#include "common/FmException.h"

bool isSafeOperatorText(const std::string& text) {
    for (char c : text) {
        // Unsigned, so that accented letters from 0x80 up are not negative and taken for control
        // bytes where char is signed.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '^' || c == '~')
            return false;
    }
    return true;
}

void checkOperatorText(const std::string& text) {
    if (!isSafeOperatorText(text))
        throw FmException(unsafeSequenceCode, unsafeSequenceText);
}

void checkOperatorLine(const std::string& line) {
    std::string::size_type size = line.size();
    if (size >= 2 && line[size - 2] == '\r' && line[size - 1] == '\n')
        size -= 2;
    checkOperatorText(line.substr(0, size));
}
