#pragma once
// The configuration window.

#include "ui/windows/ModelWindow.h"

class TformConfig : public ModelWindow {
public:
    explicit TformConfig(QWidget* parent = nullptr);

    /// Re-applies the translated captions.
    void applyLanguage() {}
    /// True while a configuration save runs.
    bool isSaving() const { return false; }
};
