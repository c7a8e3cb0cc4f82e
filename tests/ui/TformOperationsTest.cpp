/*
 * Checks a window for deposits, withdrawals, invoice payments and invoice reversals. The chosen
 * kind sets captions, height and the rule for the remaining amount, which is the entered amount
 * less the sums spread over the tenders. The first fixture tests fields, focus and arithmetic
 * without a model. The second attaches a model and follows the printed operation to the simulated
 * module, or checks that a refusal sends nothing and leaves the window open.
 */
#include "ui/windows/TformOperations.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "tests/ui/WindowTestSupport.h"
#include "ui/windows/WindowTexts.h"

namespace windowtest {
namespace {

std::string label(const QLabel* label) { return fromQString(label->text()); }
bool green(const QLabel* label) { return label->styleSheet().contains(QStringLiteral("color: green")); }

/// The window opened for a kind, without a model.
struct OperationsWindow : WindowTest {
    // Preparing comes before showing, so that captions, fields and height are already those of the
    // kind when the window appears.
    void open(int kind) {
        form.prepareOperation(kind);
        form.show();
    }
    TformOperations form;
};

TEST_F(OperationsWindow, EachKindOpensWithItsGroupCaptionAndHeight)
{
    open(TformOperations::InvoiceReversal);
    const int fullHeight = form.height();
    EXPECT_TRUE(form.gboxIssue->isVisibleTo(&form));
    EXPECT_EQ(label(form.labelAmount), "Hodnota faktúry s DPH");
    EXPECT_EQ(text(form.editPaymentType), "Storno faktúry");
    form.reject();

    open(TformOperations::Deposit);
    EXPECT_FALSE(form.gboxIssue->isVisibleTo(&form));
    // Without the issue group the window shrinks by exactly that group's height. The invoice kind
    // is opened first to supply the full height, and this also shows that the height is set anew
    // on each opening.
    EXPECT_EQ(form.height(), fullHeight - form.gboxIssue->height());
    EXPECT_EQ(label(form.labelAmount), "Hodnota vkladu");
    EXPECT_EQ(text(form.editPaymentType), "Úhrada faktúry");
    EXPECT_EQ(text(form.editAmount), "");
    EXPECT_EQ(text(form.editValue), "0");
    EXPECT_EQ(label(form.labelLeft), "0");
    EXPECT_EQ(form.comboPlatidla->currentIndex(), 0);
    EXPECT_EQ(form.comboUser->count(), 3);  // the configured users, none chosen
    // The operator is left unchosen, while the tender box starts on its first entry.
    EXPECT_EQ(form.comboUser->currentIndex(), -1);
    EXPECT_EQ(form.focusWidget(), form.editAmount);
    form.reject();

    open(TformOperations::Withdrawal);
    EXPECT_EQ(label(form.labelAmount), "Hodnota výberu");
}

// A keystroke that would make the text no amount is undone by putting back the last accepted text.
// With "1,2," the second comma is refused and "1,2" returns with the caret at its end. If nothing
// has been accepted yet, as with a lone "+", the field falls back to "0". A third decimal is cut
// rather than refused as a number: "12.345" ends as "12,34".
TEST_F(OperationsWindow, AmountFieldsTakeTheUserSeparatorAndRefuseWhatIsNoAmount)
{
    const struct {
        char separator;
        const char* typed;
        const char* shown;
        int caret;
    } cases[] = {
        {',', "12.345", "12,34", 5},  // '.' becomes ',', a third decimal goes
        {'.', "12,345", "12.34", 5},
        {',', "1,2,", "1,2", 3},      // a second separator is no number
        {',', "1-", "1", 1},          // signs anywhere
        {',', "+", "0", 0},           // before the first accepted text: "0"
        {',', "7x", "7", 1},
        {',', "9999999999999", "999999999999", 12},  // from 10^12 on no amount
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SeparatorScope scope(c.separator);
        // Opening again for each case clears the field and the text it would fall back to.
        open(TformOperations::Deposit);
        type(form.editAmount, c.typed);
        EXPECT_EQ(text(form.editAmount), c.shown);
        EXPECT_EQ(form.editAmount->cursorPosition(), c.caret);
        form.reject();
    }
}

// The value field belongs to the tender chosen in the box, and each tender keeps its own amount.
// With 30 to pay, 20 on the first tender leaves 10,00, and 10,10 on the second gives 30 - 30,10 =
// -0,10. A deposit turns green when the remainder is exactly zero, an invoice payment also when it
// is below zero.
TEST_F(OperationsWindow, TheRemainingAmountFollowsTheTendersInWholeCents)
{
    SeparatorScope scope(',');
    open(TformOperations::Deposit);
    type(form.editAmount, "30");
    press(form.editAmount, Qt::Key_Return);  // the whole amount to the chosen tender
    EXPECT_EQ(text(form.editValue), "30");
    EXPECT_EQ(label(form.labelLeft), "0,00");
    EXPECT_TRUE(green(form.labelLeft));
    EXPECT_EQ(form.focusWidget(), form.buttonPrint);

    form.editValue->setText("20");
    EXPECT_EQ(label(form.labelLeft), "10,00");
    EXPECT_FALSE(green(form.labelLeft));
    form.comboPlatidla->setCurrentIndex(1);
    form.editValue->setText("10,10");
    EXPECT_EQ(label(form.labelLeft), "-0,10");
    form.editValue->setText("10");
    EXPECT_EQ(label(form.labelLeft), "0,00");
    form.editValue->setText("10,10");
    form.comboPlatidlaChange();  // choosing it again shows the stored amount to the cent
    EXPECT_EQ(text(form.editValue), "10,1");
    // The first tender kept its 20 while the second was being edited.
    EXPECT_EQ(form.tenderAmounts[0], 20.0);
    EXPECT_DOUBLE_EQ(form.tenderAmounts[1], 10.10);

    // Single-precision money would lose these cents.
    form.reject();
    open(TformOperations::Deposit);
    type(form.editAmount, "200000,01");
    // 200000,01 is 20000001 cents. The nearest single-precision number is 200000.015625, which
    // would round to 2 cents.
    EXPECT_EQ(form.remainingCents(), 20000001);
    form.editValue->setText("200000,01");
    EXPECT_EQ(form.remainingCents(), 0);
    EXPECT_EQ(label(form.labelLeft), "0,00");

    form.reject();
    open(TformOperations::InvoicePaymentKind);
    type(form.editAmount, "100");
    // 5 more than the invoice is allowed and is shown as money to return, with its own caption.
    form.editValue->setText("105");
    EXPECT_EQ(label(form.labelLeft), "-5,00");
    EXPECT_TRUE(green(form.labelLeft));
    EXPECT_EQ(label(form.labelAmountLeft), "Vrátiť");
    press(form.editAmount, Qt::Key_Return);
    // For an invoice the issue number comes next, where a deposit went straight to the print
    // button.
    EXPECT_EQ(form.focusWidget(), form.editIssueNum);
}

TEST_F(OperationsWindow, EnterWalksTheTabOrderAndEscapeClosesWithoutABill)
{
    open(TformOperations::InvoicePaymentKind);
    // The key is sent to a named field each time, so a step does not depend on where the one
    // before left the focus.
    press(form.editDescription, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.comboUser);
    press(form.comboUser, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.editPaymentType);
    press(form.editPaymentType, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.editIssueNum);
    press(form.editIssueNum, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.buttonPrint);
    press(form.comboPlatidla, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.editValue);
    press(form.editValue, Qt::Key_Enter);
    EXPECT_EQ(form.focusWidget(), form.buttonPrint);
    press(form.editValue, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    // click() also works on a closed window, so this reaches the print code with no model set.
    form.buttonPrint->click();  // no model: nothing
    EXPECT_TRUE(dialogs.messages.empty());
}

/// The window over the real model.
struct OperationsPrint : ModelWindowTest {
    void open(int kind) {
        // The model is opened and attached once, on the first call, and later calls reuse it. It
        // is set before the operation is prepared, so the window opens with the module's tenders.
        if (!held) {
            openModel();
            form.setModel(held.get());
        }
        form.prepareOperation(kind);
        form.show();
    }
    TformOperations form;
};

// Splits 30 over two tenders, 20 and 10, and expects one money line for each in the closed
// document, after the description and operator lines. The window closes on handing over, before
// the bill itself runs.
TEST_F(OperationsPrint, TheTendersComeFromTheModuleAndABalancedDepositIsHandedOver)
{
    SeparatorScope scope(',');
    open(TformOperations::Deposit);
    ASSERT_EQ(form.comboPlatidla->count(), 8);
    EXPECT_EQ(fromQString(form.comboPlatidla->itemText(0)), "Hotovosť");
    type(form.editAmount, "30");
    form.editValue->setText("20");
    form.comboPlatidla->setCurrentIndex(1);
    form.editValue->setText("10");
    form.editDescription->setText(toQString("Ranný vklad"));
    form.comboUser->setCurrentIndex(0);
    EXPECT_EQ(form.descriptionLine(), "Ranný vklad\r\n");
    EXPECT_EQ(form.operatorLine(), "Vyhotovil: Admin\r\n");
    form.buttonPrint->click();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(form.isVisible());
    ASSERT_TRUE(runWindowBill());
    EXPECT_EQ(ui.calls(), (std::vector<std::string>{"start", "end"}));
    // Looks only at the last closed document, so each call after a bill describes that bill alone.
    const auto amounts = [&] {
        std::vector<std::pair<int, double>> deposits;
        const auto documents = sim->closedDocuments();
        for (const auto& line : documents.back().lines)
            deposits.emplace_back(line.command, line.amount);
        return deposits;
    };
    EXPECT_EQ(amounts(), (std::vector<std::pair<int, double>>{{0x32, 0}, {0x32, 0}, {0x2E, 20}, {0x2E, 10}}));
    EXPECT_EQ(sim->closedDocuments().back().lines[0].text, "Ranný vklad");
    EXPECT_EQ(sim->closedDocuments().back().lines[1].text, "Vyhotovil: Admin");

    // The cents of a large amount reach the module.
    open(TformOperations::Withdrawal);
    type(form.editAmount, "200000,01");
    // Enter puts the whole amount on the first tender, so the remainder is zero and printing is
    // allowed.
    press(form.editAmount, Qt::Key_Return);
    form.buttonPrint->click();
    ASSERT_TRUE(runWindowBill());
    // A withdrawal is the same command with a negative amount. The unused tenders give no line,
    // and with no description and no operator chosen there are no text lines either.
    EXPECT_EQ(amounts(), (std::vector<std::pair<int, double>>{{0x2E, -200000.01}}));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(OperationsPrint, RefusalsKeepTheWindowOpenAndSendNothing)
{
    // Deposits and withdrawals need a remainder of exactly 0, so both 30 - 25 = 5 and 30 - 35 = -5
    // are refused. An invoice payment may go below 0, but 100 - 99,99 leaves one cent and is
    // refused. The rest have balanced amounts, so that only the missing issue number or the
    // forbidden characters can stop them.
    const struct {
        int kind;
        const char* amount;
        const char* value;
        const char* issue;
        const char* description;
        const char* message;
    } cases[] = {
        {TformOperations::Deposit, "30", "25", "", "", "Zostáva uhradiť sa musí rovnať 0 !"},
        {TformOperations::Withdrawal, "30", "35", "", "", "Zostáva uhradiť sa musí rovnať 0 !"},
        {TformOperations::InvoicePaymentKind, "100", "99,99", "F1", "",
         "Zostáva uhradiť sa musí rovnať alebo byť menšie ako 0 !"},
        {TformOperations::InvoicePaymentKind, "100", "100", "", "", "Musíte vyplniť hodnotu"},
        {TformOperations::Deposit, "30", "30", "", "a^b", windowtexts::textNotAllowed},
        {TformOperations::InvoiceReversal, "100", "100", "F~1B", "", windowtexts::textNotAllowed},
        {TformOperations::InvoicePaymentKind, "100", "100", "F1", "\x1B" "e", windowtexts::textNotAllowed},
    };
    SeparatorScope scope(',');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        dialogs.messages.clear();
        open(c.kind);
        form.editAmount->setText(toQString(c.amount));
        form.editValue->setText(toQString(c.value));
        form.editIssueNum->setText(toQString(c.issue));
        form.editDescription->setText(toQString(c.description));
        form.buttonPrint->click();
        EXPECT_EQ(dialogs.messages, (std::vector<std::string>{c.message}));
        EXPECT_TRUE(form.isVisible());
        // The entry has to stay editable after a refusal so that it can be corrected.
        EXPECT_TRUE(form.panelMain->isEnabled());
        if (std::string(c.message) == "Musíte vyplniť hodnotu") {
            EXPECT_EQ(form.focusWidget(), form.editIssueNum);
        }
        form.reject();
    }
    // An unsafe operator name is refused too.
    config().users[1].name = "Ja^ne";
    dialogs.messages.clear();
    open(TformOperations::Deposit);
    form.comboUser->setCurrentIndex(1);
    form.buttonPrint->click();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{windowtexts::textNotAllowed}));
    EXPECT_TRUE(ui.calls().empty());

    // A bill the model does not take is said, and everything entered stays.
    form.comboUser->setCurrentIndex(0);
    dialogs.messages.clear();
    held->setAccepting(false);
    // The window is still open from the case before, so preparing the new kind is enough without
    // another show.
    form.prepareOperation(TformOperations::InvoicePaymentKind);
    form.editAmount->setText("50");
    form.editValue->setText("50");
    form.editIssueNum->setText("F-7");
    form.buttonPrint->click();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{windowtexts::billNotTaken}));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.panelMain->isEnabled());
    EXPECT_EQ(text(form.editIssueNum), "F-7");
    EXPECT_EQ(text(form.editAmount), "50");
    EXPECT_TRUE(ui.calls().empty());
}

// The issue number is filled so that its own check passes and the empty amount is what fails. The
// quotes in the message enclose the empty text that could not be converted.
TEST_F(OperationsPrint, AnInvoiceWithoutAnAmountIsTheConversionError)
{
    open(TformOperations::InvoicePaymentKind);
    form.editIssueNum->setText("F1");
    form.buttonPrint->click();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"'' is not a valid floating point value"}));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(ui.calls().empty());
}

}  // namespace
}  // namespace windowtest
