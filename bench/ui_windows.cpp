// Milliseconds from a window's click until the simulated fiscal module has closed the document
// and the model's worker is done: a coin count of three denominations (non-fiscal document) and a
// deposit of 30.00 split over two tenders (fiscal document). Reference: the same bill texts handed
// to the model without the window. The simulated module runs as its own process without delay;
// the windows run on the offscreen platform.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <clocale>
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
#include "platform/Regional.h"
#include "reports/text/BillTextBuilder.h"
#include "ui/widgets/Dialogs.h"
#include "ui/windows/TformMincovka.h"
#include "ui/windows/TformOperations.h"


namespace {

using tolmar::pn8100::be::FullInfo;
using tolmar::pn8100::bll::TolmarModel;

// Boxes would stop the run: they are counted instead.
class CountingDialogs : public Dialogs {
public:
    // The comma expression counts the box and then answers 1, so the caller goes on without a
    // user.
    int messageBox(const std::string&, const std::string&, unsigned) override { return ++boxes, 1; }
    void showMessage(const std::string&) override { ++boxes; }
    // An empty result stands for no choice made; unlike the boxes it is not counted.
    std::optional<std::string> openFileName(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> folderName(const std::string&, const std::string&) override { return std::nullopt; }
    // Counts over the whole run and is not reset, so one box makes every later check of it fail.
    int boxes = 0;
};

// The platform variable must be set before QApplication is constructed, because Qt reads it there.
// Doing both in one function lets the member initializer below keep that order.
std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return std::make_unique<QApplication>(argc, argv);
}

// The shared fixture of all four benchmarks. Member order matters: the application is built before
// the windows and, as members are destroyed in reverse, outlives them.
struct Setup {
    Setup() {
        // QApplication takes over the environment's locale on Unix; this body runs after the
        // members are built, so the numeric locale is set back to "C" here.
        setlocale(LC_NUMERIC, "C");
        platform::setDecimalSeparatorForTests(',');
        dialogsLocator.install(&dialogs);
        folder = benchfolder::makeProgramFolder("ui-bench");
        // Fills in port, which the next line writes into the configuration.
        startSimulator();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // configureProgram runs.
        std::ofstream(folder + "/qorvcfg.ini") << "[TCP]\nhost=127.0.0.1:" << port << "\nlocalhost=0\n";
        benchfolder::configureProgram(folder, "ZRUIBENCH");
        // The loop is installed before the model is made and removed only after the model is gone.
        platform::MainLoop::setCurrent(&loop);
        model = std::make_unique<TolmarModel>([](const FullInfo&) {});
        model->ensureOpen();
        model->setAccepting(true);

        coins.setModel(model.get());
        coins.show();
        // Three denominations are filled: 3 x 5 + 2 x 20 + 7 x 0.20 = 56.40 by the field names.
        coins.editEuro5->setText("3");
        coins.editEuro20->setText("2");
        coins.editCent20->setText("7");
        operations.setModel(model.get());
    }

    // The model goes first, while the loop, the dialogs and the simulator still exist. The folder
    // is removed only after waitpid has seen the simulator end, and the error_code overload keeps
    // a failed removal from throwing out of the destructor.
    ~Setup() {
        model.reset();
        platform::MainLoop::setCurrent(nullptr);
        dialogsLocator.install(nullptr);
        kill(simulator, SIGTERM);
        waitpid(simulator, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    void startSimulator() { simulator = startFmsimProcess(port); }

    /// Runs until the worker of the bill just handed over is done; false when none was taken.
    bool finish() { return loop.processUntil([&] { return model->workerDone(); }, std::chrono::seconds(10)); }

    // Enters a total of 30, then 20 before and 10 after the change of the selected tender, so that
    // the two parts make up the total. The order of the calls decides which tender gets which
    // value.
    void openDeposit() {
        operations.prepareOperation(TformOperations::Deposit);
        operations.show();
        operations.editAmount->setText("30");
        operations.editValue->setText("20");
        operations.comboPlatidla->setCurrentIndex(1);
        operations.editValue->setText("10");
    }

    // QApplication keeps references to argc and argv, so they are members declared before it and
    // outlive it. The name takes eight characters and the closing zero.
    int argc = 1;
    char name[9] = "ui_bench";
    char* argv[2] = {name, nullptr};
    // Made before the windows below, which need it.
    std::unique_ptr<QApplication> application = makeApplication(argc, argv);
    CountingDialogs dialogs;
    std::string folder;
    pid_t simulator = 0;
    int port = 0;
    platform::EventLoop loop;
    std::unique_ptr<TolmarModel> model;
    TformMincovka coins;
    TformOperations operations;
};

// Built on the first call and shared afterwards, so the start of the simulator and the opening of
// the model happen once, before the timed loops.
Setup& setup() {
    static Setup shared;
    return shared;
}

void BM_CoinCountFromTheWindow(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        s.coins.Button1->click();
        // A run counts as good only if the worker finished within the ten seconds of finish() and
        // no box was asked for.
        if (!s.finish() || s.dialogs.boxes) state.SkipWithError("coin count not processed");
    }
}

void BM_CoinCountTextToTheModel(benchmark::State& state) {
    Setup& s = setup();
    BillTextBuilder builder;
    for (auto _ : state) {
        // The lists are read from the window's fields inside the timed loop, so this figure
        // includes reading them but not the click.
        const auto [euros, cents] = s.coins.coinLists();
        // A refused text ends the condition at once; finish() is called only for a bill the model
        // took.
        if (!s.model->onBillText(builder.coinCountText(euros, cents)) || !s.finish())
            state.SkipWithError("coin count not processed");
    }
}

void BM_DepositFromTheWindow(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // A printed deposit is expected to close the window, so it is filled again for each
        // iteration, outside the measured time.
        state.PauseTiming();
        s.openDeposit();
        state.ResumeTiming();
        s.operations.buttonPrint->click();
        // A window still visible after the print counts as a failure, even when no box was
        // counted.
        if (!s.finish() || s.dialogs.boxes || s.operations.isVisible()) state.SkipWithError("deposit not processed");
    }
}

void BM_DepositTextToTheModel(benchmark::State& state) {
    Setup& s = setup();
    BillTextBuilder builder;
    // The same split as in openDeposit, 20 + 10 = 30, so both deposit benchmarks handle equal
    // amounts.
    const TenderAmounts tenders = {20.0, 10.0};
    for (auto _ : state) {
        if (!s.model->onBillText(builder.depositText(tenders, "", "")) || !s.finish())
            state.SkipWithError("deposit not processed");
    }
}

BENCHMARK(BM_CoinCountFromTheWindow)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CoinCountTextToTheModel)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DepositFromTheWindow)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DepositTextToTheModel)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
