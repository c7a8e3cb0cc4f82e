/*
 * Checks the status document, the bill result document and two small rules: which text counts as a
 * decimal number and when a printer is ready. Status tests feed a fake device source that also
 * logs its reads, because the order of device access and the early stop are checked as well as the
 * text. Bill tests start from one sample receipt, change the fields in question and compare the
 * whole text or a fragment. The status document keeps a fixed order of its own, while the bill
 * result sorts its keys and writes amounts as quoted texts with two decimals.
 */
#include <gtest/gtest.h>

#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter/Wrapper.h"
#include "reports/text/StatusJson.h"

using tolmar::pn8100::be::FullInfo;

namespace {

// Device values of the status document; records the order of the reads.
class FakeStatus : public QorvStatusSource {
public:
    // Index 0 is the type, 1 the version, 5 the total space and 6 the free space.
    std::vector<std::string> chdu{"CHDU", "2.3", "", "", "", "1024", "512", "", "", "", ""};
    // Day, month and year without separators; the document shows it as 2029-12-31.
    std::string expiry = "31122029";
    bool ready = true;
    std::string serial = "1234567890";
    std::string receipt = "00000000042";
    int32_t offline = 3;
    // One letter per read, appended and not cleared, so compare it before building a second
    // document from the same object.
    std::string reads;

    // The comma operator appends the letter first and then yields the value on its right, which
    // becomes the result.
    std::vector<std::string> chduInfo() override { return reads += "C", chdu; }
    std::string certificateExpiry() override { return reads += "E", expiry; }
    bool printerReady() override { return reads += "P", ready; }
    std::string serialNumber() override { return reads += "S", serial; }
    std::string lastReceipt() override { return reads += "R", receipt; }
    int32_t offlineCount() override { return reads += "O", offline; }
};

// Arguments go in as they are, so texts must be passed already escaped. The ready flag, both sizes
// and the offline count stand without quotes and have to be valid JSON values themselves.
std::string statusDocument(const std::string& ready, const std::string& serial, const std::string& total,
                           const std::string& free, const std::string& version, const std::string& type,
                           const std::string& receipt, const std::string& certificate, const std::string& offline) {
    return "{\"name\":\"QORV\",\"printerReady\":" + ready + ",\"serialNumber\":\"" + serial + "\",\"spaceTotal\":" +
           total + ",\"spaceFree\":" + free + ",\"version\":\"" + version + "\",\"type\":\"" + type +
           "\",\"lastReceipt\":\"" + receipt + "\",\"lastProcDate\":\"\",\"certifValid\":\"" + certificate +
           "\",\"errorReceipt\":\"\",\"offlineCount\":" + offline + ",\"procType\":\"\"}";
}

// The cash receipt of the examples: 10.00 at level 1 (VAT 1.67), 2.50 at level 2 (VAT 0.23).
FullInfo cashReceipt() {
    // Level 3, rounding and the stated amount keep their defaults, so the bill total is 10.00 +
    // 2.50 = 12.50.
    FullInfo info;
    info.receiptNumber = "00000012345";
    info.monthNumber = "12345";
    info.receiptId = "O-7B5E-2024";
    info.okp = "AB12-CD34";
    info.receiptKind = "PD";
    info.grossRate1 = 10.00;
    info.grossRate2 = 2.50;
    info.vatAmount1 = 1.67;
    info.vatAmount2 = 0.23;
    return info;
}

// Matched by position: the first rate goes with grossRate1 and vatAmount1, the second with the
// next pair, the third with grossRate3.
const std::array<uint16_t, 3> rates{20, 10, 0};

}  // namespace

TEST(QorvStatusJson, documentInItsFixedOrder) {
    FakeStatus status;
    EXPECT_EQ(buildQorvStatusJson(status),
              statusDocument("true", "1234567890", "1024", "512", "2.3", "CHDU", "00000000042", "2029-12-31", "3"));
    EXPECT_EQ(status.reads, "CEPSRO");

    status.ready = false;
    // One digit short, so certifValid becomes an empty text while the rest of the document is
    // still built.
    status.expiry = "3112202";
    status.offline = -1;
    EXPECT_EQ(buildQorvStatusJson(status),
              statusDocument("false", "1234567890", "1024", "512", "2.3", "CHDU", "00000000042", "", "-1"));
    {
        // Numbers keep the classic form whatever the program-wide locale says.
        struct Grouping : std::numpunct<char> {
            char do_thousands_sep() const override { return '.'; }
            // Group sizes are character values, not digits: "\3" means groups of three, so this
            // locale would print 123456 as 123.456.
            std::string do_grouping() const override { return "\3"; }
        };
        // The locale takes ownership of the facet, which is why nothing deletes it.
        const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Grouping));
        status.offline = 123456;
        const std::string text = buildQorvStatusJson(status);
        // Put back before the check, so that its message and the tests after it run under the
        // previous locale.
        std::locale::global(old);
        EXPECT_NE(text.find("\"offlineCount\":123456,"), std::string::npos) << text;
    }
    // The first eight characters form the date and the tail is ignored.
    status.expiry = "01022026xyz";
    EXPECT_NE(buildQorvStatusJson(status).find("\"certifValid\":\"2026-02-01\""), std::string::npos);
}

TEST(QorvStatusJson, emptyStorageTypeAnswersNothingAndReadsNoMore) {
    FakeStatus status;
    // Without a type the answer is an empty string, not an empty JSON object, and the log shows no
    // read after the first. A vector with no entries gives the same answer.
    status.chdu[0] = "";
    EXPECT_EQ(buildQorvStatusJson(status), "");
    EXPECT_EQ(status.reads, "C");
    status.chdu.clear();
    EXPECT_EQ(buildQorvStatusJson(status), "");
}

TEST(QorvStatusJson, deviceTextsCannotBreakTheDocument) {
    struct Case {
        std::string serial, version, type, receipt, total, free;
        std::string expected;
    };
    // Quote, backslash and slash gain a backslash. The two sizes stand without quotes, where a
    // text such as "1}" would close the object early, so it is replaced by 0.
    const Case cases[] = {
        // Quoted texts escaped as the writer escapes them; control bytes and 0xE8 pass.
        {"12\"34", "2\\3", "a/b", "x\"}", "1024", "512",
         statusDocument("true", "12\\\"34", "1024", "512", "2\\\\3", "a\\/b", "x\\\"}", "2029-12-31", "3")},
        {"č\n", "2.3", "CHDU", "1", "1024", "512",
         statusDocument("true", "č\n", "1024", "512", "2.3", "CHDU", "1", "2029-12-31", "3")},
        // A bare value that is no decimal number is 0.
        {"1", "2.3", "CHDU", "1", "", "abc", statusDocument("true", "1", "0", "0", "2.3", "CHDU", "1", "2029-12-31", "3")},
        {"1", "2.3", "CHDU", "1", "-1.5", "0.25",
         statusDocument("true", "1", "-1.5", "0.25", "2.3", "CHDU", "1", "2029-12-31", "3")},
        {"1", "2.3", "CHDU", "1", "1,", "1.", statusDocument("true", "1", "0", "0", "2.3", "CHDU", "1", "2029-12-31", "3")},
        {"1", "2.3", "CHDU", "1", "1}", " 1", statusDocument("true", "1", "0", "0", "2.3", "CHDU", "1", "2029-12-31", "3")},
    };
    for (const Case& c : cases) {
        FakeStatus status;
        status.serial = c.serial;
        status.chdu[1] = c.version;
        status.chdu[0] = c.type;
        status.receipt = c.receipt;
        status.chdu[5] = c.total;
        status.chdu[6] = c.free;
        EXPECT_EQ(buildQorvStatusJson(status), c.expected);
    }
    FakeStatus shortInfo;
    // Type and version remain, but slots 5 and 6 are gone; missing sizes count as 0, like
    // unreadable ones.
    shortInfo.chdu.resize(2);
    EXPECT_NE(buildQorvStatusJson(shortInfo).find("\"spaceTotal\":0,\"spaceFree\":0,"), std::string::npos);
}

TEST(QorvStatusJson, decimalNumberTexts) {
    // The accepted form is an optional minus, digits, and a point only with digits on both sides.
    for (const char* text : {"0", "1024", "-1", "12.50", "-0.5"})
        EXPECT_TRUE(isDecimalNumberText(text)) << text;
    for (const char* text : {"", "-", ".5", "1.", "1.2.3", "1e3", "+1", " 1", "1 ", "true", "0x10"})
        EXPECT_FALSE(isDecimalNumberText(text)) << text;
}

TEST(BillResultJson, cashReceiptDocument) {
    // Capitals sort first, which puts VO ahead of billAmount. The base is gross minus VAT, 10.00 -
    // 1.67 = 8.33, and leading zeros vanish from the numbers, so 00000012345 becomes 12345. With
    // the state code left at its default, errCode is 1.
    EXPECT_EQ(buildBillResultJson(cashReceipt(), rates),
              "{\"VO\":\"0.00\",\"billAmount\":\"12.50\",\"billMonthNumber\":12345,\"billNumber\":12345,"
              "\"billType\":\"PD\",\"errCode\":1,\"invoiceAmount\":\"0.00\",\"okp\":\"AB12-CD34\",\"round\":\"0.00\","
              "\"uid\":\"O-7B5E-2024\",\"vats\":["
              "{\"amount\":\"10.00\",\"tax\":\"1.67\",\"vatBase\":\"8.33\",\"vatRate\":20},"
              "{\"amount\":\"2.50\",\"tax\":\"0.23\",\"vatBase\":\"2.27\",\"vatRate\":10},"
              "{\"amount\":\"0.00\",\"tax\":\"0.00\",\"vatBase\":\"0.00\",\"vatRate\":0}]}");
}

TEST(BillResultJson, invoiceRoundingVoAndState) {
    FullInfo invoice = cashReceipt();
    // The VAT amounts of the sample stay while the gross is 0, so the bases turn negative: 0 -
    // 1.67 = -1.67.
    invoice.grossRate1 = 0;
    invoice.grossRate2 = 0;
    // A stated amount makes this an invoice: invoiceAmount is 12.30 + 0.02 = 12.32 and billAmount
    // is 0.00.
    invoice.statedAmount = 12.30;
    // The rounding also goes into the third vats entry, by position and not by rate: its amount is
    // 0.02 although its rate here is 19. Its base stays 0.00.
    invoice.roundingPlus = 0.02;
    invoice.voAmount = -3.5;
    invoice.stateCode = -500;
    invoice.receiptKind = "UF";
    invoice.okp = "a\"b/c";
    const std::string text = buildBillResultJson(invoice, {23, 5, 19});
    EXPECT_EQ(text,
              "{\"VO\":\"-3.50\",\"billAmount\":\"0.00\",\"billMonthNumber\":12345,\"billNumber\":12345,"
              "\"billType\":\"UF\",\"errCode\":-500,\"invoiceAmount\":\"12.32\",\"okp\":\"a\\\"b\\/c\","
              "\"round\":\"0.02\",\"uid\":\"O-7B5E-2024\",\"vats\":["
              "{\"amount\":\"0.00\",\"tax\":\"1.67\",\"vatBase\":\"-1.67\",\"vatRate\":23},"
              "{\"amount\":\"0.00\",\"tax\":\"0.23\",\"vatBase\":\"-0.23\",\"vatRate\":5},"
              "{\"amount\":\"0.02\",\"tax\":\"0.00\",\"vatBase\":\"0.00\",\"vatRate\":19}]}");

    FullInfo rounded = cashReceipt();
    // The third entry shows 1.00 - 0.01 = 0.99, while billAmount is 10.00 + 2.50 + 1.00 = 13.50.
    rounded.grossRate3 = 1.00;
    rounded.roundingMinus = -0.01;
    const std::string down = buildBillResultJson(rounded, rates);
    EXPECT_NE(down.find("\"round\":\"-0.01\""), std::string::npos);
    EXPECT_NE(down.find("{\"amount\":\"0.99\",\"tax\":\"0.00\",\"vatBase\":\"0.00\",\"vatRate\":0}"),
              std::string::npos);
    EXPECT_NE(down.find("\"billAmount\":\"13.50\""), std::string::npos) << "without the rounding";

    // an invoice reversal states a negative amount: still an invoice
    FullInfo reversal = cashReceipt();
    // The gross amounts still sum to 12.50, yet billAmount is 0.00, because a stated amount of
    // either sign marks an invoice. The rounding is added with its sign: -12.30 - 0.01 = -12.31.
    reversal.statedAmount = -12.30;
    reversal.roundingMinus = -0.01;
    const std::string reversed = buildBillResultJson(reversal, rates);
    EXPECT_NE(reversed.find("\"billAmount\":\"0.00\""), std::string::npos) << reversed;
    EXPECT_NE(reversed.find("\"invoiceAmount\":\"-12.31\""), std::string::npos) << reversed;
}

TEST(BillResultJson, typeAndNumbers) {
    struct Case {
        std::string receiptId, receiptNumber, monthNumber;
        std::string type, number, month;
    };
    // GPS must match the whole receipt id; GPSX and GP keep the receipt's own kind, PD. A receipt
    // number that is negative or has no leading digits becomes 0, and one too large stops at
    // 18446744073709551615, the largest unsigned 64-bit value. The month number is signed, so "
    // -12ab" gives -12.
    const Case cases[] = {
        {"GPS", "00000000000", "00000", "GPS", "0", "0"},
        {"GPSX", "NONE", "00007", "PD", "0", "7"},
        {"GP", "OFFLINE", " -12ab", "PD", "0", "-12"},
        {"x", "12345678901", "00001", "PD", "12345678901", "1"},
        {"x", "  42abc", "1", "PD", "42", "1"},
        {"x", "-5", "1", "PD", "0", "1"},
        {"x", "99999999999999999999999", "1", "PD", "18446744073709551615", "1"},
    };
    for (const Case& c : cases) {
        FullInfo info = cashReceipt();
        info.receiptId = c.receiptId;
        info.receiptNumber = c.receiptNumber;
        info.monthNumber = c.monthNumber;
        const std::string text = buildBillResultJson(info, rates);
        EXPECT_NE(text.find("\"billMonthNumber\":" + c.month + ",\"billNumber\":" + c.number + ",\"billType\":\"" +
                            c.type + "\""),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("\"uid\":\"" + c.receiptId + "\""), std::string::npos);
    }
}

TEST(BillResultJson, monthNumberThatIsNoNumberFails) {
    FullInfo info = cashReceipt();
    // A receipt number of NONE gives 0, but a month number without digits throws, and so does one
    // beyond 32 bits. The caller then gets no document.
    info.monthNumber = "NONE";
    EXPECT_THROW(buildBillResultJson(info, rates), std::invalid_argument);
    info.monthNumber = "99999999999";
    EXPECT_THROW(buildBillResultJson(info, rates), std::out_of_range);
}

TEST(QorvStatusJson, printerReadyRule) {
    // A fresh status is not ready, since online has to be set first. notReady overrides online.
    Qorv::PrinterStatus status;
    EXPECT_FALSE(isPrinterReady(status));
    status.online = true;
    EXPECT_TRUE(isPrinterReady(status));
    status.cutterError = status.coverOpen = status.unrecoverableError = status.paperNearEnd = true;
    EXPECT_TRUE(isPrinterReady(status)) << "only the fourth and sixth flags count";
    status.notReady = true;
    EXPECT_FALSE(isPrinterReady(status));
}
