#include "ekasa/Scanners.h"

#include <stdexcept>

#include "common/FmException.h"
#include "common/Utilities.h"

namespace EKasa {

namespace {

constexpr int escape = 27;

bool isDigitChar(int c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string readDelimited(std::istream& in, std::string_view terminator) {
    if (terminator.size() != 2)
        throw std::invalid_argument("readDelimited needs a terminator of two characters");
    const int first = static_cast<unsigned char>(terminator[0]);
    const int second = static_cast<unsigned char>(terminator[1]);
    std::string value;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c == first && in.peek() == second) {
            in.get();
            return value;
        }
        value += static_cast<char>(c);
    }
    throw FmException(-1003, "CHYBA,Ukoncovacia sekvencia " + std::string(terminator) + " nenajdena");
}

FormattedAmount readNumber(std::istream& in) {
    constexpr int eof = std::char_traits<char>::eof();
    int c;
    for (;;) {
        c = in.get();
        if (c == eof)
            throw FmException(-1003, "Cislo v blocku nenajdene");
        if (isDigitChar(c) || (c == '-' && isDigitChar(in.peek())))
            break;
    }
    FormattedAmount number;
    std::string& text = number.text;
    text.clear();
    bool point = false;
    for (; c != eof; c = in.get()) {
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
    constexpr int eof = std::char_traits<char>::eof();
    std::string text;
    while (in.good()) {
        const int c = in.get();
        if (c == eof)
            break;
        text += static_cast<char>(c);
        if (c == '^' && in.peek() == 'Q') {
            text += static_cast<char>(in.get());
            for (int d = in.get(); d != eof && d != '-'; d = in.get()) {
                text += static_cast<char>(d);
                if (d == '^' || isDigitChar(d))
                    break;
            }
        } else if (c == escape && isDigitChar(in.peek())) {
            for (int d = in.get(); d != eof && d != '\n'; d = in.get())
                text += static_cast<char>(d);
            return text;
        }
    }
    return text;
}

}  // namespace EKasa
