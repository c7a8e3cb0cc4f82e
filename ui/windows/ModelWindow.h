#pragma once
// The base of the auxiliary windows: a dialog made once and hidden between showings, holding a
// model pointer it never owns. It sees every key before its controls: Escape closes it, Enter
// moves the focus on (a window may take a key itself first).

#include <QDialog>

namespace tolmar::pn8100::bll {
class TolmarModel;
}

class QKeyEvent;
class QPushButton;

using ModelPointer = tolmar::pn8100::bll::TolmarModel*;

class ModelWindow : public QDialog {
public:
    ModelWindow(QWidget* parent, const char* name);

    /// Stores the model pointer and does nothing else.
    void setModel(ModelPointer newModel) { model = newModel; }

    ModelPointer model = nullptr;

protected:
    /// Gives every control made so far to the key preview; call at the end of construction.
    void previewKeys();
    /// A key pressed in `target` (the window or one of its controls), before the control sees it;
    /// true when the key was used up. The default: Escape closes, Enter moves to the next control.
    virtual bool keyPreview(QWidget* target, QKeyEvent* event);
    /// Gives the focus to the control after `from` in tab order.
    void focusNextFrom(QWidget* from);
    /// Buttons do not react to Enter of the dialog (no default button).
    static void noDefault(QPushButton* button);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The key being handed up from a control to its containers is previewed once.
    const QEvent* previewed_ = nullptr;
    QWidget* previewedTarget_ = nullptr;
};

/// Enter or Return.
bool isEnterKey(const QKeyEvent* event);
