#include "ekasa/Scanners.h"

#include <stdexcept>

#include "common/FmException.h"
#include "common/Utilities.h"
#include "ekasa/StreamChars.h"

namespace EKasa {

std::string readDelimited(std::istream& in, std::string_view terminator) {
    if (terminator.size() != 2)
        throw std::invalid_argument("readDelimited needs a terminator of two characters");
    const int first = static_cast<unsigned char>(terminator[0]);
    const int second = static_cast<unsigned char>(terminator[1]);
    StreamChars chars(in);
    std::string value;
    for (int c = chars.get(); c != StreamChars::eof; c = chars.get()) {
        if (c == first && chars.peek() == second) {
            chars.get();
            return value;
        }
        value += static_cast<char>(c);
    }
    throw FmException(-1003, "CHYBA,Ukoncovacia sekvencia " + std::string(terminator) + " nenajdena");
}

FormattedAmount readNumber(std::istream& in) {
    constexpr int eof = StreamChars::eof;
    StreamChars chars(in);
    int c;
    for (;;) {
        c = chars.get();
        if (c == eof)
            throw FmException(-1003, "Cislo v blocku nenajdene");
        if (isDigitChar(c) || (c == '-' && isDigitChar(chars.peek())))
            break;
    }
    FormattedAmount number;
    std::string& text = number.text;
    text.clear();
    bool point = false;
    for (; c != eof; c = chars.get()) {
        if (isDigitChar(c) || c == '-') {
            text += static_cast<char>(c);
        } else if ((c == '.' || c == ',') && !point) {
            text += '.';
            point = true;
        } else {
            break;
        }
    }
    number.value = parseNumberText(text);
    return number;
}

std::string readItemText(std::istream& in) {
    constexpr int eof = StreamChars::eof;
    StreamChars chars(in);
    std::string text;
    text.reserve(96);
    while (in.good()) {
        const int c = chars.get();
        if (c == eof)
            break;
        text += static_cast<char>(c);
        if (c == '^' && chars.peek() == 'Q') {
            text += static_cast<char>(chars.get());
            for (int d = chars.get(); d != eof && d != '-'; d = chars.get()) {
                text += static_cast<char>(d);
                if (d == '^' || isDigitChar(d))
                    break;
            }
        } else if (c == escapeChar && isDigitChar(chars.peek())) {
            for (int d = chars.get(); d != eof && d != '\n'; d = chars.get())
                text += static_cast<char>(d);
            return text;
        }
    }
    return text;
}

}  // namespace EKasa
