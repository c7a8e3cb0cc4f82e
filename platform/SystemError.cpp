/*
 * Turns an errno value into Windows-1250 text, worded by the C locale when that can be made, with
 * '?' for non-ASCII bytes when the conversion fails.
 */
#include "platform/SystemError.h"

#include <locale.h>
#include <string.h>

#include <stdexcept>

#include "platform/CodePage.h"

namespace platform {

namespace {

locale_t cLocale() {
    // Made once on first use and never freed; later calls share it.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::string systemErrorText(int error) {
    const locale_t locale = cLocale();
    const std::string text = locale != static_cast<locale_t>(0) ? ::strerror_l(error, locale) : ::strerror(error);
    try {
        return utf8ToCp1250(text);
    } catch (const std::range_error&) {
        std::string ascii = text;  // not UTF-8 either: keep what is ASCII
        for (char& c : ascii)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        return ascii;
    }
}

}  // namespace platform
