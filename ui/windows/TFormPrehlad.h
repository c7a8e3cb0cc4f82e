#pragma once
// The sales summary.

#include "ui/windows/ModelWindow.h"

class TFormPrehlad : public ModelWindow {
public:
    explicit TFormPrehlad(QWidget* parent = nullptr);
};
