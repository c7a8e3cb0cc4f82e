/*
 * Builds a running model for benchmarks to feed with bills and watch through `callbacks`. The
 * simulator starts first because its port goes into the settings file, and the main loop is set
 * before the model is made. dropBill then hands in a bill as a file.
 */
#pragma once
// A model over a temporary program folder, with the simulated fiscal module as a process of its own
// (so the process CPU time is the program's), made once and shared by the benchmarks of a program.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/FmsimProcess.h"
#include "bench/ProgramFolder.h"
#include "config/AppConfig.h"
#include "config/FileConfigStorage.h"
#include "model/TolmarModel.h"
#include "platform/MainLoop.h"
#include "platform/Paths.h"


namespace modelbench {

using tolmar::pn8100::be::FullInfo;
using tolmar::pn8100::bll::TolmarModel;

// CPU time of all threads of this process, without the simulator's; 2 s and 500,000,000 ns give
// 2.5.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}


struct Setup {
    Setup() {
        folder = benchfolder::makeProgramFolder("model-bench");
        runtime = folder + "/run";
        startSimulator();
        std::ofstream(folder + "/qorvcfg.ini") << "[TCP]\nhost=127.0.0.1:" << port << "\nlocalhost=0\n";
        AppConfig& config = benchfolder::configureProgram(folder, "ZRBENCH");
        config.timerListener.interval = 1;
        platform::MainLoop::setCurrent(&loop);
        model = std::make_unique<TolmarModel>([this](const FullInfo&) { ++callbacks; });
        model->ensureOpen();
        model->setAccepting(true);
    }

    ~Setup() {
        // The model goes first, while the loop, the simulator and the counter its callback raises
        // still exist.
        model.reset();
        platform::MainLoop::setCurrent(nullptr);
        kill(simulator, SIGTERM);
        // Reaps the simulator, so no zombie process is left.
        waitpid(simulator, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    void startSimulator() { simulator = startFmsimProcess(port); }

    void dropBill(const std::string& bill) {
        std::ofstream(folder + "/bill.tmp", std::ios::binary) << bill;
        // A rename within one folder is atomic, so a reader of bill.txt sees the whole bill or
        // none. A bill still lying there is replaced.
        std::filesystem::rename(folder + "/bill.tmp", folder + "/in/bill.txt");
    }

    std::string folder;
    std::string runtime;
    pid_t simulator = 0;
    int port = 0;
    platform::EventLoop loop;
    std::unique_ptr<TolmarModel> model;
    std::atomic<int> callbacks{0};
};

// Built on the first call and torn down at program exit.
inline Setup& setup() {
    static Setup shared;
    return shared;
}

}  // namespace modelbench
