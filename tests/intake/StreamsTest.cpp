#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "config/AppConfig.h"
#include "intake/Streams.h"
#include "platform/Files.h"
#include "tests/support/FileSizeLimit.h"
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
    streams.writeInfoFile("new");
    EXPECT_EQ(dir.read("info/info.txt"), "new");
    streams.writeInfoFileOnce("once");
    EXPECT_EQ(dir.read("info/info.txt"), "once");

    paths().infoPath = dir.file("missing");
    const std::string path = dir.file("missing/info.txt");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FM_ERROR(streams.writeInfoFile("x"), -1105, "Info file: '" + path + "' is not accessible");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 480ms);  // ten waits of 50 ms
    const auto once = std::chrono::steady_clock::now();
    EXPECT_FM_ERROR(streams.writeInfoFileOnce("x"), -1106, "Info file: '" + path + "' is not accessible");
    EXPECT_LT(std::chrono::steady_clock::now() - once, 100ms);

    paths().infoPath = dir.file("missing/");
    EXPECT_FM_ERROR(streams.writeInfoFileOnce("x"), -1106, "Info file: '" + dir.file("missing//info.txt") + "' is not accessible");
}

TEST_F(StreamsTest, statusAndDebugFiles) {
    streams.writeFmStatusFile("TRUE");
    streams.writeFmStatusFile("FALSE");
    EXPECT_EQ(dir.read("info/Fm_sts.bin"), "FALSE");

    streams.openDebugFile() << "a";
    streams.openDebugFile() << "b";
    EXPECT_EQ(dir.read("debug.txt"), "\r\na\r\nb");
    streams.openDebugMessageFile() << "m";
    EXPECT_EQ(dir.read("debug_msg.txt"), "\r\nm");

    paths().infoPath = dir.file("missing");
    EXPECT_FM_ERROR(streams.writeFmStatusFile("x"), -1108, "FmSts file: '" + dir.file("missing/Fm_sts.bin") + "' is not accessible");
    paths().debugPath = dir.file("missing");
    EXPECT_FM_ERROR(streams.openDebugFile(), -1107, "Debug file: '" + dir.file("missing/debug.txt") + "' is not accessible");
    EXPECT_FM_ERROR(streams.openDebugMessageFile(), -1107,
                    "Debug file: '" + dir.file("missing/debug_msg.txt") + "' is not accessible");
}

TEST_F(StreamsTest, errorFileFallsBackToTheProgramFolder) {
    streams.writeFmErrorFile("first");
    streams.writeFmErrorFile("second");
    EXPECT_EQ(dir.read("info/fmerr.bin"), "second");

    paths().infoPath = "/sys";
    streams.writeFmErrorFile("A");
    streams.writeFmErrorFile("B");
    EXPECT_EQ(dir.read("fmerr.bin"), "AB");

    platform::setProgramFolderForTests(dir.file("missing"));
    EXPECT_FM_ERROR(streams.writeFmErrorFile("C"), -1109, "Error file: '/sys/fmerr.bin' is not accessible");
}

// A reader never sees a status file empty or half written: the new text is renamed into place,
// so a reader that opened the old file reads the old text whole, and the file keeps its mode.
TEST_F(StreamsTest, statusFilesAreReplacedWholeWithTheirMode) {
    const struct {
        const char* name;
        void (Streams::*write)(std::string_view) const;
    } files[] = {
        {"info.txt", &Streams::writeInfoFile},
        {"info.txt", &Streams::writeInfoFileOnce},
        {"Fm_sts.bin", &Streams::writeFmStatusFile},
        {"fmerr.bin", &Streams::writeFmErrorFile},
    };
    for (const auto& f : files) {
        const std::string path = dir.file(std::string("info/") + f.name);
        dir.write(std::string("info/") + f.name, "old text");
        std::filesystem::permissions(path, std::filesystem::perms(0640));
        std::ifstream reader(path, std::ios::binary);
        (streams.*f.write)("new text");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old text") << f.name;
        EXPECT_EQ(dir.read(std::string("info/") + f.name), "new text") << f.name;
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640)) << f.name;
    }
    // Only the status files are in the folder: no temporary name is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("info")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Fm_sts.bin", "fmerr.bin", "info.txt"}));
}

// On a full disk the old file stays and the file's error is raised; "fmerr.bin" tries the
// program folder before it raises. Nothing is left behind in either folder.
TEST_F(StreamsTest, aFullDiskKeepsTheOldFileAndRaisesItsError) {
    for (const char* name : {"info.txt", "Fm_sts.bin", "fmerr.bin"}) dir.write(std::string("info/") + name, "old");
    dir.write("fmerr.bin", "kept");
    const std::string big(4096, 'n');
    {
        FileSizeLimit full(1024);
        EXPECT_FM_ERROR(streams.writeInfoFile(big), -1105, "Info file: '" + dir.file("info/info.txt") + "' is not accessible");
        EXPECT_FM_ERROR(streams.writeInfoFileOnce(big), -1106, "Info file: '" + dir.file("info/info.txt") + "' is not accessible");
        EXPECT_FM_ERROR(streams.writeFmStatusFile(big), -1108, "FmSts file: '" + dir.file("info/Fm_sts.bin") + "' is not accessible");
        EXPECT_FM_ERROR(streams.writeFmErrorFile(big), -1109, "Error file: '" + dir.file("info/fmerr.bin") + "' is not accessible");
    }
    for (const char* name : {"info.txt", "Fm_sts.bin", "fmerr.bin"}) EXPECT_EQ(dir.read(std::string("info/") + name), "old") << name;
    EXPECT_EQ(dir.read("fmerr.bin"), "kept");  // no fragment of the entry
    for (const char* folder : {"info", ""})
        for (const auto& entry : std::filesystem::directory_iterator(dir.file(folder)))
            EXPECT_FALSE(platform::isTemporaryFileName(entry.path().filename().string())) << entry.path();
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

// A journal entry that the disk cannot take whole is taken out again, logged once; the next
// entry follows the last whole one.
TEST_F(StreamsTest, aFullDiskLeavesNoPartOfAJournalEntry) {
    RecordingLog log;
    streams.openOutputFile() << "R1";
    {
        FileSizeLimit full(1024);
        OutputFile journal = streams.openOutputFile();
        journal << "head " << std::string(4096, 'n') << "tail";
        EXPECT_FALSE(journal.close());
        EXPECT_EQ(dir.read("zurnal.txt"), "R1");
    }
    streams.openOutputFile() << "R3";
    EXPECT_EQ(dir.read("zurnal.txt"), "R1R3");
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Output file: '" + dir.file("zurnal.txt") + "' is not accessible"}}));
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
