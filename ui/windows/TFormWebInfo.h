#pragma once
// Web information (a text view showing the address).

#include <QDialog>

class TFormWebInfo : public QDialog {
public:
    explicit TFormWebInfo(QWidget* parent = nullptr);
};
