#include "model/InputFileRecord.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

namespace {

using tolmar::pn8100::bll::FileIdentity;
using tolmar::pn8100::bll::InputFileRecord;
using tolmar::pn8100::bll::ReceiptInProgress;
using tolmar::pn8100::bll::ReceiptRecord;

// A line of the record as it is written for a path without a line feed.
std::string plainLine(const std::string& path) {
    const FileIdentity id = FileIdentity::of(path).value();
    return std::to_string(id.device) + ' ' + std::to_string(id.inode) + ' ' + std::to_string(id.size) + ' ' +
           std::to_string(id.modifiedSeconds) + ' ' + std::to_string(id.modifiedNanoseconds) + ' ' + path + '\n';
}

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
        files.remember(folder.file("bill.txt"));
        EXPECT_TRUE(files.contains(folder.file("bill.txt")));  // for this run
        files.forget(folder.file("bill.txt"));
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
        files.remember(folder.file("bill.txt"));
        EXPECT_TRUE(files.contains(folder.file("bill.txt")));
        files.remember(folder.file("missing.txt"));  // nothing to remember
        EXPECT_EQ(files.size(), 1u);
    }
    InputFileRecord restarted(record);
    EXPECT_TRUE(restarted.contains(folder.file("bill.txt")));
    // another file under the same name is not the remembered one
    std::filesystem::remove(folder.file("bill.txt"));
    folder.write("bill.txt", "other bill");
    EXPECT_FALSE(restarted.contains(folder.file("bill.txt")));
    // entries of files that are gone or changed are dropped when the record is read
    InputFileRecord again(record);
    EXPECT_EQ(again.size(), 0u);
    EXPECT_EQ(folder.read("record.txt"), "");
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
    // a new file under the name is not it, whatever the device
    FileIdentity other = remounted;
    other.inode += 1;
    EXPECT_FALSE(InputFileRecord(record).contains(other));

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

TEST(InputFileRecord, ForgettingRemovesTheEntryFromTheFile) {
    TempFolder folder;
    folder.write("a.txt", "a");
    folder.write("b.txt", "b");
    const std::string record = folder.file("record.txt");
    InputFileRecord files(record);
    files.remember(folder.file("a.txt"));
    files.remember(folder.file("b.txt"));
    files.forget(folder.file("a.txt"));
    InputFileRecord restarted(record);
    EXPECT_FALSE(restarted.contains(folder.file("a.txt")));
    EXPECT_TRUE(restarted.contains(folder.file("b.txt")));
    const std::string text = folder.read("record.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_NE(text.find(" " + folder.file("b.txt") + "\n"), std::string::npos);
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
            files.remember(folder.file(name));
        }
    }
    const std::string text = folder.read("record.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(names.size()));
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
    for (const std::string& name : names) restarted.forget(folder.file(name));
    EXPECT_EQ(InputFileRecord(record).size(), 0u);
}

TEST(InputFileRecord, LinesWrittenBeforeReadAsTheyStood) {
    TempFolder folder;
    const std::vector<std::string> names = {"a\\nb.txt", "a\\\\b.txt", "\\.txt"};
    std::string old;
    for (const std::string& name : names) {
        folder.write(name, name);
        old += plainLine(folder.file(name));
    }
    folder.write("record.txt", old);
    InputFileRecord files(folder.file("record.txt"));
    for (const std::string& name : names) EXPECT_TRUE(files.contains(folder.file(name))) << name;
    // saved again, they stay as they were
    folder.write("new.txt", "new");
    files.remember(folder.file("new.txt"));
    EXPECT_EQ(folder.read("record.txt"), old + plainLine(folder.file("new.txt")));
}

// A receipt record written before it could hold the sale's amount and its marks reads as it
// stood, not answered at its closing, not journalled and never as damaged; each mark, written later,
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
        ReceiptInProgress expected{folder.file(name), FileIdentity::of(folder.file(name)).value(), 7, 41};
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
        expected.closingSent = expected.cancelSent = expected.fileRemoved = true;
        EXPECT_EQ(folder.read("record.txt").size(), written + 3);
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);
        ASSERT_TRUE(withAmount.write(expected));
        EXPECT_EQ(*ReceiptRecord(record).current(), expected);
        EXPECT_TRUE(log.entries().empty());

        // a byte after the line that is no mark: damaged
        folder.write("record.txt", folder.read("record.txt") + "?");
        EXPECT_TRUE(ReceiptRecord(record).wasDamaged());
    }
}

}  // namespace
