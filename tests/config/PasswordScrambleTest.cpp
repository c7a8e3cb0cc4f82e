/*
 * Checks the reversible form in which passwords are stored, and the default password and digests
 * that come with the build settings. Scrambling doubles a password with filler bytes, shifts its
 * own bytes by a repeating key and encodes the result in Base64; unscrambling undoes this. Checks
 * on particular default values run only while the build settings still hold those values, so a
 * build with its own settings passes too.
 */
#include "config/PasswordScramble.h"

#include "common/Base64.h"
#include "config/BuildSettings.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <string>

namespace {

TEST(PasswordScrambleTest, RoundTripAndStoredLength)
{
    const std::string passwords[] = {"a", "ab", "abc", "Heslo123", "tajné heslo \xFF\x80\x01", std::string(40, 'z')};
    for (const std::string& password : passwords) {
        const std::string stored = scramblePassword(password);
        // Two bytes are stored for each character, and Base64 makes 4 characters out of every 3
        // bytes begun: 1 character gives (2 + 2) / 3 * 4 = 4, and 8 give 24.
        EXPECT_EQ(stored.size(), (password.size() * 2 + 2) / 3 * 4) << password;
        EXPECT_EQ(unscramblePassword(stored), password);
        // Every even byte is the password byte shifted by the key; the odd ones are filler.
        const std::vector<uint8_t> bytes = base64Decode(stored);
        ASSERT_EQ(bytes.size(), password.size() * 2);
        // The key repeats after 8 bytes. The cast to uint8_t brings a difference below zero back
        // into the range of a byte.
        for (std::size_t i = 0; i < password.size(); ++i)
            EXPECT_EQ(static_cast<uint8_t>(bytes[2 * i] - buildSettings::scrambleKey[i % 8]),
                      static_cast<uint8_t>(password[i]));
    }
    EXPECT_EQ(scramblePassword("Heslo123").size(), 24u);
}

TEST(PasswordScrambleTest, StoredFormChangesFromSaveToSave)
{
    const std::string first = scramblePassword("Heslo123");
    const std::string second = scramblePassword("Heslo123");
    EXPECT_NE(first, second);
    EXPECT_EQ(unscramblePassword(first), unscramblePassword(second));
}

TEST(PasswordScrambleTest, EmptyAndMalformedTexts)
{
    EXPECT_EQ(scramblePassword(""), "");
    EXPECT_EQ(unscramblePassword(""), "");
    EXPECT_EQ(unscramblePassword("-not base64"), "");
    // A stored form cut short gives the bytes it still holds.
    const std::string stored = scramblePassword("Heslo123");
    // 8 characters of Base64 hold 6 bytes, which are 3 password bytes with their filler.
    EXPECT_EQ(unscramblePassword(stored.substr(0, 8)), "Hes");
}

TEST(PasswordScrambleTest, DefaultEetPasswordUnscramblesWithTheDefaultKey)
{
    const std::string password = unscramblePassword(buildSettings::defaultEetPassword);
    ASSERT_FALSE(password.empty());
    EXPECT_EQ(base64Decode(buildSettings::defaultEetPassword).size(), password.size() * 2);
    for (char c : password)
        EXPECT_TRUE(c >= 0x21 && c <= 0x7E) << "the default EET password is printable ASCII";

    // Both the stored text and the key have to match, since either one alone changes what
    // unscrambling gives.
    const bool shippedDefaults =
        std::string(buildSettings::defaultEetPassword) == "uh0J+fwBwszRdZA9pTo/HR==" &&
        buildSettings::scrambleKey == std::array<uint8_t, 8>{0x75, 0x9d, 0xf5, 0x7a, 0x2e, 0xee, 0x5c, 0x10};
    if (shippedDefaults) {
        EXPECT_EQ(password, "EetHeslo");
    }
}

// Hashes the bytes of the text without a salt, so equal passwords give equal digests.
std::string sha256Base64(const std::string& text)
{
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64Encode(digest, SHA256_DIGEST_LENGTH);
}

// The log-in passwords the README gives for the shipped default digests.
TEST(PasswordScrambleTest, ShippedUserDigestsMatchTheDocumentedPasswords)
{
    const struct {
        const char* shippedDigest;
        const char* password;
    } users[3] = {{"jGl25bVBBBW96Qi9Te4V37Fnqchz/Eu4qB9vKrRIqRg=", "admin"},
                  {"buSkac1OkQU4R/XT/LYdvMkejw7xC+d0jaTEobo4LRc=", "manager"},
                  {"BPiZbadjt6lpsQKO4wB1aerzpjVIbdqyEdUSyFud+Ps=", "user"}};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(std::string(buildSettings::defaultUserDigests[n]).size(), 44u);
        // A digest replaced in the build settings is passed over here; its length has been checked
        // above in either case.
        if (std::string(buildSettings::defaultUserDigests[n]) == users[n].shippedDigest) {
            EXPECT_EQ(sha256Base64(users[n].password), users[n].shippedDigest) << "user " << n;
        }
    }
}

}  // namespace
