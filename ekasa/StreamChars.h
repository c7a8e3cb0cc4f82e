#pragma once
// One character at a time from an input stream, straight from its buffer: the receipt text is
// read character by character, and istream::get builds a sentry for every one of them. The
// stream's state ends as get/peek would leave it: eofbit on reaching the end, failbit when a
// character is asked for there or the stream was not good to begin with.

#include <istream>

namespace EKasa {

/// Characters with a role in the receipt text.
constexpr char escapeChar = 27;
constexpr char endOfTextChar = 3;

/// '0' to '9'; false for eof.
constexpr bool isDigitChar(int c) {
    return c >= '0' && c <= '9';
}

/// White space as the C library classifies it in the classic locale; false for eof.
constexpr bool isBlankChar(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

class StreamChars {
public:
    static constexpr int eof = std::char_traits<char>::eof();

    explicit StreamChars(std::istream& in) : in_(in), buffer_(in.good() ? in.rdbuf() : nullptr) {}

    /// Takes the next character; eof at the end (and the stream fails).
    int get() {
        if (buffer_) {
            const int c = buffer_->sbumpc();
            if (c != eof)
                return c;
            buffer_ = nullptr;
        }
        in_.setstate(std::ios::eofbit | std::ios::failbit);
        return eof;
    }

    /// The next character without taking it; eof at the end (eofbit set).
    int peek() {
        if (!buffer_) {
            in_.setstate(std::ios::failbit);
            return eof;
        }
        const int c = buffer_->sgetc();
        if (c == eof) {
            buffer_ = nullptr;
            in_.setstate(std::ios::eofbit);
        }
        return c;
    }

    /// Gives back the character just taken.
    void unget() {
        if (!buffer_ || buffer_->sungetc() == eof)
            in_.setstate(std::ios::badbit);
    }

private:
    std::istream& in_;
    std::streambuf* buffer_;
};

}  // namespace EKasa
