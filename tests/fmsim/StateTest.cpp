// The simulated module's state: receipts, variables, VAT rates, payment names, journals and reports.
#include "tests/fmsim/RawClient.h"
#include "tools/fmsim/CodePage.h"
#include "tools/fmsim/FmSim.h"

#include <gtest/gtest.h>

namespace fmsim::test {
namespace {

using namespace std::chrono_literals;

// Gives each test a running simulator with default options, which enforce the command order, and a
// client connected to it. A test that needs other options calls start() again, which discards the
// first simulator together with its state.
class FmSimStateTest : public ::testing::Test {
protected:
    void SetUp() override { start(Options{}); }

    void start(const Options& options)
    {
        // The old connection is closed before its simulator is replaced. On the first call, from
        // SetUp, both pointers are still empty and this does nothing.
        client.reset();
        sim = std::make_unique<Simulator>(options);
        sim->start();
        client = std::make_unique<RawClient>(sim->port());
    }

    // Sends an acknowledged command: "" for an acknowledgement, else the refusal's error byte as text.
    std::string send(std::uint8_t cmd, const std::vector<std::string>& fields)
    {
        client->send(buildFrame(1, cmd, fields));
        std::string r = client->read(1);
        if (r == "\x06")
            return "";
        if (r == "\x15")
            return std::to_string(static_cast<std::uint8_t>(client->read(1).at(0)));
        return "unexpected:" + r;
    }

    // Returns the whole answer, including a variable's closing line end. An answer with no text
    // still has to complete properly, so a result of "" means an empty answer and not a failed
    // one.
    std::string ask(std::uint8_t cmd, const std::vector<std::string>& fields)
    {
        client->send(buildFrame(1, cmd, fields));
        bool ok = false;
        std::string answer = client->readAnswer(ok);
        EXPECT_TRUE(ok);
        return answer;
    }

    std::string field(const std::string& variable, std::size_t index)
    {
        std::string value = ask(0x92, {variable});
        std::size_t start = 0;
        // Each round moves start just behind the next semicolon, so after index rounds it stands
        // on the wanted field.
        for (std::size_t i = 0; i < index; ++i) {
            start = value.find(';', start);
            if (start == std::string::npos)
                return "<none>";
            ++start;
        }
        // Stopping at the carriage return too keeps the line end out of the last field. If neither
        // character follows, the count becomes very large and substr cuts it at the end of the
        // text.
        std::size_t end = value.find_first_of(";\r", start);
        return value.substr(start, end - start);
    }

    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    void openReceipt() { ASSERT_EQ(send(0x20, {"1", "0", "0", "0", "0", "0"}), ""); }

    // Held by pointer so that start() can replace them. The client is declared last and is
    // therefore destroyed first.
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<RawClient> client;
};

// send() returns an error byte as decimal text, so the expected codes are turned into the same
// form.
const std::string kState = std::to_string(kErrState);
const std::string kValue = std::to_string(kErrValue);

// Follows field 5 of F11 through a sale: 0 with no receipt, 2 once opened, 4 after items, 10 after
// the first payment, and 0 again after closing.
TEST_F(FmSimStateTest, ReceiptFromOpeningToClosing)
{
    EXPECT_EQ(field("F11", 5), "0");
    openReceipt();
    EXPECT_TRUE(sim->documentOpen());
    EXPECT_EQ(field("F11", 5), "2");
    EXPECT_EQ(send(0xCB, {"12345678", "1"}), "");
    EXPECT_EQ(send(0x24, {"1", "Rohlik", "2.50", "A", "1.000", "2.50", "ks "}), "");
    EXPECT_EQ(send(0x24, {"2", "Mlieko", "1.20", "B", "2.000", "0.60", "ks "}), "");
    EXPECT_EQ(field("F11", 5), "4");
    // The empty last field names no VAT letter, so the discount goes to the rate of the item
    // before it, B.
    EXPECT_EQ(send(0x26, {"3", "Zlava", "0", "0.20", ""}), "");
    EXPECT_EQ(send(0x2C, {"4", "Zlava 10%", "2", "10.00", "A"}), "");
    EXPECT_EQ(send(0x22, {"1", "0"}), kState);  // not paid yet
    EXPECT_EQ(send(0x30, {"5", "1", "2.00", "0", "0", "Hotovost  "}), "");
    EXPECT_EQ(field("F11", 5), "10");
    // The first tender left 3.15 - 2.00 = 1.15 open, and this one pays exactly that, so the
    // closing refused earlier is now accepted.
    EXPECT_EQ(send(0x30, {"6", "16", "1.15", "1.15", "0", "Karta     "}), "");
    EXPECT_EQ(send(0x22, {"1", "0"}), "");
    EXPECT_FALSE(sim->documentOpen());

    Document d = sim->document();
    EXPECT_EQ(d.number, 1);
    EXPECT_DOUBLE_EQ(d.total, 3.15);  // 2.50 + 1.20 - 0.20 - 10 % of 3.50 (0.35)
    EXPECT_DOUBLE_EQ(d.paid, 3.15);
    // Discounts are lines of their own with negative amounts, so two items and two discounts make
    // four.
    ASSERT_EQ(d.lines.size(), 4u);
    EXPECT_EQ(d.lines[0].text, "Rohlik");
    EXPECT_EQ(d.lines[0].vat, 'A');
    EXPECT_DOUBLE_EQ(d.lines[2].amount, -0.20);
    EXPECT_EQ(d.lines[2].vat, 'B');  // an item discount takes its item's rate
    ASSERT_EQ(d.payments.size(), 2u);
    EXPECT_EQ(d.payments[1].number, 16);
    // Extra receipt data is kept under the byte of the command that brought it, with its fields
    // unchanged.
    EXPECT_EQ(d.extras.at(0xCB), (std::vector<std::string>{"12345678", "1"}));
    EXPECT_EQ(d.uid.size(), 34u);
    EXPECT_EQ(d.uid.substr(0, 2), "O-");
    EXPECT_EQ(d.okp.size(), 40u);
    EXPECT_EQ(sim->closedDocuments().size(), 1u);
    EXPECT_EQ(sim->receiptNumber(), 1);

    EXPECT_EQ(ask(0xAF, {"4", "1"}), "1;" + d.okp + ";" + d.uid);
    // The number is compared by value, so leading zeros make no difference; a receipt that does
    // not exist gives an empty answer and no error.
    EXPECT_EQ(ask(0xAF, {"4", "0001"}), "1;" + d.okp + ";" + d.uid);
    EXPECT_EQ(ask(0xAF, {"4", "2"}), "");
    EXPECT_EQ(ask(0x93, {}), cp1250ToCp852(d.text));  // these two come in code page 852
    EXPECT_EQ(ask(0x99, {"1"}), cp1250ToCp852(d.text));
    EXPECT_NE(d.text.find("Rohlik"), std::string::npos);
    EXPECT_NE(sim->journal().find(d.text), std::string::npos);
    EXPECT_EQ(field("B41", 1), "00000000001");
    EXPECT_EQ(field("B41", 2), d.uid);
    EXPECT_EQ(field("B41", 4), "3.15");
    // A copy is accepted here because a receipt has been closed; with none closed the same command
    // is refused even in loose mode.
    EXPECT_EQ(send(0x2A, {}), "");  // a copy of the last receipt
}

TEST_F(FmSimStateTest, AnInvoicePaymentPrintsItsInvoiceNumber)
{
    openReceipt();
    EXPECT_EQ(send(0xC9, {"2026001234"}), "");
    EXPECT_EQ(send(0x24, {"1", "Úhrada FA", "150.00", "C", "1.000", "150.00", "ks "}), "");
    EXPECT_EQ(send(0x30, {"2", "1", "150.00", "0", "0", "x         "}), "");
    EXPECT_EQ(send(0x22, {"1", "0"}), "");
    const Document d = sim->document();
    EXPECT_EQ(d.extras.at(0xC9), (std::vector<std::string>{"2026001234"}));
    // The search spans the line ends, so it also proves that the invoice line stands directly
    // above the item.
    EXPECT_NE(d.text.find("FAKTURA 2026001234\nÚhrada FA 150.00 C\n"), std::string::npos) << d.text;
}

TEST_F(FmSimStateTest, CommandsOutOfOrderAreRefused)
{
    // The same sale commands are accepted elsewhere with fields of this form, so what is refused
    // here is the missing receipt.
    const std::vector<std::pair<std::uint8_t, std::vector<std::string>>> withoutReceipt = {
        {0x24, {"1", "X", "1.00", "A", "1.000", "1.00", "ks "}},
        {0x30, {"1", "1", "1.00", "0", "0", "x         "}},
        {0x22, {"1", "0"}},
        {0x2B, {"1", "x"}},
        {0xC9, {"F1"}},
        {0xA7, {"a@b.sk"}},
    };
    for (const auto& [cmd, fields] : withoutReceipt)
        EXPECT_EQ(send(cmd, fields), kState) << int(cmd);
    openReceipt();
    // An open receipt blocks a second opening, a VAT change and a closure alike. The refusals
    // leave it open, since the cancellation below still finds it.
    EXPECT_EQ(send(0x20, {"1", "0", "0", "0", "0", "0"}), kState);
    EXPECT_EQ(send(0xBE, {"0000", "A", "23", "1"}), kState);
    EXPECT_EQ(send(0x50, {"Z", "1"}), kState);
    EXPECT_EQ(send(0x26, {"1", "Zlava", "0", "1.00", ""}), kState);  // no item to discount
    EXPECT_EQ(send(0x2B, {"1", "Storno"}), "");
    EXPECT_FALSE(sim->documentOpen());
    // A cancelled receipt is also added to closedDocuments(), marked by this flag, so the size of
    // that list is not the number of registered receipts.
    EXPECT_TRUE(sim->closedDocuments().back().cancelled);
}

TEST_F(FmSimStateTest, BadFieldsAreRefusedWithTheValueError)
{
    // With a receipt open the state allows these commands, so each refusal has to come from the
    // field values.
    openReceipt();
    struct Case {
        std::uint8_t cmd;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {0x24, {"1", "X", "12.5.0", "A", "1.000", "12.50", "ks "}},  // not a number
        {0x24, {"1", "X", "1.00", "Q", "1.000", "1.00", "ks "}},    // unknown VAT letter
        {0x24, {"1", "X", "1.00", "", "", "1.000", "1.00", "ks "}},  // empty VAT character
        {0x24, {"1", "X", "1.00", "A", "1.000", "1.00"}},           // a field short
        {0x25, {"1", "X", "1.00", "A", "1.000", "1.00", "ks "}},    // void without receipt number
        {0x30, {"1", "one", "1.00", "0", "0", "x         "}},
        {0x26, {"1", "X", "7", "1.00", ""}},                        // unknown operation type
    };
    for (const Case& c : cases)
        EXPECT_EQ(send(c.cmd, c.fields), kValue) << int(c.cmd);
    // A refused item or discount must add nothing, even when its other fields are good.
    EXPECT_TRUE(sim->document().lines.empty());
}

TEST_F(FmSimStateTest, LooseStateAcceptsCommandsOutOfOrder)
{
    Options options;
    // Without strict state the order of commands is not enforced, so commands that need a receipt
    // are acknowledged although none is open.
    options.strictState = false;
    start(options);
    EXPECT_EQ(send(0x24, {"1", "X", "1.00", "A", "1.000", "1.00", "ks "}), "");
    EXPECT_EQ(send(0x27, {"2", "Medzisucet", "0"}), "");
    EXPECT_EQ(send(0x30, {"3", "1", "1.00", "0", "0", "x         "}), "");
    EXPECT_EQ(send(0xCB, {"12345678", "1"}), "");
    EXPECT_EQ(send(0x22, {"1", "0"}), "");
    EXPECT_EQ(send(0x2A, {}), std::to_string(kErrState));  // still nothing to repeat
    // acknowledged, but with no document they change nothing
    EXPECT_TRUE(sim->closedDocuments().empty());
    Document d = sim->document();
    EXPECT_TRUE(d.lines.empty());
    EXPECT_TRUE(d.payments.empty());
    EXPECT_TRUE(d.extras.empty());
}

TEST_F(FmSimStateTest, VoidsReturnsAndNegativeItemsLowerTheTotal)
{
    openReceipt();
    EXPECT_EQ(send(0x24, {"1", "A", "10.00", "A", "1.000", "10.00", "ks "}), "");
    // Voids and returns carry positive amounts; the command byte decides that they are subtracted.
    // The last field gives the receipt the item came from.
    EXPECT_EQ(send(0x25, {"2", "A", "10.00", "A", "1.000", "10.00", "ks ", "1"}), "");
    EXPECT_EQ(send(0x28, {"3", "B", "3.00", "B", "1.000", "3.00", "ks ", "7"}), "");
    EXPECT_EQ(send(0x2D, {"4", "C", "1.00", "C", "1.000", "1.00", "ks "}), "");
    EXPECT_EQ(send(0x24, {"5", "D", "20.00", "A", "1.000", "20.00", "ks "}), "");
    EXPECT_EQ(send(0x35, {"6", "Prirazka", "1", "0.50", "0.50", "A"}), "");
    // The 2.00 is what lowers the total; the 1.00 in the second field does not enter it.
    EXPECT_EQ(send(0xC0, {"Poukaz", "1.00", "A", "2.00", "V-1"}), "");
    // The third field is the line total that gets added: 0,5 times 2,50 is 1,25.
    EXPECT_EQ(send(0x24, {"8", "E", "1,25", "X", "0,5", "2,50", ""}), "");  // decimal commas
    EXPECT_DOUBLE_EQ(sim->document().total, 15.75);  // 10-10-3-1+20+0.5-2+1.25
}

TEST_F(FmSimStateTest, ZeroTenderPaysTheRestAndCashMovementsNeedNoPayment)
{
    openReceipt();
    EXPECT_EQ(send(0x24, {"0", "Chlieb", "3.00", "A", "1", "3.00", "ks "}), "");
    EXPECT_EQ(send(0x30, {"0", "2", "1.00", "1.00", "0", "Karta     "}), "");
    // The card paid 1.00 of 3.00, so 2.00 is still open and the closing is refused. The receipt
    // stays open and can take another tender.
    EXPECT_EQ(send(0x22, {"0", "0"}), kState);
    EXPECT_EQ(send(0x30, {"0", "16", "0.00", "0", "0", "Hotovos\x9d  "}), "");
    EXPECT_DOUBLE_EQ(sim->document().paid, 3.00);
    // each tender prints what it pays: the zero cash tender the 2.00 left
    EXPECT_NE(sim->document().text.find("Karta      1.00\nHotovos\x9d 2.00\n"), std::string::npos)
        << sim->document().text;
    EXPECT_EQ(send(0x22, {"0", "0"}), "");

    // a refund: the zero cash tender pays the 2.40 out, and shows it negative
    openReceipt();
    EXPECT_EQ(send(0x28, {"0", "Chlieb", "2.40", "A", "1", "2.40", "ks ", "O-1"}), "");
    EXPECT_EQ(send(0x30, {"0", "16", "0.00", "0", "0", "Hotovos\x9d  "}), "");
    // The return makes the total -2.40, and the rest to pay is negative as well, so the zero
    // tender brings paid to the same -2.40.
    EXPECT_DOUBLE_EQ(sim->document().paid, -2.40);
    EXPECT_NE(sim->document().text.find("Hotovos\x9d -2.40\n"), std::string::npos) << sim->document().text;
    EXPECT_EQ(send(0x22, {"0", "0"}), "");

    // a deposit and a withdrawal document: sale type 5, communication type 0, no payment
    for (const char* op : {"0", "1"}) {
        ASSERT_EQ(send(0x20, {"0", "5", "0", "0", "0", "0"}), "");
        EXPECT_EQ(send(0x2E, {"0", "Hotovos\x9d", op, "12.50", "16"}), "");
        // The moved cash is recorded as a line but kept out of the total. Nothing is owed, so the
        // closing below goes through without a tender.
        EXPECT_DOUBLE_EQ(sim->document().total, 0.0);
        EXPECT_EQ(send(0x22, {"0", "0"}), "");
        Document d = sim->document();
        EXPECT_EQ(d.saleType, 5);
        EXPECT_EQ(d.commType, 0);
        // The operation field sets the sign: "0" records +12.50 and "1" records -12.50.
        EXPECT_DOUBLE_EQ(d.lines.at(0).amount, op[0] == '0' ? 12.50 : -12.50);
    }
}

TEST_F(FmSimStateTest, VariablesWithDefaultsPlaceholdersAndOverrides)
{
    EXPECT_EQ(field("F11", 7), "121");
    EXPECT_EQ(field("B11", 1), "E");
    EXPECT_EQ(field("151", 3), "0");
    EXPECT_EQ(field("121", 1), "20");
    EXPECT_EQ(field("E71", 1), "Uhradené");
    EXPECT_EQ(field("E7G", 1), "Hotovosť");
    EXPECT_EQ(field("B41", 2), "null");
    EXPECT_EQ(ask(0x92, {"F11"}), "0;1;0;0;0;0;0;121\r\n");

    // A placeholder is filled in when the variable is read, so {receiptState} gives 0 here with no
    // receipt open, while variableTemplate() returns the text as it was set.
    sim->setVariable("F11", "0;1;0;0;0;{receiptState};0;120");
    EXPECT_EQ(sim->variable("F11"), "0;1;0;0;0;0;0;120");
    EXPECT_EQ(sim->variableTemplate("F11"), "0;1;0;0;0;{receiptState};0;120");
    sim->setVariable("X1", "{nosuch};{vatB}");
    // An unknown placeholder stays in the text as written, and the known one beside it is still
    // replaced.
    EXPECT_EQ(sim->variable("X1"), "{nosuch};10");
    EXPECT_EQ(sim->variable("NONE"), "");

    Options options;
    // Variables given in the options replace built-in ones of the same code and add new codes;
    // others, such as B21 below, keep their defaults.
    options.variables["F11"] = "9";
    options.variables["NEW"] = "abc";
    start(options);
    EXPECT_EQ(ask(0x92, {"F11"}), "9\r\n");
    EXPECT_EQ(ask(0x92, {"NEW"}), "abc\r\n");
    EXPECT_EQ(ask(0x92, {"B21"}), "0;0\r\n");
}

// What a sender asks after it lost an acknowledgement: the receipt state (field 5 of F11), the last
// receipt's number (field 2 of E21, field 1 of B41) and data (B41), and the receipt queries, all read
// from the module's own state at each step; a cancelled receipt is not registered and gives its number back.
TEST_F(FmSimStateTest, ReconcilingQueriesTellTheState)
{
    // One command and what the queries must report right after it.
    struct Step {
        const char* name;
        std::uint8_t command;
        std::vector<std::string> fields;
        const char* state;       // F11 field 5
        const char* lastNumber;  // E21 field 2 and B41 field 1
    };
    // The last number changes in the closing row alone. Opening the second receipt does not raise
    // it, and cancelling that receipt leaves it at 1. The two tenders, 0.50 and 1.00, together pay
    // the 1.50 item.
    const std::vector<Step> steps = {
        {"open", 0x20, {"1", "0", "0", "0", "0", "0"}, "2", "00000000000"},
        {"transaction", 0xAE, {"T-77"}, "2", "00000000000"},
        {"item", 0x24, {"1", "A", "1.50", "A", "1.000", "1.50", "ks "}, "4", "00000000000"},
        {"card", 0x30, {"2", "1", "0.50", "0", "0", "Karta     "}, "10", "00000000000"},
        {"cash", 0x30, {"3", "16", "1.00", "0", "0", "Hotovost  "}, "10", "00000000000"},
        {"close", 0x22, {"1", "0"}, "0", "00000000001"},
        {"open again", 0x20, {"1", "0", "0", "0", "0", "0"}, "2", "00000000001"},
        {"item again", 0x24, {"1", "B", "2.00", "A", "1.000", "2.00", "ks "}, "4", "00000000001"},
        {"cancel", 0x2B, {"1", "Storno"}, "0", "00000000001"},
    };
    EXPECT_EQ(field("E21", 2), "00000000000");
    EXPECT_EQ(ask(0x93, {}), "");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Each step needs the state left by the one before, so the test stops at the first command
        // that is not acknowledged.
        ASSERT_EQ(send(step.command, step.fields), "");
        EXPECT_EQ(field("F11", 5), step.state);
        EXPECT_EQ(field("E21", 2), step.lastNumber);
        EXPECT_EQ(field("B41", 1), step.lastNumber);
    }
    // Index 0 is the registered receipt; the cancelled one was added after it.
    const Document first = sim->closedDocuments().at(0);
    EXPECT_EQ(field("B41", 2), first.uid);
    EXPECT_EQ(field("B41", 3), first.okp);
    EXPECT_EQ(field("B41", 4), "1.50");
    EXPECT_EQ(field("B41", 5), "0");  // sent, not offline
    EXPECT_EQ(field("B41", 6), "T-77");
    EXPECT_EQ(ask(0x93, {}), cp1250ToCp852(first.text));  // the cancelled receipt is not the last receipt
    EXPECT_EQ(ask(0xAF, {"4", "00000000001"}), "1;" + first.okp + ";" + first.uid);
    // The dates come back as sent, followed by receipt count and total: 1 and 1.50, without the
    // cancelled 2.00.
    EXPECT_EQ(ask(0x9C, {"1", "01012026", "31122026"}), "1;01012026;31122026;1;1.50");

    // the next receipt takes the number the cancelled one gave back, and is found by it
    sim->setOffline(true);
    openReceipt();
    EXPECT_EQ(sim->document().number, 2);
    // The receipt has no items, so its total is zero and the zero tender has nothing left to pay.
    ASSERT_EQ(send(0x30, {"1", "16", "0.00", "0", "0", "Hotovost  "}), "");
    ASSERT_EQ(send(0x22, {"1", "0"}), "");
    const Document second = sim->document();
    EXPECT_EQ(field("E21", 2), "00000000002");
    EXPECT_EQ(field("B41", 2), "null");
    EXPECT_EQ(field("B41", 5), "1");  // closed offline
    // The transaction id T-77 belonged to the first receipt and must not carry over to the next
    // one.
    EXPECT_EQ(field("B41", 6), "");
    EXPECT_EQ(field("B21", 1), "1");
    EXPECT_EQ(ask(0x99, {"2"}), cp1250ToCp852(second.text));
    EXPECT_EQ(ask(0xAF, {"4", "2"}), "2;" + second.okp + ";null");
    // An offline receipt has no uid, shown as null, but it still gets an okp of its own.
    EXPECT_NE(second.okp, first.okp);
}

TEST_F(FmSimStateTest, OnlyTheModulesOwnVariablesAreAnswered)
{
    const std::vector<std::string> offered = {"F11", "B11", "B21", "B31", "B41", "B51", "E21", "E31", "E51", "151",
                                              "212", "F71", "F92", "121", "122", "123", "124", "125", "E71",
                                              "E72", "E73", "E74", "E75", "E76", "E77", "E78", "E7G"};
    for (const std::string& code : offered)
        EXPECT_NE(ask(0x92, {code}), "") << code;
    // no running total, no open receipt's content: a real module has no such variable
    for (const char* code : {"F12", "B42", "E22", "F10", "126", "E79", "TOT", ""})
        EXPECT_EQ(ask(0x92, {code}), "") << code;
}

TEST_F(FmSimStateTest, VatRatesAndPaymentNames)
{
    EXPECT_EQ(send(0xBE, {"0000", "C", "5", "16.6667"}), "");
    EXPECT_EQ(send(0xBE, {"0000", "Z", "5", ""}), kValue);
    EXPECT_EQ(sim->vatRates().at('C').rate, 5);
    EXPECT_EQ(sim->vatRates().at('C').reverseConstant, "16.6667");
    // The last digit of the variable follows the letter: 122 is B, 123 is C and 125 is E.
    EXPECT_EQ(field("123", 1), "5");

    // The rates start at index 1 and every second field is the next letter's rate, so 23 goes to A
    // and 19 to B.
    std::vector<std::string> all = {"0000", "23", "1", "19", "2", "5", "3", "0", "0", "0", "0"};
    EXPECT_EQ(send(0x90, all), "");
    EXPECT_EQ(sim->vatRates().at('A').rate, 23);
    EXPECT_EQ(sim->vatRates().at('B').rate, 19);
    EXPECT_EQ(field("122", 1), "19");
    // The longer form, filled up to 17 fields with zeros and ended by a date, is accepted as well.
    all.resize(17, "0");
    all.push_back("01012026");
    EXPECT_EQ(send(0x90, all), "");
    // Index 3 is the rate of B; one rate that is not a number makes the whole command fail.
    all[3] = "x";
    EXPECT_EQ(send(0x90, all), kValue);

    EXPECT_EQ(send(0xB8, {"Stravenky", "3", "0.01", "0"}), "");
    EXPECT_EQ(sim->paymentNames().at(3), "Stravenky");
    EXPECT_EQ(field("E73", 1), "Stravenky");
    sim->setPaymentName(16, "Cash");
    // The last character of the variable counts on from 9 with letters, A for 10 up to G for 16,
    // so payment 16 is read as E7G and payment 3 as E73.
    EXPECT_EQ(field("E7G", 1), "Cash");
    sim->setVatRate('E', 7);
    EXPECT_EQ(field("125", 1), "7");
}

TEST_F(FmSimStateTest, SetupCommandsAreKept)
{
    EXPECT_EQ(send(0xBD, {"0000", "12", "3"}), "");
    EXPECT_EQ(sim->parameters().at(12), 3);
    // The first field has to match the current password, so a wrong one is refused and the next
    // frame can still use "0000".
    EXPECT_EQ(send(0xB7, {"1111", "2222"}), kValue);
    EXPECT_EQ(send(0xB7, {"0000", "2222"}), "");
    EXPECT_EQ(sim->password(), "2222");
    EXPECT_EQ(send(0xF1, {"service"}), "");
    EXPECT_FALSE(sim->fiscalized());
    EXPECT_EQ(send(0xB0, {"pwd", "88812345678900001"}), "");
    EXPECT_TRUE(sim->fiscalized());
    EXPECT_EQ(send(0xCC, {"1", "Bratislava", "Hlavna", "1", "", "81101"}), "");
    // Settings are kept under their command byte with all their fields in place, the empty one
    // included.
    EXPECT_EQ(sim->settings().at(0xCC), (std::vector<std::string>{"1", "Bratislava", "Hlavna", "1", "", "81101"}));
    EXPECT_EQ(send(0x01, {}), std::to_string(kErrUnknown));
}

TEST_F(FmSimStateTest, TheDocumentCorrectionTakesEffectOnlyWhileOneIsPending)
{
    // The error byte as decimal text, the way send() returns it.
    const std::string nothingToCorrect = "253";
    EXPECT_EQ(send(0x95, {""}), nothingToCorrect);
    EXPECT_EQ(field("B51", 1), "46");

    // a closing refused by the state leaves an invalid document; one correction clears it
    openReceipt();
    EXPECT_EQ(send(0x24, {"1", "Rohlik", "2.50", "A", "1.000", "2.50", "ks "}), "");
    EXPECT_EQ(send(0x22, {"1", "0"}), kState);
    EXPECT_TRUE(sim->correctionPending());
    EXPECT_EQ(send(0x2B, {""}), "");
    // Cancelling the receipt does not clear the pending correction, so this one still takes effect
    // and the next finds nothing.
    EXPECT_EQ(send(0x95, {""}), "");
    EXPECT_FALSE(sim->correctionPending());
    EXPECT_EQ(send(0x95, {""}), nothingToCorrect);

    // a scripted refusal of the closing too; and the hook
    openReceipt();
    // The scripted refusal names the error byte first and the command second; 0x4A comes back as
    // 74. The receipt stays open, so it can be cancelled afterwards.
    sim->refuse(0x4A, 0x22);
    EXPECT_EQ(send(0x22, {"1", "0"}), "74");
    EXPECT_EQ(send(0x2B, {""}), "");
    EXPECT_EQ(send(0x95, {""}), "");
    sim->setCorrectionPending(true);
    EXPECT_EQ(send(0x95, {""}), "");
    EXPECT_EQ(send(0x95, {""}), nothingToCorrect);
}

TEST_F(FmSimStateTest, EveryCommandByteOfTheFamiliesIsKnown)
{
    Options options;
    // Loose state lets most of these commands get past the order check, as no receipt is opened
    // here.
    options.strictState = false;
    start(options);
    const std::uint8_t acknowledged[] = {
        0x24, 0x25, 0x28, 0x2D, 0x26, 0x34, 0x27, 0x2C, 0x35, 0x2E,                        // items
        0x20, 0x22, 0x29, 0x30, 0x36, 0x2B, 0x2A,                                          // receipt control
        0xC7, 0xBB, 0xB8, 0xB7, 0xB6, 0xF0, 0xF4, 0xF6, 0xF3, 0xF1, 0xB0, 0xBF, 0xBE, 0x90, 0xBD,
        0xB2, 0xE0, 0xE1,                                                                  // setup
        0x31, 0x32, 0xC5, 0xC6, 0xC3, 0xC4, 0xBC, 0xC1, 0xC2, 0xCE,                        // text
        0xD0, 0xD2, 0xD1, 0xDE,                                                            // graphics
        0x50, 0x51, 0x57, 0x5A, 0x58, 0x5B, 0x59, 0x52, 0x53, 0x80, 0x83, 0x82, 0x81,      // reports
        0x37, 0xD5, 0xD8, 0xD6, 0xF7, 0xB4, 0xDA, 0xDB, 0xF9, 0xF5, 0x38, 0x77, 0x78, 0x7A, // service
        0xCB, 0xCA, 0xC9, 0xC0, 0xB3, 0xAE, 0xA4, 0x96, 0x9E, 0xEC, 0xED,                  // eKasa receipt
        0xCC, 0xA7, 0xA6, 0xA3, 0xCD, 0xA1, 0xA8, 0xA2, 0x8E, 0x8D, 0xE2};                 // eKasa setup
    for (std::uint8_t c : acknowledged) {
        std::string r = send(c, {"x"});
        // A refusal for a bad value or state passes too, because it shows that the command was
        // recognised. An unknown command would bring a different error byte.
        EXPECT_TRUE(r == "" || r == kValue || r == std::to_string(kErrState)) << std::hex << int(c) << " " << r;
    }
    const std::uint8_t questions[] = {0x92, 0x93, 0x9C, 0x9D, 0x9F, 0x97, 0x9A, 0x98, 0x9B, 0x99, 0xAF, 0x7B};
    for (std::uint8_t c : questions) {
        client->send(buildFrame(1, c, {}));
        std::string first = client->read(1);
        // A question may start an answer with a colon, end at once with 0x04, or be refused with
        // 0x15.
        EXPECT_TRUE(first == ":" || first == "\x04" || first == "\x15") << std::hex << int(c);
        if (first == "\x15") {
            // The error byte has to be read off, or it would be taken for the reply to the next
            // question.
            client->read(1);
        } else if (first == ":") {
            // finish the answer as the library would
            RawClient::Block b = client->readBlockAfterStart();
            // 0x17 ends a block that has another behind it, and the module sends that one after an
            // acknowledgement. 0x03 ends the last block and is answered with 0x03.
            while (b.term == 0x17) {
                client->send("\x06");
                if (client->read(1) != ":")
                    break;
                b = client->readBlockAfterStart();
            }
            if (b.term == 0x03)
                client->send("\x03");
        }
        // The next question may be sent once this exchange is over, so the test stops if the
        // module does not become idle in time.
        ASSERT_TRUE(sim->waitIdle(2s)) << std::hex << int(c);
    }
}

TEST_F(FmSimStateTest, ReportsClosuresAndJournals)
{
    for (int i = 0; i < 2; ++i) {
        openReceipt();
        EXPECT_EQ(send(0x24, {"1", "Item", "1.00", "A", "1.000", "1.00", "ks "}), "");
        EXPECT_EQ(send(0x30, {"2", "1", "1.00", "0", "0", "x         "}), "");
        EXPECT_EQ(send(0x22, {"1", "0"}), "");
    }
    // An X report neither raises the closure number nor resets the counters: closure 1 below still
    // counts both receipts, and the number ends at 2 after two Z reports.
    EXPECT_EQ(send(0x50, {"X", "1"}), "");
    EXPECT_EQ(send(0x50, {"Z", "1"}), "");
    EXPECT_EQ(send(0x50, {"Z", "1"}), "");
    EXPECT_EQ(sim->closureNumber(), 2);
    EXPECT_EQ(field("F11", 5), "0");

    std::string journal = ask(0x9F, {});
    EXPECT_EQ(journal, sim->journal());
    EXPECT_NE(journal.find("X REPORT"), std::string::npos);
    EXPECT_EQ(ask(0x9F, {"E", "1"}), journal);

    // structured records are separated by zero bytes
    std::string documents = ask(0x97, {"E", "01012026", "31122026"});
    // The separator is built by count because a string made from the literal "\0" would be empty.
    EXPECT_EQ(documents, sim->closedDocuments()[0].text + std::string(1, '\0') + sim->closedDocuments()[1].text);
    // the second closure has no receipt since the first
    EXPECT_EQ(ask(0x98, {"0001", "0002"}), "Z 1;2;2.00\n" + std::string(1, '\0') + "Z 2;0;0.00\n");
    // The upper end may lie beyond the last closure; 0002 to 0009 gives just closure 2.
    EXPECT_EQ(ask(0x9B, {"Z", "0002", "0009"}), "Z 2;0;0.00\n");
    EXPECT_EQ(ask(0x9C, {"1", "01012026", "31122026"}), "1;01012026;31122026;2;2.00");
    EXPECT_EQ(ask(0x7B, {"0000"}).size(), 1024u);

    sim->setJournal("J");
    EXPECT_EQ(ask(0x9F, {}), "J");
}

TEST_F(FmSimStateTest, OfflineReceiptsHaveNoUid)
{
    sim->setOffline(true);
    openReceipt();
    EXPECT_EQ(send(0x30, {"2", "1", "0.00", "0", "0", "x         "}), "");
    EXPECT_EQ(send(0x22, {"1", "0"}), "");
    // The missing uid is an empty string in the document and the word null in the answer to the
    // receipt query.
    EXPECT_EQ(sim->document().uid, "");
    EXPECT_EQ(field("B21", 1), "1");
    EXPECT_EQ(ask(0xAF, {"4", "1"}), "1;" + sim->document().okp + ";null");
}

TEST_F(FmSimStateTest, ReceiptNumbersContinueFromTheSetValue)
{
    // The value set is the last number used, so 41 makes the next opened receipt 42.
    sim->setReceiptNumber(41);
    openReceipt();
    EXPECT_EQ(sim->document().number, 42);
    EXPECT_EQ(field("F11", 5), "2");
}

TEST_F(FmSimStateTest, GraphicUploadsAreKeptByCommandAndImage)
{
    // With an empty first field the upload is filed under the second field, "9"; in the upload
    // below the first field, "2", is the key.
    EXPECT_EQ(send(0xD1, {"", "9", "05", "1"}), "");
    client->send(buildBlock("ram", 0x03));
    EXPECT_EQ(client->read(1), "\x06");
    EXPECT_EQ(send(0xD1, {"2", "050000000000", "0"}), "");
    // A block ended by 0x17 says that more data follows, and 0x03 closes the upload. The parts are
    // joined in the order sent, giving "img1img2".
    client->send(buildBlock("img1", 0x17));
    EXPECT_EQ(client->read(1), "\x06");
    client->send(buildBlock("img2", 0x03));
    EXPECT_EQ(client->read(1), "\x06");
    // Waits until the module has finished the upload before its stored graphics are read.
    ASSERT_TRUE(sim->waitIdle(2s));
    auto g = sim->graphics();
    EXPECT_EQ(g.at({0xD1, "9"}), "ram");
    EXPECT_EQ(g.at({0xD1, "2"}), "img1img2");
}

}  // namespace
}  // namespace fmsim::test
