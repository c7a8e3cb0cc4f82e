#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "config/AppConfig.h"
#include "intake/Streams.h"
#include "platform/Files.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Unprivileged.h"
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
    // each bill fails: the error says what to do
    const std::string fix = "\nGive the program's user the right to write it, with no link of another user, pipe or "
                            "folder at its name, or switch \"Debug\" off on the \"Expert\" page of the "
                            "configuration: until then every bill fails.";
    EXPECT_FM_ERROR(streams.openDebugFile(), -1107,
                    "Debug file: '" + dir.file("missing/debug.txt") + "' is not accessible" + fix);
    EXPECT_FM_ERROR(streams.openDebugMessageFile(), -1107,
                    "Debug file: '" + dir.file("missing/debug_msg.txt") + "' is not accessible" + fix);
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
        // A point-of-sale account reading the file through its group keeps it (root may give it away).
        const bool giveAway = ::geteuid() == 0;
        if (giveAway) {
            ASSERT_EQ(::chown(path.c_str(), unprivilegedId, unprivilegedId), 0);
        }
        std::ifstream reader(path, std::ios::binary);
        (streams.*f.write)("new text");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old text") << f.name;
        EXPECT_EQ(dir.read(std::string("info/") + f.name), "new text") << f.name;
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640)) << f.name;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, giveAway ? unprivilegedId : ::geteuid()) << f.name;
        EXPECT_EQ(st.st_gid, giveAway ? unprivilegedId : ::getegid()) << f.name;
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

// A journal or debug file with a second name (a hard link to another file) is not appended to: the
// entry is lost as on a failed write and told as such each time, and the second name is told once
// with the path, in the error log and on standard error. The other file keeps its content.
TEST_F(StreamsTest, aJournalOrDebugFileWithASecondNameIsNotAppendedTo) {
    RecordingLog log;
    // a debug file's error says why each bill fails, and what to do
    const std::string secondName =
        "\nIt has a second name (a hard link), and nothing is appended to a file with two names. Delete the file "
        "'%' (the next bill makes it anew) or switch \"Debug\" off on the \"Expert\" page of the configuration: "
        "until then every bill fails.";
    const struct {
        const char* name;
        std::function<void()> write;
        int16_t code;  // 0: the failure is logged only
        std::string message;
    } files[] = {
        {"zurnal.txt", [&] { streams.openOutputFile() << "entry"; }, 0, "Output file: '%' is not accessible"},
        {"debug.txt", [&] { streams.openDebugFile() << "entry"; }, -1107, "Debug file: '%' is not accessible" + secondName},
        {"debug_msg.txt", [&] { streams.openDebugMessageFile() << "entry"; }, -1107,
         "Debug file: '%' is not accessible" + secondName},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.file(f.name);
        std::string message = f.message;
        for (auto at = message.find('%'); at != std::string::npos; at = message.find('%', at + path.size()))
            message.replace(at, 1, path);
        const std::string told = "File '" + path + "' has a second name (a hard link): nothing is appended to it";
        dir.write(std::string("other-") + f.name, "kept");
        ASSERT_EQ(::link(dir.file(std::string("other-") + f.name).c_str(), path.c_str()), 0);
        testing::internal::CaptureStderr();
        for (int entry = 0; entry < 2; ++entry) {
            const std::size_t logged = log.entries().size();
            if (f.code != 0) {
                EXPECT_FM_ERROR(f.write(), f.code, message);
            } else {
                f.write();
                ASSERT_GT(log.entries().size(), logged);
                EXPECT_EQ(log.entries().back(), std::make_pair(int16_t(-999), message));
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), told + "\n");
        const auto entries = log.entries();
        EXPECT_EQ(std::count(entries.begin(), entries.end(), std::make_pair(int16_t(-999), told)), 1);
        EXPECT_EQ(dir.read(std::string("other-") + f.name), "kept");
        EXPECT_EQ(dir.read(f.name), "kept");
    }
}

// Another account that may write the info folder (or the journal's) puts links there: a status
// file or the journal is written through no link of another user, at any hop, and fails as a
// failed write does; the links of the program's own user keep working.
TEST_F(StreamsTest, statusFilesAndTheJournalGoThroughNoLinkOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
    RecordingLog log;
    dir.write("secret", "root only");
    dir.write("own-target", "");
    const std::string secret = dir.file("secret");
    const std::string chained = dir.file("info/chained");
    ASSERT_EQ(::symlink(secret.c_str(), chained.c_str()), 0);
    ASSERT_EQ(::lchown(chained.c_str(), unprivilegedId, unprivilegedId), 0);
    const struct {
        const char* name;
        std::function<void(const Streams&)> write;
        int16_t code;  // 0: the failure is logged only
        const char* message;
    } files[] = {
        {"info.txt", [](const Streams& s) { s.writeInfoFile("x"); }, -1105, "Info file: '%' is not accessible"},
        {"info.txt", [](const Streams& s) { s.writeInfoFileOnce("x"); }, -1106, "Info file: '%' is not accessible"},
        {"Fm_sts.bin", [](const Streams& s) { s.writeFmStatusFile("x"); }, -1108, "FmSts file: '%' is not accessible"},
        {"fmerr.bin", [](const Streams& s) { s.writeFmErrorFile("x"); }, -1109, "Error file: '%' is not accessible"},
        {"zurnal.txt", [](const Streams& s) { s.openOutputFile() << "x"; }, 0, "Output file: '%' is not accessible"},
    };
    // fmerr.bin's fallback beside the program is a link of another user too
    ASSERT_EQ(::symlink(secret.c_str(), dir.file("fmerr.bin").c_str()), 0);
    ASSERT_EQ(::lchown(dir.file("fmerr.bin").c_str(), unprivilegedId, unprivilegedId), 0);
    paths().outPath = dir.file("info/zurnal.txt");
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.file(std::string("info/") + f.name);
        std::string message = f.message;
        message.replace(message.find('%'), 1, path);
        for (const bool foreignFirstHop : {true, false}) {
            std::filesystem::remove(path);
            // the other user's link is the entry itself, or the second hop of one of ours
            ASSERT_EQ(::symlink(foreignFirstHop ? secret.c_str() : chained.c_str(), path.c_str()), 0);
            if (foreignFirstHop) {
                ASSERT_EQ(::lchown(path.c_str(), unprivilegedId, unprivilegedId), 0);
            }
            const std::size_t logged = log.entries().size();
            if (f.code != 0) {
                // info.txt's box also names the link and its owner
                const std::string named =
                    f.code == -1105 || f.code == -1106
                        ? message + "\nThe link '" + (foreignFirstHop ? path : chained) + "' on its way belongs to " +
                              "the user 'nobody' (65534), not to the program's user or root, and is not followed. " +
                              "Replace the link by the folder itself or by a link of the program's user."
                        : message;
                EXPECT_FM_ERROR(f.write(streams), f.code, named);
            } else {
                f.write(streams);
                // the failed entry, after the link's refusal the first time that link is met
                const auto entries = log.entries();
                ASSERT_GT(entries.size(), logged);
                EXPECT_EQ(entries.back(), std::make_pair(int16_t(-999), message));
                for (std::size_t i = logged; i + 1 < entries.size(); ++i)
                    EXPECT_EQ(entries[i].second.rfind("Link '", 0), 0u) << entries[i].second;
            }
            EXPECT_EQ(dir.read("secret"), "root only");
            EXPECT_TRUE(std::filesystem::is_symlink(path));
        }
        // links of the program's own user, every hop of them, are written through
        std::filesystem::remove(path);
        dir.write("own-target", "");
        std::filesystem::create_symlink("../own-target", dir.file("info/own-hop"));
        std::filesystem::create_symlink("own-hop", path);
        f.write(streams);
        EXPECT_EQ(dir.read("own-target"), "x");
        std::filesystem::remove(dir.file("info/own-hop"));
    }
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
    // The journal opens and every write is refused, as on a full disk.
    RecordingLog log;
    paths().outPath = dir.file("full.txt");
    const std::string entry = "Output file: '" + dir.file("full.txt") + "' is not accessible";
    {
        FileSizeLimit full(0);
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
    }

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

    // A leftover entry of the test file's name is removed, a link never followed to its target.
    dir.write("target", "kept");
    std::filesystem::create_symlink(dir.file("target"), dir.file("info/actst.tstfm"));
    dir.write("in/actst.tstfm", "leftover");
    EXPECT_NO_THROW(streams.checkDirectoryAccess());
    EXPECT_EQ(dir.read("target"), "kept");
    for (const char* folder : {"", "info", "in"})
        EXPECT_FALSE(std::filesystem::is_symlink(dir.file(std::string(folder) + "/actst.tstfm")) ||
                     dir.exists(std::string(folder) + "/actst.tstfm")) << folder;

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
