#include "intake/BillParser.h"

#include <array>
#include <sstream>
#include <string_view>

#include "common/FmException.h"
#include "ekasa/EscAttributesLoader.h"
#include "ekasa/LocationReader.h"
#include "ekasa/StreamChars.h"

namespace tolmar::pn8100::dal {

namespace {

constexpr char ESC = '\x1B';
constexpr char ETX = '\x03';

[[noreturn]] void throwNoCommand() { throw FmException(-1001, "Inicializacna sekvencia nebola najdena"); }

BillCommand findCommand(const std::string& text) {
    for (std::size_t at = text.find(ESC); at != std::string::npos; at = text.find(ESC, at + 1)) {
        if (at + 1 >= text.size()) throwNoCommand();
        BillCommand command = classifyEscCode(text.substr(at, 2));
        if (command.codeText().empty()) continue;
        const char letter = text[at + 1];
        if ((letter == 'X' || letter == '!') && at + 2 < text.size()) command = classifyEscCode(text.substr(at, 3));
        return command;
    }
    throwNoCommand();
}

}  // namespace

void buildEscapeReplacements(EscapeReplacementMap& map) {
    static const std::pair<char, std::string_view> fixed[] = {
        {'t', ""}, {'F', "\x0C"}, {'L', "\x0A"}, {'C', "\x0D"}, {'E', "\x1B"},
        {'^', "^"}, {'H', ""},     {'N', ""},     {'B', ""},     {'Z', ""},
    };
    for (const auto& [key, text] : fixed) map.insert_or_assign(key, std::string(text));
}

void setEscBReplacement(EscapeReplacementMap& map, const std::string& text) { map['B'] = text; }
void setEscHReplacement(EscapeReplacementMap& map, const std::string& text) { map['H'] = text; }
void setEscNReplacement(EscapeReplacementMap& map, const std::string& text) { map['N'] = text; }
void setEscZReplacement(EscapeReplacementMap& map, const std::string& text) { map['Z'] = text; }

namespace {

constexpr int endOfText = -1;

// Appends text[from..] up to the next ESC or '^' to `out`; gives where it stopped.
std::size_t appendUpToEscOrCaret(std::string_view text, std::size_t from, std::string& out) {
    const char* const first = text.data() + from;
    const char* const p = EKasa::findAnyOf(first, text.data() + text.size(), ESC, '^', '^');
    out.append(first, static_cast<std::size_t>(p - first));
    return static_cast<std::size_t>(p - text.data());
}

// The characters of a text one by one, or a run of ordinary ones at once.
class PlainChars {
public:
    explicit PlainChars(std::string_view text) : text_(text) {}

    int next() { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : endOfText; }

    /// Appends the characters up to the next ESC or '^'.
    void appendOrdinary(std::string& out) { at_ = appendUpToEscOrCaret(text_, at_, out); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The characters of a text without its raw blocks: a block begins at 'F' or '>' after an ESC
// (the ESC stays) and ends at an ETX. An ETX that ends a block does not become the previous
// character, so after ESC ETX inside a block the next 'F' or '>' opens a block at once.
class CharsOutsideBlocks {
public:
    explicit CharsOutsideBlocks(std::string_view text) : text_(text) {}

    int next() {
        while (at_ < text_.size()) {
            if (inBlock_) {
                const std::size_t close = text_.find(ETX, at_);
                const std::size_t stop = close == std::string_view::npos ? text_.size() : close;
                if (stop > at_) previous_ = text_[stop - 1];
                at_ = close == std::string_view::npos ? stop : stop + 1;
                inBlock_ = false;
                continue;
            }
            const char c = text_[at_++];
            if (previous_ == ESC && (c == 'F' || c == '>')) inBlock_ = true;
            previous_ = c;
            if (!inBlock_) return static_cast<unsigned char>(c);
        }
        return endOfText;
    }

    /// Appends the characters up to the next ESC or '^' (none of them can open a block), unless
    /// the character just given was an ESC.
    void appendOrdinary(std::string& out) {
        if (previous_ == ESC) return;
        const std::size_t from = at_;
        at_ = appendUpToEscOrCaret(text_, at_, out);
        if (at_ != from) previous_ = text_[at_ - 1];
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    char previous_ = 0;
    bool inBlock_ = false;
};

// The map as a table by character, for a whole text.
class Replacements {
public:
    explicit Replacements(const EscapeReplacementMap& map) {
        for (const auto& [key, text] : map) table_[static_cast<unsigned char>(key)] = &text;
    }
    const std::string* find(char c) const { return table_[static_cast<unsigned char>(c)]; }

private:
    std::array<const std::string*, 256> table_{};
};

// Appends the replacement of the pair (c, next); true when `next` was consumed.
bool appendEscapePair(const Replacements& replacements, std::string& out, char c, char next) {
    if (c == ESC) {
        if (next == 'n' || next == 'e') return true;
    } else if (c == '^') {
        if (next >= '0' && next <= '9') {
            out += static_cast<char>(next - '0');
            return true;
        }
        if (const std::string* replacement = replacements.find(next)) {
            out += *replacement;
            return true;
        }
    }
    out += c;
    return false;
}

// Every pair of the characters translated by appendEscapePair; ordinary runs are copied whole.
template <class Chars>
std::string translated(const EscapeReplacementMap& map, Chars chars, std::size_t size) {
    const Replacements replacements(map);
    std::string result;
    result.reserve(size);
    int c = chars.next();
    while (c != endOfText) {
        if (c != ESC && c != '^') {
            result += static_cast<char>(c);
            chars.appendOrdinary(result);
            c = chars.next();
            continue;
        }
        const int next = chars.next();
        if (next == endOfText) {
            result += static_cast<char>(c);  // the last character has no pair
            break;
        }
        c = appendEscapePair(replacements, result, static_cast<char>(c), static_cast<char>(next)) ? chars.next()
                                                                                                   : next;
    }
    return result;
}

}  // namespace

std::string stripRawBlocks(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    CharsOutsideBlocks chars(text);
    for (int c = chars.next(); c != endOfText; c = chars.next()) {
        result += static_cast<char>(c);
        chars.appendOrdinary(result);
    }
    return result;
}

std::pair<std::string, bool> translateEscapePair(const EscapeReplacementMap& map, char c, char next) {
    std::string replacement;
    const bool consumed = appendEscapePair(Replacements(map), replacement, c, next);
    return {std::move(replacement), consumed};
}

std::string translateEscapes(const EscapeReplacementMap& map, const std::string& text) {
    return translated(map, PlainChars(text), text.size());
}

std::string printableText(const EscapeReplacementMap& map, const std::string& text) {
    return translated(map, CharsOutsideBlocks(text), text.size());
}

std::unique_ptr<Bill> parseBill(std::string text, const EscapeReplacementMap& map) {
    if (text.find("\x1B#") != std::string::npos) throw FmException(-553, "Nepovolená sekvencia v doklade");
    const std::size_t first = text.find(ESC);
    if (first == std::string::npos) throwNoCommand();
    text.erase(0, first);

    BillCommand command = findCommand(text);
    auto bill = std::make_unique<Bill>();
    if (matchesEscCode(command.codeText(), "\x1BG")) {
        std::istringstream stream(text);
        bill->location = EKasa::readLocation(stream);
    } else if (command.anyFlag()) {
        if (!matchesEscCode(command.codeText(), "\x1B" "F")) text = printableText(map, text);
    } else {
        text = printableText(map, text);
        EKasa::EscAttributesLoader reader(text);
        bill->receipt = reader.load();
    }
    bill->text = std::move(text);
    bill->setCommand(std::move(command));
    return bill;
}

BillCommand commandOf(const std::string& text) {
    if (text.find("\x1B#") != std::string::npos) return {};
    try {
        return findCommand(text);
    } catch (const FmException&) {
        return {};
    }
}

void destroyBill(Bill*) {}

}  // namespace tolmar::pn8100::dal
