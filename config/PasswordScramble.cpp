/*
 * Adds the key, repeated over the password's length, to the bytes and puts a filler byte after
 * each; reading back walks the pairs and subtracts the same key bytes. Both directions must share
 * the key and the two-byte layout, or stored passwords come back garbled.
 */
#include "config/PasswordScramble.h"

#include "common/Base64.h"
#include "config/BuildSettings.h"

#include <cstdint>
#include <random>
#include <vector>

std::string scramblePassword(const std::string& password)
{
    if (password.empty())
        return {};
    std::random_device source;
    std::mt19937 generator(source());
    std::uniform_int_distribution<int> filler(0, 255);
    const auto& key = buildSettings::scrambleKey;
    std::vector<uint8_t> bytes;
    bytes.reserve(password.size() * 2);
    for (std::size_t i = 0; i < password.size(); ++i) {
        // The sum wraps modulo 256: 250 with a key byte of 10 gives 4, and subtracting wraps back
        // to 250.
        bytes.push_back(static_cast<uint8_t>(static_cast<uint8_t>(password[i]) + key[i % key.size()]));
        bytes.push_back(static_cast<uint8_t>(filler(generator)));
    }
    return base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string unscramblePassword(const std::string& stored)
{
    const std::vector<uint8_t> bytes = base64Decode(stored);
    const auto& key = buildSettings::scrambleKey;
    std::string password;
    password.reserve(bytes.size() / 2 + 1);
    for (std::size_t j = 0; j < bytes.size(); j += 2)
        password.push_back(static_cast<char>(static_cast<uint8_t>(bytes[j] - key[(j / 2) % key.size()])));
    return password;
}
