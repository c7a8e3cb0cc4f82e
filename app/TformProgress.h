#pragma once
// The progress window: a borderless window on top while a long operation runs, with its name,
// state, count, a bar and a button to ask it to stop. The reporting thread calls start,
// progressMade and end; each change runs on the main thread while that thread waits.

#include <QWidget>

#include <atomic>
#include <functional>

#include "app/ProgressNotifier.h"

class ActivityIndicator;
class QLabel;
class QProgressBar;
class QPushButton;

class TformProgress : public QWidget, public ProgressNotifier {
public:
    explicit TformProgress(QWidget* parent = nullptr);
    ~TformProgress() override;

    void start(const std::string& name, const std::string& state, int total) override;
    void progressMade(const std::string& state, int done) override;
    void end(const std::string& text) override;
    bool isSuspended() override;

    /// Switches the other windows off (false) and on (true); set by the main window.
    std::function<void(bool)> enableForms;

    QLabel* labelName;
    ActivityIndicator* indicator;
    QLabel* labelState;
    QPushButton* btnSuspend;
    QLabel* labelCount;
    QProgressBar* progBar;

private:
    void btnSuspendClick();
    void stepBar();

    int total_ = 0;
    bool running_ = false;  // the reporting thread's own
    std::atomic<bool> suspended_{false};
};
