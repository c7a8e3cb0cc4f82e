#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "config/AppConfig.h"
#include "intake/Streams.h"
#include "IntakeTestSupport.h"

using namespace tolmar::pn8100::dal;
using namespace std::chrono_literals;
using intaketest::ProgramFolder;

namespace {

// Every folder setting points into a temporary program folder; /sys stands for a folder that
// exists but accepts no new files (even for root).
class StreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetGlobalConfiguration();
        std::filesystem::create_directory(dir.file("info"));
        std::filesystem::create_directory(dir.file("in"));
        paths().infoPath = dir.file("info");
        paths().debugPath = dir.path();
        paths().errPath = dir.path();
        paths().outPath = dir.file("zurnal.txt");
        paths().inputPath = dir.file("in/blocek.txt");
    }
    void TearDown() override { resetGlobalConfiguration(); }

    static AppConfig::Paths& paths() { return globalConfiguration().paths; }

    ProgramFolder dir;
    Streams streams;
};

}  // namespace

TEST_F(StreamsTest, infoFileIsReplacedOrRefusedAfterRetries) {
    dir.write("info/info.txt", "old content");
    streams.openInfoFile() << "new";
    EXPECT_EQ(dir.read("info/info.txt"), "new");
    streams.openInfoFileOnce() << "once";
    EXPECT_EQ(dir.read("info/info.txt"), "once");

    paths().infoPath = dir.file("missing");
    const std::string path = dir.file("missing/info.txt");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FM_ERROR(streams.openInfoFile(), -1105, "Info file: '" + path + "' is not accessible");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 480ms);  // ten waits of 50 ms
    const auto once = std::chrono::steady_clock::now();
    EXPECT_FM_ERROR(streams.openInfoFileOnce(), -1106, "Info file: '" + path + "' is not accessible");
    EXPECT_LT(std::chrono::steady_clock::now() - once, 100ms);

    paths().infoPath = dir.file("missing/");
    EXPECT_FM_ERROR(streams.openInfoFileOnce(), -1106, "Info file: '" + dir.file("missing//info.txt") + "' is not accessible");
}

TEST_F(StreamsTest, statusAndDebugFiles) {
    streams.openFmStatusFile() << "TRUE";
    streams.openFmStatusFile() << "FALSE";
    EXPECT_EQ(dir.read("info/Fm_sts.bin"), "FALSE");

    streams.openDebugFile() << "a";
    streams.openDebugFile() << "b";
    EXPECT_EQ(dir.read("debug.txt"), "\r\na\r\nb");
    streams.openDebugMessageFile() << "m";
    EXPECT_EQ(dir.read("debug_msg.txt"), "\r\nm");

    paths().infoPath = dir.file("missing");
    EXPECT_FM_ERROR(streams.openFmStatusFile(), -1108, "FmSts file: '" + dir.file("missing/Fm_sts.bin") + "' is not accessible");
    paths().debugPath = dir.file("missing");
    EXPECT_FM_ERROR(streams.openDebugFile(), -1107, "Debug file: '" + dir.file("missing/debug.txt") + "' is not accessible");
    EXPECT_FM_ERROR(streams.openDebugMessageFile(), -1107,
                    "Debug file: '" + dir.file("missing/debug_msg.txt") + "' is not accessible");
}

TEST_F(StreamsTest, errorFileFallsBackToTheProgramFolder) {
    streams.openFmErrorFile() << "first";
    streams.openFmErrorFile() << "second";
    EXPECT_EQ(dir.read("info/fmerr.bin"), "second");

    paths().infoPath = "/sys";
    streams.openFmErrorFile() << "A";
    streams.openFmErrorFile() << "B";
    EXPECT_EQ(dir.read("fmerr.bin"), "AB");

    platform::setProgramFolderForTests(dir.file("missing"));
    EXPECT_FM_ERROR(streams.openFmErrorFile(), -1109, "Error file: '/sys/fmerr.bin' is not accessible");
}

TEST_F(StreamsTest, journalNeverThrowsButLogsALostEntry) {
    RecordingLog log;
    streams.openOutputFile() << "R1";
    streams.openOutputFile() << "R2";
    EXPECT_EQ(dir.read("zurnal.txt"), "R1R2");
    EXPECT_TRUE(log.entries().empty());

    paths().outPath = dir.file("missing/zurnal.txt");
    OutputFile lost = streams.openOutputFile();
    EXPECT_FALSE(lost.isOpen());
    lost << "R3";
    EXPECT_FALSE(lost.write("R4"));
    EXPECT_FALSE(lost.close());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, -999);
    EXPECT_EQ(log.entries()[0].second, "Output file: '" + dir.file("missing/zurnal.txt") + "' is not accessible");
}

TEST_F(StreamsTest, aJournalThatOpensButCannotBeWrittenIsLoggedOncePerJournal) {
    // /dev/full opens and refuses every write as a full disk does.
    RecordingLog log;
    paths().outPath = "/dev/full";
    const std::string entry = "Output file: '/dev/full' is not accessible";
    {
        OutputFile journal = streams.openOutputFile();
        EXPECT_TRUE(journal.isOpen());
        EXPECT_FALSE(journal.write("R1"));
        journal << "R2" << "R3";
        EXPECT_FALSE(journal.good());
        EXPECT_FALSE(journal.close());
    }
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{{-999, entry}}));
    streams.openOutputFile() << "R4";  // closed by its destructor
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{{-999, entry}, {-999, entry}}));

    paths().outPath = dir.file("zurnal.txt");
    OutputFile good = streams.openOutputFile();
    EXPECT_TRUE(good.write("R5"));
    EXPECT_TRUE(good.close());
    EXPECT_EQ(dir.read("zurnal.txt"), "R5");
    EXPECT_EQ(log.entries().size(), 2u);
}

TEST_F(StreamsTest, directoryCheck) {
    EXPECT_NO_THROW(streams.checkDirectoryAccess());
    for (const char* folder : {"", "info", "in"}) EXPECT_FALSE(dir.exists(std::string(folder) + "/actst.tstfm")) << folder;

    paths().infoPath = dir.file("info/not-there");  // its parent is tested
    EXPECT_NO_THROW(streams.checkDirectoryAccess());

    const struct {
        std::string AppConfig::Paths::*setting;
        std::string value;
        std::string message;
    } cases[] = {
        {&AppConfig::Paths::outPath, "", "Directory '' does not exists"},
        {&AppConfig::Paths::debugPath, dir.file("gone/deeper"), "Directory '" + dir.file("gone") + "' does not exists"},
        {&AppConfig::Paths::inputPath, "/sys/blocek.txt", "Access to directory:/sys not granted"},
    };
    for (const auto& c : cases) {
        SetUp();
        paths().*(c.setting) = c.value;
        try {
            streams.checkDirectoryAccess();
            ADD_FAILURE() << c.message;
        } catch (const Streams::Error& error) {
            EXPECT_EQ(error.code(), -1104);
            EXPECT_TRUE(error.isCritical());
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}
