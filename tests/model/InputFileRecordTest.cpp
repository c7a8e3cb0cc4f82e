#include "model/InputFileRecord.h"
#include "model/ReceiptRecord.h"
#include "model/RecordLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

#include "tests/support/LoopMount.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TmpfsMount.h"

namespace {

using tolmar::pn8100::bll::FileIdentity;
using tolmar::pn8100::bll::FolderIdentity;
using tolmar::pn8100::bll::InputFileRecord;
using tolmar::pn8100::bll::ReceiptInProgress;
using tolmar::pn8100::bll::ReceiptRecord;

// A line of the record as it is written for a path without a line feed.
std::string plainLine(const std::string& path) {
    const FileIdentity id = FileIdentity::of(path).value();
    return std::to_string(id.device) + ' ' + std::to_string(id.inode) + ' ' + std::to_string(id.size) + ' ' +
           std::to_string(id.modifiedSeconds) + ' ' + std::to_string(id.modifiedNanoseconds) + ' ' + path + '\n';
}

FolderIdentity folderIdentityOf(const std::string& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(folder, 0) << path;
    const std::optional<FolderIdentity> identity = FolderIdentity::of(folder);
    ::close(folder);
    EXPECT_TRUE(identity) << path;
    return identity.value_or(FolderIdentity{});
}

// The lines the record holds for the file at `path` read in `folder`: its marks' line and its entry.
std::string listedLines(const std::string& path, const std::string& folder) {
    using namespace tolmar::pn8100::bll::recordline;
    const FolderIdentity identity = folderIdentityOf(folder);
    return '+' + identityMarks(FileIdentity::of(path).value(), identity) + '\n' + folderMark(identity) + plainLine(path);
}

// How many descriptors of this process are open on the file with `st`'s identity, named or not.
int descriptorsOn(const struct stat& file) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat st;
        if (::stat(fd.path().c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) ++count;
    }
    return count;
}

// Remembers the file at `path` as a loader that read it would.
void rememberAsRead(InputFileRecord& files, const std::string& path) { files.remember(path, FileIdentity::of(path).value()); }

// A record that is there but cannot be read (here a named pipe, which never holds the start) is not
// "no record": the record of undeleted files is logged and never written over, the receipt record
// is set aside whole as a damaged one.
TEST(InputFileRecord, ARecordThatCannotBeReadIsNotTakenForNone) {
    TempFolder folder;
    RecordingLog log;
    folder.write("bill.txt", "one");
    const std::string record = folder.file("record.txt");
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    {
        InputFileRecord files(record);
        rememberAsRead(files, folder.file("bill.txt"));
        EXPECT_TRUE(files.contains(folder.file("bill.txt")));  // for this run
        files.forget(folder.file("bill.txt"), FileIdentity::of(folder.file("bill.txt")).value());
    }
    EXPECT_TRUE(std::filesystem::is_fifo(record));
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().front(),
              std::make_pair(int16_t(-999), "Record of undeleted input files: '" + record +
                                                "' cannot be read (No such device or address); it is left as it "
                                                "is and not written"));

    ReceiptRecord receipt(record);
    EXPECT_TRUE(receipt.wasDamaged());
    EXPECT_FALSE(receipt.current());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(record)));
    EXPECT_TRUE(std::filesystem::is_fifo(receipt.damagedCopy()));
}

TEST(InputFileRecord, RemembersAFileByItsIdentityAcrossARestart) {
    TempFolder folder;
    folder.write("bill.txt", "one");
    const std::string record = folder.file("record.txt");
    {
        InputFileRecord files(record);
        EXPECT_FALSE(files.contains(folder.file("bill.txt")));
        rememberAsRead(files, folder.file("bill.txt"));
        EXPECT_TRUE(files.contains(folder.file("bill.txt")));
        EXPECT_EQ(files.size(), 1u);
    }
    InputFileRecord restarted(record);
    EXPECT_TRUE(restarted.contains(folder.file("bill.txt")));
    // another file under the same name is not the remembered one
    std::filesystem::rename(folder.file("bill.txt"), folder.file("first.txt"));
    folder.write("bill.txt", "other bill");
    EXPECT_FALSE(restarted.contains(folder.file("bill.txt")));
    // an entry leaves the list only when its file was met and removed, never by its absence
    EXPECT_EQ(InputFileRecord(record).size(), 1u);
    // a sender with one fixed name: that file remembered too, both are listed, and either one met
    // under the name is known
    rememberAsRead(restarted, folder.file("bill.txt"));
    InputFileRecord again(record);
    EXPECT_EQ(again.size(), 2u);
    EXPECT_TRUE(again.contains(folder.file("bill.txt")));
    std::filesystem::rename(folder.file("first.txt"), folder.file("bill.txt"));
    EXPECT_TRUE(again.contains(folder.file("bill.txt")));
}

// A share mounted again may give a remembered file another device number: it is the same file,
// never run, and removed once it can be. One whose folder is away at a start is kept, not dropped.
TEST(InputFileRecord, ARememberedFileIsKnownWithoutItsDeviceAndKeptWhileItsFolderIsAway) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("in"));
    folder.write("in/bill.txt", "bill");
    const std::string path = folder.file("in/bill.txt");
    const std::string record = folder.file("record.txt");
    FileIdentity remounted = FileIdentity::of(path).value();
    remounted.device += 1;
    {
        InputFileRecord files(record);
        files.remember(path, remounted);
    }
    // the same file under another inode (a file system that numbers its files anew at a mount)
    // is it; other bytes of the same size and time are not
    FileIdentity renumbered = remounted;
    renumbered.inode += 1;
    EXPECT_TRUE(InputFileRecord(record).contains(path, renumbered));
    FileIdentity other = remounted;
    other.digest = FileIdentity::digestOf("llib");
    EXPECT_FALSE(InputFileRecord(record).contains(path, other));
    EXPECT_FALSE(InputFileRecord(record).contains(folder.file("in/other.txt"), remounted));

    std::filesystem::rename(folder.file("in"), folder.file("away"));
    EXPECT_EQ(InputFileRecord(record).size(), 1u);
    std::filesystem::rename(folder.file("away"), folder.file("in"));
    InputFileRecord restarted(record);
    EXPECT_TRUE(restarted.contains(path));
    EXPECT_TRUE(restarted.skip(path));
    EXPECT_FALSE(std::filesystem::exists(path));  // removed now that it can be
    EXPECT_EQ(restarted.size(), 0u);
    EXPECT_EQ(folder.read("record.txt"), "");
}

// A remembered file's name missing from the folder its path leads to, or holding another bill (one
// fixed name on FAT gives the next bill the same size and time): gone only from a folder proven
// its own (its inode on the same file system, born at the same time). Anywhere else (another folder
// in its place, a tmpfs mounted over it, another tmpfs with the same folder inode in place of its
// own, a file system that tells no identity, or a folder not known, as in a list written without
// it) it may still be there. A file system
// that numbers its files anew at a mount (FAT, emulated by a tmpfs mounted anew) shows the same
// file, known by its name, size, time and bytes, under another inode. Reading the list and
// remembering another file keep its entry whatever it finds: an entry never leaves by absence.
TEST(InputFileRecord, AFileIsGoneOnlyFromItsOwnFolder) {
    using Whereabouts = InputFileRecord::Whereabouts;
    using Mounts = std::vector<std::unique_ptr<TmpfsMount>>;
    // A tmpfs's own folders, made afresh in each image in the same order: the same inodes.
    const auto folders = [](TempFolder& f, std::initializer_list<const char*> names) {
        for (const char* name : names) std::filesystem::create_directory(f.file(name));
    };
    const auto remount = [](TempFolder& f, Mounts& mounts) {
        ASSERT_EQ(mounts.back()->unmount(), 0);
        mounts.push_back(std::make_unique<TmpfsMount>(f.file("in")));
    };
    const struct {
        const char* change;
        bool atRoot;       // its folder is on a tmpfs mounted at "in"
        bool folderKnown;  // the list holds its folder
        const char* billFolder;
        std::function<void(TempFolder&)> prepare;  // before the bill is written
        std::function<void(TempFolder&, Mounts&)> make;
        Whereabouts expected;
        const char* fileSystem = "tmpfs";  // mounted at "in"
    } rows[] = {
        {"removed", false, true, "in", nullptr, [](TempFolder& f, auto&) { std::filesystem::remove(f.file("in/bill.txt")); },
         Whereabouts::Gone},
        {"another file under its name", false, true, "in", nullptr,
         [](TempFolder& f, auto&) {
             std::filesystem::remove(f.file("in/bill.txt"));
             f.write("in/bill.txt", "another bill");
         },
         Whereabouts::Gone},
        {"another bill of the same size and time under its name", false, true, "in", nullptr,
         [](TempFolder& f, auto&) {
             const auto time = std::filesystem::last_write_time(f.file("in/bill.txt"));
             std::filesystem::remove(f.file("in/bill.txt"));
             f.write("in/bill.txt", "llib");
             std::filesystem::last_write_time(f.file("in/bill.txt"), time);
         },
         Whereabouts::Gone},
        {"another folder in its place", false, true, "in", nullptr,
         [](TempFolder& f, auto&) {
             std::filesystem::rename(f.file("in"), f.file("away"));
             std::filesystem::create_directory(f.file("in"));
         },
         Whereabouts::MayBeThere},
        {"a tmpfs mounted over its folder", false, true, "in", nullptr,
         [](TempFolder& f, auto& mounts) { mounts.push_back(std::make_unique<TmpfsMount>(f.file("in"))); },
         Whereabouts::MayBeThere},
        {"its tmpfs swapped for another with the same root inode", true, true, "in", nullptr,
         [&](TempFolder& f, auto& mounts) { remount(f, mounts); }, Whereabouts::MayBeThere},
        {"its tmpfs swapped for a second image with the same folder inode", true, true, "in/b",
         [&](TempFolder& f) { folders(f, {"in/a", "in/b"}); },
         [&](TempFolder& f, auto& mounts) {
             remount(f, mounts);
             folders(f, {"in/a", "in/b"});
         },
         Whereabouts::MayBeThere},
        {"removed from a fresh tmpfs's first folder", true, true, "in/a", [&](TempFolder& f) { folders(f, {"in/a"}); },
         [](TempFolder& f, auto&) { std::filesystem::remove(f.file("in/a/bill.txt")); }, Whereabouts::Gone},
        {"its tmpfs mounted anew, the same file under other numbers", true, true, "in",
         [](TempFolder& f) { f.write("in/first.txt", "first"); },
         [&](TempFolder& f, auto& mounts) {
             const auto time = std::filesystem::last_write_time(f.file("in/bill.txt"));
             remount(f, mounts);
             f.write("in/bill.txt", "bill");  // the first file of the new image
             std::filesystem::last_write_time(f.file("in/bill.txt"), time);
         },
         Whereabouts::There},
        {"removed from a file system that tells no identity (no id, no birth times)", true, true, "in", nullptr,
         [](TempFolder& f, auto&) { std::filesystem::remove(f.file("in/bill.txt")); }, Whereabouts::MayBeThere,
         "ramfs"},
        {"removed, its folder not known", false, false, "in", nullptr,
         [](TempFolder& f, auto&) { std::filesystem::remove(f.file("in/bill.txt")); }, Whereabouts::MayBeThere},
        {"renamed in its folder, not known", false, false, "in", nullptr,
         [](TempFolder& f, auto&) { std::filesystem::rename(f.file("in/bill.txt"), f.file("in/renamed.txt")); },
         Whereabouts::MayBeThere},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        TempFolder folder;
        Mounts mounts;
        std::filesystem::create_directory(folder.file("in"));
        if (row.atRoot) mounts.push_back(std::make_unique<TmpfsMount>(folder.file("in"), row.fileSystem));
        if (row.atRoot && !mounts.back()->mounted()) GTEST_SKIP() << "a tmpfs is mounted as root";
        if (row.prepare) row.prepare(folder);
        const std::string path = folder.file(std::string(row.billFolder) + "/bill.txt");
        folder.write(std::string(row.billFolder) + "/bill.txt", "bill");
        folder.write("other.txt", "other");
        const FileIdentity identity = FileIdentity::of(path).value();
        const std::optional<FolderIdentity> folderRead =
            row.folderKnown ? std::optional<FolderIdentity>(folderIdentityOf(folder.file(row.billFolder)))
                            : std::nullopt;
        if (std::string(row.fileSystem) == "ramfs") {
            ASSERT_EQ(folderRead->volume, "");
            ASSERT_FALSE(folderRead->birth);
        }
        const std::string record = folder.file("record.txt");
        if (row.folderKnown) {
            InputFileRecord files(record);
            rememberAsRead(files, path);
        } else {
            folder.write("record.txt", plainLine(path));  // as written before it held the folder
        }
        row.make(folder, mounts);
        if (!mounts.empty() && !mounts.back()->mounted()) GTEST_SKIP() << "a tmpfs is mounted as root";
        EXPECT_EQ(InputFileRecord::whereabouts(path, identity, folderRead), row.expected);
        InputFileRecord files(record);
        EXPECT_EQ(files.size(), 1u);
        EXPECT_EQ(files.contains(path), row.expected == Whereabouts::There);
        if (row.expected != Whereabouts::There) {
            // what stands under its name, if anything, is no listed file: never skipped nor removed
            const bool named = std::filesystem::exists(path);
            EXPECT_FALSE(files.skip(path));
            EXPECT_EQ(std::filesystem::exists(path), named);
        }
        rememberAsRead(files, folder.file("other.txt"));
        EXPECT_EQ(files.size(), 2u);
        EXPECT_EQ(InputFileRecord(record).size(), 2u);
        if (row.expected == Whereabouts::There) {
            EXPECT_TRUE(files.skip(path));  // met: removed, and only then forgotten
            EXPECT_FALSE(folder.exists(std::string(row.billFolder) + "/bill.txt"));
            EXPECT_EQ(InputFileRecord(record).size(), 1u);
        }
    }
}

// A listed file that cannot be deleted is met at every tick of the listener: it is read for its
// digest once, and again only once its size, time or inode changed (its access time, set far back
// before the ticks, shows any read). Another bill put in its place with the same size and time is
// read, and runs.
TEST(InputFileRecord, AListedFileIsReadForItsDigestOnlyOnceWhileItStaysAsItWas) {
    TempFolder folder;
    folder.write("bill.txt", "bill");
    const std::string path = folder.file("bill.txt");
    InputFileRecord files(folder.file("record.txt"));
    rememberAsRead(files, path);
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // its writer: the delete is refused
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Any read moves an access time older than the file's modification, under relatime too.
    const auto setUnread = [&] {
        const timespec times[2] = {{0, 0}, {0, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const auto wasRead = [&] {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return status.st_atim.tv_sec != 0;
    };
    setUnread();
    EXPECT_TRUE(files.skip(path));
    if (!wasRead()) GTEST_SKIP() << "the temp folder's file system keeps no access times";
    setUnread();
    for (int tick = 0; tick < 5; ++tick) EXPECT_TRUE(files.skip(path));
    EXPECT_FALSE(wasRead());
    EXPECT_TRUE(std::filesystem::exists(path));
    ::close(holder);

    const auto time = std::filesystem::last_write_time(path);
    folder.write("next.txt", "llib");
    std::filesystem::last_write_time(folder.file("next.txt"), time);
    std::filesystem::rename(folder.file("next.txt"), path);
    EXPECT_FALSE(files.skip(path));
    EXPECT_EQ(folder.read("bill.txt"), "llib");
    EXPECT_EQ(files.size(), 1u);
}

// An entry never leaves by absence, so the list has a bound: beyond it the oldest entry goes, logged.
TEST(InputFileRecord, TheListKeepsAtMostItsBoundAndLogsWhatItDrops) {
    TempFolder folder;
    RecordingLog log;
    std::string lines;
    for (std::size_t i = 0; i <= InputFileRecord::maxEntries; ++i)
        lines += "1 2 3 4 5 " + folder.file("gone/" + std::to_string(i) + ".txt") + '\n';
    folder.write("record.txt", lines);
    InputFileRecord files(folder.file("record.txt"));
    EXPECT_EQ(files.size(), InputFileRecord::maxEntries);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, -999);
    EXPECT_NE(log.entries()[0].second.find("the entry of '" + folder.file("gone/0.txt") + "' is dropped"),
              std::string::npos)
        << log.entries()[0].second;
    EXPECT_EQ(InputFileRecord(folder.file("record.txt")).size(), InputFileRecord::maxEntries);
    EXPECT_EQ(folder.read("record.txt"), lines.substr(lines.find('\n') + 1));
}

TEST(InputFileRecord, ForgettingRemovesTheEntryFromTheFile) {
    TempFolder folder;
    folder.write("a.txt", "a");
    folder.write("b.txt", "b");
    const std::string record = folder.file("record.txt");
    InputFileRecord files(record);
    rememberAsRead(files, folder.file("a.txt"));
    rememberAsRead(files, folder.file("b.txt"));
    files.forget(folder.file("a.txt"), FileIdentity::of(folder.file("a.txt")).value());
    InputFileRecord restarted(record);
    EXPECT_FALSE(restarted.contains(folder.file("a.txt")));
    EXPECT_TRUE(restarted.contains(folder.file("b.txt")));
    EXPECT_EQ(folder.read("record.txt"), listedLines(folder.file("b.txt"), folder.path()));
}

TEST(InputFileRecord, AnyNameTheListenerCanTakeIsRememberedAcrossARestart) {
    const std::vector<std::string> names = {
        "bill\n.txt", "\nbill.txt", "bill.txt\n", "b\n\n\\n\\.txt", "b\\\n.txt", "b\\n.txt", "b\r\n.txt", "b.txt\\",
    };
    TempFolder folder;
    const std::string record = folder.file("record.txt");
    {
        InputFileRecord files(record);
        for (const std::string& name : names) {
            folder.write(name, name);
            rememberAsRead(files, folder.file(name));
        }
    }
    const std::string text = folder.read("record.txt");
    // a line of marks and one of the entry each
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * static_cast<long>(names.size()));
    InputFileRecord restarted(record);
    EXPECT_EQ(restarted.size(), names.size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(restarted.contains(folder.file(name)));
        // a name without a line feed stands in the record as it is
        if (name.find('\n') == std::string::npos) {
            EXPECT_NE(text.find(plainLine(folder.file(name))), std::string::npos);
        }
    }
    for (const std::string& name : names) restarted.forget(folder.file(name), FileIdentity::of(folder.file(name)).value());
    EXPECT_EQ(InputFileRecord(record).size(), 0u);
}

// Lines written before they held the folder, and lines written before they held the digest (known
// then by name, size and time, the inode aside: the file may have been numbered anew), read as they
// stood; met at their path, they learn their digest and folder.
TEST(InputFileRecord, LinesWrittenBeforeReadAsTheyStood) {
    using namespace tolmar::pn8100::bll::recordline;
    TempFolder folder;
    const std::vector<std::string> names = {"a\\nb.txt", "a\\\\b.txt", "\\.txt"};
    std::string old;
    std::string marked;
    for (const std::string& name : names) {
        folder.write(name, name);
        old += plainLine(folder.file(name));
        marked += listedLines(folder.file(name), folder.path());
    }
    folder.write("renumbered.txt", "renumbered");
    FileIdentity renumbered = FileIdentity::of(folder.file("renumbered.txt")).value();
    const std::string digest = renumbered.digest;
    renumbered.inode += 1000;
    renumbered.digest.clear();
    const FolderIdentity in = folderIdentityOf(folder.path());
    old += folderMark(in) + formatEntry(renumbered, folder.file("renumbered.txt"));
    renumbered.digest = digest;
    marked += '+' + identityMarks(renumbered, in) + '\n' + folderMark(in) +
              formatEntry(renumbered, folder.file("renumbered.txt"));
    folder.write("record.txt", old);
    InputFileRecord files(folder.file("record.txt"));
    for (const std::string& name : names) EXPECT_TRUE(files.contains(folder.file(name))) << name;
    EXPECT_TRUE(files.contains(folder.file("renumbered.txt")));
    EXPECT_EQ(folder.read("record.txt"), marked);
    folder.write("new.txt", "new");
    rememberAsRead(files, folder.file("new.txt"));
    EXPECT_EQ(folder.read("record.txt"), marked + listedLines(folder.file("new.txt"), folder.path()));
}

// A receipt record written before it could hold the sale's amount, its folder and its marks reads as
// it stood, not answered at its closing, not journalled and never as damaged; each mark, written later,
// reads back with the rest unchanged, whatever the path holds; a rewrite keeps the marks.
TEST(InputFileRecord, AReceiptRecordReadsWithAndWithoutItsMarks) {
    for (const std::string name : {"bill.txt", "j bill.txt", "c bill.txt", "a1 c j \n.txt"}) {
        SCOPED_TRACE(name);
        TempFolder folder;
        RecordingLog log;
        folder.write(name, "bill");
        const std::string record = folder.file("record.txt");
        folder.write("record.txt", "41 7 " + plainLine(folder.file(name)));
        ReceiptRecord old(record);
        EXPECT_FALSE(old.wasDamaged());
        ASSERT_TRUE(old.current());
        FileIdentity asWritten = FileIdentity::of(folder.file(name)).value();
        asWritten.digest.clear();  // not in a record of that version
        ReceiptInProgress expected{folder.file(name), asWritten, 7, 41};
        EXPECT_EQ(*old.current(), expected);

        EXPECT_TRUE(old.markClosingAnswered(8));  // another sale's: nothing
        EXPECT_TRUE(old.markJournalled(8));
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);
        EXPECT_TRUE(old.markClosingAnswered(7));
        expected.closingAnswered = true;
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);
        EXPECT_TRUE(old.markJournalled(7));
        expected.journalled = true;
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);

        expected.amountCents = -240;
        expected.closingAnswered = false;
        expected.journalled = false;
        ASSERT_TRUE(old.write(expected));
        ReceiptRecord withAmount(record);
        EXPECT_EQ(*withAmount.current(), expected);
        EXPECT_TRUE(withAmount.markJournalled(7));
        expected.journalled = true;
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);
        EXPECT_TRUE(withAmount.markClosingAnswered(7));
        expected.closingAnswered = true;
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);

        // the marks of a record that marks its closing: one byte each after its line, kept by a rewrite
        expected.marksClosing = true;
        expected.lastUid = "O-1A2B";
        ASSERT_TRUE(withAmount.write(expected));
        const std::size_t written = folder.read("record.txt").size();
        EXPECT_TRUE(withAmount.markClosingSent(7));
        EXPECT_TRUE(withAmount.markCancelSent(7));
        EXPECT_TRUE(withAmount.markFileRemoved(7));
        EXPECT_TRUE(withAmount.markHeld(7));
        EXPECT_TRUE(withAmount.markTellingOwed(7));
        expected.closingSent = expected.cancelSent = expected.fileRemoved = expected.held = expected.tellingOwed = true;
        EXPECT_EQ(folder.read("record.txt").size(), written + 5);
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);
        expected.folder = FolderIdentity{1234, std::string(), std::nullopt};
        ASSERT_TRUE(withAmount.write(expected));
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);
        // the bill's digest, its folder's file system and birth
        expected.identity.digest = FileIdentity::digestOf("bill");
        expected.folder = FolderIdentity{1234, "s00c0ffee", std::make_pair(int64_t(1797539648), int64_t(5))};
        ASSERT_TRUE(withAmount.write(expected));
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);
        EXPECT_TRUE(log.entries().empty());

        // a byte after the line that is no mark: damaged
        folder.write("record.txt", folder.read("record.txt") + "?");
        EXPECT_TRUE(ReceiptRecord(record).wasDamaged());

        // an earlier version's marks before the entry line: answered, journalled, each alone
        for (const auto& [marks, answered, journalled] :
             {std::tuple{"c j ", true, true}, std::tuple{"c ", true, false}, std::tuple{"j ", false, true}}) {
            SCOPED_TRACE(marks);
            folder.write("record.txt", "41 7 a-240 " + std::string(marks) + plainLine(folder.file(name)));
            const std::optional<ReceiptInProgress> earlier = ReceiptRecord(record).current();
            ASSERT_TRUE(earlier);
            EXPECT_EQ(earlier->closingAnswered, answered);
            EXPECT_EQ(earlier->journalled, journalled);
            EXPECT_EQ(earlier->amountCents, -240);
            EXPECT_EQ(earlier->path, folder.file(name));
        }
    }
}

// A fresh ext4 on a loop device, mounted with a commit interval past any test: until a sync, what a
// write leaves in the page cache is not on the device. Read back from the device itself, a file holds
// what a power cut would leave of it. Only root can set it up.
class DiskOnLoop {
public:
    explicit DiskOnLoop(const TempFolder& folder) : mountPoint_(folder.file("mnt")) {
        std::filesystem::create_directory(mountPoint_);
        if (!makeExt4Image(folder.file("disk.img"))) return;
        mount_.emplace(folder.file("disk.img"), mountPoint_, "ext4", "commit=600");
        if (mount_->mounted()) device_ = ::open(mount_->device().c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    }
    ~DiskOnLoop() {
        if (device_ >= 0) ::close(device_);
    }
    DiskOnLoop(const DiskOnLoop&) = delete;
    DiskOnLoop& operator=(const DiskOnLoop&) = delete;

    bool ready() const { return device_ >= 0; }
    std::string file(const std::string& name) const { return mountPoint_ + "/" + name; }

    /// The file's bytes as the device holds them (a file of one extent, within one page). Its extent is
    /// asked for without a sync (FIBMAP would write the file's dirty pages first).
    std::string onDisk(const std::string& path) const {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        alignas(fiemap) char query[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
        fiemap& map = *reinterpret_cast<fiemap*>(query);
        map.fm_length = FIEMAP_MAX_OFFSET;
        map.fm_extent_count = 1;
        struct stat status {};
        const bool mapped =
            fd >= 0 && ::ioctl(fd, FS_IOC_FIEMAP, &map) == 0 && map.fm_mapped_extents == 1 && ::fstat(fd, &status) == 0;
        if (fd >= 0) ::close(fd);
        const uint64_t physical = map.fm_extents[0].fe_physical;
        const uint64_t at = physical % 4096;
        if (!mapped || at + status.st_size > 4096) return "(not mapped within one page)";
        void* page = std::aligned_alloc(4096, 4096);
        const ssize_t read = ::pread(device_, page, 4096, static_cast<off_t>(physical - at));
        std::string bytes =
            read == 4096 ? std::string(static_cast<const char*>(page) + at, status.st_size) : std::string("(not read)");
        std::free(page);
        return bytes;
    }

private:
    std::string mountPoint_;
    std::optional<LoopMount> mount_;
    int device_ = -1;
};

// Each mark is on the disk when its call returns: a power cut right after it keeps it.
TEST(InputFileRecord, EachReceiptMarkIsOnTheDiskWhenItsCallReturns) {
    TempFolder folder;
    const DiskOnLoop disk(folder);
    if (!disk.ready()) GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
    RecordingLog log;
    const std::string path = disk.file("record.txt");
    ReceiptRecord record(path);
    ReceiptInProgress receipt{};
    receipt.saleId = 7;
    receipt.lastNumber = 41;
    receipt.marksClosing = true;
    ASSERT_TRUE(record.write(receipt));
    std::string expected = disk.onDisk(path);
    ASSERT_EQ(expected.size(), std::filesystem::file_size(path));
    const std::pair<bool (ReceiptRecord::*)(int32_t), char> marks[] = {
        {&ReceiptRecord::markClosingSent, 's'},   {&ReceiptRecord::markClosingRefused, 'n'},
        {&ReceiptRecord::markCancelSent, 'x'},    {&ReceiptRecord::markClosingAnswered, 'c'},
        {&ReceiptRecord::markFileRemoved, 'r'},   {&ReceiptRecord::markJournalled, 'j'},
        {&ReceiptRecord::markHeld, 'h'},
    };
    for (const auto& [mark, byte] : marks) {
        SCOPED_TRACE(byte);
        ASSERT_TRUE((record.*mark)(7));
        expected += byte;
        EXPECT_EQ(disk.onDisk(path), expected);
    }
}

// A receipt record's marks go into the file it wrote, however its path changes afterwards: a
// folder of the path turned into a link to another record leads them nowhere else. A record
// removed or replaced behind the program's back takes no mark, nor does the file now at its path.
// A record read at a start is opened for its first mark and kept. The file stays open only while
// the record is there: a removal, a failed write and the record's end close it.
TEST(InputFileRecord, AReceiptRecordsMarksGoIntoTheFileItWrote) {
    TempFolder folder;
    RecordingLog log;
    std::filesystem::create_directory(folder.file("app"));
    std::filesystem::create_directory(folder.file("other"));
    folder.write("bill.txt", "bill");
    const std::string record = folder.file("app/record.txt");
    ReceiptInProgress entry{folder.file("bill.txt"), FileIdentity::of(folder.file("bill.txt")).value(), 7, 41};
    entry.marksClosing = true;
    struct stat written {};
    {
        ReceiptRecord receipt(record);
        ASSERT_TRUE(receipt.write(entry));
        const std::string text = folder.read("app/record.txt");
        ASSERT_EQ(::stat(record.c_str(), &written), 0);
        std::filesystem::rename(folder.file("app"), folder.file("moved"));
        folder.write("other/record.txt", text);
        std::filesystem::create_directory_symlink("other", folder.file("app"));
        EXPECT_TRUE(receipt.markClosingSent(7));
        EXPECT_TRUE(receipt.markClosingAnswered(7));
        EXPECT_EQ(folder.read("moved/record.txt"), text + "sc");
        EXPECT_EQ(folder.read("other/record.txt"), text);
        EXPECT_EQ(descriptorsOn(written), 1);
        std::filesystem::remove(folder.file("app"));
        std::filesystem::rename(folder.file("moved"), folder.file("app"));
        EXPECT_TRUE(receipt.remove());
        EXPECT_EQ(descriptorsOn(written), 0);
        EXPECT_TRUE(log.entries().empty());

        for (const bool replaced : {false, true}) {
            SCOPED_TRACE(replaced ? "replaced" : "removed");
            ASSERT_TRUE(receipt.write(entry));
            ASSERT_EQ(::stat(record.c_str(), &written), 0);
            std::filesystem::remove(record);
            if (replaced) {
                folder.write("other/record.txt", "another record\n");
                std::filesystem::rename(folder.file("other/record.txt"), record);
            }
            EXPECT_FALSE(receipt.markClosingSent(7));
            ASSERT_EQ(log.entries().size(), replaced ? 2u : 1u);
            EXPECT_EQ(log.entries().back(),
                      std::make_pair(int16_t(-999), "Record of the receipt under way: '" + record +
                                                        "' cannot be marked before the closing; it is not sent"));
            EXPECT_EQ(folder.exists("app/record.txt"), replaced);
            if (replaced) {
                EXPECT_EQ(folder.read("app/record.txt"), "another record\n");
            }
            EXPECT_EQ(descriptorsOn(written), 0);
        }
        // read at a start: its marks land in it, through one descriptor
        ASSERT_TRUE(receipt.write(entry));
        const std::string restartedText = folder.read("app/record.txt");
        ReceiptRecord restarted(record);
        ASSERT_EQ(::stat(record.c_str(), &written), 0);
        EXPECT_EQ(descriptorsOn(written), 1);  // the writer's
        EXPECT_TRUE(restarted.markCancelSent(7));
        EXPECT_TRUE(restarted.markHeld(7));
        EXPECT_EQ(folder.read("app/record.txt"), restartedText + "xh");
        EXPECT_EQ(descriptorsOn(written), 2);
        // a failed write closes what the record held
        std::filesystem::rename(folder.file("app"), folder.file("moved"));
        EXPECT_FALSE(receipt.write(entry));
        EXPECT_EQ(descriptorsOn(written), 1);
    }
    EXPECT_EQ(descriptorsOn(written), 0);
}

}  // namespace
