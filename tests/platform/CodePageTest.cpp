#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace platform;

// glibc's converter, used only as an oracle; nullopt when it cannot convert the input.
std::optional<std::string> iconvConvert(const char* from, const char* to, const std::string& in) {
    // iconv_open takes the target encoding first, the reverse of this helper's parameters.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string input = in;
    // Four bytes for each input byte is UTF-8's longest form, plus some slack: one byte of input
    // gets 12 bytes of room.
    std::string out(in.size() * 4 + 8, '\0');
    char* inPtr = input.data();
    size_t inLeft = input.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    // outLeft is the unused room: 0xC8 becomes two bytes of UTF-8, so 12 - 10 leaves a string of
    // two.
    out.resize(out.size() - outLeft);
    return out;
}

// Built by count, so that byte 0 also gives a string of length 1.
std::string byteText(int b) { return std::string(1, static_cast<char>(b)); }

// Reads up to the first zero byte, so texts with a zero inside are built with an explicit length
// instead.
std::string u8text(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(CodePage, NarrowLiteralsAreWindows1250) {
    const std::string c = "Č";
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(c[0]), 0xC8);
    EXPECT_EQ(std::string("Záleží").size(), 6u);
    EXPECT_EQ(std::string("Záleží"), "Z\xE1le\x9E\xED");
    EXPECT_EQ(utf8ToCp1250(u8text(u8"Záleží")), "Záleží");
    EXPECT_EQ(cp1250ToUtf8("Záleží"), u8text(u8"Záleží"));
}

TEST(CodePage, EveryWindows1250ByteRoundTripsThroughUtf16AndUtf8) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string one = byteText(b);
        const std::u16string wide = cp1250ToUtf16(one);
        // Holds for the bytes Windows-1250 leaves undefined too, which is what makes the round
        // trip lossless for all 256.
        ASSERT_EQ(wide.size(), 1u);
        EXPECT_EQ(utf16ToCp1250(wide), one);
        EXPECT_EQ(utf8ToCp1250(cp1250ToUtf8(one)), one);
        EXPECT_EQ(utf8ToCp1250Exact(cp1250ToUtf8(one)), one);
        EXPECT_EQ(utf16ToUtf8(wide), cp1250ToUtf8(one));
    }
}

TEST(CodePage, Windows1250TableAgreesWithIconv) {
    int checked = 0;
    for (int b = 0; b < 256; ++b) {
        const auto expected = iconvConvert("CP1250", "UTF-8", byteText(b));
        if (!expected) continue;  // the bytes Windows-1250 leaves undefined
        EXPECT_EQ(cp1250ToUtf8(byteText(b)), *expected) << "byte " << b;
        ++checked;
    }
    // Five undefined bytes leave 251 of 256 to compare; the bound also fails the test if iconv
    // lacks the encoding and every byte was skipped.
    EXPECT_GE(checked, 251);
    // The undefined bytes map to the control characters of the same number, 0x81 to U+0081.
    EXPECT_EQ(cp1250ToUtf16("\x81\x83\x88\x90\x98"), std::u16string(u"\u0081\u0083\u0088\u0090\u0098"));
}

TEST(CodePage, Cp852AndWindows1250AgreeWithIconvWhereBothHaveTheCharacter) {
    int shared852 = 0, shared1250 = 0;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string one = byteText(b);
        const std::string to1250 = cp852ToCp1250(one);
        ASSERT_EQ(to1250.size(), 1u);
        if (const auto expected = iconvConvert("IBM852", "CP1250", one)) {
            EXPECT_EQ(to1250, *expected);
            ++shared852;
        } else {
            // no counterpart: an ASCII stand-in
            EXPECT_LT(static_cast<unsigned char>(to1250[0]), 0x80);
            EXPECT_NE(std::string("-|+#").find(to1250[0]), std::string::npos);
        }
        const std::string to852 = cp1250ToCp852(one);
        ASSERT_EQ(to852.size(), 1u);
        if (const auto expected = iconvConvert("CP1250", "IBM852", one)) {
            EXPECT_EQ(to852, *expected);
            ++shared1250;
            EXPECT_EQ(cp852ToCp1250(to852), one);  // shared characters come back unchanged
        } else {
            EXPECT_LT(static_cast<unsigned char>(to852[0]), 0x80);
        }
    }
    EXPECT_EQ(shared852, 227);
    EXPECT_EQ(shared1250, 227);
}

TEST(CodePage, Cp852ConversionsKeepLengthAndPickLookAlikes) {
    // 0x9F is 'č' in code page 852; no zero byte is added
    const std::string answer = cp852ToCp1250(std::string("\x9F\x41", 2));
    EXPECT_EQ(answer, "čA");
    EXPECT_EQ(cp852ToCp1250(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(cp852ToCp1250(""), "");
    // box drawing and blocks of a fiscal module's answer
    EXPECT_EQ(cp852ToCp1250("\xC4\xCD\xB3\xBA\xDA\xC5\xB0\xDB\xFE"), "--||++###");
    // what a printer in code page 852 lacks
    EXPECT_EQ(cp1250ToCp852("€„“”‚‘’–—…•™"), "E\"\"\",''--.*T");
    // The literal is split because the 'a' after \x9C would be read as another hex digit.
    EXPECT_EQ(cp1250ToCp852("Šťastné čísla"), "\xE6\x9C" "astn\x82 \x9F\xA1sla");
}

TEST(CodePage, StrictUtf8RejectsBadInputWithBadConversion) {
    const std::string cases[] = {
        "\x80",                  // stray continuation byte
        "ab\xC3",                // truncated at the end
        "\xC3(",                 // missing continuation byte
        "\xC0\xAF",              // overlong '/'
        "\xE0\x80\xAF",          // overlong, three bytes
        "\xED\xA0\x80",          // surrogate
        "\xF4\x90\x80\x80",      // above U+10FFFF
        "\xFF",                  // never valid
        "\xF0\x9F\x98\x80",      // U+1F600: valid UTF-8 but outside the 16-bit range
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        try {
            utf8ToCp1250(text);
            ADD_FAILURE() << "utf8ToCp1250 accepted it";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad conversion");
        }
        EXPECT_THROW(utf8ToUtf16(text), std::range_error);
        EXPECT_EQ(utf8ToCp1250Exact(text), std::nullopt);
    }
}

TEST(CodePage, CharactersWindows1250LacksBecomeReplacement) {
    // (assertion macros quote their arguments as narrow text: keep '∑' out of them)
    const std::string sum = u8text(u8"a∑b");
    // The three UTF-8 bytes of the character become a single '?', so five bytes shrink to three.
    EXPECT_EQ(utf8ToCp1250(sum), "a?b");
    EXPECT_EQ(utf8ToCp1250(""), "");
    EXPECT_EQ(utf8ToCp1250(u8text(u8"\u00FF")), "?");  // ÿ is not in Windows-1250
    EXPECT_EQ(utf8ToCp1250Exact(sum), std::nullopt);
    EXPECT_EQ(utf16ToCp1250(u"x\u2211y"), "x?y");
    EXPECT_EQ(utf16ToCp1250(u"x\u2211y", '_'), "x_y");
    // Four code units give three characters: the surrogate pair counts once, and so does the lone
    // high surrogate.
    EXPECT_EQ(utf16ToCp1250(u"\U0001F600|\xD800"), "?|?");  // a pair is one character
}

TEST(CodePage, Utf16AndUtf8ConvertBothWays) {
    const std::string smiley = u8text(u8"\U0001F600");
    // This direction takes a surrogate pair, although utf8ToUtf16 throws on the four bytes it
    // produces.
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), smiley);
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8ToUtf16(u8text(u8"Ťažké €")), u"Ťažké €");
    EXPECT_EQ(utf16ToUtf8(u"Ťažké €"), u8text(u8"Ťažké €"));
    EXPECT_EQ(utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

}  // namespace
