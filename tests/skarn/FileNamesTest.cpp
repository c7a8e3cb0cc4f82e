/*
 * Checks the conversion of Windows-1250 file names to UTF-8, byte by byte against the system's
 * iconv and then on whole names. Bytes that iconv rejects are left out of the comparison, and the
 * test is skipped where no converter exists.
 */
#include "skarn/FileNames.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <memory>
#include <string>

namespace skarn {
namespace {

// glibc's converter as the oracle; nullopt-like empty result for bytes it rejects.
std::string iconvToUtf8(const std::string& windows1250) {
    iconv_t cd = iconv_open("UTF-8", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    std::string in = windows1250;
    // Four bytes per character is more than any Windows-1250 character needs in UTF-8, so iconv
    // cannot run out of room.
    std::string out(in.size() * 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return {};
    out.resize(out.size() - outLeft);
    return out;
}

TEST(FileNamesTest, UpperHalfMatchesTheSystemConverter) {
    int compared = 0;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        std::string text(1, static_cast<char>(byte));
        std::string expected = iconvToUtf8(text);
        if (expected.empty())
            continue;  // one of the five undefined bytes
        EXPECT_EQ(systemFileName(text), expected) << std::hex << byte;
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "glibc has no CP1250 converter here";
    // 128 upper-half bytes less the five undefined ones.
    EXPECT_EQ(compared, 123);
}

TEST(FileNamesTest, AsciiPassesAndSlovakNamesConvert) {
    EXPECT_EQ(systemFileName("dir/fmlog.txt"), "dir/fmlog.txt");
    EXPECT_EQ(systemFileName("\xC8\x9Do\xBE"), "\xC4\x8C\xC5\xA5o\xC4\xBE");  // Č ť o ľ
}

}  // namespace
}  // namespace skarn
