// Every sample bill of samples/ is what its name says: read by the bill parser as the program reads a
// dropped file, it has the command, kind, receipt type and amounts its name promises.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ekasa/Receipt.h"
#include "intake/BillLoader.h"
#include "intake/BillParser.h"
#include "tests/support/EKasaTestEnvironment.h"

using namespace tolmar::pn8100::dal;

namespace {

// The defaults let a command bill's entry stop after its kind, as {"\x1B!I", 0} does. The test
// moves on before it reads the remaining fields for such a bill.
struct Expected {
    std::string code;     // ESC and the command letter(s)
    int kind;             // billKind: 0 command bill, 2 fiscal receipt
    int receiptType = -1;  // fiscal receipts only
    double amount = 0;     // the receipt's amount
    std::map<uint8_t, double> tenders = {};
    std::size_t entries = 0;  // items and text lines before the total
};

// Keyed by bare file name. Literals such as "\x1B" "b" are split because a hex escape takes in
// every hex digit after it, so "\x1Bb" would be one oversized escape; V, v and ! are no hex digits
// and need no split.
const std::map<std::string, Expected> samples = {
    {"sale-cash-two-vat-rates.txt", {"\x1B" "b", 2, EKasa::ReceiptType::sale, 4.85, {{1, 4.85}}, 2}},
    {"sale-card-payment.txt", {"\x1B" "b", 2, EKasa::ReceiptType::sale, 12.90, {{2, 12.90}}, 1}},
    {"sale-discount.txt", {"\x1B" "b", 2, EKasa::ReceiptType::sale, 2.70, {{1, 2.70}}, 2}},
    {"refund.txt", {"\x1B" "b", 2, EKasa::ReceiptType::sale, -1.85, {{1, -1.85}}, 1}},
    {"deposit.txt", {"\x1BV", 2, EKasa::ReceiptType::deposit, 100.00, {{1, 100.00}}, 1}},
    {"withdrawal.txt", {"\x1Bv", 2, EKasa::ReceiptType::withdrawal, -50.00, {{1, -50.00}}, 1}},
    {"invoice-payment.txt", {"\x1B" "B", 2, EKasa::ReceiptType::invoicePayment, 150.00, {{1, 150.00}}, 1}},
    {"status-query.txt", {"\x1B!I", 0}},
    {"daily-report.txt", {"\x1B" "d", 0}},
};

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps each CR LF pair as stored, which the line-end check depends on.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SamplesTest : public ekasatest::EKasaTest {
protected:
    void SetUp() override
    {
        EKasaTest::SetUp();
        // The value is 08:00 UTC, so the local hour given holds for a zone one hour ahead. Fixing
        // the time keeps the parse independent of the day the test runs.
        clock().set(std::chrono::system_clock::from_time_t(1709625600));  // 2024-03-05 09:00 local
        buildEscapeReplacements(map_);
    }

    EscapeReplacementMap map_;
};

// Walks the directory rather than the table, so a sample added without an entry fails by name.
TEST_F(SamplesTest, EverySampleParsesAsTheKindItsNameSays)
{
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(ZR_SAMPLES_DIR)) {
        const std::string name = entry.path().filename().string();
        found.insert(name);
        const auto expected = samples.find(name);
        // Must be fatal, because the next line dereferences the iterator.
        ASSERT_NE(expected, samples.end()) << name << " has no entry here";
        const Expected& want = expected->second;
        const std::string text = readFile(entry.path());
        SCOPED_TRACE(name);

        // Windows-1250 text with CR LF line ends, closed by ESC 'e'
        for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', lf + 1))
            EXPECT_TRUE(lf > 0 && text[lf - 1] == '\r') << "a line end without CR at " << lf;
        EXPECT_EQ(text.substr(text.size() - 2), "\x1B" "e");
        EXPECT_EQ(text.find("\xC5\xBE"), std::string::npos) << "UTF-8 text";  // "ž" in UTF-8

        std::unique_ptr<Bill> bill;
        try {
            bill = BufferBillLoader(text).load(map_);
        } catch (const FmException& error) {
            FAIL() << error.code() << " " << error.what();
        }
        EXPECT_EQ(bill->command().code(), want.code);
        EXPECT_EQ(billKind(*bill), want.kind);
        // A command bill carries no receipt, so the checks below would dereference null.
        if (want.kind != 2) {
            EXPECT_EQ(bill->receipt, nullptr);
            continue;
        }
        ASSERT_NE(bill->receipt, nullptr);
        const EKasa::Receipt& receipt = *bill->receipt;
        EXPECT_EQ(receipt.getType(), want.receiptType);
        // The tolerance absorbs binary rounding but is well under a cent, so an amount wrong by
        // 0.01 still fails.
        EXPECT_NEAR(receipt.getAmount(), want.amount, 0.001);
        EXPECT_NEAR(receipt.getAmountDifference(), 0.0, 0.001);
        // Equal sizes, together with at() finding each expected tender, rule out an extra tender
        // in the receipt.
        ASSERT_EQ(receipt.tenderSums.size(), want.tenders.size());
        for (const auto& [tender, amount] : want.tenders)
            EXPECT_NEAR(receipt.tenderSums.at(tender), amount, 0.001) << "tender " << int(tender);
        EXPECT_EQ(receipt.getItems().size(), want.entries);
    }
    // Each name in found has passed the table lookup, so equal counts mean equal sets of names.
    EXPECT_EQ(found.size(), samples.size()) << "a sample of this table is missing from samples/";
}

}  // namespace
