/*
 * Serves texts and error messages out of one language document held in a single shared state.
 * setLanguage() fills that document from a file and then tells the observers; until a first
 * successful switch it is empty, so texts fall back to their defaults and error messages come back
 * empty. Values are filled in after the lookup, so a translation may reorder its placeholders.
 */
#include "common/Lang.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>

#include "common/IniFile.h"
#include "common/Utilities.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace {

const std::string extension = ".lang";
const std::string redirectSection = "ERR";

struct State {
    std::string current = "SK";
    IniFile document;
    std::set<std::shared_ptr<Lang::Observer>> observers;
};

// Built on the first call. The document is not bound to a path, so it is never written back to a
// language file.
State& state() {
    static State s;
    return s;
}

// Each text as `show` gives it, a line apart.
template <typename Show>
std::string joinLines(const std::vector<Lang::Text>& texts, Show show) {
    std::string joined;
    for (const Lang::Text& text : texts) {
        // Tests the result so far, not the position: an empty first text adds no line, while an
        // empty last one leaves a trailing line break.
        if (!joined.empty()) joined += '\n';
        joined += show(text);
    }
    return joined;
}

// A value of '-' and digits read as a decimal integer up to its first other character; false
// when it has no leading number or the number does not fit in 32 bits.
bool readRedirection(const std::string& value, int32_t& number) {
    const char* first = value.data();
    const char* last = first + value.size();
    auto res = std::from_chars(first, last, number);
    return res.ec == std::errc();
}

// `pattern` with each "%1" to "%9" replaced by that value; one pass, so a value's own '%' stays.
// A number without a value stays as written.
std::string fillIn(const std::string& pattern, const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        // Only one digit counts: with "x" as the first value, "%12" becomes "x2".
        const char next = at + 1 < pattern.size() ? pattern[at + 1] : '\0';
        const auto index = static_cast<std::size_t>(next - '1');
        if (pattern[at] == '%' && next >= '1' && next <= '9' && index < values.size()) {
            text += values[index];
            ++at;
        } else {
            text += pattern[at];
        }
    }
    return text;
}

}  // namespace

namespace Lang {

const std::string& currentLanguage() {
    return state().current;
}

std::vector<std::string> availableLanguages() {
    std::string folder = getAppFolder();
    std::vector<std::string> codes;
    for (const std::string& name : listFolderFiles(folder.c_str(), extension, "")) {
        if (platform::isDirectory(platform::joinPath(folder, name)))
            continue;
        codes.push_back(platform::splitPath(name).name);
    }
    return codes;
}

void setLanguage(const std::string& code) {
    std::vector<std::string> codes = availableLanguages();
    if (std::find(codes.begin(), codes.end(), code) == codes.end())
        return;
    std::string bytes;
    if (!platform::readFile(platform::joinPath(getAppFolder(), code + extension), bytes, platform::LinkRule::OwnOnly))
        return;  // the texts were not loaded, so the language stays as it was
    State& s = state();
    std::istringstream in(bytes);
    s.document.parse(in);
    s.current = code;
    // Told last, so that update() already finds the new document and code. It must not remove its
    // own observer, which would erase the element this loop stands on.
    for (const std::shared_ptr<Observer>& observer : s.observers)
        observer->update();
}

std::string translate(const std::string& key, const std::string& defaultText) {
    return state().document.getString("TRANSLATION", key, defaultText);
}

std::string translate(const Text& text) {
    if (text.key.empty())
        return fillIn(text.builtIn, text.values);
    std::vector<std::string> values = text.values;
    // Positions count from 1, and one outside the values is skipped. Only the copy changes, so
    // builtIn() still shows the point: "12.50" becomes "12,50" here when the separator is a comma.
    for (const std::size_t amount : text.amounts)
        if (amount >= 1 && amount <= values.size())
            values[amount - 1] = localAmount(values[amount - 1]);
    return fillIn(translate(text.key, text.builtIn), values);
}

std::string localAmount(std::string amount) {
    if (const std::size_t point = amount.find('.'); point != std::string::npos)
        amount.replace(point, 1, translate("decimalSeparator", "."));
    return amount;
}

std::string translate(const std::vector<Text>& texts) {
    return joinLines(texts, [](const Text& text) { return translate(text); });
}

std::string builtIn(const Text& text) {
    return fillIn(text.builtIn, text.values);
}

std::string builtIn(const std::vector<Text>& texts) {
    return joinLines(texts, [](const Text& text) { return builtIn(text); });
}

std::string translateError(int16_t code, const std::string& section) {
    const IniFile& document = state().document;
    std::set<int16_t> seen;  // codes looked up in the redirection section
    // Only a start in the redirection section has already looked up this code there; in another
    // section the same number is a different entry.
    if (section == redirectSection)
        seen.insert(code);
    std::string value = document.getString(section, decimalText(code), "");
    for (;;) {
        if (value.empty())
            return value;
        if (value.find_first_not_of("-0123456789") != std::string::npos)
            return value;
        int32_t number = 0;
        if (!readRedirection(value, number))
            return value;
        // Keeps the low 16 bits, so 65535 leads to the entry "-1".
        auto next = static_cast<int16_t>(static_cast<uint16_t>(number));
        std::string found = document.getString(redirectSection, decimalText(next), "");
        // Ends a loop of redirections: with 5=7 and 7=5 in "ERR", a start there at 5 looks up 7,
        // then 5 again, and returns "7".
        if (!seen.insert(next).second)
            return found;
        value = found;
    }
}

void addObserver(std::shared_ptr<Observer> observer) {
    // The set compares pointers, so adding the same observer twice keeps one entry.
    state().observers.insert(std::move(observer));
}

void removeObserver(const std::shared_ptr<Observer>& observer) {
    state().observers.erase(observer);
}

}  // namespace Lang
