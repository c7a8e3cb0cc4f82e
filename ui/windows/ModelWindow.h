#pragma once
// Base of the windows start-up makes hidden: a dialog named after its control name that keeps the
// model pointer it is given.

#include <QDialog>

namespace tolmar::pn8100::bll {
class TolmarModel;
}

using ModelPointer = tolmar::pn8100::bll::TolmarModel*;

class ModelWindow : public QDialog {
public:
    ModelWindow(QWidget* parent, const char* name);

    /// Stores the model pointer and does nothing else.
    void setModel(ModelPointer newModel) { model = newModel; }

    ModelPointer model = nullptr;
};
