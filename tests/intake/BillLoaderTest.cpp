#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "intake/BillLoader.h"
#include "intake/InputFiles.h"
#include "IntakeTestSupport.h"
#include "tests/support/Unprivileged.h"

using namespace tolmar::pn8100::dal;
using intaketest::ProgramFolder;
using intaketest::WriterLock;

namespace {

// True when nobody holds a lock on the file: a fresh descriptor gets the exclusive lock at once.
bool unlocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// True when someone holds a flock on the file, seen in /proc/locks without taking a lock.
bool lockedByAnyone(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    const std::string inode = ":" + std::to_string(status.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(BufferBillLoader, validFromOneByteAndUnchangedByParsing) {
    EXPECT_FALSE(BufferBillLoader(std::string()).isValid());
    EXPECT_TRUE(BufferBillLoader(std::string("x")).isValid());
    const std::string raw = "\x1Bn^1\x1B" "e";
    BufferBillLoader loader(raw.data(), raw.data() + raw.size());
    EscapeReplacementMap map;
    buildEscapeReplacements(map);
    EXPECT_EQ(loader.load(map)->text, "\x01");
    EXPECT_EQ(loader.text(), raw);
}

TEST(FileBillLoader, sizeRuleAndLockWhileHeld) {
    ProgramFolder dir;
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {{"", false}, {"x", false}, {"xy", true}, {"\x1Bo\x1B" "e", true}};
    for (const auto& c : cases) {
        dir.write("in.txt", c.bytes);
        {
            FileBillLoader loader(dir.file("in.txt"));
            EXPECT_EQ(loader.isValid(), c.valid) << c.bytes.size();
            EXPECT_EQ(loader.text(), c.valid ? c.bytes : std::string());
            // The file is known by the digest of the very bytes read, as a later look finds it.
            if (c.valid) {
                EXPECT_EQ(loader.identity().digest, FileIdentity::digestOf(c.bytes));
                EXPECT_EQ(FileIdentity::of(dir.file("in.txt")).value(), loader.identity());
            }
            // A valid loader keeps the file locked; an invalid one has given it up at once.
            EXPECT_EQ(unlocked(dir.file("in.txt")), !c.valid);
            EXPECT_FALSE(isBillFilePresent(dir.file("in.txt")));
            if (!c.valid) {
                // Filled in place after it was read as holding no bill: its removal leaves the bill.
                std::ofstream(dir.file("in.txt"), std::ios::binary | std::ios::app) << "\x1Bo\x1B" "e";
                EXPECT_FALSE(loader.remove(false));
            }
        }
        EXPECT_TRUE(dir.exists("in.txt"));
        EXPECT_TRUE(unlocked(dir.file("in.txt")));
    }
    EXPECT_FALSE(FileBillLoader(dir.file("missing.txt")).isValid());
}

TEST(FileBillLoader, fileHeldByItsWriterIsReadOnceReleased) {
    ProgramFolder dir;
    dir.write("in.txt", "\x1Bo\x1B" "e");
    WriterLock writer(dir.file("in.txt"));
    EXPECT_FALSE(FileBillLoader(dir.file("in.txt")).isValid());
    EXPECT_FALSE(isBillFilePresent(dir.file("in.txt")));
    writer.release();
    EXPECT_TRUE(isBillFilePresent(dir.file("in.txt")));
    EXPECT_TRUE(FileBillLoader(dir.file("in.txt")).isValid());
}

TEST(FileBillLoader, removeDeletesOnlyAFileNobodyElseHolds) {
    ProgramFolder dir;
    dir.write("in.txt", "xy");
    {
        FileBillLoader own(dir.file("in.txt"));
        ASSERT_TRUE(own.isValid());
        EXPECT_TRUE(own.remove(false));  // its own lock goes first
        EXPECT_FALSE(dir.exists("in.txt"));
        EXPECT_FALSE(own.remove(false));  // nothing left to delete
        EXPECT_TRUE(own.remove(true));
    }

    dir.write("in.txt", "xy");
    auto writer = std::make_unique<WriterLock>(dir.file("in.txt"));
    FileBillLoader loader(dir.file("in.txt"));
    EXPECT_FALSE(loader.isValid());
    EXPECT_FALSE(loader.remove(false));
    EXPECT_TRUE(dir.exists("in.txt"));

    std::thread releaser([&writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writer->release();
    });
    EXPECT_TRUE(loader.remove(true));
    releaser.join();
    EXPECT_FALSE(dir.exists("in.txt"));
}

TEST(FileBillLoader, removeWithWaitGivesUpAfterItsBound) {
    ProgramFolder dir;
    RecordingLog log;
    dir.write("in.txt", "xy");
    WriterLock writer(dir.file("in.txt"));
    FileBillLoader::setRemoveWaitLimitForTests(std::chrono::milliseconds(300));
    FileBillLoader loader(dir.file("in.txt"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loader.remove(true));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    FileBillLoader::setRemoveWaitLimitForTests(std::chrono::milliseconds(0));
    EXPECT_TRUE(dir.exists("in.txt"));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, -999);
    EXPECT_EQ(log.entries()[0].second, "Input file: '" + dir.file("in.txt") + "' cannot be deleted");
}

TEST(FileBillLoader, fileThatChangesWhileReadOrIsTooLargeIsInvalid) {
    ProgramFolder dir;
    const std::string path = dir.file("in.txt");
    // A writer that ignores the lock changes the file while the loader waits between sizing and
    // reading.
    const struct {
        const char* name;
        void (*change)(const std::string&);
    } changes[] = {
        {"grows", [](const std::string& file) { std::ofstream(file, std::ios::binary | std::ios::app) << "more"; }},
        {"shrinks", [](const std::string& file) { ::truncate(file.c_str(), 1); }},
    };
    for (const auto& c : changes) {
        dir.write("in.txt", "\x1Bo\x1B" "e");
        std::thread writer([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // The loader sizes the file before it locks it: locked means sized, now waiting to read.
            while (!lockedByAnyone(path) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            c.change(path);
        });
        FileBillLoader loader(path);
        writer.join();
        EXPECT_FALSE(loader.isValid()) << c.name;
        EXPECT_TRUE(unlocked(path)) << c.name;
    }

    // 4 GiB or more cannot be read in one read; a sparse file costs no disk.
    dir.write("in.txt", "");
    ASSERT_EQ(::truncate(path.c_str(), 1LL << 32), 0);
    EXPECT_FALSE(FileBillLoader(path).isValid());
}

TEST(FileBillLoader, removeDeletesOnlyTheFileItOpenedAndKeepsABillRenamedOntoThePath) {
    // The point-of-sale program renames its next bill onto the input path while the previous one
    // is held: a lock does not stop a rename.
    const struct {
        const char* name;
        std::string held;
        bool valid;
        bool wait;
    } cases[] = {
        {"read", "\x1Bo\x1B" "e", true, false},
        {"read, waiting", "\x1Bo\x1B" "e", true, true},
        {"read failed after the open", "x", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder dir;
        RecordingLog log;
        const std::string path = dir.file("in.txt");
        dir.write("in.txt", c.held);
        FileBillLoader loader(path);
        ASSERT_EQ(loader.isValid(), c.valid);
        dir.write("next.tmp", "\x1Bn\x1B" "e");
        ASSERT_EQ(::rename(dir.file("next.tmp").c_str(), path.c_str()), 0);

        EXPECT_TRUE(loader.remove(c.wait));  // its own file is gone
        EXPECT_TRUE(loader.remove(true));
        ASSERT_TRUE(dir.exists("in.txt"));
        EXPECT_EQ(dir.read("in.txt"), "\x1Bn\x1B" "e");
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].first, -999);
        EXPECT_EQ(log.entries()[0].second, "Input file: '" + path + "' was replaced while its bill was held: the new file is kept");
        // the next bill
        FileBillLoader next(path);
        EXPECT_EQ(next.text(), "\x1Bn\x1B" "e");
        EXPECT_TRUE(next.remove(false));
        EXPECT_FALSE(dir.exists("in.txt"));
    }
}

TEST(FileBillLoader, aFileRenamedOntoThePathAfterTheRemovalIsNotTouchedByASecondRemove) {
    ProgramFolder dir;
    RecordingLog log;
    dir.write("in.txt", "xy");
    FileBillLoader loader(dir.file("in.txt"));
    EXPECT_TRUE(loader.remove(false));
    dir.write("in.txt", "zz");
    EXPECT_FALSE(loader.remove(false));
    EXPECT_TRUE(loader.remove(true));
    EXPECT_EQ(dir.read("in.txt"), "zz");
    EXPECT_TRUE(log.entries().empty());
}

TEST(InputFiles, namedPipesAndOtherEntriesAreNoBillAndNeverBlock) {
    ProgramFolder dir;
    const std::string pipe = dir.file("in.txt");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);  // no writer: a blocking open would wait for ever
    EXPECT_EQ(billFileState(pipe), BillFileState::NotRegular);
    EXPECT_EQ(billFileState(dir.path()), BillFileState::NotRegular);
    EXPECT_EQ(billFileState("/dev/zero"), BillFileState::NotRegular);
    EXPECT_EQ(billFileState(dir.file("missing.txt")), BillFileState::Absent);
    FileBillLoader loader(pipe);
    EXPECT_FALSE(loader.isValid());
    EXPECT_FALSE(loader.remove(false));
    EXPECT_FALSE(deleteUnlockedFile(pipe));
    EXPECT_TRUE(dir.exists("in.txt"));
}

// A link in the input folder may lead to a file the sender could not read: it is never read, never
// deleted, and a link put in place of a held bill is not the held bill.
TEST(InputFiles, symbolicLinksAreNeitherFollowedNorDeleted) {
    ProgramFolder dir;
    RecordingLog log;
    dir.write("secret", "\x1Bo\x1B" "e");
    const std::string path = dir.file("in.txt");
    for (const char* target : {"secret", "missing"}) {
        SCOPED_TRACE(target);
        std::filesystem::remove(path);
        std::filesystem::create_symlink(target, path);
        EXPECT_EQ(billFileState(path), BillFileState::Link);
        FileBillLoader loader(path);
        EXPECT_FALSE(loader.isValid());
        EXPECT_FALSE(loader.remove(false));
        EXPECT_FALSE(deleteUnlockedFile(path));
        EXPECT_TRUE(std::filesystem::is_symlink(path));
    }
    EXPECT_EQ(dir.read("secret"), "\x1Bo\x1B" "e");

    std::filesystem::remove(path);
    dir.write("in.txt", "\x1Bn\x1B" "e");
    FileBillLoader held(path);
    ASSERT_TRUE(held.isValid());
    std::filesystem::create_symlink("secret", dir.file("next"));
    ASSERT_EQ(::rename(dir.file("next").c_str(), path.c_str()), 0);
    EXPECT_TRUE(held.remove(true));  // its own file is gone
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Input file: '" + path + "' was replaced while its bill was held: the new file is kept"}}));
}

TEST(InputFiles, filesOfMoreThan16MiBAreNotTaken) {
    ProgramFolder dir;
    const std::string path = dir.file("in.txt");
    dir.write("in.txt", "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(maxBillBytes)), 0);  // sparse
    EXPECT_EQ(billFileState(path), BillFileState::Present);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(maxBillBytes) + 1), 0);
    EXPECT_EQ(billFileState(path), BillFileState::TooLarge);
    FileBillLoader loader(path);
    EXPECT_FALSE(loader.isValid());
    EXPECT_TRUE(loader.text().empty());
}

TEST(InputFiles, aStickyFolderTellsWhyAnotherUsersFileCannotBeDeleted) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
    const struct {
        const char* name;
        mode_t folderMode;
        bool othersFile;  // the file is root's, not the program user's
        bool told;
    } cases[] = {
        {"sticky, another user's file", 01777, true, true},
        {"sticky, the user's own file", 01777, false, false},
        {"no sticky bit", 0777, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder dir;
        handOverToUnprivileged(dir.path());
        const std::string folder = dir.file("in");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);  // root's, as /tmp
        const std::string path = dir.file("in/b.txt");
        dir.write("in/b.txt", "xy");
        if (!c.othersFile) handOverToUnprivileged(path);
        runAsUnprivileged([&] {
            const std::string reason = deleteRefusalReason(path);
            EXPECT_EQ(reason.rfind("the input folder has the sticky bit (as /tmp has)", 0) == 0, c.told) << reason;
            EXPECT_EQ(deleteUnlockedFile(path), !c.told);
        });
    }
}
