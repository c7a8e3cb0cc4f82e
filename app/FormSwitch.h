#pragma once
// Switches the program's windows on and off around each bill. A window nobody sees (hidden or
// minimised) is left as it is and takes the last state once it is shown again: switching every
// control of a window costs more than the bill's own changes to it.

#include <QObject>

#include <vector>

class QWidget;

class FormSwitch : public QObject {
public:
    explicit FormSwitch(QObject* parent = nullptr) : QObject(parent) {}

    /// Enables or disables each of `forms` that is seen now, and each other one when it is shown.
    void apply(const std::vector<QWidget*>& forms, bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void switchSeen(QWidget* form);

    bool enabled_ = true;
};
