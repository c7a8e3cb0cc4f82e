#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/HeldFolder.h"
#include "platform/Paths.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;

// A fresh temporary folder per test (its name is plain ASCII, so it is the same in both encodings).
class Files : public testing::Test {
protected:
    std::string path(const std::string& name) const { return joinPath(dir_, name); }
    // Makes an entry under its raw UTF-8 (or not even UTF-8) name, bypassing the conversion.
    void makeRaw(const std::string& rawName) const {
        const int fd = ::open((dir_ + "/" + rawName).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << rawName;
        ::close(fd);
    }
    std::vector<std::string> rawEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }
    TempFolder folder_;
    const std::string dir_ = folder_.path();
};

TEST_F(Files, ListingIsSortedByUnsignedBytesAndKeepsDotEntries) {
    makeRaw("z");
    makeRaw("\xC5\xA0port");  // "Šport", Windows-1250 0x8A
    makeRaw("B");
    makeRaw("a");
    makeRaw("\xC3\xA1");      // "á", 0xE1
    makeRaw("\xE2\x88\x91");  // '∑': no Windows-1250 byte, left out
    makeRaw("\xFF\xFE");      // not UTF-8, left out
    ASSERT_TRUE(makeDirectory(path("dir")));
    const std::vector<std::string> expected = {".", "..", "B", "a", "dir", "z", "\x8Aport", "\xE1"};
    EXPECT_EQ(listFolder(dir_), expected);
    EXPECT_TRUE(listFolder(path("missing")).empty());
    EXPECT_TRUE(fileExists(path("\x8Aport")));  // a listed name opens again
}

TEST_F(Files, NarrowNamesReachTheSystemAsUtf8) {
    ASSERT_TRUE(writeFileAtomic(path("Čaj.txt"), "x"));
    struct stat st;
    EXPECT_EQ(::stat((dir_ + "/\xC4\x8C" "aj.txt").c_str(), &st), 0);
    std::string bytes;
    EXPECT_TRUE(readFile(path("Čaj.txt"), bytes));
    EXPECT_EQ(bytes, "x");
    EXPECT_TRUE(renameFile(path("Čaj.txt"), path("Káva.txt")));
    EXPECT_TRUE(fileExists(path("Káva.txt")));
    EXPECT_TRUE(modificationTime(path("Káva.txt")).has_value());
    EXPECT_FALSE(modificationTime(path("Čaj.txt")).has_value());
    EXPECT_TRUE(removeFile(path("Káva.txt")));
    EXPECT_FALSE(fileExists(path("Káva.txt")));
}

TEST_F(Files, WriteFileAtomicReplacesContentAndSetsMode) {
    const std::string target = path("config.ini");
    ASSERT_TRUE(writeFileAtomic(target, "old"));
    const std::string binary("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(writeFileAtomic(target, binary, 0600));
    std::string bytes;
    ASSERT_TRUE(readFile(target, bytes));
    EXPECT_EQ(bytes, binary);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(writeFileAtomic(target, ""));
    ASSERT_TRUE(readFile(target, bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(rawEntries(), std::vector<std::string>{"config.ini"});  // no temporary file left
}

TEST_F(Files, WriteFileAtomicKeepsTheReplacedFilesModeUnlessOneIsForced) {
    struct Case {
        const char* name;
        int before;                     // mode of the existing file, -1: no file yet
        std::optional<unsigned> forced; // the mode argument
        unsigned after;                 // expected mode (umask 022)
    };
    const Case cases[] = {
        {"new", -1, std::nullopt, 0644},
        {"new owner-only", -1, 0600, 0600},
        {"kept owner-only", 0600, std::nullopt, 0600},
        {"kept group-readable", 0640, std::nullopt, 0640},
        {"kept executable", 0755, std::nullopt, 0755},
        {"kept although the umask would narrow it", 0666, std::nullopt, 0666},
        {"forced narrower", 0644, 0600, 0600},
    };
    const mode_t savedMask = ::umask(022);
    for (const Case& c : cases) {
        const std::string target = path(c.name);
        if (c.before >= 0) {
            ASSERT_TRUE(writeFileAtomic(target, "old", 0600)) << c.name;
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.before)), 0) << c.name;
        }
        EXPECT_TRUE(writeFileAtomic(target, "new", c.forced)) << c.name;
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
        std::string bytes;
        EXPECT_TRUE(readFile(target, bytes));
        EXPECT_EQ(bytes, "new") << c.name;
    }
    ::umask(savedMask);
}

TEST_F(Files, WriteFileAtomicFailureLeavesTargetIntact) {
    // the target is a folder: nothing can replace it
    ASSERT_TRUE(makeDirectory(path("target")));
    EXPECT_FALSE(writeFileAtomic(path("target"), "data"));
    EXPECT_TRUE(isDirectory(path("target")));
    // a missing folder
    EXPECT_FALSE(writeFileAtomic(path("missing/file"), "data"));
    // a write that fails halfway (file size limit; works for root too)
    const std::string target = path("file");
    ASSERT_TRUE(writeFileAtomic(target, "old"));
    {
        const FileSizeLimit limit(16);
        EXPECT_FALSE(writeFileAtomic(target, std::string(1000, 'n')));
    }
    std::string bytes;
    ASSERT_TRUE(readFile(target, bytes));
    EXPECT_EQ(bytes, "old");
    const std::vector<std::string> left = rawEntries();
    EXPECT_EQ(left.size(), 2u) << "a temporary file was left behind";  // "target" and "file"
}

TEST_F(Files, WriteFileAtomicFailsInAFolderWithoutWriteAccess) {
    handOverToUnprivileged(dir_);
    runAsUnprivileged([&] {
        const std::string target = path("file");
        ASSERT_TRUE(writeFileAtomic(target, "old"));
        ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
        EXPECT_FALSE(writeFileAtomic(target, "new"));
        EXPECT_EQ(errno, EACCES);
        ::chmod(dir_.c_str(), 0700);
        std::string bytes;
        ASSERT_TRUE(readFile(target, bytes));
        EXPECT_EQ(bytes, "old");
        EXPECT_EQ(rawEntries(), std::vector<std::string>{"file"});
    });
}

// A link is written through: its target gets the new text and the link stays a link.
TEST_F(Files, WriteFileAtomicWritesThroughSymbolicLinks) {
    ASSERT_TRUE(makeDirectory(path("real")));
    ASSERT_TRUE(writeFileAtomic(path("real/config.ini"), "old", 0640));
    struct Case {
        const char* link;
        const char* target;  // as stored in the link
    };
    const Case cases[] = {
        {"absolute.ini", nullptr},           // the target's full path
        {"relative.ini", "real/config.ini"},  // counted from the link's folder
        {"chained.ini", "relative.ini"},      // a link to a link
        {"real/inner.ini", "config.ini"},     // a link in another folder than the caller's
    };
    const std::string absolute = path("real/config.ini");
    int round = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(::symlink(c.target ? c.target : absolute.c_str(), path(c.link).c_str()), 0) << c.link;
        const std::string text = "new " + std::to_string(++round);
        ASSERT_TRUE(writeFileAtomic(path(c.link), text)) << c.link;
        struct stat st;
        ASSERT_EQ(::lstat(path(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link << " was replaced by a plain file";
        std::string bytes;
        ASSERT_TRUE(readFile(absolute, bytes));
        EXPECT_EQ(bytes, text) << c.link;
        ASSERT_EQ(::stat(absolute.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the target keeps its mode";
    }
    EXPECT_EQ(listFolder(path("real")), (std::vector<std::string>{".", "..", "config.ini", "inner.ini"}))
        << "no temporary file is left beside the target";

    // A dangling link gets its target made; a loop of links is refused and changes nothing.
    ASSERT_EQ(::symlink("made.ini", path("dangling.ini").c_str()), 0);
    ASSERT_TRUE(writeFileAtomic(path("dangling.ini"), "made"));
    std::string bytes;
    ASSERT_TRUE(readFile(path("made.ini"), bytes));
    EXPECT_EQ(bytes, "made");
    ASSERT_EQ(::symlink("loop2", path("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", path("loop2").c_str()), 0);
    EXPECT_FALSE(writeFileAtomic(path("loop1"), "x"));
    EXPECT_EQ(errno, ELOOP);
    struct stat st;
    ASSERT_EQ(::lstat(path("loop1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Under LinkRule::OwnOnly a write goes through no link of another user, at any hop; links of the
// effective user still lead to their target. Other users' links are made by root with lchown.
TEST_F(Files, OwnOnlyWritesGoThroughNoLinkOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
    const std::string target = path("target");
    ASSERT_TRUE(writeFileAtomic(target, "secret", 0600));
    const auto link = [&](const char* name, const char* to, bool foreign) {
        ASSERT_EQ(::symlink(to, path(name).c_str()), 0) << name;
        if (foreign) {
            ASSERT_EQ(::lchown(path(name).c_str(), unprivilegedId, unprivilegedId), 0) << name;
        }
    };
    link("own", "target", false);
    link("foreign", "target", true);
    link("own-to-foreign", "foreign", false);
    link("foreign-dangling", "made", true);
    const struct {
        const char* name;
        std::function<bool(const std::string&)> write;
    } writes[] = {
        {"writeFileAtomic", [](const std::string& at) { return writeFileAtomic(at, "new", std::nullopt, LinkRule::OwnOnly); }},
        {"appendFile", [](const std::string& at) { return appendFile(at, "new", LinkRule::OwnOnly); }},
        {"openFile", [](const std::string& at) {
             const int fd = openFile(at, O_WRONLY | O_APPEND | O_CREAT, 0644, LinkRule::OwnOnly);
             if (fd < 0) return false;
             const bool written = ::write(fd, "new", 3) == 3;
             ::close(fd);
             return written;
         }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        for (const char* refused : {"foreign", "own-to-foreign", "foreign-dangling"}) {
            EXPECT_FALSE(w.write(path(refused))) << refused;
            EXPECT_EQ(errno, EACCES) << refused;
        }
        std::string bytes;
        ASSERT_TRUE(readFile(target, bytes));
        EXPECT_EQ(bytes, "secret");
        EXPECT_FALSE(fileExists(path("made")));
        ASSERT_TRUE(w.write(path("own")));
        ASSERT_TRUE(readFile(target, bytes));
        EXPECT_NE(bytes.find("new"), std::string::npos);
        ASSERT_TRUE(writeFileAtomic(target, "secret"));
    }
    for (const char* name : {"own", "foreign", "own-to-foreign", "foreign-dangling"}) {
        struct stat st;
        ASSERT_EQ(::lstat(path(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    }
    EXPECT_EQ(listFolder(dir_).size(), 2u + 5u) << "a temporary file was left behind";
    // Without the rule every link is followed, as before.
    ASSERT_TRUE(writeFileAtomic(path("foreign"), "followed"));
    std::string bytes;
    ASSERT_TRUE(readFile(target, bytes));
    EXPECT_EQ(bytes, "followed");
}

// Under LinkRule::OwnOnly only a regular file is opened: a named pipe (with a reader or without), a
// device reached through an own link or a folder fails at once, nothing is read from or written
// into it; a regular file's descriptor blocks as usual unless O_NONBLOCK was asked for.
TEST_F(Files, OwnOnlyOpensOnlyRegularFilesAndNeverWaitsOnAPipe) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0666), 0);
    ASSERT_EQ(::symlink("/dev/zero", path("device").c_str()), 0);
    ASSERT_TRUE(makeDirectory(path("folder")));
    const auto refused = [&](const std::string& name, int expectedError) {
        SCOPED_TRACE(name);
        std::string bytes = "old";
        EXPECT_FALSE(readFile(path(name), bytes, LinkRule::OwnOnly));
        EXPECT_EQ(errno, expectedError);
        EXPECT_EQ(bytes, "");
        EXPECT_FALSE(appendFile(path(name), "new", LinkRule::OwnOnly));
        EXPECT_EQ(openFile(path(name), O_WRONLY | O_TRUNC | O_CREAT, 0644, LinkRule::OwnOnly), -1);
    };
    refused("pipe", ENXIO);
    refused("device", ENXIO);
    refused("folder", ENXIO);
    {
        // A reader at the other end: a write open would succeed, and is refused all the same.
        const Descriptor reader(::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK));
        ASSERT_TRUE(reader.valid());
        refused("pipe", ENXIO);
        char byte;
        EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "written into the pipe";
    }

    ASSERT_TRUE(writeFileAtomic(path("regular"), "text"));
    for (const int extra : {0, O_NONBLOCK}) {
        const Descriptor fd(openFile(path("regular"), O_RDONLY | extra, 0, LinkRule::OwnOnly));
        ASSERT_TRUE(fd.valid());
        EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, extra);
    }
    std::string bytes;
    EXPECT_TRUE(readFile(path("regular"), bytes, LinkRule::OwnOnly));
    EXPECT_EQ(bytes, "text");
    EXPECT_FALSE(readFile(path("missing"), bytes, LinkRule::OwnOnly));
    EXPECT_EQ(errno, ENOENT);
}

// A replacement keeps the replaced file's owner and group along with its mode, also where a mode
// is forced; set-id bits survive the change of owner. Only root may give a file away: for anyone
// else the file becomes theirs and the write still succeeds.
TEST_F(Files, WriteFileAtomicKeepsTheReplacedFilesOwner) {
    if (::geteuid() == 0) {
        const struct {
            mode_t before;
            std::optional<unsigned> forced;
            mode_t after;
        } cases[] = {{0640, std::nullopt, 0640}, {06755, std::nullopt, 06755}, {0644, 0600, 0600}};
        for (const auto& c : cases) {
            const std::string target = path("owned-" + std::to_string(c.before) + (c.forced ? "-forced" : ""));
            ASSERT_TRUE(writeFileAtomic(target, "old"));
            ASSERT_EQ(::chown(target.c_str(), unprivilegedId, unprivilegedId), 0);
            ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
            ASSERT_TRUE(writeFileAtomic(target, "new", c.forced));
            struct stat st;
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, unprivilegedId) << std::oct << c.before;
            EXPECT_EQ(st.st_gid, unprivilegedId) << std::oct << c.before;
            EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
        }
    }
    const std::string target = path("root-owned");
    ASSERT_TRUE(writeFileAtomic(target, "old"));
    ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
    handOverToUnprivileged(dir_);
    runAsUnprivileged([&] {
        EXPECT_TRUE(writeFileAtomic(target, "new"));
        struct stat st;
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0664u);
    });
}

// The walk under LinkRule::OwnOnly reaches what the kernel reaches through the same links, a folder
// at a time: relative targets count from the folder that holds the link, absolute ones from "/",
// ".." in a target goes up from there, and a final link is followed except for a remove or rename,
// which act on the link itself. Open, list, rename and remove all go through it.
TEST_F(Files, OwnOnlyWalksThroughLinksAtEveryFolderAsTheSystemDoes) {
    ASSERT_TRUE(makeDirectories(path("real/sub")));
    ASSERT_TRUE(makeDirectory(path("deep")));
    ASSERT_TRUE(writeFileAtomic(path("real/file"), "in real"));
    const std::string absolute = path("real");
    const struct {
        const char* link;
        std::string target;
    } links[] = {
        {"relative", "real"},          // from the folder that holds it
        {"absolute", absolute},        // from "/"
        {"deep/up", "../real"},        // ".." in the target, from deep/
        {"chained", "deep/up"},        // a link to a folder link
        {"trailing", "real/"},         // a target that names a folder
        {"below", "real/sub"},         // ".." after it goes up from real/sub, as the system's walk does
        {"final", "real/file"},        // the final entry itself
    };
    for (const auto& l : links) ASSERT_EQ(::symlink(l.target.c_str(), path(l.link).c_str()), 0) << l.link;
    for (const char* via : {"relative/file", "absolute/file", "deep/up/file", "chained/file", "trailing/file",
                            "below/../file", "final", "relative/./sub/../file", "relative//file"}) {
        SCOPED_TRACE(via);
        std::string bytes;
        EXPECT_TRUE(readFile(path(via), bytes, LinkRule::OwnOnly));
        EXPECT_EQ(bytes, "in real");
        std::string system;
        ASSERT_TRUE(readFile(path(via), system));
        EXPECT_EQ(system, bytes);
    }
    EXPECT_EQ(listFolder(path("chained"), LinkRule::OwnOnly), (std::vector<std::string>{".", "..", "file", "sub"}));
    EXPECT_EQ(listFolder(path("deep/up/"), LinkRule::OwnOnly), listFolder(absolute));

    // rename and remove in the folder reached; at the final entry they take the link itself
    EXPECT_TRUE(renameFile(path("deep/up/file"), path("chained/sub/moved"), LinkRule::OwnOnly));
    EXPECT_TRUE(fileExists(path("real/sub/moved")));
    EXPECT_EQ(renameNoReplace(path("relative/sub/moved"), path("absolute/file"), LinkRule::OwnOnly), 0);
    EXPECT_TRUE(removeFile(path("final"), LinkRule::OwnOnly));
    EXPECT_TRUE(fileExists(path("real/file")));
    EXPECT_TRUE(removeFile(path("trailing/file"), LinkRule::OwnOnly));
    EXPECT_FALSE(fileExists(path("real/file")));
    EXPECT_FALSE(removeFile(path("relative/file"), LinkRule::OwnOnly));
    EXPECT_EQ(errno, ENOENT);

    // The remove is made in the folder the walk reached and checked, not by the path once more: a
    // path longer than the system takes whole (PATH_MAX) is removed all the same.
    std::string longPath = path("long");
    {
        ASSERT_TRUE(makeDirectory(longPath));
        Descriptor at(::open(longPath.c_str(), O_PATH | O_DIRECTORY));
        const std::string name(200, 'd');
        while (longPath.size() < 5000) {
            ASSERT_EQ(::mkdirat(at.get(), name.c_str(), 0755), 0);
            at.reset(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY));
            ASSERT_TRUE(at.valid());
            longPath += "/" + name;
        }
        const int dir = ::openat(at.get(), ".", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir, 0);
        Descriptor folderOfTheFile(dir);
        Descriptor(::openat(dir, "file", O_WRONLY | O_CREAT, 0644));
        EXPECT_TRUE(removeFile(longPath + "/file", LinkRule::OwnOnly));
        struct stat st;
        EXPECT_NE(::fstatat(dir, "file", &st, AT_SYMLINK_NOFOLLOW), 0);
    }
    std::filesystem::remove_all(path("long"));

    // a write through a folder link lands in the target folder and leaves no temporary file there
    ASSERT_TRUE(writeFileAtomic(path("deep/up/made"), "new", std::nullopt, LinkRule::OwnOnly));
    EXPECT_EQ(listFolder(absolute), (std::vector<std::string>{".", "..", "made", "sub"}));
    ASSERT_TRUE(appendFile(path("chained/made"), "+", LinkRule::OwnOnly));
    std::string bytes;
    ASSERT_TRUE(readFile(path("real/made"), bytes));
    EXPECT_EQ(bytes, "new+");

    // a file where a folder of the path should be
    EXPECT_FALSE(readFile(path("real/made/x"), bytes, LinkRule::OwnOnly));
    EXPECT_EQ(errno, ENOTDIR);
}

// Links that lead back to themselves end the walk with ELOOP, at a folder as at the final entry,
// and so does a chain longer than the system's own bound; nothing is made or removed.
TEST_F(Files, OwnOnlyEndsALoopOfLinks) {
    ASSERT_TRUE(makeDirectory(path("real")));
    ASSERT_EQ(::symlink("b", path("a").c_str()), 0);
    ASSERT_EQ(::symlink("a", path("b").c_str()), 0);
    ASSERT_EQ(::symlink("self/x", path("self").c_str()), 0);
    ASSERT_EQ(::symlink("real", path("chain0").c_str()), 0);
    for (int i = 1; i <= 40; ++i)
        ASSERT_EQ(::symlink(("chain" + std::to_string(i - 1)).c_str(), path("chain" + std::to_string(i)).c_str()), 0);
    for (const char* looped : {"a", "a/file", "self", "self/file", "chain40/file"}) {
        SCOPED_TRACE(looped);
        std::string bytes;
        EXPECT_FALSE(readFile(path(looped), bytes, LinkRule::OwnOnly));
        EXPECT_EQ(errno, ELOOP);
        EXPECT_FALSE(writeFileAtomic(path(looped), "x", std::nullopt, LinkRule::OwnOnly));
        EXPECT_EQ(errno, ELOOP);
        EXPECT_TRUE(listFolder(path(looped), LinkRule::OwnOnly).empty());
    }
    EXPECT_FALSE(removeFile(path("a/file"), LinkRule::OwnOnly));
    EXPECT_EQ(errno, ELOOP);
    // forty links are still followed, as by the system
    EXPECT_TRUE(writeFileAtomic(path("chain39/file"), "x", std::nullopt, LinkRule::OwnOnly));
    EXPECT_TRUE(fileExists(path("real/file")));
    EXPECT_EQ(listFolder(dir_).size(), 2u + 4u + 41u);
}

// Each call walks afresh: a folder removed and made again, or a link of the path pointed elsewhere,
// is found at the next open or listing.
TEST_F(Files, OwnOnlyFindsAFolderMadeAgain) {
    ASSERT_TRUE(makeDirectories(path("one/in")));
    ASSERT_TRUE(makeDirectories(path("two/in")));
    ASSERT_TRUE(writeFileAtomic(path("one/in/bill"), "first"));
    ASSERT_TRUE(writeFileAtomic(path("two/in/bill"), "second"));
    ASSERT_EQ(::symlink("one", path("base").c_str()), 0);
    std::string bytes;
    ASSERT_TRUE(readFile(path("base/in/bill"), bytes, LinkRule::OwnOnly));
    EXPECT_EQ(bytes, "first");
    ASSERT_EQ(::unlink(path("base").c_str()), 0);
    ASSERT_EQ(::symlink("two", path("base").c_str()), 0);
    ASSERT_TRUE(readFile(path("base/in/bill"), bytes, LinkRule::OwnOnly));
    EXPECT_EQ(bytes, "second");

    std::filesystem::remove_all(path("two/in"));
    EXPECT_TRUE(listFolder(path("base/in"), LinkRule::OwnOnly).empty());
    ASSERT_TRUE(makeDirectory(path("two/in")));
    ASSERT_TRUE(writeFileAtomic(path("two/in/again"), "made again"));
    EXPECT_EQ(listFolder(path("base/in"), LinkRule::OwnOnly), (std::vector<std::string>{".", "..", "again"}));
    ASSERT_TRUE(readFile(path("base/in/again"), bytes, LinkRule::OwnOnly));
    EXPECT_EQ(bytes, "made again");
}

namespace {
std::vector<std::string> refusalsLogged;
void recordRefusal(const std::string& text) { refusalsLogged.push_back(text); }
}  // namespace

// A link of another user at a folder of the path, or in the target of a link of ours, is followed by
// no call under the rule: nothing is read, written, listed, renamed or removed behind it. The refusal
// is told once per link, on standard error and in the refusal log, naming the link and its owner.
TEST_F(Files, OwnOnlyGoesThroughNoFolderLinkOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
    ASSERT_TRUE(makeDirectory(path("secret")));
    ASSERT_TRUE(writeFileAtomic(path("secret/file"), "root only", 0600));
    ASSERT_EQ(::chmod(path("secret").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("secret", path("foreign").c_str()), 0);
    ASSERT_EQ(::lchown(path("foreign").c_str(), unprivilegedId, unprivilegedId), 0);
    ASSERT_TRUE(makeDirectory(path("mine")));
    ASSERT_EQ(::symlink("../foreign", path("mine/hop").c_str()), 0);  // ours, leading through theirs
    refusalsLogged.clear();
    setRefusalLog(&recordRefusal);
    testing::internal::CaptureStderr();
    for (const char* folder : {"foreign", "mine/hop"}) {
        SCOPED_TRACE(folder);
        const std::string in = path(folder) + "/";
        std::string bytes;
        const std::pair<const char*, std::function<bool()>> calls[] = {
            {"readFile", [&] { return readFile(in + "file", bytes, LinkRule::OwnOnly); }},
            {"openFile", [&] { return Descriptor(openFile(in + "file", O_RDONLY, 0, LinkRule::OwnOnly)).valid(); }},
            {"writeFileAtomic", [&] { return writeFileAtomic(in + "file", "new", std::nullopt, LinkRule::OwnOnly); }},
            {"appendFile", [&] { return appendFile(in + "file", "new", LinkRule::OwnOnly); }},
            {"created", [&] { return appendFile(in + "created", "new", LinkRule::OwnOnly); }},
            {"listFolder", [&] { return !listFolder(in, LinkRule::OwnOnly).empty(); }},
            {"removeFile", [&] { return removeFile(in + "file", LinkRule::OwnOnly); }},
            {"renameFile", [&] { return renameFile(in + "file", path("taken"), LinkRule::OwnOnly); }},
            {"renameNoReplace", [&] { return renameNoReplace(path("mine/hop"), in + "planted", LinkRule::OwnOnly) == 0; }},
        };
        for (const auto& [name, call] : calls) {
            EXPECT_FALSE(call()) << name;
            EXPECT_EQ(errno, EACCES) << name;
        }
        EXPECT_FALSE(ownFolder(in));
        EXPECT_EQ(errno, EACCES);
        // each refusal is noted for the caller, with the link and its owner, until taken
        const std::optional<ForeignLink> refused = takeForeignLinkRefusal();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->link, path("foreign"));
        EXPECT_EQ(refused->owner, unprivilegedId);
        EXPECT_EQ(refused->ownerName, "nobody");
        EXPECT_FALSE(takeForeignLinkRefusal());
    }
    const std::string told = testing::internal::GetCapturedStderr();
    setRefusalLog(nullptr);
    const std::string text = "Link '" + path("foreign") +
                             "' belongs to the user 'nobody' (65534), not to the program's user or root: no path "
                             "is followed through it";
    EXPECT_EQ(refusalsLogged, std::vector<std::string>{text});
    EXPECT_EQ(told, text + "\n");
    EXPECT_FALSE(std::filesystem::exists(path("taken")));
    EXPECT_EQ(listFolder(path("secret")), (std::vector<std::string>{".", "..", "file"}));
    std::string bytes;
    ASSERT_TRUE(readFile(path("secret/file"), bytes));
    EXPECT_EQ(bytes, "root only");
    // without the rule every link is followed, as before
    EXPECT_TRUE(readFile(path("mine/hop/file"), bytes));
}

// A held folder follows its path at once: a name added, the folder renamed away and another made,
// removed, made again. Only the stat of the path tells it here: the walk's own interval is an hour.
TEST_F(Files, AHeldFolderFollowsItsPathAtOnce) {
    using Names = std::vector<std::string>;
    HeldFolder held(std::chrono::hours(1));
    ASSERT_TRUE(makeDirectory(path("in")));
    ASSERT_TRUE(writeFileAtomic(path("in/a"), "a"));
    const struct {
        const char* change;
        std::function<void()> make;
        bool reached;
        Names names;
    } rows[] = {
        {"as made", [] {}, true, {".", "..", "a"}},
        {"a name added", [&] { ASSERT_TRUE(writeFileAtomic(path("in/b"), "b")); }, true, {".", "..", "a", "b"}},
        {"renamed away and another made",
         [&] {
             ASSERT_EQ(::rename(path("in").c_str(), path("away").c_str()), 0);
             ASSERT_TRUE(makeDirectory(path("in")));
             ASSERT_TRUE(writeFileAtomic(path("in/c"), "c"));
         },
         true, {".", "..", "c"}},
        {"removed", [&] { std::filesystem::remove_all(path("in")); }, false, {}},
        {"renamed back", [&] { ASSERT_EQ(::rename(path("away").c_str(), path("in").c_str()), 0); }, true,
         {".", "..", "a", "b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        row.make();
        HeldFolder::Look look = held.reach(path("in"));
        EXPECT_EQ(static_cast<bool>(look), row.reached);
        EXPECT_EQ(look.names(), row.names);
    }
    ASSERT_EQ(::symlink("missing", path("in/link").c_str()), 0);
    HeldFolder::Look look = held.reach(path("in"));
    EXPECT_TRUE(look.mayHold("a"));
    EXPECT_TRUE(look.mayHold("link"));
    EXPECT_FALSE(look.mayHold("c"));
    EXPECT_EQ(look.names("b"), Names{"b"});
    // opened for listing at once, listed again within one look, by prefix and extension
    for (const char* name : {"R1.txt", "R2.dat", "R3", "R4.txt.dat"}) ASSERT_TRUE(writeFileAtomic(path("in/") + name, "r"));
    HeldFolder::Look listing = held.reach(path("in"), true);
    EXPECT_EQ(listing.names("R", std::string(".txt")), Names{"R1.txt"});
    EXPECT_EQ(listing.names("R", std::string()), Names{"R3"});
    EXPECT_EQ(listing.names("R"), (Names{"R1.txt", "R2.dat", "R3", "R4.txt.dat"}));
    const auto in = [&] { return path("in"); };
    EXPECT_FALSE(held.surelyLacks(in, "a"));
    EXPECT_FALSE(held.surelyLacks(in, "link"));
    EXPECT_TRUE(held.surelyLacks(in, "c"));
    // removed under a look
    std::filesystem::remove_all(path("in"));
    EXPECT_TRUE(look.names().empty());
    EXPECT_FALSE(held.reach(path("in")));
}

// An ext2 file system in an image file, mounted through a loop device for one test: it gives a
// removed folder's inode to the next folder made. Not mounted where it cannot be made here.
class Ext2Mount {
public:
    explicit Ext2Mount(const std::string& folder) : folder_(folder) {
        const std::string image = folder + ".img";
        mounted_ = std::filesystem::create_directory(folder) &&
                   std::system(("truncate -s 4M '" + image + "' && mkfs.ext2 -q -F '" + image + "' >/dev/null 2>&1 && " +
                                "mount -o loop '" + image + "' '" + folder + "' 2>/dev/null")
                                   .c_str()) == 0;
    }
    ~Ext2Mount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// Another user's link put on the way to the folder is refused and told: one to the very folder
// walked (the path opened again finds the same folder) by the next walk, within the walk's
// interval; one to a folder that has the folder's inode but another owner or birth time at once.
// The other owner's folder is the approved one itself, handed over.
TEST_F(Files, AHeldFolderRefusesAnotherUsersLinkOnItsWay) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
    const auto rewalk = std::chrono::milliseconds(500);
    const Ext2Mount ext2(path("ext2"));
    const auto relink = [&](const std::string& base, const char* target) {
        ASSERT_EQ(::unlink((base + "/hop").c_str()), 0);
        ASSERT_EQ(::symlink(target, (base + "/hop").c_str()), 0);
        ASSERT_EQ(::lchown((base + "/hop").c_str(), unprivilegedId, unprivilegedId), 0);
    };
    const struct {
        const char* change;
        std::function<void(const std::string& base)> make;
        bool atOnce;
        bool onExt2 = false;
    } rows[] = {
        {"to the very folder", [&](const std::string& base) { relink(base, "real"); }, false},
        {"to another user's folder with its inode",
         [&](const std::string& base) {
             ASSERT_TRUE(makeDirectory(base + "/theirs"));
             ASSERT_EQ(::rename((base + "/real/in").c_str(), (base + "/theirs/in").c_str()), 0);
             ASSERT_EQ(::chown((base + "/theirs/in").c_str(), unprivilegedId, unprivilegedId), 0);
             relink(base, "theirs");
         },
         true},
        {"to a folder made anew with its inode",
         [&](const std::string& base) {
             struct stat before {};
             struct stat after {};
             ASSERT_TRUE(makeDirectory(base + "/theirs"));
             ASSERT_EQ(::stat((base + "/real/in").c_str(), &before), 0);
             std::filesystem::remove_all(base + "/real/in");
             ASSERT_TRUE(makeDirectory(base + "/theirs/in"));
             ASSERT_EQ(::stat((base + "/theirs/in").c_str(), &after), 0);
             if (after.st_ino != before.st_ino) GTEST_SKIP() << "ext2 gave the new folder another inode";
             relink(base, "theirs");
         },
         true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        if (row.onExt2 && !ext2.mounted()) GTEST_SKIP() << "no ext2 file system can be mounted here";
        const std::string base = row.onExt2 ? path("ext2/base") : path(row.change);
        ASSERT_TRUE(makeDirectory(base));
        ASSERT_TRUE(makeDirectory(base + "/real"));
        ASSERT_TRUE(makeDirectory(base + "/real/in"));
        ASSERT_TRUE(writeFileAtomic(base + "/real/in/bill", "bill"));
        ASSERT_EQ(::symlink("real", (base + "/hop").c_str()), 0);  // ours
        const std::string in = base + "/hop/in";
        HeldFolder held(rewalk);
        ASSERT_TRUE(held.reach(in));
        std::this_thread::sleep_for(rewalk);  // walked again, still ours
        ASSERT_TRUE(held.reach(in));
        row.make(base);
        if (testing::Test::IsSkipped()) return;
        refusalsLogged.clear();
        setRefusalLog(&recordRefusal);
        testing::internal::CaptureStderr();
        const auto swapped = std::chrono::steady_clock::now();
        int looks = 0;
        bool refused = false;
        while (!refused && std::chrono::steady_clock::now() - swapped < 10 * rewalk) {
            refused = !held.reach(in);
            ++looks;
            if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        testing::internal::GetCapturedStderr();
        setRefusalLog(nullptr);
        EXPECT_TRUE(refused);
        if (row.atOnce) {
            EXPECT_EQ(looks, 1);
        }
        EXPECT_EQ(refusalsLogged.size(), 1u);
    }
}

// A program that is not root still follows root's links, at a folder and at the final entry, and
// its own; another user's it does not.
TEST_F(Files, OwnOnlyFollowsRootsLinksForAnyUser) {
    ASSERT_TRUE(makeDirectory(path("real")));
    ASSERT_TRUE(writeFileAtomic(path("real/file"), "shared", 0644));
    ASSERT_EQ(::symlink("real", path("folder").c_str()), 0);      // root's when we are root
    ASSERT_EQ(::symlink("real/file", path("final").c_str()), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::symlink("real", path("daemons").c_str()), 0);
        ASSERT_EQ(::lchown(path("daemons").c_str(), 1, 1), 0);
    }
    handOverToUnprivileged(dir_);
    runAsUnprivileged([&] {
        ASSERT_EQ(::symlink("real", path("mine").c_str()), 0);
        for (const char* via : {"folder/file", "final", "mine/file"}) {
            std::string bytes;
            EXPECT_TRUE(readFile(path(via), bytes, LinkRule::OwnOnly)) << via;
            EXPECT_EQ(bytes, "shared") << via;
        }
        if (root) {
            std::string bytes;
            EXPECT_FALSE(readFile(path("daemons/file"), bytes, LinkRule::OwnOnly));
            EXPECT_EQ(errno, EACCES);
        }
    });
}

// Under the rule nothing is appended to a file with a second name (it would land in the other
// file too): the append fails with EMLINK, the other name keeps its content, and the refusal is
// told once with the path. Once the file has one name again it is appended to.
TEST_F(Files, OwnOnlyAppendsToNoFileWithASecondName) {
    ASSERT_TRUE(writeFileAtomic(path("elsewhere"), "kept"));
    ASSERT_EQ(::link(path("elsewhere").c_str(), path("log.txt").c_str()), 0);
    refusalsLogged.clear();
    setRefusalLog(&recordRefusal);
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(appendFile(path("log.txt"), "line", LinkRule::OwnOnly));
        EXPECT_EQ(errno, EMLINK);
        EXPECT_EQ(openFile(path("log.txt"), O_WRONLY | O_APPEND | O_CREAT, 0644, LinkRule::OwnOnly), -1);
        EXPECT_EQ(errno, EMLINK);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    setRefusalLog(nullptr);
    const std::string text = "File '" + path("log.txt") + "' has a second name (a hard link): nothing is appended to it";
    EXPECT_EQ(refusalsLogged, std::vector<std::string>{text});
    EXPECT_EQ(told, text + "\n");
    std::string bytes;
    ASSERT_TRUE(readFile(path("elsewhere"), bytes));
    EXPECT_EQ(bytes, "kept");
    ASSERT_TRUE(readFile(path("log.txt"), bytes, LinkRule::OwnOnly));  // a read is no append
    ASSERT_EQ(::unlink(path("elsewhere").c_str()), 0);
    EXPECT_TRUE(appendFile(path("log.txt"), "+", LinkRule::OwnOnly));
    ASSERT_TRUE(readFile(path("log.txt"), bytes));
    EXPECT_EQ(bytes, "kept+");
}

TEST_F(Files, AppendsOfTwoThreadsNeverInterleave) {
    const std::string log = path("log.txt");
    const int lines = 500;
    auto writer = [&](char c) {
        const std::string line = std::string(200, c) + "\r\n";
        for (int i = 0; i < lines; ++i) ASSERT_TRUE(appendFile(log, line));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    std::string bytes;
    ASSERT_TRUE(readFile(log, bytes));
    ASSERT_EQ(bytes.size(), 2u * lines * 202);
    for (std::size_t at = 0; at < bytes.size(); at += 202) {
        const std::string line = bytes.substr(at, 202);
        ASSERT_TRUE(line == std::string(200, 'a') + "\r\n" || line == std::string(200, 'b') + "\r\n") << "at " << at;
    }
}

TEST_F(Files, RenameNoReplaceKeepsAnExistingTarget) {
    ASSERT_TRUE(writeFileAtomic(path("from"), "1"));
    ASSERT_TRUE(writeFileAtomic(path("to"), "2"));
    EXPECT_EQ(renameNoReplace(path("from"), path("to")), EEXIST);
    std::string bytes;
    ASSERT_TRUE(readFile(path("to"), bytes));
    EXPECT_EQ(bytes, "2");
    EXPECT_EQ(renameNoReplace(path("from"), path("new")), 0);
    EXPECT_FALSE(fileExists(path("from")));
    EXPECT_EQ(renameNoReplace(path("from"), path("other")), ENOENT);
}

TEST_F(Files, FoldersAreMadeAndTold) {
    EXPECT_TRUE(makeDirectories(path("a//b/c/")));
    EXPECT_TRUE(isDirectory(path("a/b/c")));
    EXPECT_TRUE(makeDirectories(path("a/b/c")));  // exists already
    EXPECT_TRUE(makeDirectory(path("a")));
    ASSERT_TRUE(writeFileAtomic(path("a/file"), "x"));
    EXPECT_FALSE(makeDirectory(path("a/file")));
    EXPECT_FALSE(makeDirectories(path("a/file/d")));
    EXPECT_FALSE(fileExists(path("a")));  // a folder is no file
    EXPECT_TRUE(fileExists(path("a/file")));
    EXPECT_FALSE(isDirectory(path("a/file")));
    std::string bytes = "stale";
    EXPECT_FALSE(readFile(path("a/none"), bytes));
    EXPECT_EQ(bytes, "");
    const int fd = openFile(path("a/created"), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(fd);
    EXPECT_EQ(openFile(path("a/created"), O_WRONLY | O_CREAT | O_EXCL), -1);
    EXPECT_EQ(errno, EEXIST);
}

}  // namespace
