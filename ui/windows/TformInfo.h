#pragma once
// The information window: the operating system, the program, the certified PPEKK and CHDU pairs,
// the versions the device reports, certificate and VAT levels, how bills arrive and where the
// files lie; rebuilt at each showing. Three buttons start administration tools of the other
// platform, which this one does not have.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/windows/ModelWindow.h"

class QPlainTextEdit;
class QWidget;

class TformInfo : public ModelWindow {
public:
    explicit TformInfo(QWidget* parent = nullptr);

    void FormShow();
    void FormClose();
    void buttonHardwareClick();
    void buttonInfoClick();
    void buttonLoadClick();

    /// How bills reach the program; empty without a model.
    std::string inputModeText() const;
    static std::string applicationFolder();

    /// The memo's lines.
    std::vector<std::string> lines() const;

    /// The system line: PRETTY_NAME of os-release, " (Version ", the kernel's major.minor,
    /// ", Build ", its patch number, ", 64-bit Edition)".
    static std::string describeSystem(const std::string& osRelease, const std::string& kernelRelease);
    /// A fixed system line for tests; nothing restores the real one.
    static void setSystemTextForTests(std::optional<std::string> text);

    /// Starts `program` with the blank-separated `parameters`, not waiting for it: 2 when it is
    /// not found, 5 when it may not be run, 42 when it started, 0 for any other failure.
    static int shellExecute(const std::string& program, const std::string& parameters);

    /// The main window's PPEKK and CHDU pair check (with its notice); empty: none.
    std::function<void()> checkCombination;

    QPlainTextEdit* memoInfo;
    QWidget* panelBottom;
    QPushButton* buttonLoad;
    QPushButton* buttonHardware;
    QPushButton* buttonInfo;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool keyPreview(QWidget* target, QKeyEvent* event) override;

private:
    /// Adds one memo line; a final CR LF adds an empty line after it.
    void add(const std::string& line);
    /// The tool's result as the button shows it.
    void startTool(const char* program, const char* parameters, const char* notFound);
};
