/*
 * Checks how pictures in the EMAIL folder are found, matched to a recipient and filed away.
 * Listing gives one record, with the path and the recipient taken from the file name; a move then
 * takes that record and puts the file under ok or fail. The tests run in a program folder of their
 * own, and a move that cannot be done shows up as a log entry, not as an exception.
 */
#include "AdapterTestSupport.h"
#include "tests/support/RecordingLog.h"

#include <sys/stat.h>

#include <filesystem>

#include "adapter/EmailPictures.h"

using namespace adaptertest;

class EmailPictures : public AdapterTest {};

TEST_F(EmailPictures, folderIsMadeWhenMissing)
{
    EXPECT_EQ(getEmailFolder(), folder.file("EMAIL"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("EMAIL")));
    EXPECT_EQ(getEmailFolder(), folder.file("EMAIL"));
}

TEST_F(EmailPictures, fileInTheWayGivesNoFolder)
{
    // A plain file already holds the name, so the folder cannot be made and its path comes back
    // empty.
    folder.write("EMAIL", "x");
    EXPECT_EQ(getEmailFolder(), "");
    const EmailPicture none = listEmailImages();
    EXPECT_EQ(none.path, "");
    EXPECT_EQ(none.recipient, "");

    // The moves make no "ok" or "fail" anywhere else (such as the root folder), and report a picture
    // that cannot be moved.
    const bool okBefore = std::filesystem::exists("/ok");
    const bool failBefore = std::filesystem::exists("/fail");
    RecordingLog log;
    moveEmailImageToOk(none);
    moveEmailImageToFail(EmailPicture{folder.file("EMAIL/a@b.sk_1.png"), "a@b.sk", ""});
    EXPECT_EQ(std::filesystem::exists("/ok"), okBefore);
    EXPECT_EQ(std::filesystem::exists("/fail"), failBefore);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, -999);
}

TEST_F(EmailPictures, listingTakesPicturesByTheirEnding)
{
    std::filesystem::create_directories(folder.file("EMAIL"));
    folder.write("EMAIL/note.txt", "t");
    folder.write("EMAIL/upper.PNG", "p");
    // The ending is compared with case, so upper.PNG is passed over just like the text file.
    EXPECT_EQ(listEmailImages().path, "");

    folder.write("EMAIL/jan.novak@firma.sk_2024_17.png", "p");
    EmailPicture picture = listEmailImages();
    EXPECT_EQ(picture.path, folder.file("EMAIL/jan.novak@firma.sk_2024_17.png"));
    // The name is cut at its last underscore: "_17.png" goes, while the earlier "_2024" stays in
    // the recipient.
    EXPECT_EQ(picture.recipient, "jan.novak@firma.sk_2024");
    EXPECT_EQ(picture.documentNumber, "");
}

TEST_F(EmailPictures, recipientMustBeOneAddress)
{
    struct Case {
        const char* file;
        const char* recipient;
    };
    const Case cases[] = {
        {"a@b.sk_1.png", "a@b.sk"},
        {"a@b.skpng", "a@b.skpng"},
        {"noaddress_1.png", ""},
        {"a@b@c.sk_1.png", ""},
        {"a@b.sk,c@d.sk_1.png", ""},
        {"a b@c.sk_1.png", ""},
        {"a;b@c.sk_1.png", ""},
        {"<a@b.sk>_1.png", ""},
        {"@b.sk_1.png", ""},
        {"a@_1.png", ""},
    };
    for (const Case& c : cases) {
        // Listing returns a single picture, so one left over from the previous case could be
        // judged instead.
        std::filesystem::remove_all(folder.file("EMAIL"));
        std::filesystem::create_directories(folder.file("EMAIL"));
        folder.write(std::string("EMAIL/") + c.file, "p");
        EXPECT_EQ(listEmailImages().recipient, c.recipient) << c.file;
    }
    // The longest address allowed is 254 characters: 64 + 1 + 189 passes, one more fails.
    EXPECT_TRUE(isValidRecipient(std::string(64, 'a') + "@" + std::string(189, 'b')));
    EXPECT_FALSE(isValidRecipient(std::string(64, 'a') + "@" + std::string(190, 'b')));
    EXPECT_FALSE(isValidRecipient("a\x01@b.sk"));
}

TEST_F(EmailPictures, movesAndNameClashes)
{
    std::filesystem::create_directories(folder.file("EMAIL/ok"));
    folder.write("EMAIL/a@b.sk_1.png", "new");
    folder.write("EMAIL/ok/a@b.sk_1.png", "old");
    folder.write("EMAIL/ok/a@b.sk_1-1.png", "older");
    const EmailPicture picture = listEmailImages();
    moveEmailImageToOk(picture);
    EXPECT_FALSE(folder.exists("EMAIL/a@b.sk_1.png"));
    EXPECT_EQ(folder.read("EMAIL/ok/a@b.sk_1.png"), "old");
    EXPECT_EQ(folder.read("EMAIL/ok/a@b.sk_1-1.png"), "older");
    // Both the plain name and "-1" are taken, so the number goes up to "-2" and neither older file
    // is overwritten.
    EXPECT_EQ(folder.read("EMAIL/ok/a@b.sk_1-2.png"), "new");

    // A second move of the same record changes nothing and raises nothing; it is logged.
    RecordingLog log;
    moveEmailImageToOk(picture);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].second.find("a@b.sk_1.png"), std::string::npos);
    EXPECT_EQ(listEmailImages().path, "");
}

TEST_F(EmailPictures, failFolderIsMadeEvenForTheEmptyRecord)
{
    RecordingLog log;
    moveEmailImageToFail(EmailPicture{});
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("EMAIL/fail")));
    EXPECT_TRUE(log.entries().empty());

    folder.write("EMAIL/x_1.png", "p");
    const EmailPicture picture = listEmailImages();
    EXPECT_EQ(picture.recipient, "");
    // A picture without a recipient still has its path, which is all the move needs.
    moveEmailImageToFail(picture);
    EXPECT_TRUE(folder.exists("EMAIL/fail/x_1.png"));
}
