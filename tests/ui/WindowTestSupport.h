#pragma once
// Surroundings of the window tests: the model tests' program folder, simulated fiscal module and
// real model, scripted dialogs, and the user's decimal separator set per test.

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <string>

#include "platform/Regional.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui/widgets/QtText.h"

namespace windowtest {

using namespace std::chrono_literals;

/// The decimal separator of the user's settings for the life of this object.
class SeparatorScope {
public:
    explicit SeparatorScope(char separator) { platform::setDecimalSeparatorForTests(separator); }
    ~SeparatorScope() { platform::setDecimalSeparatorForTests(0); }
    SeparatorScope(const SeparatorScope&) = delete;
    SeparatorScope& operator=(const SeparatorScope&) = delete;
};

/// A window test without a device: scripted dialogs only.
class WindowTest : public ::testing::Test {
protected:
    ScriptedDialogs dialogs;
    DialogsScope dialogsScope{dialogs};
};

/// A window test with the real model over the simulated fiscal module.
class ModelWindowTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }

    /// Runs the loop until the model has finished the bill a window handed it.
    bool runWindowBill() { return runUntil([&] { return held->workerDone(); }); }

    ScriptedDialogs dialogs;
    DialogsScope dialogsScope{dialogs};
};

inline std::string text(const QLineEdit* edit) { return fromQString(edit->text()); }

/// Types `keys` (Windows-1250) into `widget` one key at a time, as the user would.
inline void type(QWidget* widget, const std::string& keys) {
    for (char c : keys) {
        const QString character = toQString(std::string(1, c));
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
    }
}

inline void press(QWidget* widget, Qt::Key key) { QTest::keyClick(widget, key); }

}  // namespace windowtest
