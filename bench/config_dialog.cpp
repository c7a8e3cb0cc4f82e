// Milliseconds (wall time) of the configuration window's first showing on the offscreen platform:
// the five loaders on the main thread, then the load worker's device reads (printer status, five
// VAT rates, nine tender names, the payer flag) from the simulated module on loopback (in this
// process, no delay), until the configuration panel is enabled again. Reference: the same device
// reads made directly on the model. And one save (every control read, converted, committed in the
// model's reconfiguration, "config.ini" and the adapter settings written, users reloaded, snapshot
// refreshed) beside the model's reconfiguration and snapshot refresh alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/ProgramFolder.h"
#include "config/AppConfig.h"
#include "config/FileConfigStorage.h"
#include "ekasa/Pkcs12Certificate.h"
#include "model/TolmarModel.h"
#include "platform/Paths.h"
#include "tools/fmsim/FmSim.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/QtMainLoop.h"

namespace {

using tolmar::pn8100::be::FullInfo;
using tolmar::pn8100::bll::TolmarModel;

struct Setup {
    Setup() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        application = std::make_unique<QApplication>(argc, argv);
        setlocale(LC_NUMERIC, "C");
        loop = std::make_unique<QtMainLoop>();
        platform::MainLoop::setCurrent(loop.get());
        folder = benchfolder::makeProgramFolder("config-bench");
        simulator.start();
        std::ofstream(folder + "/qorvcfg.ini")
            << "[TCP]\nhost=" << simulator.address() << "\nlocalhost=0\nreadTimeout=3000\n[PPEKK]\nstartupDelay=0\n";
        AppConfig& config = benchfolder::configureProgram(folder, "");
        config.users[0].name = "Admin";
        config.users[0].pass = OpenSSL::sha256Base64("tajne");
        model = std::make_unique<TolmarModel>([](const FullInfo&) {});
    }

    /// A window made, shown and loaded.
    std::unique_ptr<TformConfig> shownWindow() {
        auto form = std::make_unique<TformConfig>();
        form->setModel(model.get());
        form->show();
        loop->waitUntil([&] { return !form->deviceBusy(); }, std::chrono::milliseconds(1));
        return form;
    }

    int argc = 1;
    char name[8] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<QtMainLoop> loop;
    std::string folder;
    fmsim::Simulator simulator;
    std::unique_ptr<TolmarModel> model;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_FirstShowing(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<TformConfig>();
        form->setModel(s.model.get());
        state.ResumeTiming();
        form->show();
        s.loop->waitUntil([&] { return !form->deviceBusy(); }, std::chrono::milliseconds(1));
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstShowing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceReadsAlone(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.model->isPrinterOnline());
        benchmark::DoNotOptimize(s.model->getVatRates());
        benchmark::DoNotOptimize(s.model->getPaymentNames());
        benchmark::DoNotOptimize(s.model->isVatPayer());
    }
}
BENCHMARK(BM_DeviceReadsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State& state) {
    Setup& s = setup();
    std::unique_ptr<TformConfig> form = s.shownWindow();
    form->comboLoginName->setCurrentIndex(0);
    form->editLoginPass->setText(QStringLiteral("tajne"));
    form->buttonLogInClick();
    if (!form->loggedUser) {
        state.SkipWithError("log-in failed");
        return;
    }
    for (auto _ : state) {
        form->btnSaveConfigClick();
        s.loop->waitUntil([&] { return !form->isSaving(); }, std::chrono::milliseconds(1));
    }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReconfigurationAlone(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        s.model->reloadConfiguration();
        benchmark::DoNotOptimize(s.model->refreshInfo(false));
    }
}
BENCHMARK(BM_ReconfigurationAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
