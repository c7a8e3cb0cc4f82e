#pragma once
// The coin count.

#include "ui/windows/ModelWindow.h"

class TformMincovka : public ModelWindow {
public:
    explicit TformMincovka(QWidget* parent = nullptr);
};
