#pragma once
// The auxiliary windows as start-up makes them: hidden dialogs with the members the shell calls.
// Their cards, fields and commands come with their own work.

#include <QDialog>

namespace tolmar::pn8100::bll {
class TolmarModel;
}

namespace EKasa {
class Location;
}

class QPushButton;

using ModelPointer = tolmar::pn8100::bll::TolmarModel*;

/// A dialog that keeps the model pointer it is given and nothing else.
class ModelWindow : public QDialog {
public:
    ModelWindow(QWidget* parent, const char* name);

    /// Stores the model pointer and does nothing else.
    void setModel(ModelPointer model) { this->model = model; }

    ModelPointer model = nullptr;
};

/// The coin count.
class TformMincovka : public ModelWindow {
public:
    explicit TformMincovka(QWidget* parent = nullptr) : ModelWindow(parent, "formMincovka") {}
};

/// The device information.
class TformInfo : public ModelWindow {
public:
    explicit TformInfo(QWidget* parent = nullptr) : ModelWindow(parent, "formInfo") {}
};

/// Deposits, withdrawals, invoice payments and reversals.
class TformOperations : public ModelWindow {
public:
    explicit TformOperations(QWidget* parent = nullptr) : ModelWindow(parent, "formOperations") {}

    /// The operation kind shown last: 0 deposit, 1 withdrawal, 2 invoice payment, 3 reversal.
    int operation = -1;
    /// Prepares the window for `kind` and shows it modally.
    void showOperation(int kind);
};

/// The location of a portable cash register.
class TformLocation : public ModelWindow {
public:
    explicit TformLocation(QWidget* parent = nullptr);

    /// Target of the model's location callback.
    void showLocation(const EKasa::Location& location);

    QPushButton* btnSave;
};

/// The sales summary.
class TFormPrehlad : public ModelWindow {
public:
    explicit TFormPrehlad(QWidget* parent = nullptr) : ModelWindow(parent, "FormPrehlad") {}
};

/// Web information (a text view showing the address).
class TFormWebInfo : public QDialog {
public:
    explicit TFormWebInfo(QWidget* parent = nullptr);
};

/// The configuration window.
class TformConfig : public ModelWindow {
public:
    explicit TformConfig(QWidget* parent = nullptr) : ModelWindow(parent, "formConfig") {}

    /// Re-applies the translated captions.
    void applyLanguage() {}
    /// True while a configuration save runs.
    bool isSaving() const { return false; }
};
