#pragma once
// One character at a time from a receipt text: from an input stream, straight from its buffer
// (istream::get builds a sentry for every character), or from a text held in memory, which also
// takes runs of characters at once. Both give a character as 0 to 255, or eof at the end, and
// are the sources of the scanners (Scanners.h).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <string>
#include <string_view>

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

/// The first of [first, last) that is `a`, `b` or `c` (last when none), eight characters a step.
inline const char* findAnyOf(const char* first, const char* last, char a, char b, char c) {
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    // High bit of each byte that equals the pattern's byte; the lowest one found is exact.
    const auto equal = [](uint64_t word, uint64_t pattern) {
        const uint64_t x = word ^ pattern;
        return (x - ones) & ~x & highs;
    };
    const uint64_t pa = ones * static_cast<unsigned char>(a);
    const uint64_t pb = ones * static_cast<unsigned char>(b);
    const uint64_t pc = ones * static_cast<unsigned char>(c);
    for (; last - first >= 8; first += 8) {
        uint64_t word;
        std::memcpy(&word, first, sizeof word);
        const uint64_t found = equal(word, pa) | equal(word, pb) | equal(word, pc);
        if (found)
            return first + (std::countr_zero(found) >> 3);
    }
    while (first != last && *first != a && *first != b && *first != c)
        ++first;
    return first;
}

/// The stream's state ends as get/peek would leave it: eofbit on reaching the end, failbit when a
/// character is asked for there or the stream was not good to begin with.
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

    /// Takes characters up to the first that is `a`, `b` or `c`, appending the others to `out`;
    /// that one is taken too and returned (eof at the end).
    int takeUntil(std::string& out, char a, char b, char c) {
        int d = get();
        for (; d != eof && d != static_cast<unsigned char>(a) && d != static_cast<unsigned char>(b) &&
               d != static_cast<unsigned char>(c);
             d = get())
            out += static_cast<char>(d);
        return d;
    }

private:
    std::istream& in_;
    std::streambuf* buffer_;
};

/// A text that outlives the reader, read from a position on.
class TextChars {
public:
    static constexpr int eof = std::char_traits<char>::eof();

    explicit TextChars(std::string_view text = {}) : text_(text) {}

    int get() { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : eof; }
    int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : eof; }
    /// Gives back the character just taken.
    void unget() {
        if (at_ > 0)
            --at_;
    }
    bool atEnd() const { return at_ >= text_.size(); }
    /// What has not been taken yet.
    std::string_view rest() const { return text_.substr(at_); }
    /// Takes `count` characters (at most what is left).
    void skip(std::size_t count) { at_ += std::min(count, text_.size() - at_); }

    int takeUntil(std::string& out, char a, char b, char c) {
        const char* const from = text_.data() + at_;
        const char* const stop = findAnyOf(from, text_.data() + text_.size(), a, b, c);
        out.append(from, static_cast<std::size_t>(stop - from));
        at_ = static_cast<std::size_t>(stop - text_.data());
        return get();
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace EKasa
