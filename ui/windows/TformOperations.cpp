/*
 * Lets the operator enter an amount, split it among tenders and print it as a bill. showOperation
 * first stores the kind and adapts the layout, then runs the dialog modally, and FormShow empties
 * the entries as it appears. The text handlers keep tenderAmounts and the displayed remainder
 * current, with tenderAmounts indexed by the position in comboPlatidla. buttonPrintClick checks
 * the remainder against the rule for the kind, builds the text with BillTextBuilder and closes the
 * window only if the model takes the bill.
 */
#include "ui/windows/TformOperations.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/Money.h"
#include "config/AppConfig.h"
#include "model/TolmarModel.h"
#include "platform/ClassLibraryException.h"
#include "platform/Regional.h"
#include "reports/text/OperatorText.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/QtText.h"
#include "ui/windows/Numbers.h"
#include "ui/windows/WindowTexts.h"

namespace {

// Amounts from here on are refused: their cents would not fit the money arithmetic.
constexpr double kAmountLimit = 1e12;

// Object names go through fromLatin1, so they must stay plain Latin-1, while the visible text
// arrives as a QString and can hold Slovak letters.
QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

TformOperations::TformOperations(QWidget* parent) : ModelWindow(parent, "formOperations")
{
    setWindowTitle(QStringLiteral("Hotovostné operácie"));
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    panelMain = new QWidget(this);
    panelMain->setObjectName(QStringLiteral("panelMain"));
    windowLayout->addWidget(panelMain);
    auto* mainLayout = new QVBoxLayout(panelMain);

    panelTop = new QWidget(panelMain);
    panelTop->setObjectName(QStringLiteral("panelTop"));
    auto* top = new QFormLayout(panelTop);
    editAmount = makeEdit(panelTop, "editAmount", QStringLiteral("0,00"));
    editAmount->setAlignment(Qt::AlignRight);
    // The caption depends on the kind, so it stays blank until prepareOperation sets it from
    // amountCaption.
    labelAmount = makeLabel(panelTop, "labelAmount", QString());
    top->addRow(labelAmount, editAmount);
    editDescription = makeEdit(panelTop, "editDescription");
    top->addRow(makeLabel(panelTop, "labelDescription", QStringLiteral("Doplňujúca informácia")), editDescription);
    comboUser = new QComboBox(panelTop);
    comboUser->setObjectName(QStringLiteral("comboUser"));
    top->addRow(makeLabel(panelTop, "labelUser", QStringLiteral("Vyhotovil:")), comboUser);
    mainLayout->addWidget(panelTop);

    panelSecondary = new QWidget(panelMain);
    panelSecondary->setObjectName(QStringLiteral("panelSecondary"));
    auto* secondary = new QVBoxLayout(panelSecondary);
    gboxIssue = new QGroupBox(QStringLiteral("Úhrada faktúry"), panelSecondary);
    gboxIssue->setObjectName(QStringLiteral("gboxIssue"));
    // prepareOperation subtracts this box's height from the full window height, so the height is
    // fixed and not left to the layout.
    gboxIssue->setFixedHeight(83);
    auto* issue = new QFormLayout(gboxIssue);
    editPaymentType = makeEdit(gboxIssue, "editPaymentType");
    issue->addRow(makeLabel(gboxIssue, "labelPaymentType", QStringLiteral("Forma úhrady")), editPaymentType);
    editIssueNum = makeEdit(gboxIssue, "editIssueNum");
    editIssueNum->setMaxLength(50);
    issue->addRow(makeLabel(gboxIssue, "labelIssueNum", QStringLiteral("Číslo faktúry")), editIssueNum);
    secondary->addWidget(gboxIssue);

    gboxPayment = new QGroupBox(panelSecondary);
    gboxPayment->setObjectName(QStringLiteral("gboxPayment"));
    auto* payment = new QFormLayout(gboxPayment);
    comboPlatidla = new QComboBox(gboxPayment);
    comboPlatidla->setObjectName(QStringLiteral("comboPlatidla"));
    // These four entries last only while no model is set; with one, FormShow replaces the list by
    // the model's payment names.
    comboPlatidla->addItems({QStringLiteral("Hotovosť"), QStringLiteral("Platobná karta"), QStringLiteral("Stravné lístky"), QStringLiteral("Šeky")});
    payment->addRow(makeLabel(gboxPayment, "Label3", QStringLiteral("Výber platidla")), comboPlatidla);
    editValue = makeEdit(gboxPayment, "editValue", QStringLiteral("0,00"));
    editValue->setAlignment(Qt::AlignRight);
    payment->addRow(makeLabel(gboxPayment, "Label4", QStringLiteral("Hodnota platidla")), editValue);
    labelAmountLeft = makeLabel(gboxPayment, "labelAmountLeft", QStringLiteral("Zostáva uhradiť"));
    labelLeft = makeLabel(gboxPayment, "labelLeft", QStringLiteral("0,00"));
    QFont bold = labelLeft->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    labelLeft->setFont(bold);
    labelLeft->setStyleSheet(QStringLiteral("background-color: white; color: green;"));
    payment->addRow(labelAmountLeft, labelLeft);
    secondary->addWidget(gboxPayment);
    mainLayout->addWidget(panelSecondary);

    buttonPrint = new QPushButton(QStringLiteral("Vytlač doklad"), panelMain);
    buttonPrint->setObjectName(QStringLiteral("buttonPrint"));
    buttonPrint->setMinimumHeight(43);
    noDefault(buttonPrint);
    mainLayout->addWidget(buttonPrint);

    setTabOrder(editAmount, editDescription);
    setTabOrder(editDescription, comboUser);
    setTabOrder(comboUser, editPaymentType);
    setTabOrder(editPaymentType, editIssueNum);
    setTabOrder(editIssueNum, comboPlatidla);
    setTabOrder(comboPlatidla, editValue);
    setTabOrder(editValue, buttonPrint);

    // textChanged also fires when code calls setText, so FormShow, comboPlatidlaChange and the
    // Enter shortcut all run these handlers. The combo's activated signal fires only on a choice
    // by the user, so setCurrentIndex does not run comboPlatidlaChange.
    connect(editAmount, &QLineEdit::textChanged, this, handler([this] { editAmountChange(); }));
    connect(editValue, &QLineEdit::textChanged, this, handler([this] { editValueChange(); }));
    connect(comboPlatidla, &QComboBox::activated, this, handler([this] { comboPlatidlaChange(); }));
    connect(buttonPrint, &QPushButton::clicked, this, handler([this] { buttonPrintClick(); }));
    previewKeys();
}

void TformOperations::showOperation(int kind)
{
    prepareOperation(kind);
    exec();
}

// Must run before the window is shown: the handlers that FormShow sets off read operationKind
// through updateRemaining. The full height is measured once, with the invoice box visible, and
// kept for later calls, so repeated use does not shrink the window step by step.
void TformOperations::prepareOperation(int kind)
{
    operationKind = kind;
    const bool invoice = kind == InvoicePaymentKind || kind == InvoiceReversal;
    if (fullHeight_ == 0) {
        gboxIssue->setVisible(true);
        adjustSize();
        fullHeight_ = height();
    }
    gboxIssue->setVisible(invoice);
    // Hiding a widget only schedules a new layout. Activating it here brings the size limits up to
    // date, as the old minimum height could otherwise stop the resize below from shrinking the
    // window.
    layout()->activate();
    labelAmount->setText(amountCaption());
    editPaymentType->setText(kind == InvoiceReversal ? QStringLiteral("Storno faktúry") : QStringLiteral("Úhrada faktúry"));
    resize(width(), invoice ? fullHeight_ : fullHeight_ - gboxIssue->height());
}

QString TformOperations::amountCaption() const
{
    switch (operationKind) {
    case Deposit:
        return QStringLiteral("Hodnota vkladu");
    case Withdrawal:
        return QStringLiteral("Hodnota výberu");
    default:
        return QStringLiteral("Hodnota faktúry s DPH");
    }
}

// Resets everything the last operation left, since the same window can be shown again.
// editPaymentType is left alone because prepareOperation has already filled it for the kind.
void TformOperations::FormShow()
{
    for (QLineEdit* edit : {editAmount, editValue, editIssueNum, editDescription})
        edit->clear();
    // With no tender selected, the "0" put into editValue below is stored under no tender.
    comboPlatidla->setCurrentIndex(-1);
    comboUser->clear();
    for (const AppConfig::User& user : globalConfiguration().users)
        comboUser->addItem(toQString(user.name));
    comboUser->setCurrentIndex(-1);
    editValue->setText(QStringLiteral("0"));
    if (model) {
        const std::array<std::string, 9> names = model->getPaymentNames();
        comboPlatidla->clear();
        comboPlatidla->addItem(QStringLiteral("Hotovosť"));
        // Payment type n lands at combo index n - 1, the same index used in names and
        // tenderAmounts: type 2 is names[1] and entry 1. Entry 0 is the fixed cash caption, so
        // names[0] is not used.
        for (std::size_t type = 2; type <= 8; ++type)
            comboPlatidla->addItem(toQString(names[type - 1]));
    }
    // Clearing editValue above reset at most the selected tender, so the others are zeroed here.
    tenderAmounts.fill(0.0);
    comboPlatidla->setCurrentIndex(0);
    panelMain->setEnabled(true);
    lastAmountText_ = QStringLiteral("0");
    lastValueText_ = QStringLiteral("0");
    labelLeft->setText(QStringLiteral("0"));
    editAmount->setFocus();
}

double TformOperations::fieldNumber(const QLineEdit* field) const
{
    return field->text().isEmpty() ? 0.0 : ui::strToFloat(field->text(), platform::decimalSeparator());
}

// Empty text passes as 0. With a comma as separator, "12,34" has 5 - 2 - 1 = 2 decimals and
// passes, while "12,345" has 3 and is refused. Signs are refused before the conversion is tried.
bool TformOperations::checkNumberText(QLineEdit* field, const QString& lastText)
{
    const QChar separator = QChar::fromLatin1(platform::decimalSeparator());
    const QString text = field->text();
    bool refused = text.contains(QLatin1Char('-')) || text.contains(QLatin1Char('+'));
    const qsizetype at = text.indexOf(separator);
    if (at >= 0 && text.size() - at - 1 > 2)
        refused = true;
    if (!refused) {
        try {
            // The negated comparison also refuses a NaN, which would pass a plain test for >=
            // kAmountLimit.
            refused = !(fieldNumber(field) < kAmountLimit);
        } catch (const platform::Exception&) {
            refused = true;
        }
    }
    if (!refused)
        return true;
    // setText moves the caret to the end, so its position is read first and then set one step
    // back, to where it stood before a single refused character was typed.
    const int caret = field->cursorPosition();
    field->setText(lastText);  // runs the change handler again, with the accepted text
    field->setCursorPosition(std::max(0, caret - 1));
    return false;
}

// The accepted text is recorded last, so a refusal always has the previous good text to return to.
// After a refusal nothing is left to do, because restoring the text has run this handler again.
void TformOperations::editAmountChange()
{
    if (!checkNumberText(editAmount, lastAmountText_))
        return;
    updateRemaining();
    lastAmountText_ = editAmount->text();
}

// Writes the typed value to the selected tender only; amounts entered earlier for the others stay
// and still count in the remainder.
void TformOperations::editValueChange()
{
    if (!checkNumberText(editValue, lastValueText_))
        return;
    const int tender = comboPlatidla->currentIndex();
    if (tender >= 0 && tender < static_cast<int>(tenderAmounts.size())) {
        tenderAmounts[tender] = fieldNumber(editValue);
        updateRemaining();
    }
    lastValueText_ = editValue->text();
}

// Brings back the amount stored for the newly chosen tender. The index has already changed, so the
// editValueChange that setText sets off writes that amount back to the same tender.
void TformOperations::comboPlatidlaChange()
{
    const int tender = comboPlatidla->currentIndex();
    if (tender < 0 || tender >= static_cast<int>(tenderAmounts.size()) || editValue->text().isEmpty())
        return;
    editValue->setText(ui::centsToShortText(toCents(tenderAmounts[tender]), platform::decimalSeparator()));
}

// Each amount becomes whole cents before subtracting, so no floating-point remainder can spoil the
// test for exactly 0. An amount of 10,00 with 4,50 in cash and 5,50 by card gives 1000 - 450 - 550
// = 0.
int64_t TformOperations::remainingCents() const
{
    int64_t remaining = toCents(fieldNumber(editAmount));
    for (double amount : tenderAmounts)
        remaining -= toCents(amount);
    return remaining;
}

void TformOperations::updateRemaining()
{
    const int64_t remaining = remainingCents();
    labelLeft->setText(ui::centsToText(remaining, platform::decimalSeparator()));
    labelLeft->setStyleSheet(remaining <= 0 ? QStringLiteral("background-color: white; color: green;")
                                            : QStringLiteral("background-color: white; color: red;"));
    const bool invoice = operationKind == InvoicePaymentKind || operationKind == InvoiceReversal;
    // Only an invoice can be overpaid, so only there does a negative remainder turn the caption
    // into money to give back.
    labelAmountLeft->setText(invoice && remaining < 0 ? QStringLiteral("Vrátiť") : QStringLiteral("Zostáva uhradiť"));
}

std::string TformOperations::descriptionLine() const
{
    return editDescription->text().isEmpty() ? std::string() : fromQString(editDescription->text()) + "\r\n";
}

std::string TformOperations::operatorLine() const
{
    if (comboUser->currentIndex() < 0)
        return {};
    return "Vyhotovil: " + fromQString(comboUser->currentText()) + "\r\n";
}

void TformOperations::buttonPrintClick()
{
    if (!model)
        return;
    if (editValue->text().isEmpty()) {
        editValue->setFocus();
        return;
    }
    // Takes the value from the field once more, so the remainder is computed from what is
    // displayed now.
    const int tender = comboPlatidla->currentIndex();
    if (tender >= 0 && tender < static_cast<int>(tenderAmounts.size()))
        tenderAmounts[tender] = fieldNumber(editValue);
    const int64_t remaining = remainingCents();
    const bool invoice = operationKind == InvoicePaymentKind || operationKind == InvoiceReversal;
    // An invoice may be overpaid, but a deposit or withdrawal must match exactly. With amount
    // 50,00 and tender 60,00 the remainder is -1000 cents: the invoice goes on, the deposit stops
    // below.
    if (invoice && remaining > 0) {
        dialogsLocator->showMessage("Zostáva uhradiť sa musí rovnať alebo byť menšie ako 0 !");
        return;
    }
    if (!invoice && remaining != 0) {
        dialogsLocator->showMessage("Zostáva uhradiť sa musí rovnať 0 !");
        return;
    }
    if (invoice && editIssueNum->text().isEmpty()) {
        dialogsLocator->showMessage("Musíte vyplniť hodnotu");
        editIssueNum->setFocus();
        return;
    }
    std::vector<QLineEdit*> texts = {editDescription};
    if (invoice)
        texts.insert(texts.end(), {editIssueNum, editPaymentType});
    // The raw field texts are checked, before descriptionLine and operatorLine add their CR LF.
    // One refused text stops the whole bill.
    bool safe = isSafeOperatorText(fromQString(comboUser->currentText()));
    for (const QLineEdit* edit : texts)
        safe = safe && isSafeOperatorText(fromQString(edit->text()));
    if (!safe) {
        dialogsLocator->showMessage(windowtexts::textNotAllowed);
        return;
    }

    BillTextBuilder builder;
    std::string text;
    if (!invoice) {
        text = operationKind == Deposit ? builder.depositText(tenderAmounts, descriptionLine(), operatorLine())
                                        : builder.withdrawalText(tenderAmounts, descriptionLine(), operatorLine());
    } else {
        InvoicePayment payment;
        payment.tenders = tenderAmounts;
        payment.description = descriptionLine();
        payment.issuedBy = operatorLine();
        payment.invoiceNumber = fromQString(editIssueNum->text());
        payment.amount = ui::strToFloat(editAmount->text(), platform::decimalSeparator());
        payment.paymentForm = fromQString(editPaymentType->text());
        payment.reversal = operationKind == InvoiceReversal;
        text = builder.invoiceText(payment);
        // Blocks further input while the model handles the invoice. A refusal enables the panel
        // again below; after success it stays disabled until FormShow runs at the next showing.
        panelMain->setEnabled(false);
    }
    if (!model->onBillText(text)) {
        panelMain->setEnabled(true);
        dialogsLocator->showMessage(windowtexts::billNotTaken);
        return;
    }
    accept();
}

void TformOperations::showEvent(QShowEvent* event)
{
    ModelWindow::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Resetting on those would wipe a half-entered operation.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}

bool TformOperations::keyPreview(QWidget* target, QKeyEvent* event)
{
    const bool decimalField = target == editAmount || target == editValue || target == editIssueNum;
    // Either key enters the regional separator, so the decimal key of any keyboard layout produces
    // text that fieldNumber can convert.
    if (decimalField && (event->text() == QLatin1String(".") || event->text() == QLatin1String(","))) {
        static_cast<QLineEdit*>(target)->insert(QString(QChar::fromLatin1(platform::decimalSeparator())));
        return true;
    }
    if (isEnterKey(event)) {
        if (target == editAmount) {
            runHandler([this] {
                // Enter assigns the whole amount to the selected tender through editValueChange.
                // With 25,00 entered and the other tenders at 0, the remainder becomes 2500 - 2500
                // = 0 and the bill can be printed.
                editValue->setText(editAmount->text());
                const bool invoice = operationKind == InvoicePaymentKind || operationKind == InvoiceReversal;
                (invoice ? static_cast<QWidget*>(editIssueNum) : buttonPrint)->setFocus();
            });
            return true;
        }
        if (target == editValue || target == editIssueNum) {
            buttonPrint->setFocus();
            return true;
        }
    }
    return ModelWindow::keyPreview(target, event);
}
