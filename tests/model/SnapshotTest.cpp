/*
 * Checks the FullInfo snapshot that refreshInfo returns and info.txt mirrors, against a simulated
 * module. A test sets the module's variables, runs a bill if it needs one, then calls
 * refreshInfo(true) to read the module or refreshInfo(false) to take the snapshot as held. The
 * results are compared with the file, the frames sent and the log. setState writes its code into
 * the same snapshot, so a state set earlier shows up in later ones.
 */
#include "adapter/QorvErrors.h"
#include "platform/Clock.h"
#include "tests/model/ModelTestSupport.h"

namespace modeltest {
namespace {

using tolmar::pn8100::bll::TolmarModel;

// Starts the device but no model: each test picks makeModel for a model without a bill, or
// openModel and holdBill for one that has run a bill.
struct Snapshot : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }

    /// The model holding a parsed bill of this text (its processing may fail).
    TolmarModel& holdBill(const std::string& text) {
        openModel();
        dropBill(text);
        EXPECT_TRUE(runBill());
        // Drops the frames of the bill's own run, so that variablesAsked later lists just what
        // refreshInfo asked.
        sim->clearFrames();
        return *held;
    }

    // Gives the variable names in the order they were asked, repeats included: six refreshes
    // without a bill give "E21" six times.
    std::vector<std::string> variablesAsked() {
        std::vector<std::string> codes;
        for (const fmsim::Frame& frame : framesOf(kVariable)) codes.push_back(frame.field(0));
        return codes;
    }

    platform::FixedClock clock{std::time_t(1718618400)};
};

// refreshInfo(false) on a new model still writes info.txt, with the text of a default FullInfo,
// but sends no frame.
TEST_F(Snapshot, AHeldSnapshotWithoutDataIsWrittenWithoutAnyRequest) {
    TolmarModel& model = makeModel();
    const FullInfo info = model.refreshInfo(false);
    EXPECT_TRUE(sim->frames().empty());
    EXPECT_EQ(info.toText(), FullInfo().toText());
    EXPECT_EQ(folder.read("info.txt"), FullInfo().toText());
}

// monthNumber is the last five characters of the receipt number: "12345678901" gives "78901". A
// shorter number is taken whole, as "1234" is, but with fewer than two characters both fields fall
// back to zeros.
TEST_F(Snapshot, TheLastReceiptNumberFillsTheNumbers) {
    const struct {
        const char* e21;
        const char* receiptNumber;
        const char* monthNumber;
    } cases[] = {
        {"12345678901", "12345678901", "78901"},
        {"12345", "12345", "12345"},
        {"1234", "1234", "1234"},
        {"12", "12", "12"},
        {"1", "00000000000", "00000"},
        {"", "00000000000", "00000"},
    };
    TolmarModel& model = makeModel();
    for (const auto& c : cases) {
        // The number is the third field of the answer, behind "0;0;".
        sim->setVariable("E21", std::string("0;0;") + c.e21);
        const FullInfo info = model.refreshInfo(true);
        EXPECT_EQ(info.receiptNumber, c.receiptNumber) << c.e21;
        EXPECT_EQ(info.monthNumber, c.monthNumber) << c.e21;
        EXPECT_EQ(info.connectionState, 1);
        EXPECT_EQ(info.stateCode, 1);
        EXPECT_EQ(info.receiptId, "NONE");
        EXPECT_EQ(info.okp, "NONE");
        EXPECT_EQ(info.receiptKind, "NONE");
        EXPECT_EQ(info.totalAmount, 0);
        EXPECT_EQ(folder.read("info.txt"), info.toText());
    }
    EXPECT_EQ(variablesAsked(), std::vector<std::string>(std::size(cases), "E21"));  // no bill: no B41
}

// Number, id, okp and extra come from the B41 answer, while monthNumber still follows E21:
// "00000000007" stands beside "78901". The ids "null", "X" and "" become "NONE", and "0" with a
// sixth field of "1" becomes "OFFLINE". Variable 212 goes to roundingPlus or roundingMinus by its
// sign, and a leading space is accepted. Text that is no number, or "1e99", which no float can
// hold, leaves both at 0. The f suffixes matter because the comparison is exact and 0.02f differs
// from 0.02.
TEST_F(Snapshot, TheLastReceiptOfTheModuleWithTheBillInHand) {
    const struct {
        const char* b41;
        const char* rounding;
        const char* receiptId;
        double plus, minus;
        bool roundingLogged;
    } cases[] = {
        {"0;00000000007;O-AB12;OKP1;5.00;;TX9", "0.02", "O-AB12", 0.02f, 0, false},
        {"0;00000000007;null;OKP1;5.00;;TX9", "-0.01", "NONE", 0, -0.01f, false},
        {"0;00000000007;X;OKP1;5.00;0;TX9", " 0.03", "NONE", 0.03f, 0, false},
        {"0;00000000007;0;OKP1;5.00;1;TX9", "0.00", "OFFLINE", 0, 0, false},
        {"0;00000000007;;OKP1;5.00;null;TX9", "", "NONE", 0, 0, true},
        {"0;00000000007;O-AB12;OKP1;5.00;;TX9", "abc", "O-AB12", 0, 0, true},
        {"0;00000000007;O-AB12;OKP1;5.00;;TX9", "-x", "O-AB12", 0, 0, true},
        {"0;00000000007;O-AB12;OKP1;5.00;;TX9", "1e99", "O-AB12", 0, 0, true},
    };
    TolmarModel& model = holdBill(kCommandBill);
    sim->setVariable("E21", "0;0;12345678901");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.b41) + " / " + c.rounding);
        // The log grows across the cases, so each one counts from its own start.
        const std::size_t entriesBefore = log.entries().size();
        sim->setVariable("B41", c.b41);
        sim->setVariable("212", std::string("0;0;") + c.rounding);
        const FullInfo info = model.refreshInfo(true);  // a rounding that is no number fails nothing
        EXPECT_EQ(info.receiptId, c.receiptId);
        EXPECT_EQ(info.receiptNumber, "00000000007");
        EXPECT_EQ(info.monthNumber, "78901");
        EXPECT_EQ(info.okp, "OKP1");
        EXPECT_EQ(info.receiptExtra, "TX9");
        EXPECT_EQ(info.roundingText, c.rounding);
        EXPECT_EQ(info.roundingPlus, c.plus);
        EXPECT_EQ(info.roundingMinus, c.minus);
        EXPECT_EQ(info.receiptKind, "NONE");
        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), entriesBefore + (c.roundingLogged ? 1 : 0));
        if (c.roundingLogged) {
            EXPECT_EQ(entries.back().first, -999);
            EXPECT_EQ(entries.back().second, std::string("Rounding of the last receipt is no number: '") + c.rounding + "'");
        }
    }
}

// A sale gets its total from the bill with no stated amount, the "UF" bill has 120.50 as both, and
// "VY" and "VK" report 0 although their bills carry 10. The literals are split after \x1B because
// a hex escape would swallow a following "e", "9" or "B" as another digit.
TEST_F(Snapshot, ReceiptKindsAndAmounts) {
    const struct {
        std::string bill;
        const char* kind;
        double stated, total;
    } cases[] = {
        {saleBill("100.00"), "PD", 0, 100},
        {"\x1Bv\r\n\x1Bk10\r\n\x1B" "e", "VY", 0, 0},
        {"\x1BV\r\n\x1Bk10\r\n\x1B" "e", "VK", 0, 0},
        {"\x1B" "9ANN\x1B" "B^t\r\nc. ^Iinv1^k \r\n\x1Bk120.50\r\n\x1B" "e", "UF", 120.50, 120.50},
    };
    openModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        dropBill(c.bill);
        ASSERT_TRUE(runBill());
        const FullInfo info = held->refreshInfo(true);
        EXPECT_EQ(info.receiptKind, c.kind);
        EXPECT_DOUBLE_EQ(info.statedAmount, c.stated);
        EXPECT_DOUBLE_EQ(info.totalAmount, c.total);
        // Just the "PD" case gets in here. Its gross amounts over the rates must add up to 100,
        // and 16.67 is the tax contained in that: 100 - 100 / 1.2.
        if (c.stated == 0 && c.total != 0) {
            EXPECT_DOUBLE_EQ(info.grossRate1 + info.grossRate2 + info.grossRate3, c.total);
            EXPECT_DOUBLE_EQ(info.vatAmount1 + info.vatAmount2, 16.67);
        }
    }
}

// The receipt number stays at zeros although E21 holds one, while monthNumber is still taken from
// E21.
TEST_F(Snapshot, ALocationBillGivesGpsAndStillReadsTheModule) {
    TolmarModel& model = holdBill(kLocationBill);
    sim->setVariable("E21", "0;0;12345678901");
    const FullInfo info = model.refreshInfo(true);
    EXPECT_EQ(info.receiptId, "GPS");
    EXPECT_EQ(info.receiptNumber, "00000000000");
    EXPECT_EQ(info.monthNumber, "78901");
    const auto asked = variablesAsked();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "B41"), asked.end());
}

TEST_F(Snapshot, AFailedReadChangesNothing) {
    TolmarModel& model = makeModel();
    // Gives info.txt a known content, so that an overwrite by the failed read would show.
    model.setState(-500);
    const std::string before = folder.read("info.txt");
    sim->refuse(0x4A, kVariable);
    EXPECT_THROW(model.refreshInfo(true), Qorv::InvalidResponseError);
    EXPECT_EQ(folder.read("info.txt"), before);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().back().first, 0x4A);
    // The snapshot in memory has survived the failed read as well, not just the file.
    EXPECT_EQ(model.refreshInfo(false).stateCode, -500);  // a state code counts as data
}

TEST_F(Snapshot, SetStateWritesTheFileAndTellsTheCallback) {
    makeModel().setState(-500);
    FullInfo expected;
    expected.stateCode = -500;
    EXPECT_EQ(folder.read("info.txt"), expected.toText());
    EXPECT_EQ(infoState(), "-500");
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(snapshots()[0].stateCode, -500);
    // The link state is still 0 because no refresh has read the module yet.
    EXPECT_EQ(snapshots()[0].connectionState, 0);
    // without a callback the state is still written, and nothing fails
    held.reset();
    // The old model is destroyed before this line, since a plain assignment would construct the
    // new one while the old one still exists.
    held = std::make_unique<TolmarModel>(nullptr);
    EXPECT_NO_THROW(held->setState(-1008));
    EXPECT_EQ(infoState(), "-1008");
}

// After -1104 the snapshot keeps connectionState 1 from the refresh before it, while -500 sets it
// to 0. The refresh at the top of each round brings the link back to 1, so each code is tried from
// the same state.
TEST_F(Snapshot, AnInputFileThatStaysKeepsTheLinksStateAnotherFailureDoesNot) {
    TolmarModel& model = makeModel();
    for (const auto& [code, link] : {std::pair{-1104, 1}, std::pair{-500, 0}}) {
        EXPECT_EQ(model.refreshInfo(true).connectionState, 1);  // the module answers
        model.setState(static_cast<int16_t>(code));
        ASSERT_FALSE(snapshots().empty());
        EXPECT_EQ(snapshots().back().stateCode, code);
        EXPECT_EQ(snapshots().back().connectionState, link) << code;
    }
}

}  // namespace
}  // namespace modeltest
