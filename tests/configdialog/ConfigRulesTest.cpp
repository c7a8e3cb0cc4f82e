/*
 * Calls the conversion rules behind the configuration window directly, with no window open, and
 * compares the exact text, number or exception that comes back. The tests share no state and can
 * run in any order. The serial port test works on the disk, with a device tree it builds in its
 * own temporary folder.
 */
#include "ui/config/ConfigRules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QString>

#include "platform/ClassLibraryException.h"
#include "platform/SerialPorts.h"
#include "tests/support/TempFolder.h"
#include "ui/widgets/Dialogs.h"

namespace {

using namespace ConfigRules;

// A star in a folder name doesn't count, and a path without a slash gives no prefix. In
// /in/A*B*.txt the name is A*B*.txt, and the cut at its last star leaves A*B.
TEST(ConfigRulesTest, InputPrefixTakesTheNameAfterTheLastSlashUpToItsLastStar)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/in/R*.txt", "R"}, {"/in/bill.txt", ""}, {"R*.txt", ""},     {"/in/", ""},
        {"/in/A*B*.txt", "A*B"}, {"/in*/x.txt", ""}, {"/in/*.txt", ""}};
    for (const auto& [path, prefix] : cases)
        EXPECT_EQ(inputPrefix(path), prefix) << path;
    EXPECT_EQ(folderPart("/var/info/status.txt"), "/var/info/");
    EXPECT_EQ(folderPart("status.txt"), "");
}

TEST(ConfigRulesTest, ResponseTimeoutStaysWithinItsBounds)
{
    // A number within 2000 to 60000 comes back as typed, so 02500 keeps its zero. 99999999999, too
    // large for 32 bits, ends at the lower bound like abc, not at the upper.
    const std::pair<const char*, const char*> cases[] = {
        {"", "2000"},      {"1999", "2000"},  {"0", "2000"},       {"60001", "60000"}, {"2000", "2000"},
        {"60000", "60000"}, {"02500", "02500"}, {"abc", "2000"}, {"99999999999", "2000"}, {"-5", "2000"}};
    for (const auto& [typed, shown] : cases)
        EXPECT_EQ(clampResponseTimeout(typed), shown) << typed;
}

TEST(ConfigRulesTest, BarcodeParametersAsTextAndBack)
{
    EXPECT_EQ(barcodeText({2, 1, 40, 2}), "0x02,0x01,0x28,0x02");
    EXPECT_EQ(barcodeText({2, 0, 50, 3}), "0x02,0x00,0x32,0x03");
    // A value held negative shows as its byte, and reads back as the same value.
    EXPECT_EQ(barcodeText({-128, -1, 0x7f, 0}), "0x80,0xff,0x7f,0x00");
    // 0x80 is 128, past a signed byte's 127, so it reads back as 128 - 256 = -128.
    EXPECT_EQ(barcodeParams("0x80,0xff,0x7f,0x00"), (std::array<int32_t, 4>{-128, -1, 127, 0}));
    // Not exactly four bytes: 02 00 32 03.
    EXPECT_EQ(barcodeParams("0x02,0x00"), (std::array<int32_t, 4>{2, 0, 50, 3}));
    EXPECT_EQ(barcodeParams("1,2,3,4,5"), (std::array<int32_t, 4>{2, 0, 50, 3}));
}

TEST(ConfigRulesTest, IntegersAreTheWholeTextOrAConversionError)
{
    EXPECT_EQ(strToInt("15000"), 15000);
    EXPECT_EQ(strToInt("-7"), -7);
    EXPECT_EQ(strToInt("007"), 7);
    EXPECT_EQ(strToUInt("4294967295"), 4294967295u);
    for (const char* bad : {"", " 1", "1 ", "+1", "1a", "x", "2147483648", "0x10"})
        EXPECT_THROW(strToInt(bad), platform::Exception) << bad;
    for (const char* bad : {"-1", "4294967296", ""})
        EXPECT_THROW(strToUInt(bad), platform::Exception) << bad;
}

TEST(ConfigRulesTest, TablesAndControlBytes)
{
    EXPECT_EQ(printerTypes().at("03. TMT88III"), 6);
    EXPECT_EQ(printerTypes().at("06. SRP350III"), 8);
    EXPECT_EQ(printerTypes().rbegin()->first, "11. SPP310");
    EXPECT_EQ(qorvCommands().begin()->first, "1. (F11) Read status");
    EXPECT_EQ(qorvCommands().at("7. (B41) Read last receipt"), "B41");
    // 0x9E is negative where char is signed, so a bare "less than space" test would take it for a
    // control byte.
    EXPECT_FALSE(hasControlByte("0;46 \x9E"));
    EXPECT_TRUE(hasControlByte("12\x1B" "p"));
    // Length 3 keeps the zero byte in the string; the split literal stops the 2 from joining the
    // octal escape.
    EXPECT_TRUE(hasControlByte(std::string("1\0" "2", 3)));
}

TEST(ConfigRulesTest, SerialPortsAreTheDevicesWithHardware)
{
    TempFolder folder;
    namespace fs = std::filesystem;
    // tty1, console, tty and ptmx have a device entry too, yet aren't expected below: the name
    // counts as well.
    for (const char* withDevice : {"ttyUSB0", "ttyS1", "tty1", "ttyACM0", "console", "tty", "ptmx"})
        fs::create_directories(folder.file(std::string("tty/") + withDevice + "/device"));
    for (const char* without : {"ttyS9", "pts0"})
        fs::create_directories(folder.file(std::string("tty/") + without));
    fs::create_directory_symlink(folder.file("tty/ttyUSB0"), folder.file("tty/ttyUSB1"));
    EXPECT_EQ(platform::serialPorts(folder.file("tty")),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_TRUE(platform::serialPorts(folder.file("missing")).empty());
}

TEST(ConfigRulesTest, PickerFiltersBecomeQtFiltersWithStarDotStarForEveryFile)
{
    // The caption keeps its *.* while the pattern becomes *, which also matches names without a
    // dot.
    EXPECT_EQ(qtFileFilter(kAllFilesFilter), QString::fromUtf16(u"Všetky súbory (*.*) (*)"));
    EXPECT_EQ(qtFileFilter(kXmlFilter), QString::fromUtf16(u"Xml súbory (*.xml) (*.xml)"));
    EXPECT_EQ(qtFileFilter("Texty|*.txt;*.log|All|*.*"), QStringLiteral("Texty (*.txt *.log);;All (*)"));
}

}  // namespace
