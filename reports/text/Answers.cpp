/*
 * Stateless helpers that turn raw answer bytes and plain values into the bytes or texts passed on,
 * and read arguments out of a command body. They can be called in any order. Beyond returning a
 * value they do two things: log a cut answer and throw for a missing serial.
 */
#include "reports/text/Answers.h"

#include "common/FmException.h"
#include "common/Log.h"
#include "common/Utilities.h"

std::string frameAnswer(const std::string& answer) {
    if (answer.empty())
        return std::string(1, answerNak);
    std::size_t size = answer.size();
    if (size > maxFramedAnswer) {
        // The length field has 16 bits; a longer answer would announce a wrong length.
        logLocator->log(-999, "Answer cut to 65535 bytes");
        size = maxFramedAnswer;
    }
    std::string framed;
    framed.reserve(size + 3);
    framed += answerAck;
    // High byte first: an answer of 300 bytes is announced as 0x01 0x2C.
    framed += static_cast<char>((size >> 8) & 0xFF);
    framed += static_cast<char>(size & 0xFF);
    framed.append(answer, 0, size);
    return framed;
}

int16_t numberAnswerValue(const std::string& answer) {
    if (answer.size() < 5)
        return 0;
    const unsigned value = static_cast<unsigned char>(answer[2]) * 256u + static_cast<unsigned char>(answer[3]);
    // A result of 0 is kept for a too short answer, so a zero reading is raised to 1. Values above
    // 32767 turn negative: 40000 comes back as -25536.
    return static_cast<int16_t>(value == 0 ? 1 : value);
}

std::string numberAnswerText(const std::string& answer) {
    return "9999\r\n" + decimalText(numberAnswerValue(answer));
}

std::string boolAnswerText(const std::string& answer) {
    return answer.empty() || answer == std::string(1, answerNak) ? "FALSE" : "TRUE";
}

std::string printerStatusAnswer(bool printerReady) {
    std::string out = "FS";
    // Appended as a single char, because a C string would end at the zero byte.
    out += printerReady ? '\x00' : '\x10';
    out += '\x01';
    out += '\xAA';
    return out;
}

std::string certificateDateAnswer(const std::string& expiry) {
    if (expiry.size() != 8)
        return expiry;
    // "31122025" becomes "20251231".
    return expiry.substr(4, 4) + expiry.substr(2, 2) + expiry.substr(0, 2);
}

std::string vatRatesAnswer(const std::array<uint16_t, 5>& rates) {
    std::string out;
    for (uint16_t rate : rates) {
        appendZeroPadded(out, rate, 2);
        out += "\r\n";
    }
    return out;
}

std::string versionAnswer(const std::string& version) {
    std::string out = keepDigits(version);
    // Short texts are filled but long ones are not cut: "1.12.10" gives "11210".
    while (out.size() < 4)
        out += '0';
    return out;
}

std::string offlineCountAnswer(int32_t count) {
    std::string out;
    appendZeroPadded(out, count, 5);
    return out;
}

std::string receiptNumberArgument(const std::string& body) {
    // What stands before the digits is kept: "AB12x" gives "AB12".
    const std::string::size_type last = body.find_last_of("0123456789");
    if (last == std::string::npos)
        return "";
    return body.substr(0, last + 1);
}

bool isFrameSafeText(const std::string& text) {
    for (char c : text) {
        // Without the cast a signed char would make bytes from 0x80 up negative and refuse them.
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

std::optional<bool> testModeSwitch(const std::string& body) {
    if (body == "T1")
        return true;
    if (body == "T0")
        return false;
    return std::nullopt;
}

void requireChduSerial(const std::string& serial) {
    if (serial.empty() || serial == "null")
        throw FmException(-1006, "Cannot read CHDU serial number");
}
