/*
 * Follows a command's answer from its ESC code to the two places it goes. classifyEscCode makes
 * the command, answerFileOf chooses the kind of file and replyOf the bytes sent back, while
 * answerFileText converts the raw answer for that kind. printLines is separate and splits a print
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/Bill.h"
#include "reports/text/CommandAnswer.h"

using tolmar::pn8100::dal::BillCommand;
using tolmar::pn8100::dal::classifyEscCode;

TEST(CommandAnswer, fileAndReplyOfEachCommand) {
    struct Case {
        std::string code;
        AnswerFile file;
        bool framed;
    };
    // Only the status commands have framed replies; the others get the answer back unchanged, and
    // an empty one stays empty.
    const Case cases[] = {
        {"\x1B\x11", AnswerFile::numberInfo, false}, {"\x1B!s", AnswerFile::status, true},
        {"\x1B!", AnswerFile::status, true},         {"\x1BQ", AnswerFile::status, true},
        {"\x1Bq", AnswerFile::status, true},         {"\x1BU", AnswerFile::status, true},
        {"\x1Bi", AnswerFile::infoOnce, false},      {"\x1BI", AnswerFile::infoRetries, false},
        {"\x1B" "C", AnswerFile::yesNoStatus, false}, {"\x1B+", AnswerFile::yesNoStatus, false},
        {"\x1Bg", AnswerFile::none, false},          {"\x1BL", AnswerFile::none, false},
        {"\x1Bo", AnswerFile::none, false},          {"\x1BXD", AnswerFile::none, false},
    };
    for (const Case& c : cases) {
        // A code that was not recognised would leave codeText() empty and make the checks below
        // meaningless, so the test stops there.
        const BillCommand command = classifyEscCode(c.code);
        ASSERT_FALSE(command.codeText().empty()) << c.code;
        EXPECT_EQ(answerFileOf(command), c.file) << c.code;
        const std::string answer(300, 'a');
        EXPECT_EQ(replyOf(command, answer), c.framed ? "\x06\x01\x2C" + answer : answer) << c.code;
        EXPECT_EQ(replyOf(command, ""), c.framed ? "\x15" : "") << c.code;
    }
}

TEST(CommandAnswer, fileTexts) {
    const std::string printer("FS\x10\x01\xAA", 5);
    EXPECT_EQ(answerFileText(AnswerFile::numberInfo, printer), "9999\r\n4097");
    EXPECT_EQ(answerFileText(AnswerFile::numberInfo, "FS"), "9999\r\n0");
    EXPECT_EQ(answerFileText(AnswerFile::status, ""), "");
    // The limit of 65535 bytes belongs to the reply frame, not to the file.
    EXPECT_EQ(answerFileText(AnswerFile::status, std::string(70000, 'x')).size(), 70000u);  // kept whole
    EXPECT_EQ(answerFileText(AnswerFile::infoOnce, "RU730090"), "RU730090");
    EXPECT_EQ(answerFileText(AnswerFile::infoRetries, "1\r\n"), "1\r\n");
    EXPECT_EQ(answerFileText(AnswerFile::yesNoStatus, "\x15"), "FALSE");
    EXPECT_EQ(answerFileText(AnswerFile::yesNoStatus, "TRUE"), "TRUE");
    EXPECT_EQ(answerFileText(AnswerFile::yesNoStatus, ""), "FALSE");
    // This kind drops the answer, whatever it holds.
    EXPECT_EQ(answerFileText(AnswerFile::none, "x"), "");
}

// A line feed ends a line rather than separating two: "a\n" is one line and "\n" one empty line,
// while an empty text has none. Carriage returns stay in the line.
TEST(CommandAnswer, printLinesSplitAtLineFeedOnly) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(printLines(""), Lines{});
    EXPECT_EQ(printLines("a\n\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(printLines("a\n"), Lines{"a"});
    EXPECT_EQ(printLines("a\r\nb"), (Lines{"a\r", "b"}));
    EXPECT_EQ(printLines("\n"), Lines{""});
    EXPECT_EQ(printLines("a\rb"), Lines{"a\rb"});
}
