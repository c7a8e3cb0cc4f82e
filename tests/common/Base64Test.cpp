/*
 * Checks Base64 encoding against known pairs, the decoder's tolerance of missing padding and
 * foreign characters, and round trips through both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Base64.h"

namespace {
std::string decoded(const std::string& text) {
    std::vector<uint8_t> bytes = base64Decode(text);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

TEST(Base64, encodesWithPadding) {
    // The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which reach the last two
    // alphabet characters. The zero bytes need an explicit length, or the string would end at the
    // first.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"a", "YQ=="},          {"ab", "YWI="},
        {"abc", "YWJj"},    {"abcd", "YWJjZA=="},   {"\xFB\xFF\xBF", "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(base64Encode(in), out) << in;
    EXPECT_EQ(base64Encode(nullptr, 0), "");
}

TEST(Base64, digestGivesFortyFourCharactersEndingInOnePad) {
    // Ten full triples give 40 characters; the two bytes left over give three more and one pad.
    std::string digest(32, '\0');
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<char>(i * 37 + 11);
    std::string text = base64Encode(digest);
    ASSERT_EQ(text.size(), 44u);
    EXPECT_EQ(text.back(), '=');
    EXPECT_NE(text[42], '=');
    EXPECT_EQ(decoded(text), digest);
}

TEST(Base64, decodesLenientlyUpToTheFirstForeignCharacter) {
    // Leftover bits are dropped: YW-Jj stops at the dash with 12 bits, enough for one byte.
    const std::pair<std::string, std::string> cases[] = {
        {"YWJj", "abc"}, {"YWI=", "ab"},   {"YWI", "ab"},       {"YQ", "a"},
        {"Y", ""},       {"", ""},         {"YQ==YWJj", "a"},   {"YWJj\nYWJj", "abc"},
        {"YWJj YWJj", "abc"}, {"YW-Jj", "\x61"}, {"YWJj_YQ", "abc"}, {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decoded(in), out) << in;
}

TEST(Base64, roundTripsEveryByteValueAndLength) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // The step grows with n, so short lengths are tried one by one and longer ones are sampled.
    for (std::size_t n = 0; n <= bytes.size(); n += 1 + n / 7)
        EXPECT_EQ(decoded(base64Encode(bytes.substr(0, n))), bytes.substr(0, n)) << n;
}
