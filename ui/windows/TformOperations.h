#pragma once
// Deposits, withdrawals, invoice payments and reversals.

#include "ui/windows/ModelWindow.h"

class TformOperations : public ModelWindow {
public:
    explicit TformOperations(QWidget* parent = nullptr);

    /// The operation kind shown last: 0 deposit, 1 withdrawal, 2 invoice payment, 3 reversal.
    int operation = -1;
    /// Prepares the window for `kind` and shows it modally.
    void showOperation(int kind);
};
