#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/model/ModelTestSupport.h"
#include "tests/support/Unprivileged.h"

namespace modeltest {
namespace {

// The point-of-sale account may write the input folder and the info folder: the links it puts
// there lead the program, which may run as root, to no file that account could not reach itself.
struct FolderLinks : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }

    bool loggedText(const std::string& text) const {
        const auto entries = log.entries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.second == text; });
    }
};

const std::string kUnreadableBill = "no escape here\r\n";
const std::string kUnreadableMessage = "Inicializacna sekvencia nebola najdena";

TEST_F(FolderLinks, ALinkInTheInputFolderIsNoBillAndStays) {
    folder.write("secret", kUnreadableBill);
    ASSERT_EQ(::chmod(folder.file("secret").c_str(), 0600), 0);
    const std::string input = folder.file("in/bill.txt");
    std::filesystem::create_symlink(folder.file("secret"), input);
    openModel();
    loop.processUntil([] { return false; }, 200ms);  // many ticks of the listener
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_FALSE(folder.exists("fmerr.bin"));
    EXPECT_FALSE(logged(-1001));
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Input file: '" + input + "' is a symbolic link: skipped"}}));
    EXPECT_TRUE(std::filesystem::is_symlink(input));
    EXPECT_EQ(folder.read("secret"), kUnreadableBill);

    // a bill that replaces the link is taken
    std::filesystem::remove(input);
    dropBill(kLocationBill);
    ASSERT_TRUE(runBill());
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
}

// A sender that publishes by link(2) and then unlink(2) of its own name: until the second name is
// gone the file is skipped as a link is (one entry, left in place), then it is taken as any bill.
TEST_F(FolderLinks, AFileWithASecondNameIsTakenOnceItHasOne) {
    const std::string input = folder.file("in/bill.txt");
    folder.write("outbox.txt", kLocationBill);
    ASSERT_EQ(::link(folder.file("outbox.txt").c_str(), input.c_str()), 0);
    openModel();
    loop.processUntil([] { return false; }, 200ms);  // many ticks of the listener
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_TRUE(framesOf(kLocation).empty());
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Input file: '" + input + "' has more than one hard link: skipped"}}));
    EXPECT_EQ(folder.read("outbox.txt"), kLocationBill);
    EXPECT_EQ(folder.read("in/bill.txt"), kLocationBill);

    ASSERT_EQ(::unlink(folder.file("outbox.txt").c_str()), 0);
    ASSERT_TRUE(runBill());
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    EXPECT_EQ(log.entries().size(), 1u);
}

// In message mode a take-bill message finds no bill in such a file and leaves it; the message after
// the second name is gone takes it.
TEST_F(FolderLinks, InMessageModeAFileWithASecondNameIsLeftForALaterMessage) {
    config().useMessages = true;
    const std::string input = folder.file("in/bill.txt");
    folder.write("outbox.txt", kLocationBill);
    ASSERT_EQ(::link(folder.file("outbox.txt").c_str(), input.c_str()), 0);
    TolmarModel& model = openModel();
    ASSERT_TRUE(model.takeWindowMessageBill(0));
    ASSERT_TRUE(runUntil([&] { return model.workerDone(); }));
    EXPECT_TRUE(framesOf(kLocation).empty());
    EXPECT_EQ(folder.read("in/bill.txt"), kLocationBill);
    EXPECT_EQ(folder.read("outbox.txt"), kLocationBill);

    ASSERT_EQ(::unlink(folder.file("outbox.txt").c_str()), 0);
    ASSERT_TRUE(model.takeWindowMessageBill(0));
    ASSERT_TRUE(runUntil([&] { return model.workerDone(); }));
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
    EXPECT_FALSE(folder.exists("in/bill.txt"));
}

// "info.txt" and "fmerr.bin" in the info folder are links: another user's is not written through
// ("info.txt" fails, the error entry goes beside the program); the program's own user's are.
TEST_F(FolderLinks, StatusFilesAreWrittenThroughTheProgramUsersLinksOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
    std::filesystem::create_directory(folder.file("info"));
    config().paths.infoPath = folder.file("info");
    openModel();
    for (const bool foreign : {true, false}) {
        SCOPED_TRACE(foreign ? "another user's links" : "own links");
        for (const char* name : {"info.txt", "fmerr.bin"}) {
            const std::string link = folder.file(std::string("info/") + name);
            const std::string target = folder.file(std::string("target-") + name);
            std::filesystem::remove(link);
            folder.write(std::string("target-") + name, "root only");
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            std::filesystem::create_symlink(target, link);
            if (foreign) {
                ASSERT_EQ(::lchown(link.c_str(), unprivilegedId, unprivilegedId), 0);
            }
        }
        std::filesystem::remove(folder.file("fmerr.bin"));
        dropBill(kUnreadableBill);
        ASSERT_TRUE(runBill());
        EXPECT_TRUE(logged(-1001));
        for (const char* name : {"info.txt", "fmerr.bin"})
            EXPECT_TRUE(std::filesystem::is_symlink(folder.file(std::string("info/") + name))) << name;
        const std::string infoError = "Info file: '" + folder.file("info/info.txt") + "' is not accessible";
        if (foreign) {
            EXPECT_EQ(folder.read("target-info.txt"), "root only");
            EXPECT_EQ(folder.read("target-fmerr.bin"), "root only");
            EXPECT_EQ(folder.read("fmerr.bin"), kUnreadableMessage + kUnreadableBill);
            EXPECT_TRUE(loggedText(infoError));
        } else {
            const std::string info = folder.read("target-info.txt");
            EXPECT_EQ(info.substr(0, info.find("\r\n")), "-1001");
            EXPECT_EQ(folder.read("target-fmerr.bin"), kUnreadableMessage + kUnreadableBill);
            EXPECT_FALSE(folder.exists("fmerr.bin"));
        }
        struct stat st {};
        ASSERT_EQ(::lstat(folder.file("target-info.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

}  // namespace
}  // namespace modeltest
