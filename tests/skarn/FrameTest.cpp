/*
 * Pins the exact bytes of command frames, the text form of numbers and the padding of item texts.
 * Frames are built by chained field calls and closed by finish(), whose result holds the bytes and
 * the ranges that are secret. No test here sends anything.
 */
#include "skarn/FmDevice.h"
#include "skarn/protocol/Frame.h"
#include "skarn/protocol/LinkDriver.h"
#include "skarn/Numbers.h"
#include "skarn/link/TcpLink.h"

#include <gtest/gtest.h>

#include <string>

namespace skarn {
namespace {

std::string hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Without the cast, a byte from 0x80 up could be negative and index outside the digits.
        auto b = static_cast<unsigned char>(c);
        if (!out.empty())
            out += ' ';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

class FrameTest : public ::testing::Test {
protected:
    // Must stay before device, which is constructed from it; members are initialised in order of
    // declaration.
    LinkDriver driver{std::make_unique<TcpLink>("127.0.0.1:1")};
    FmDevice device{driver};
};

TEST_F(FrameTest, CommandWithoutFieldsAndItsCheckByte) {
    Frame frame(device, 1, 0x2A);
    EXPECT_EQ(hex(frame.finish().bytes), "1C 01 2A 04");
    // 1C ^ 01 ^ 2A ^ 04 = 33. This is a second finish(), so it must not append another 04.
    EXPECT_EQ(checkByte(frame.finish().bytes), 0x33);
}

TEST_F(FrameTest, IntegerAndTextFields) {
    Frame frame(device, 1, 0x31);
    frame.integer(5).text("AB");
    // The integer travels as decimal digits, 5 as 0x35, and a zero byte ends each field.
    EXPECT_EQ(hex(frame.finish().bytes), "1C 01 31 35 00 41 42 00 04");
}

TEST_F(FrameTest, DeviceByteIsTheLowEightBits) {
    Frame frame(device, 0x141, 0x20);
    EXPECT_EQ(hex(frame.finish().bytes), "1C 41 20 04");
}

TEST_F(FrameTest, SecretTextIsMarkedOverItsBytesOnly) {
    Frame frame(device, 1, 0x60);
    frame.integer(12).secretText("pass").character('A');
    const FrameBytes& bytes = frame.finish();
    ASSERT_EQ(bytes.secrets.size(), 1u);
    EXPECT_EQ(bytes.bytes.substr(bytes.secrets[0].offset, bytes.secrets[0].length), "pass");
}

TEST(NumbersTest, FieldEncodings) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {-1.5, 2, "-1.50"}, {0.0, 2, "0.00"}, {2.675, 2, "2.67"},  // 2.675 is 2.67499... in binary
        {1.0005, 3, "1.000"}, {-0.001, 2, "-0.00"}, {1234567.891, 3, "1234567.891"},
        {12.34567, 4, "12.3457"}, {5.0, 0, "5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixedText(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(integerText(-42), "-42");
    EXPECT_EQ(integerText(0), "0");
    EXPECT_EQ(generalText(1.5), "1.5");
    // Six significant digits, as printf's %g gives.
    EXPECT_EQ(generalText(1234567.0), "1.23457e+06");
    EXPECT_EQ(generalText(0.1), "0.1");
}

// Padding works in place, 12 characters plus 28 spaces, and never cuts longer text. A new device
// has it off.
TEST_F(FrameTest, PadItemTextFillsToFortyOnlyWhenOn) {
    std::string shortText(12, 'x');
    device.padItemText(shortText);
    EXPECT_EQ(shortText.size(), 12u);
    device.setAutoTwoLineItem(true);
    device.padItemText(shortText);
    EXPECT_EQ(shortText, std::string(12, 'x') + std::string(28, ' '));
    std::string exact(40, 'y'), longer(55, 'z');
    device.padItemText(exact);
    device.padItemText(longer);
    EXPECT_EQ(exact, std::string(40, 'y'));
    EXPECT_EQ(longer, std::string(55, 'z'));
}

}  // namespace
}  // namespace skarn
