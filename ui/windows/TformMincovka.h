#pragma once
// The coin count: how many notes and coins of each euro denomination lie in the drawer, the total
// at once, and a printed coin-count document handed to the model as a bill.

#include <array>
#include <cstdint>

#include "reports/text/BillTextBuilder.h"
#include "ui/windows/ModelWindow.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

class TformMincovka : public ModelWindow {
public:
    explicit TformMincovka(QWidget* parent = nullptr);

    /// The total of the count fields in euros.
    double total() const;
    /// The same in whole cents.
    int64_t totalCents() const;
    /// The (denomination, count) pairs of the filled euro fields (whole euros) and cent fields
    /// (cents), in field order; a count that is no number is the class library's conversion error.
    std::pair<CoinCounts, CoinCounts> coinLists() const;

    void FormShow();
    void editCent1Change();
    void Button1Click();

    /// Longest count a field takes: 9999999 pieces of 200 EUR still fit 32 bits.
    static constexpr int maxCountDigits = 7;

    QGroupBox* gboxTop;
    QLabel* labelAmount;
    QLineEdit* editEuro1;
    QLineEdit* editEuro2;
    QLineEdit* editEuro5;
    QLineEdit* editEuro10;
    QLineEdit* editEuro20;
    QLineEdit* editEuro50;
    QLineEdit* editEuro100;
    QLineEdit* editEuro200;
    QLineEdit* editCent1;
    QLineEdit* editCent2;
    QLineEdit* editCent5;
    QLineEdit* editCent10;
    QLineEdit* editCent20;
    QLineEdit* editCent50;
    QWidget* panelBottom;
    QPushButton* Button1;

    /// The count fields in tab order: 1 to 200 EUR, then 1 to 50 Cent.
    std::array<QLineEdit*, 14> countEdits{};

protected:
    void showEvent(QShowEvent* event) override;
};
