#pragma once
// The device information.

#include "ui/windows/ModelWindow.h"

class TformInfo : public ModelWindow {
public:
    explicit TformInfo(QWidget* parent = nullptr);
};
