/*
 * Pins the exact bytes and texts made from device answers. frameAnswer wraps an answer for the
 * reply, the number and yes/no functions turn raw answers into file texts, and the query functions
 * format single values or check an argument. They are called directly on literals; only the
 * framing tests also watch the log.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/FmException.h"
#include "reports/text/Answers.h"
#include "tests/support/RecordingLog.h"

TEST(AnswerFrame, emptyShortAndLongestAnswers) {
    RecordingLog log;
    struct Case {
        std::size_t size;
        std::string head;
    };
    // The head is 0x06 and the length in two bytes, high byte first: 300 is 0x012C. The first head
    // needs an explicit length because it holds a zero byte.
    const Case cases[] = {
        {1, std::string("\x06\x00\x01", 3)},
        {300, "\x06\x01\x2C"},
        {65535, "\x06\xFF\xFF"},
    };
    for (const Case& c : cases) {
        const std::string answer(c.size, 'a');
        EXPECT_EQ(frameAnswer(answer), c.head + answer) << c.size;
    }
    // An empty answer gets the single byte 0x15, with no length.
    EXPECT_EQ(frameAnswer(""), "\x15");
    EXPECT_TRUE(log.entries().empty());
}

TEST(AnswerFrame, answerOver65535BytesIsCutWithOneLogEntry) {
    // 65536 and 131072 have zero in their low 16 bits, so a length merely truncated to two bytes
    // would show here as 0.
    for (std::size_t size : {65536u, 70000u, 131072u}) {
        RecordingLog log;
        std::string answer(size, 'b');
        // Index 65534 is the last byte kept and 65535 the first one dropped, so the 'y' at the end
        // proves the exact cut.
        answer[65534] = 'y';
        answer[65535] = 'z';
        const std::string framed = frameAnswer(answer);
        ASSERT_EQ(framed.size(), 3u + 65535u) << size;
        EXPECT_EQ(framed.substr(0, 3), "\x06\xFF\xFF");
        EXPECT_EQ(framed.back(), 'y');
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].first, -999);
        EXPECT_EQ(log.entries()[0].second, "Answer cut to 65535 bytes");
    }
}

TEST(AnswerFiles, numberAndYesNoTexts) {
    struct NumberCase {
        std::string answer;
        int16_t number;
    };
    // The number is the signed 16-bit value after "FS", high byte first: 10 01 gives 4097, FF FF
    // gives -1. A complete answer holding 00 00 gives 1, while one too short gives 0. Bytes after
    // the fifth are ignored.
    const NumberCase numbers[] = {
        {"", 0},
        {"FS\x00\x01", 0},
        {std::string("FS\x00\x01\xAA", 5), 1},
        {std::string("FS\x10\x01\xAA", 5), 4097},
        {std::string("FS\x00\x00\xAA", 5), 1},
        {std::string("FS\xFF\xFF\xAA", 5), -1},
        {std::string("FS\x80\x00\xAA\x01", 6), -32768},
    };
    for (const NumberCase& c : numbers) {
        EXPECT_EQ(numberAnswerValue(c.answer), c.number);
        EXPECT_EQ(numberAnswerText(c.answer), "9999\r\n" + std::to_string(c.number));
    }

    // Just the empty answer and a lone 0x15 count as no; two of them, or a zero byte, already mean
    // yes.
    EXPECT_EQ(boolAnswerText(""), "FALSE");
    EXPECT_EQ(boolAnswerText("\x15"), "FALSE");
    EXPECT_EQ(boolAnswerText("TRUE"), "TRUE");
    EXPECT_EQ(boolAnswerText("\x15\x15"), "TRUE");
    EXPECT_EQ(boolAnswerText(std::string(1, '\0')), "TRUE");
}

TEST(QueryAnswers, valuesReadFromTheDevice) {
    EXPECT_EQ(printerStatusAnswer(true), std::string("\x46\x53\x00\x01\xAA", 5));
    EXPECT_EQ(printerStatusAnswer(false), std::string("\x46\x53\x10\x01\xAA", 5));

    // Day, month and year are reordered only when the text has eight characters; other lengths
    // come back unchanged.
    EXPECT_EQ(certificateDateAnswer("01022026"), "20260201");
    EXPECT_EQ(certificateDateAnswer("31122025"), "20251231");
    EXPECT_EQ(certificateDateAnswer("0102202"), "0102202");
    EXPECT_EQ(certificateDateAnswer("010220261"), "010220261");
    EXPECT_EQ(certificateDateAnswer(""), "");

    const std::string rates = vatRatesAnswer({20, 10, 0, 0, 5});
    EXPECT_EQ(rates, "20\r\n10\r\n00\r\n00\r\n05\r\n");
    EXPECT_EQ(vatRatesAnswer({20, 10, 0, 0, 0}).size(), 20u);
    EXPECT_EQ(vatRatesAnswer({100, 1, 0, 0, 65535}), "100\r\n01\r\n00\r\n00\r\n65535\r\n");

    // The dots go and zeros are added on the right up to four characters: 1.3.0 becomes 130, then
    // 1300.
    EXPECT_EQ(versionAnswer("1.3.0"), "1300");
    EXPECT_EQ(versionAnswer("12.34.5"), "12345");
    EXPECT_EQ(versionAnswer(""), "0000");

    EXPECT_EQ(offlineCountAnswer(3), "00003");
    EXPECT_EQ(offlineCountAnswer(0), "00000");
    EXPECT_EQ(offlineCountAnswer(123456), "123456");
}

TEST(QueryAnswers, receiptNumberArgument) {
    struct Case {
        std::string body;
        std::string number;
    };
    // The number ends at the last digit and whatever follows is dropped; leading blanks, zeros and
    // inner bytes stay. Without a digit it is empty.
    const Case cases[] = {
        {"123\r\n", "123"}, {"A12-7x", "A12-7"}, {"0000123", "0000123"}, {"abc", ""}, {"", ""},
        {" 5 \x1B" "e", " 5"}, {"1\x1C" "2", "1\x1C" "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(receiptNumberArgument(c.body), c.number) << c.body;

    // A byte that could close a device frame field and open another.
    EXPECT_TRUE(isFrameSafeText("00000000123"));
    EXPECT_TRUE(isFrameSafeText(""));
    EXPECT_TRUE(isFrameSafeText("Čísl 1"));
    EXPECT_FALSE(isFrameSafeText("1\x1C" "2"));
    EXPECT_FALSE(isFrameSafeText("12\x04"));
    EXPECT_FALSE(isFrameSafeText("1\t2"));
}

TEST(QueryAnswers, testModeSwitch) {
    EXPECT_EQ(testModeSwitch("T1"), std::optional<bool>(true));
    EXPECT_EQ(testModeSwitch("T0"), std::optional<bool>(false));
    for (const char* body : {"t1", "T1 ", "T2", "", "T", "T1\r\n"})
        EXPECT_EQ(testModeSwitch(body), std::nullopt) << body;
}

TEST(QueryAnswers, chduSerialIsRequired) {
    // Only the empty text and lower-case "null" are refused; a blank or "NULL" passes.
    for (const char* serial : {"", "null"}) {
        try {
            requireChduSerial(serial);
            ADD_FAILURE() << serial;
        } catch (const FmException& e) {
            EXPECT_EQ(e.code(), -1006);
            EXPECT_STREQ(e.what(), "Cannot read CHDU serial number");
        }
    }
    EXPECT_NO_THROW(requireChduSerial(" "));
    EXPECT_NO_THROW(requireChduSerial("NULL"));
    EXPECT_NO_THROW(requireChduSerial("1234"));
}
