#include "model/InputFileRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/support/TempFolder.h"

namespace {

using tolmar::pn8100::bll::InputFileRecord;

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

}  // namespace
