#include "intake/BillParser.h"

#include <sstream>
#include <string_view>

#include "common/FmException.h"
#include "ekasa/EscAttributesLoader.h"
#include "ekasa/LocationReader.h"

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

std::string stripRawBlocks(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    char previous = 0;
    bool inBlock = false;
    for (const char c : text) {
        if (inBlock) {
            if (c == ETX) {
                inBlock = false;
                continue;  // the ETX that ends a block does not become the previous character
            }
        } else if (previous == ESC && (c == 'F' || c == '>')) {
            inBlock = true;
        } else {
            result += c;
        }
        previous = c;
    }
    return result;
}

std::pair<std::string, bool> translateEscapePair(const EscapeReplacementMap& map, char c, char next) {
    if (c == ESC) {
        if (next == 'n' || next == 'e') return {std::string(), true};
        return {std::string(1, ESC), false};
    }
    if (c == '^') {
        if (next >= '0' && next <= '9') return {std::string(1, static_cast<char>(next - '0')), true};
        const auto found = map.find(next);
        if (found != map.end()) return {found->second, true};
        return {std::string(1, '^'), false};
    }
    return {std::string(1, c), false};
}

std::string translateEscapes(const EscapeReplacementMap& map, const std::string& text) {
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 1 >= text.size()) {
            result += text[i];
            break;
        }
        // Only ESC and '^' start a pair; everything else is copied as it stands.
        const char c = text[i];
        if (c != ESC && c != '^') {
            result += c;
            ++i;
            continue;
        }
        auto [replacement, consumed] = translateEscapePair(map, c, text[i + 1]);
        result += replacement;
        i += consumed ? 2 : 1;
    }
    return result;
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
        if (!matchesEscCode(command.codeText(), "\x1B" "F")) text = translateEscapes(map, stripRawBlocks(text));
    } else {
        text = translateEscapes(map, stripRawBlocks(text));
        EKasa::EscAttributesLoader reader(text);
        bill->receipt = reader.load();
    }
    bill->text = std::move(text);
    bill->setCommand(std::move(command));
    return bill;
}

void destroyBill(Bill*) {}

}  // namespace tolmar::pn8100::dal
