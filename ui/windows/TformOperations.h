#pragma once
// Cash operations: a deposit, a withdrawal, an invoice payment or its reversal, divided among the
// tenders, checked to add up, written as a bill and handed to the model.

#include <cstdint>
#include <string>

#include "reports/text/BillTextBuilder.h"
#include "ui/windows/ModelWindow.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

class TformOperations : public ModelWindow {
public:
    enum Kind { Deposit = 0, Withdrawal = 1, InvoicePaymentKind = 2, InvoiceReversal = 3 };

    explicit TformOperations(QWidget* parent = nullptr);

    /// Prepares the window for `kind` (0 to 3) and shows it modally; returns when it has closed.
    void showOperation(int kind);
    /// The preparation of showOperation without the showing.
    void prepareOperation(int kind);

    void FormShow();
    void editAmountChange();
    void editValueChange();
    void comboPlatidlaChange();
    void buttonPrintClick();

    /// "Hodnota " and the kind's word.
    QString amountCaption() const;
    /// The note and its CR LF, or empty.
    std::string descriptionLine() const;
    /// "Vyhotovil: ", the operator and CR LF, or empty.
    std::string operatorLine() const;
    /// The amount less the tenders, in whole cents.
    int64_t remainingCents() const;

    int operationKind = 0;
    TenderAmounts tenderAmounts{};

    QWidget* panelMain;
    QWidget* panelTop;
    QLineEdit* editAmount;
    QLabel* labelAmount;
    QLineEdit* editDescription;
    QComboBox* comboUser;
    QWidget* panelSecondary;
    QGroupBox* gboxIssue;
    QLineEdit* editPaymentType;
    QLineEdit* editIssueNum;
    QGroupBox* gboxPayment;
    QComboBox* comboPlatidla;
    QLineEdit* editValue;
    QLabel* labelAmountLeft;
    QLabel* labelLeft;
    QPushButton* buttonPrint;

protected:
    void showEvent(QShowEvent* event) override;
    bool keyPreview(QWidget* target, QKeyEvent* event) override;

private:
    /// Puts the last accepted text back when the field's text is no amount; false then.
    bool checkNumberText(QLineEdit* field, const QString& lastText);
    void updateRemaining();
    /// The number in a field, 0 when it is empty.
    double fieldNumber(const QLineEdit* field) const;

    QString lastValueText_ = QStringLiteral("0");
    QString lastAmountText_ = QStringLiteral("0");
    int fullHeight_ = 0;
};
