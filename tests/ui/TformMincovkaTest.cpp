/*
 * Checks a coin counting window: one field for each denomination, a running total and a printed
 * slip. Counts flow from the fields into whole cents for the total and into separate euro and cent
 * lists of denomination and count. The first tests work on the window alone; the later ones attach
 * a model and follow the slip to the simulated module.
 */
#include "ui/windows/TformMincovka.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "tests/ui/WindowTestSupport.h"
#include "ui/windows/WindowTexts.h"

namespace windowtest {
namespace {

using CoinCountWindow = WindowTest;

TEST_F(CoinCountWindow, TheTotalAndTheListsFollowTheFieldsUnderEachSeparator)
{
    for (const char separator : {',', '.'}) {
        SCOPED_TRACE(separator);
        SeparatorScope scope(separator);
        TformMincovka form;
        EXPECT_EQ(fromQString(form.labelAmount->text()), "0.00");  // until a field changes
        type(form.editEuro5, "3");
        type(form.editCent20, "7");
        form.editEuro10->setText("0");
        // 3 x 5 EUR and 7 x 20 cents make 15 + 1.40 = 16.40; the 0 in the ten euro field adds
        // nothing.
        EXPECT_EQ(fromQString(form.labelAmount->text()), std::string("16") + separator + "40");
        EXPECT_DOUBLE_EQ(form.total(), 16.40);
        const auto [euros, cents] = form.coinLists();
        EXPECT_EQ(euros, (CoinCounts{{5, 3}, {10, 0}}));  // a 0 is a pair, an empty field none
        EXPECT_EQ(cents, (CoinCounts{{20, 7}}));
    }
}

TEST_F(CoinCountWindow, CountsTakeSevenDigitsAndTheTotalStaysExact)
{
    SeparatorScope scope(',');
    TformMincovka form;
    // Only the first seven of the nine digits are kept.
    type(form.editEuro200, "123456789");
    EXPECT_EQ(text(form.editEuro200), "1234567");
    type(form.editCent1, "12a3");
    EXPECT_EQ(text(form.editCent1), "123");
    for (QLineEdit* edit : form.countEdits)
        edit->setText("9999999");
    // 9999999 pieces of every denomination (388,88 EUR a set): far beyond 32 bits of cents.
    EXPECT_EQ(form.totalCents(), 9999999LL * 38888);
    EXPECT_EQ(fromQString(form.labelAmount->text()), "3888799611,12");
    EXPECT_EQ(form.coinLists().first.back(), (std::pair<int, int>{200, 9999999}));
}

TEST_F(CoinCountWindow, EnterWalksTheFieldsToThePrintButtonAndEscapeCloses)
{
    TformMincovka form;
    form.show();
    EXPECT_EQ(form.focusWidget(), form.editEuro1);
    std::vector<QWidget*> walk;
    QWidget* at = form.editEuro1;
    // Fourteen presses: thirteen go from the first count field to the last, and the final one
    // reaches the print button.
    for (int i = 0; i < 14; ++i) {
        press(at, Qt::Key_Return);
        at = form.focusWidget();
        walk.push_back(at);
    }
    std::vector<QWidget*> expected(form.countEdits.begin() + 1, form.countEdits.end());
    expected.push_back(form.Button1);
    EXPECT_EQ(walk, expected);

    form.editCent5->setText("4");
    press(form.editCent5, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    // Escape leaves the count in place; the field is emptied by the next show.
    EXPECT_EQ(text(form.editCent5), "4");
    form.show();  // each opening starts empty
    EXPECT_EQ(text(form.editCent5), "");
    EXPECT_EQ(form.focusWidget(), form.editEuro1);
}

using CoinCountPrint = ModelWindowTest;

TEST_F(CoinCountPrint, ThePrintGoesToTheModelAndARefusedOneIsSaid)
{
    TformMincovka form;
    form.editEuro2->setText("3");
    form.Button1->click();  // no model: nothing
    EXPECT_TRUE(dialogs.messages.empty());

    openModel();
    form.setModel(held.get());
    form.Button1->click();
    // The click queues the bill with the model, and start and end are reported when it runs.
    ASSERT_TRUE(runWindowBill());
    EXPECT_EQ(ui.calls(), (std::vector<std::string>{"start", "end"}));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(text(form.editEuro2), "3");  // the counts stay

    held->setAccepting(false);
    form.Button1->click();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{windowtexts::billNotTaken}));
    EXPECT_EQ(text(form.editEuro2), "3");
    // Still the two calls of the first print, so the refused one started nothing.
    EXPECT_EQ(ui.calls().size(), 2u);
}

TEST_F(CoinCountPrint, TheSlipReachesTheModuleWholeLineByLine)
{
    constexpr std::uint8_t kNonFiscalLine = 0x32;
    openModel();
    TformMincovka form;
    form.setModel(held.get());
    // The largest counts the fields take give the widest amounts, which test that a row still fits
    // the line.
    form.editEuro200->setText("9999999");
    form.editEuro5->setText("3");
    form.editCent50->setText("9999999");
    // Frames sent while the model was opened are dropped, so only those of this slip are examined.
    sim->clearFrames();
    form.Button1->click();
    ASSERT_TRUE(runWindowBill());
    std::vector<std::string> printed;
    for (const fmsim::Frame& frame : framesOf(kNonFiscalLine))
        printed.push_back(frame.field(1));
    // a print 40 wide keeps 39 characters of each line: every line is printed whole, and no more
    const std::string rule(39, '-');
    // Ten lines: an empty one, a rule, the title, a rule, three rows, a rule, the total and a
    // closing rule. Denominations with an empty field get no row. The total is 15 + 1999999800 +
    // 4999999.50 = 2004999814.50.
    ASSERT_EQ(printed.size(), 10u);
    EXPECT_EQ(printed[0], "");
    EXPECT_EQ(printed[2].substr(0, 8), "MINCOVKA");
    EXPECT_EQ(printed[2].size(), 39u);
    EXPECT_EQ(std::vector<std::string>(printed.begin() + 3, printed.end()),
              (std::vector<std::string>{rule, "    5 EUR  x        3 ks =       15 EUR",
                                        "  200 EUR x 9999999 ks = 1999999800 EUR",
                                        "  50 CENT x 9999999 ks = 4999999.50 EUR", rule,
                                        "Celkom                2004999814.50 EUR", rule}));
    EXPECT_EQ(printed[1], rule);
}

}  // namespace
}  // namespace windowtest
