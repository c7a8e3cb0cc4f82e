/*
 * Rejects an unsupported code page before looking at the text, then passes the bytes before the
 * first zero byte to the platform's Windows-1250 converter.
 */
#include "ekasa/TextConversion.h"

#include <cstring>
#include <string_view>

#include "common/FmException.h"
#include "platform/CodePage.h"

std::string utf8ToNarrow(const char* utf8, unsigned codePage) {
    if (codePage != 1250)
        throw FmException(-1228, "Missing locale ." + std::to_string(codePage) + ": no conversion table");
    return platform::utf8ToCp1250(std::string_view(utf8, std::strlen(utf8)));
}

std::string utf8ToCp1250(const std::string& utf8) {
    return utf8ToNarrow(utf8.c_str(), 1250);
}
