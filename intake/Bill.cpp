/*
 * Classifies a bill by the letter after ESC and edits its raw text. The letter sets the command's
 * flags once, and billKind later combines them with the location check.
 */
#include "intake/Bill.h"

#include <string_view>

#include "common/Utilities.h"

namespace tolmar::pn8100::dal {

namespace {

constexpr std::string_view commandLetters = "XmxdG!Ii\x11QqCU+F>cgtpLonbBVv";
constexpr std::string_view answerLetters = "CqQUIgLi!\x11+";
constexpr std::string_view outputLetters = "F>n";
constexpr std::string_view deviceLetters = "XmxdcCQqUo";

bool in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

bool matchesAny(const std::string& code, std::initializer_list<const char*> constants) {
    for (const char* constant : constants)
        if (matchesEscCode(code, constant)) return true;
    return false;
}

}  // namespace

bool BillCommand::isStatusQuery() const {
    // The split literal keeps 'C' out of the hex escape, which would otherwise take it as another
    // digit.
    return matchesAny(code_, {"\x1B!", "\x1B+", "\x1BU", "\x1BQ", "\x1Bq", "\x1B" "C"});
}

bool BillCommand::isYesNoQuery() const { return matchesAny(code_, {"\x1B+", "\x1B" "C"}); }

BillCommand classifyEscCode(const std::string& candidate) {
    if (candidate.size() < 2 || !in(commandLetters, candidate[1])) return {};
    const char letter = candidate[1];
    return BillCommand(candidate, in(answerLetters, letter), in(outputLetters, letter), in(deviceLetters, letter));
}

bool matchesEscCode(const std::string& code, const std::string& constant) {
    // ESC "X1" does not match ESC "X2", whereas ESC "!1" does match ESC "!".
    if (constant.size() == 3 && constant[1] == 'X') return code == constant;
    return code.size() >= 2 && constant.size() >= 2 && code.compare(0, 2, constant, 0, 2) == 0;
}

bool Bill::isLocation() const { return matchesEscCode(command_.codeText(), "\x1BG") || location != nullptr; }

std::string Bill::body() const {
    if (text.size() < 3) return {};
    const std::size_t last = text.find_last_not_of(std::string_view("\x1B" "e", 2));
    if (last == std::string::npos || last < 2) return {};
    // Index `last` is kept, hence the count last - 1: for ESC F a b ESC e, last is 3 and "ab"
    // remains.
    return text.substr(2, last - 1);
}

int billKind(const Bill& bill) {
    // Location goes first because 'G' sets no flag and would otherwise count as a receipt.
    if (bill.isLocation()) return 1;
    return bill.command().anyFlag() ? 0 : 2;
}

void setBillTotal(Bill& bill, double amount) {
    std::string& text = bill.text;
    const std::size_t marker = text.find("\x1Bk");
    if (marker == std::string::npos) return;
    const std::size_t start = marker + 2;
    if (text.size() < start + 2) return;
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return;
    // The marker and CR LF stay, and the text may change length. A receipt already parsed is not
    // updated.
    text.replace(start, end - start, formatFixed(amount, 2));
}

}  // namespace tolmar::pn8100::dal
