#pragma once
// Summary reports: the fiscal module's interval report for a range of days or a month, and the
// journal copy of one document; each opening proposes the number of the last document.

#include "db/SaleRecords.h"
#include "ui/windows/ModelWindow.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QValidator;
class QWidget;

class TFormPrehlad : public ModelWindow {
public:
    explicit TFormPrehlad(QWidget* parent = nullptr);

    void cbFilterChange();
    void btnPrintClick();
    void FormShow();
    void btnPrintCopyClick();
    void ToggleSwitchCopyClick();

    /// The period of the chosen filter; no filter gives an empty period. Throws
    /// std::invalid_argument when a filter is chosen and calendarFrom holds no date.
    Interval buildInterval() const;

    /// Whether a calendar picker holds a date (its minimum stands for none).
    static bool hasDate(const QDateEdit* picker);
    static void clearDate(QDateEdit* picker);

    QWidget* Panel2;
    QComboBox* cbFilter;
    QDateEdit* calendarFrom;
    QDateEdit* calendarTo;
    QWidget* Panel3;
    QLineEdit* editCopyNum;
    QCheckBox* ToggleSwitchCopy;
    QPushButton* btnPrintCopy;
    QWidget* Panel1;
    QPushButton* btnPrint;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QValidator* digitsOnly_;
};
