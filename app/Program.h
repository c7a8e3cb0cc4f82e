#pragma once
// Start-up and shut-down of the program, and the nine windows start-up makes.

#include <functional>
#include <memory>
#include <thread>

class QtTray;
class TformMain;
class TformMincovka;
class TformInfo;
class TformOperations;
class TformConfig;
class TformLocation;
class TformProgress;
class TFormPrehlad;
class TFormWebInfo;

/// The windows of the program, made in this order on the main thread and destroyed in reverse.
struct ProgramWindows {
    ProgramWindows();
    ~ProgramWindows();

    std::unique_ptr<QtTray> tray;
    std::unique_ptr<TformMain> formMain;
    std::unique_ptr<TformMincovka> formMincovka;
    std::unique_ptr<TformInfo> formInfo;
    std::unique_ptr<TformOperations> formOperations;
    std::unique_ptr<TformConfig> formConfig;
    std::unique_ptr<TformLocation> formLocation;
    std::unique_ptr<TformProgress> formProgress;
    std::unique_ptr<TFormPrehlad> FormPrehlad;
    std::unique_ptr<TFormWebInfo> FormWebInfo;
};

/// Gives the configuration window what it asks of the main window (its MainWindowHooks).
void connectConfigToMain(TformConfig& config, TformMain& main);

/// SIGTERM and SIGINT for the life of this object: the handler only writes a byte into a pipe, and
/// a thread of its own reads it and calls `onStop` there. A thread, not the main loop: the main
/// thread may be the one waiting (for the PPEKK, for its start script) that the stop must end.
/// One object at a time; the signals are at their defaults again after it.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::thread watcher_;
};

/// The program: application object, C number locale, "style.ini", the windows, the error log,
/// "config.ini", the language, the main loop; then the style and the configuration are saved.
/// Returns the exit code: 0, or 1 when start-up failed.
int runProgram(int argc, char** argv);
