/*
 * Checks how Config reads qorvcfg.ini, what it uses for missing or odd values and what a save
 * writes back. A test prepares the file, loads a fresh object through load() and looks at its
 * fields or at the file. Destroying the object saves it, so the inner blocks and temporaries below
 * decide when the file changes. Config::instance() is the exception, one shared object that keeps
 * its first load.
 */
#include "AdapterTestSupport.h"

#include <sys/stat.h>

#include <memory>

using namespace adaptertest;
using Qorv::Config;

namespace {

// Compared as a whole text, so order counts: sections and the keys within them are sorted by name.
// The barcode parameters are written in hexadecimal, though the fields hold 2, 1, 40 and 2.
const char kDefaultsFile[] =
    "[COM]\nbaud=115200\nport=\n"
    "[GENERAL]\nbarcodeParams=0x02,0x01,0x28,0x02\nconfigured=0\ndevNum=1\ngraphicHeader=0\nprinterType=0\nrowNum=0\n"
    "[PPEKK]\nstartupDelay=5000\n"
    "[TCP]\nconnTimeout=15000\nhost=127.0.0.1:30000\nlocalhost=1\nreadTimeout=15000\n"
    "[USER]\npayer=1\n";

}  // namespace

class SettingsFile : public AdapterTest {
protected:
    /// A fresh settings object loaded from the folder's file; saved when it goes.
    std::unique_ptr<Config> load()
    {
        auto config = std::make_unique<Config>();
        config->load();
        return config;
    }
};

TEST_F(SettingsFile, defaultsWithoutFile)
{
    auto config = load();
    EXPECT_EQ(config->host, "127.0.0.1:30000");
    EXPECT_EQ(config->cfgPass, "Mkrat992");
    EXPECT_EQ(config->port, "");
    EXPECT_EQ(config->barcodeParams, (std::array<int32_t, 4>{2, 1, 40, 2}));
    EXPECT_FALSE(config->configured);
    EXPECT_TRUE(config->localhost);
    EXPECT_TRUE(config->payer);
    EXPECT_EQ(config->devNum, 1);
    EXPECT_EQ(config->rowNum, 0);
    EXPECT_EQ(config->graphicHeader, 0);
    EXPECT_EQ(config->baud, 115200u);
    EXPECT_EQ(config->readTimeout, 15000u);
    EXPECT_EQ(config->connTimeout, 15000u);
    EXPECT_EQ(config->startupDelay, 5000u);
    EXPECT_EQ(config->printerType, 0);
    // The first load leaves an empty file; a save writes every key but the password.
    EXPECT_EQ(folder.read("qorvcfg.ini"), "");
    config->save();
    EXPECT_EQ(folder.read("qorvcfg.ini"), kDefaultsFile);
}

TEST_F(SettingsFile, unknownKeysAndThePasswordPassThrough)
{
    folder.write("qorvcfg.ini", "[EXTRA]\nx=1\n[GENERAL]\ncfgPass=Secret1\nmine=2\n");
    {
        auto config = load();
        EXPECT_EQ(config->cfgPass, "Secret1");
        config->host = "10.0.0.1:1";
    }
    // The block has ended, so the object has saved itself. The password is written back because
    // the file already had one; unknown sections and keys survive while host gets its new value.
    const std::string text = folder.read("qorvcfg.ini");
    EXPECT_NE(text.find("[EXTRA]\nx=1\n"), std::string::npos);
    EXPECT_NE(text.find("cfgPass=Secret1\n"), std::string::npos);
    EXPECT_NE(text.find("mine=2\n"), std::string::npos);
    EXPECT_NE(text.find("host=10.0.0.1:1\n"), std::string::npos);
}

// The file holds the service password as it is: owner-only, whatever it was before; a text with a
// line break (it would come back as other keys) leaves the file as it was.
TEST_F(SettingsFile, theFileIsOwnerOnlyAndALineBreakIsNotWritten)
{
    const std::string old = "[GENERAL]\ncfgPass=Secret1\n";
    folder.write("qorvcfg.ini", old);
    // Starting from wider rights makes the 0600 below a result of the save and not of how the file
    // was created.
    ASSERT_EQ(chmod(folder.file("qorvcfg.ini").c_str(), 0644), 0);
    {
        auto config = load();
        config->port = "/dev/ttyS0\n[GENERAL]\ncfgPass=other";
    }
    // The whole save is dropped, not just the port: none of the default keys has been added
    // either.
    EXPECT_EQ(folder.read("qorvcfg.ini"), old);
    // The temporary object dies at the end of this statement, and with that the new port is saved
    // before the file is looked at.
    load()->port = "/dev/ttyS0";
    // The word struct is needed because a function named stat hides the type of the same name.
    struct stat st {};
    ASSERT_EQ(stat(folder.file("qorvcfg.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(folder.read("qorvcfg.ini").find("port=/dev/ttyS0\n"), std::string::npos);
}

TEST_F(SettingsFile, numbersAndFlags)
{
    struct Case {
        const char* devNum;
        int16_t expected;
    };
    // Text without a leading number falls back to the default 1, and digits before other text
    // count, so 2x gives 2. A value too large for 16 bits wraps round: 70000 - 65536 = 4464.
    for (const Case& c : {Case{"abc", 1}, Case{"", 1}, Case{"2x", 2}, Case{"70000", 4464}, Case{"-3", -3}}) {
        writeSettings(folder, {{"GENERAL", {{"devNum", c.devNum}}}});
        EXPECT_EQ(load()->devNum, c.expected) << c.devNum;
    }
    // A negative timeout is taken as unsigned and becomes 2^32 - 1, a very long wait and not an
    // error.
    writeSettings(folder, {{"TCP", {{"connTimeout", "-1"}}}});
    EXPECT_EQ(load()->connTimeout, 4294967295u);
    struct Flag {
        const char* text;
        bool expected;
    };
    // Of these texts 0 alone switches the flag off; an empty value counts as on.
    for (const Flag& f : {Flag{"0", false}, Flag{"1", true}, Flag{"2", true}, Flag{"true", true}, Flag{"", true}}) {
        writeSettings(folder, {{"TCP", {{"localhost", f.text}}}});
        EXPECT_EQ(load()->localhost, f.expected) << f.text;
    }
}

TEST_F(SettingsFile, barcodeParameters)
{
    struct Case {
        const char* text;
        std::array<int32_t, 4> values;
        const char* written;
    };
    // Parts are read as hexadecimal with or without 0x, so 28 is 40. With two parts, five or an
    // empty text the whole set becomes 2, 0, 50, 3, which is not the default used without a file;
    // an empty part among four is just 0. Values from 0x80 are signed bytes: 0x80 becomes -128 and
    // is written as 0xffffff80.
    const Case cases[] = {
        {"2,1,28,2", {2, 1, 40, 2}, "0x02,0x01,0x28,0x02"},
        {"0x02,0x01", {2, 0, 50, 3}, "0x02,0x00,0x32,0x03"},
        {"1,2,3,4,5", {2, 0, 50, 3}, "0x02,0x00,0x32,0x03"},
        {"", {2, 0, 50, 3}, "0x02,0x00,0x32,0x03"},
        {"0x02,,0x28,0x02", {2, 0, 40, 2}, "0x02,0x00,0x28,0x02"},
        {"0x80,0xff,0x7f,0x10", {-128, -1, 127, 16}, "0xffffff80,0xffffffff,0x7f,0x10"},
    };
    for (const Case& c : cases) {
        writeSettings(folder, {{"GENERAL", {{"barcodeParams", c.text}}}});
        {
            auto config = load();
            EXPECT_EQ(config->barcodeParams, c.values) << c.text;
        }
        // The line break at the end of the searched text makes sure no further parts follow the
        // four values.
        EXPECT_NE(folder.read("qorvcfg.ini").find(std::string("barcodeParams=") + c.written + "\n"),
                  std::string::npos)
            << c.text;
        // What was written reads back as the same values.
        EXPECT_EQ(load()->barcodeParams, c.values) << c.written;
    }
}

TEST_F(SettingsFile, loadedOncePerRun)
{
    writeSettings(folder, {{"GENERAL", {{"devNum", "5"}}}});
    Config& config = Config::instance();
    EXPECT_EQ(config.devNum, 5);
    writeSettings(folder, {{"GENERAL", {{"devNum", "9"}}}});
    // The 9 written meanwhile is not read, and the save below puts the 5 from memory over it.
    EXPECT_EQ(Config::instance().devNum, 5);
    config.save();
    EXPECT_NE(folder.read("qorvcfg.ini").find("devNum=5\n"), std::string::npos);
}
