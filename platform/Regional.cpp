/*
 * Picks the decimal separator in order: a forced value, '.' for the C and POSIX names, the radix
 * character of the installed locale, and last a table of comma languages. The environment is read
 * again on each call. The override is the one piece of shared state, and it is atomic.
 */
#include "platform/Regional.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace platform {

namespace {

std::atomic<char> separatorOverride{0};

// Languages whose regional settings write a decimal comma, for a locale that is not installed.
constexpr const char* kCommaLanguages[] = {
    "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "es", "et", "eu", "fi", "fo", "fr",
    "gl", "hr", "hu", "id", "is", "it", "kk", "lt", "lv", "mk", "nb", "nl", "nn", "no", "pl", "pt",
    "ro", "ru", "sk", "sl", "sq", "sr", "sv", "tr", "uk", "vi"};

std::string numericLocaleName() {
    // An empty variable counts as unset, so LC_ALL="" falls through to LC_NUMERIC.
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "C";
}

char separatorOfLanguage(const std::string& localeName) {
    // "sk_SK.UTF-8" gives "sk"; a name without a delimiter is compared whole.
    const std::string language = localeName.substr(0, localeName.find_first_of("_.@"));
    const bool comma = std::any_of(std::begin(kCommaLanguages), std::end(kCommaLanguages),
                                   [&](const char* l) { return language == l; });
    return comma ? ',' : '.';
}

}  // namespace

char decimalSeparator() {
    if (const char forced = separatorOverride.load()) return forced;
    const std::string name = numericLocaleName();
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return '.';
    // newlocale leaves the program's own locale alone (numbers in files stay classic).
    if (locale_t numeric = ::newlocale(LC_NUMERIC_MASK, name.c_str(), locale_t(nullptr))) {
        const char* radix = ::nl_langinfo_l(RADIXCHAR, numeric);
        // Copied out before freelocale, as the string may belong to the locale. An empty,
        // multibyte or non-ASCII radix gives 0, which leads to the language table.
        const char separator =
            radix && radix[0] && !radix[1] && static_cast<unsigned char>(radix[0]) < 0x80 ? radix[0] : 0;
        ::freelocale(numeric);
        if (separator) return separator;
    }
    return separatorOfLanguage(name);
}

void setDecimalSeparatorForTests(char separator) { separatorOverride.store(separator); }

}  // namespace platform
