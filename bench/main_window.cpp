// The program's CPU time per 20-item sale with the main window as the model's user interface, as
// the program runs offscreen: the Qt main loop, the program's windows as start-up makes them (the
// main window shown and sent to the tray after its loading, the others hidden), the folder
// listener, the sale from the input folder through the model's worker up to its end on the main
// window. Per bill: the process CPU time (all its threads; the simulated module is a process of its
// own) and the wall time. Reference from the same run: the CPU the same program spends over 100 ms
// of waiting with no bill (main loop, folder listener ticking every 200 ms); the cost of a bill
// beyond idle is its CPU less the reference's CPU per millisecond times the bill's wall time. The
// benchmark wakes the program only at a bill's end. The sales database's fsync costs wall time,
// hardly CPU.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ui/widgets/Dialogs.h"
#include "ui/widgets/QtMainLoop.h"
#include "app/Program.h"
#include "app/TformMain.h"
#include "common/UserInterface.h"
#include "bench/FmsimProcess.h"
#include "bench/ProgramFolder.h"
#include "config/AppConfig.h"
#include "config/FileConfigStorage.h"
#include "model/TolmarModel.h"
#include "platform/MainLoop.h"
#include "platform/Paths.h"

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string twentyItemBill() {
    std::string bill = "\x1B" "b";
    for (int i = 0; i < 20; ++i)
        bill += "^DPolozka " + std::to_string(i) + "^k^Q2^k^J1.25^k\x1B" "1NNN 2.50\r\n";
    return bill + "\x1Bk50.00\r\n\x1B" "e";
}

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto application = std::make_unique<QApplication>(argc, argv);
    setlocale(LC_NUMERIC, "C");
    return application;
}

struct Setup {
    Setup() {
        folder = benchfolder::makeProgramFolder("main-window-bench");
        simulator = startFmsimProcess(port, {"--var", "B11=0;E;2.3;0;0;0;1000000;999000;0;0;0;0"});
        std::ofstream(folder + "/qorvcfg.ini") << "[GENERAL]\nconfigured=1\n[TCP]\nhost=127.0.0.1:" << port
                                               << "\nlocalhost=0\n[PPEKK]\nstartupDelay=0\n";
        benchfolder::configureProgram(folder, "ZRMAINBENCH");
        form.show();
        form.FormActivate();
        loop.waitUntil([&] { return !form.loaderRunning(); });
        ready = form.model && form.model->isAccepting();
    }

    ~Setup() {
        form.Ukon1Click();
        loop.stop();
        kill(simulator, SIGTERM);
        waitpid(simulator, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    void dropBill(const std::string& bill) {
        std::ofstream(folder + "/bill.tmp", std::ios::binary) << bill;
        std::filesystem::rename(folder + "/bill.tmp", folder + "/in/bill.txt");
    }

    int argc = 1;
    char name[12] = "main_window";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application = makeApplication(argc, argv);
    QtMainLoop loop;
    platform::CurrentLoopScope scope{loop};
    std::string folder;
    pid_t simulator = 0;
    int port = 0;
    ProgramWindows windows;
    TformMain& form = *windows.formMain;
    bool ready = false;
};

Setup& setup() {
    static Setup shared;
    return shared;
}

void report(benchmark::State& state, const char* what, double cpu, double wall) {
    const double count = static_cast<double>(state.iterations());
    state.counters["cpu_us/" + std::string(what)] = cpu * 1e6 / count;
    state.counters["wall_ms/" + std::string(what)] = wall * 1e3 / count;
}

// Forwards to the main window and ends the benchmark's wait once a bill has ended there: the
// program is not woken by the benchmark in between.
class EndWatch : public UserInterface {
public:
    explicit EndWatch(UserInterface& form) : form_(form) {}
    void asyncNotify(const std::string& text) override { form_.asyncNotify(text); }
    void notify(const std::string& text) override { form_.notify(text); }
    bool ask(const std::string& text) override { return form_.ask(text); }
    void error(std::exception_ptr error) override { form_.error(error); }
    bool start() override { return form_.start(); }
    void end() override {
        form_.end();
        ++ended;
        if (waiting) QMetaObject::invokeMethod(waiting, &QEventLoop::quit, Qt::QueuedConnection);
    }
    std::atomic<int> ended{0};
    std::atomic<QEventLoop*> waiting{nullptr};

private:
    UserInterface& form_;
};

// Bills through the program with `ui` as the model's user interface.
void runBills(benchmark::State& state, UserInterface& ui) {
    Setup& s = setup();
    if (!s.ready) state.SkipWithError("the program did not load");
    EndWatch watch(ui);
    uiLocator.install(&watch);
    const std::string bill = twentyItemBill();
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int before = watch.ended;
        QEventLoop waiting;
        watch.waiting = &waiting;
        QTimer::singleShot(10000, &waiting, &QEventLoop::quit);
        s.dropBill(bill);
        if (watch.ended == before) waiting.exec();
        watch.waiting = nullptr;
        while (!s.form.model->workerDone()) std::this_thread::yield();  // its last step after the end
        if (watch.ended == before) state.SkipWithError("bill not processed");
    }
    report(state, "bill", processCpuSeconds() - cpu0,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count());
    uiLocator.install(&s.form);
    if (s.form.model->lastSaleId() != 0) state.SkipWithError("the last sale is not final");
}

void BM_TwentyItemBillThroughTheMainWindow(benchmark::State& state) { runBills(state, setup().form); }

// Reference: the same program and bill with the null user interface (no window touched).
void BM_TwentyItemBillWithoutTheWindow(benchmark::State& state) {
    NullUserInterface none;
    runBills(state, none);
}

void BM_IdleWaitingFor100ms(benchmark::State& state) {
    setup();
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QEventLoop waiting;
        QTimer::singleShot(100, &waiting, &QEventLoop::quit);
        waiting.exec();
    }
    report(state, "wait", processCpuSeconds() - cpu0,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count());
}

BENCHMARK(BM_TwentyItemBillThroughTheMainWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TwentyItemBillWithoutTheWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IdleWaitingFor100ms)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
