/*
 * Pulls delimited texts, numbers and item texts out of a bill. Each scanner is a template written
 * once against a small character source, and the public overloads apply it to a stream or to a
 * TextChars cursor. Missing terminators and numbers are reported with FmException -1003, whereas
 * an item text may simply end with the input.
 */
#include "ekasa/Scanners.h"

#include <stdexcept>

#include "common/FmException.h"
#include "common/Utilities.h"

namespace EKasa {

namespace {

template <class Chars>
std::string delimitedFrom(Chars& chars, std::string_view terminator) {
    // A wrong terminator is a mistake in the calling code and not in the bill, hence the different
    // exception type.
    if (terminator.size() != 2)
        throw std::invalid_argument("readDelimited needs a terminator of two characters");
    const char first = terminator[0];
    // Widened as unsigned so that a byte from 0x80 up does not become negative in the comparison
    // with peek.
    const int second = static_cast<unsigned char>(terminator[1]);
    std::string value;
    for (;;) {
        const int c = chars.takeUntil(value, first, first, first);
        if (c == Chars::eof)
            break;
        // The next character is only peeked at, so after a mismatch it can itself start the
        // terminator: "a^^k" gives "a^".
        if (chars.peek() == second) {
            chars.get();
            return value;
        }
        value += static_cast<char>(c);
    }
    throw FmException(-1003, "CHYBA,Ukoncovacia sekvencia " + std::string(terminator) + " nenajdena");
}

template <class Chars>
FormattedAmount numberFrom(Chars& chars) {
    constexpr int eof = Chars::eof;
    int c;
    for (;;) {
        c = chars.get();
        if (c == eof)
            throw FmException(-1003, "Cislo v blocku nenajdene");
        // A '-' starts a number only when a digit follows directly; otherwise it is skipped like
        // other text.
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
            // A comma is stored as a point, so "3,50" gives the text "3.50". A second separator
            // ends the number: "1.2.3" gives "1.2".
            text += '.';
            point = true;
        } else {
            // The character that ends the number has already been taken and is not put back here.
            break;
        }
    }
    number.value = parseNumberText(text);
    return number;
}

template <class Chars>
void itemTextFrom(Chars& chars, std::string& text) {
    constexpr int eof = Chars::eof;
    text.clear();
    for (;;) {
        // Runs of ordinary characters are taken at once; '^' and ESC are looked at.
        const int c = chars.takeUntil(text, '^', escapeChar, escapeChar);
        if (c == eof)
            break;
        text += static_cast<char>(c);
        if (c == '^' && chars.peek() == 'Q') {
            text += static_cast<char>(chars.get());
            // Drops a '-' that ends this stretch and keeps the characters before it: "^Q-5"
            // becomes "^Q5". A digit or '^' ends the stretch too but is kept.
            for (int d = chars.get(); d != eof && d != '-'; d = chars.get()) {
                text += static_cast<char>(d);
                if (d == '^' || isDigitChar(d))
                    break;
            }
        } else if (c == escapeChar && isDigitChar(chars.peek())) {
            // ESC with a digit marks the last part of the text: the rest of the line is added and
            // the line feed itself is left out. An ESC before something else is ordinary text.
            chars.takeUntil(text, '\n', '\n', '\n');
            return;
        }
    }
}

}  // namespace

std::string readDelimited(std::istream& in, std::string_view terminator) {
    StreamChars chars(in);
    return delimitedFrom(chars, terminator);
}

std::string readDelimited(TextChars& chars, std::string_view terminator) {
    return delimitedFrom(chars, terminator);
}

FormattedAmount readNumber(std::istream& in) {
    StreamChars chars(in);
    return numberFrom(chars);
}

FormattedAmount readNumber(TextChars& chars) {
    return numberFrom(chars);
}

std::string readItemText(std::istream& in) {
    if (!in.good())
        return {};
    StreamChars chars(in);
    std::string text;
    text.reserve(96);
    itemTextFrom(chars, text);
    return text;
}

void readItemText(TextChars& chars, std::string& text) {
    itemTextFrom(chars, text);
}

}  // namespace EKasa
