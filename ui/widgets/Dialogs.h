#pragma once
// Message boxes and file dialogs. Every window asks through dialogsLocator: the Qt form shows
// real boxes, the scripted form of the tests answers from a script.

#include <optional>
#include <string>
#include <vector>

#include "common/Locator.h"

class QMessageBox;
class QString;

/// Message-box flags and answers, with the values the program's rules are written in.
namespace BoxFlags {
constexpr unsigned Ok = 0x0000;
constexpr unsigned OkCancel = 0x0001;
constexpr unsigned YesNoCancel = 0x0003;
constexpr unsigned YesNo = 0x0004;
constexpr unsigned IconError = 0x0010;
constexpr unsigned IconQuestion = 0x0020;
constexpr unsigned IconWarning = 0x0030;
constexpr unsigned IconInformation = 0x0040;
constexpr unsigned DefaultSecond = 0x0100;
constexpr unsigned SystemModal = 0x1000;

constexpr unsigned ButtonMask = 0x000F;
constexpr unsigned IconMask = 0x00F0;

/// A notice: OK, warning icon, system modal.
constexpr unsigned Notice = Ok | IconWarning | SystemModal;  // 0x1030
/// A question: Yes, No and Cancel, warning icon, system modal.
constexpr unsigned Question = YesNoCancel | IconWarning | SystemModal;  // 0x1033
/// An error: OK, error icon, system modal.
constexpr unsigned Error = Ok | IconError | SystemModal;  // 0x1010
}  // namespace BoxFlags

namespace BoxAnswer {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
}  // namespace BoxAnswer

class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// A message box with `caption`, `text` and the buttons and icon of `flags`; returns the
    /// answer of the button pressed (Cancel, or No without Cancel, when the box is closed).
    virtual int messageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;

    /// The plain message box: the text and an OK button, the program's name as caption.
    virtual void showMessage(const std::string& text) = 0;

    /// A file-open dialog; `filter` is "description|patterns|description|patterns...", patterns
    /// separated by ';'. The chosen path, or nothing when cancelled.
    virtual std::optional<std::string> openFileName(const std::string& title, const std::string& filter,
                                                    const std::string& folder) = 0;

    /// A folder dialog; the chosen folder, or nothing when cancelled.
    virtual std::optional<std::string> folderName(const std::string& title, const std::string& folder) = 0;

    /// True when nobody can answer a box, so that each takes its default answer.
    virtual bool answersByDefault() const { return false; }

    /// True while a message box is open (main thread).
    virtual bool boxOpen() const { return false; }
    /// The program is closing: every open box ends with its default answer, and every later box
    /// takes it at once, as without a display (main thread).
    virtual void endBoxes() {}
};

/// Real boxes and dialogs through Qt; main thread only. On the offscreen platform a box writes its
/// caption and text to standard error and gives the default answer (OK; No to a question), and a
/// file dialog is cancelled.
class QtDialogs : public Dialogs {
public:
    /// The answer a box gives when nobody can press a button.
    static int defaultAnswer(unsigned flags);

    int messageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void showMessage(const std::string& text) override;
    std::optional<std::string> openFileName(const std::string& title, const std::string& filter,
                                            const std::string& folder) override;
    std::optional<std::string> folderName(const std::string& title, const std::string& folder) override;
    /// True on the offscreen platform, and once the boxes were ended.
    bool answersByDefault() const override;
    bool boxOpen() const override { return !open_.empty(); }
    void endBoxes() override;

    /// Tests: boxes are shown and wait for their answer on the offscreen platform too.
    void setBoxesWaitForTests(bool wait) { boxesWait_ = wait; }

private:
    /// Shows the box until it is answered (its button) or ended (nothing).
    std::optional<int> run(QMessageBox& box);

    std::vector<QMessageBox*> open_;  // innermost last
    bool ended_ = false;
    bool boxesWait_ = false;
};

/// The Qt form of a dialog filter "description|patterns|...": "description (patterns);;...".
QString qtFileFilter(const std::string& filter);

/// The offscreen platform (no display): no box, window or menu can be seen or clicked there.
bool offscreenPlatform();

/// The dialogs every window uses; the Qt form unless a test installs another.
extern Locator<Dialogs> dialogsLocator;
