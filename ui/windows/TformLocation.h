#pragma once
// The location of a portable cash register.

#include "ui/windows/ModelWindow.h"

namespace EKasa {
class Location;
}

class QPushButton;

class TformLocation : public ModelWindow {
public:
    explicit TformLocation(QWidget* parent = nullptr);

    /// Target of the model's location callback.
    void showLocation(const EKasa::Location& location);

    QPushButton* btnSave;
};
