#pragma once
// One character at a time from an input stream, straight from its buffer: the receipt text is
// read character by character, and istream::get builds a sentry for every one of them. The
// stream's state ends as get/peek would leave it: eofbit on reaching the end, failbit when a
// character is asked for there or the stream was not good to begin with.

#include <istream>

namespace EKasa {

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
