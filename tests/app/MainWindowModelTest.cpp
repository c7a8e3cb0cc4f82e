// The main window with the real model over the simulated fiscal module: loading, the connection
// check, the close during a bill, the device commands.

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "adapter/QorvConfig.h"
#include "adapter/Wrapper.h"
#include "app/TformMain.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "common/UserInterface.h"
#include "config/AppConfig.h"
#include "config/FileConfigStorage.h"
#include "db/Database.h"
#include "db/ResultSet.h"
#include "intake/BillLoader.h"
#include "intake/TcpBillListener.h"
#include "model/InputFileRecord.h"
#include "model/ReceiptRecord.h"
#include "model/TolmarModel.h"
#include "tests/intake/IntakeTestSupport.h"
#include "tests/support/AdapterSettings.h"
#include "app/Program.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/LibraryWait.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/RecordingTray.h"
#include "tests/support/RuntimeFolder.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/Unprivileged.h"
#include "tools/fmsim/FmSim.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/QtMainLoop.h"
#include "ui/widgets/QtText.h"
#include "ui/windows/TFormPrehlad.h"
#include "ui/windows/TformInfo.h"
#include "ui/windows/TformLocation.h"
#include "ui/windows/TformMincovka.h"
#include "ui/windows/TformOperations.h"

namespace {

using namespace std::chrono_literals;
using tolmar::pn8100::be::FullInfo;
using tolmar::pn8100::bll::TolmarModel;

QtMainLoop& loop() { return static_cast<QtMainLoop&>(platform::MainLoop::current()); }

const std::string kSupportedStorage = "0;E;2.3;0;0;0;1000000;999000;0;0;0;0";
constexpr std::uint8_t kCorrection = 0x95;  // asked at the end of loading
const std::string kSale = "\x1B" "b^DRohlik^k^Q1^k^J1.20^k\x1B" "1NNN 1.20\r\n\x1Bk1.20\r\n\x1B" "e";

class MainWindowModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        char* cwd = getcwd(nullptr, 0);
        savedCwd_ = cwd ? cwd : "";
        free(cwd);
        ASSERT_EQ(chdir(folder.path().c_str()), 0);  // the library's call log goes there
        resetGlobalConfiguration();
        AppConfig& settings = globalConfiguration(std::make_shared<FileConfigStorage>(folder.file("config.ini")));
        settings.load();
        settings.appDelay = 0;
        settings.paths.infoPath = folder.path();
        settings.paths.debugPath = folder.path();
        settings.paths.errPath = folder.path();
        settings.paths.outPath = folder.file("journal.txt");
        std::filesystem::create_directory(folder.file("in"));
        settings.paths.inputPath = folder.file("in/bill.txt");
        settings.listenerType = 0;
        settings.timerListener.interval = 20;
        settings.idApp = "ZRAPPTEST";
        settings.idMessage = "ZRAPPTESTMSG";
        TformMain::setExitForTests([this](int code) { exits.push_back(code); });
        TformMain::setLinkRetryWaitForTests(10ms);
    }

    void TearDown() override
    {
        if (form)
            closeForm();
        TformMain::setExitForTests({});
        TformMain::setLinkRetryWaitForTests({});
        if (spokeSlovak_) {
            // Back to the built-in texts for the next test of this process.
            folder.write("SK.lang", "");
            Lang::setLanguage("SK");
        }
        if (!savedCwd_.empty())
            (void)!chdir(savedCwd_.c_str());
    }

    void startDevice(std::map<std::string, std::string> variables = {{"B11", kSupportedStorage}})
    {
        fmsim::Options options;
        options.variables = std::move(variables);
        sim = std::make_unique<fmsim::Simulator>(options);
        sim->start();
        writeAdapterSettings(folder, {{"GENERAL", {{"configured", "1"}}},
                                      {"TCP", {{"host", sim->address()}, {"localhost", "0"}, {"readTimeout", "3000"}}},
                                      {"PPEKK", {{"startupDelay", "0"}}}});
        reloadAdapterSettings();
    }

    // A fresh main window, its first activation and the wait for the end of loading.
    TformMain& load()
    {
        if (!form) {
            form = std::make_unique<TformMain>(tray);
            form->windows = {&config, &location, &operations, &mincovka, &info, &prehlad, nullptr};
        }
        form->FormActivate();
        loop().waitUntil([&] { return !form->loaderRunning(); });
        return *form;
    }

    void closeForm()
    {
        form->Ukon1Click();
        form.reset();
    }

    // The bill roads of the main window's intake tests.
    enum class Road { Folder, Tcp };

    // Loads with bills on `road`; true when the model takes bills.
    bool loadOn(Road road)
    {
        AppConfig& settings = globalConfiguration();
        settings.listenerType = road == Road::Tcp ? 1 : 0;
        settings.tcpListener.setPort(0);
        settings.tcpListener.welcome = false;
        load();
        return form->model && form->model->isAccepting();
    }

    // The input path leads through another user's link "via" to the input folder (made as root).
    std::string inputPathThroughAnotherUsersLink()
    {
        const std::string via = folder.file("via");
        std::filesystem::create_directory_symlink(folder.file("in"), via);
        EXPECT_EQ(::lchown(via.c_str(), unprivilegedId, unprivilegedId), 0);
        globalConfiguration().paths.inputPath = via + "/bill.txt";
        return via;
    }

    // Hands a bill to the road: into the input folder, or from a client of the bill server.
    void send(Road road, const std::string& bill)
    {
        if (road == Road::Folder) {
            folder.write("bill.tmp", bill);
            std::filesystem::rename(folder.file("bill.tmp"), folder.file("in/bill.txt"));
            return;
        }
        if (!client) {
            auto* server = dynamic_cast<tolmar::pn8100::dal::TcpBillListener*>(form->model->listener());
            ASSERT_NE(server, nullptr);
            client = std::make_unique<intaketest::Client>(server->port());
        }
        client->send(bill);
    }

    // Serves the main loop for `time` (also from inside a call the main thread is running).
    static void serve(std::chrono::milliseconds time)
    {
        const auto until = std::chrono::steady_clock::now() + time;
        loop().waitUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    // Serves the main loop until `done` or `limit`.
    static bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        loop().waitUntil([&] { return done() || std::chrono::steady_clock::now() >= until; });
        return done();
    }

    std::unique_ptr<intaketest::Client> client;
    // The last switchOn's click has returned (its settling's box may open after it).
    bool switchOnReturned = false;

    // The user's switch-on, served until its settling (on the worker's thread) has ended and what
    // that settling posted to the main loop (the tray's image) has run.
    void switchOn()
    {
        switchOnReturned = false;
        form->PripojenieLX52001Click();
        switchOnReturned = true;
        ASSERT_TRUE(serveUntil([&] { return form->model->workerDone(); }));
        bool posted = false;
        loop().post([&] { posted = true; });
        ASSERT_TRUE(serveUntil([&] { return posted; }));
    }

    // Loads over a device with bills from the input folder and opens the configuration window,
    // ready to save as its first user.
    void openTheConfigurationOverFolderBills()
    {
        startDevice();
        ASSERT_TRUE(loadOn(Road::Folder));
        connectConfigToMain(config, *form);
        config.show();
        ASSERT_TRUE(serveUntil([&] { return !config.deviceBusy(); }));
        config.loggedUser = &globalConfiguration().users[0];
    }

    // The program's stop signals, and a box hook that keeps the next box open, sends SIGTERM and
    // serves the main loop until the close ends the box (at most 20 s).
    // `meanwhile` runs while the box is open, before the signal.
    void holdTheNextBoxAcrossASigterm(std::function<void()> meanwhile = {})
    {
        stopSignals = std::make_unique<StopSignals>([this] { form->stopSignalled(); });
        form->onClosed = [this] { programClosed = true; };
        dialogs.whileOpen = [this, meanwhile](const ScriptedDialogs::Box& box) {
            dialogs.whileOpen = nullptr;
            heldBox = box.text;
            if (meanwhile)
                meanwhile();
            ASSERT_EQ(::raise(SIGTERM), 0);
            const auto until = std::chrono::steady_clock::now() + 20s;
            loop().waitUntil([&] { return dialogs.ended() || std::chrono::steady_clock::now() >= until; });
            endedByTheClose = dialogs.ended();
        };
    }

    std::unique_ptr<StopSignals> stopSignals;
    bool programClosed = false;
    std::string heldBox;
    bool endedByTheClose = false;

    // As a kill after the closing left the one receipt registered so far: its sale pending, its
    // record; the database refuses to make the sale final.
    void leaveTheReceiptToADatabaseThatRefusesIt()
    {
        {
            Database database(folder.file("Sales/sales.db"));
            database.exec("UPDATE Receipt SET errCode = -999, uid = NULL");
            database.exec(
                "CREATE TRIGGER refused BEFORE UPDATE ON Receipt BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        }
        ASSERT_EQ(sim->receiptNumber(), 1);
        ASSERT_TRUE(tolmar::pn8100::bll::ReceiptRecord(tolmar::pn8100::bll::ReceiptRecord::defaultPath())
                        .write({"", {}, 1, 0}));
    }

    // A sale over the input folder, then the program ended as a kill after the module registered it
    // leaves it: its sale row (`saleId`) pending again and its record written.
    void leaveARegisteredSaleToTheNextStart(int saleId)
    {
        ASSERT_TRUE(loadOn(Road::Folder));
        send(Road::Folder, kSale);
        ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
        closeForm();
        Database(folder.file("Sales/sales.db"))
            .exec("UPDATE Receipt SET errCode = -999, uid = NULL WHERE id = " + std::to_string(saleId));
        ASSERT_TRUE(tolmar::pn8100::bll::ReceiptRecord(tolmar::pn8100::bll::ReceiptRecord::defaultPath())
                        .write({"", {}, saleId, static_cast<std::int64_t>(sim->receiptNumber() - 1)}));
    }

    // The program in Slovak, from the language file it ships (the process's texts end with the test).
    void speakSlovak()
    {
        std::filesystem::copy_file(std::filesystem::path(ZR_SOURCE_DIR) / "app/lang/SK.lang", folder.file("SK.lang"),
                                   std::filesystem::copy_options::overwrite_existing);
        Lang::setLanguage("SK");
        spokeSlovak_ = true;
        ASSERT_EQ(Lang::translate("trayConnect", ""), "Pripojenie tlačiarne");
    }

    // Frames the module received with `command` (and, when given, that first field).
    int framesSent(std::uint8_t command, const char* firstField = nullptr) const
    {
        const std::vector<fmsim::Frame> frames = sim->frames();
        return static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const fmsim::Frame& frame) {
            return frame.command == command && (!firstField || frame.field(0) == firstField);
        }));
    }

    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : dialogs.boxes)
            texts.push_back(box.text);
        return texts;
    }

    ProgramFolder folder;
    RuntimeFolder runtime;
    ScriptedDialogs dialogs;
    DialogsScope scope{dialogs};
    RecordingTray tray;
    std::unique_ptr<fmsim::Simulator> sim;
    TformConfig config;
    TformLocation location;
    TformOperations operations;
    TformMincovka mincovka;
    TformInfo info;
    TFormPrehlad prehlad;
    std::unique_ptr<TformMain> form;
    std::vector<int> exits;

private:
    std::string savedCwd_;
    bool spokeSlovak_ = false;
};

TEST_F(MainWindowModel, LoadingChecksTheRoadAndEndsInTheTrayWithIntakeByTheOutcome)
{
    const std::string kOldStorage = "0;E;1.0;0;0;0;1000000;999000;0;0;0;0";
    const std::string kPrinterOnLine = "0;0;0;0;1;0;0";
    const struct {
        const char* name;
        std::string storage;
        std::string printer;
        bool configured;
        const char* notice;  // nullptr: none, intake on
    } cases[] = {
        {"ready", kSupportedStorage, kPrinterOnLine, true, nullptr},
        {"unsupported pair", kOldStorage, kPrinterOnLine, true,
         "!!! Nepodporovaná kombinácia PPEKK a CHDU !!!\r\n\n- PPEKK: 121\r\n- CHDU: 1.0\r\n\nPodporovane verzie\r\n\n"
         "PPEKK 115 - CHDU 2.0, 2.1\r\nPPEKK 116 - CHDU 2.0, 2.1, 2.2\r\nPPEKK 118 - CHDU 2.2\r\nPPEKK 119 - CHDU 2.2\r\n"
         "PPEKK 121 - CHDU 2.3, 1.3"},
        {"printer off line", kSupportedStorage, "0;0;0;0;0;0;0", true, "Tlačiareň nie je pripravená"},
        {"not configured", kSupportedStorage, kPrinterOnLine, false, "Prosím nakonfigurujte pripojenie na QORVU"},
    };
    startDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.boxes.clear();
        sim->setVariable("B11", c.storage);
        sim->setVariable("F92", c.printer);
        Qorv::Config::instance().configured = c.configured;
        TformMain& main = load();
        ASSERT_TRUE(main.model);
        EXPECT_FALSE(main.loading);
        if (c.notice)
            EXPECT_EQ(boxTexts(), std::vector<std::string>{c.notice});
        else
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
        EXPECT_EQ(main.model->isAccepting(), c.notice == nullptr);
        EXPECT_EQ(tray.image, c.notice ? 1 : 0);
        EXPECT_TRUE(tray.visible);
        EXPECT_TRUE(main.panelWelcome->isHidden());
        EXPECT_EQ(fromQString(main.editRezim->text()), "QORV");
        // Every window has the model.
        EXPECT_EQ(config.model, main.model.get());
        EXPECT_EQ(location.model, main.model.get());
        EXPECT_EQ(prehlad.model, main.model.get());
        EXPECT_EQ(info.model, main.model.get());
        if (!c.notice) {
            // the first snapshot is on the info panel
            EXPECT_EQ(fromQString(main.StatusBar1[1]->text()), "Connected");
            EXPECT_EQ(fromQString(main.editBl->text()), "00000");
        }
        // A later activation does nothing.
        TolmarModel* held = main.model.get();
        main.FormActivate();
        EXPECT_FALSE(main.loaderRunning());
        EXPECT_EQ(main.model.get(), held);
        closeForm();
        EXPECT_FALSE(tray.visible);
    }
    EXPECT_TRUE(exits.empty());
}

TEST_F(MainWindowModel, AnErrorOfAFailedLoadingDoesNotStopTheNextOne)
{
    startDevice();
    // Another copy holds the title: the loading ends with -1101. The window is activated again
    // while the loader reports it (as when the error box closes), before the program ends.
    TformMain::setExitForTests([this](int code) {
        exits.push_back(code);
        form->FormActivate();
    });
    auto first = std::make_unique<TolmarModel>([](const FullInfo&) {});
    load();
    EXPECT_FALSE(form->model);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Aplikácia je už spustená");
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(form->panelWelcome->isHidden());
    // That copy ends; the next activation loads afresh.
    first.reset();
    dialogs.boxes.clear();
    load();
    ASSERT_TRUE(form->model);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(form->model->isAccepting());
}

TEST_F(MainWindowModel, TheCloseDuringABillWaitsForItThenReleasesTheModel)
{
    startDevice();
    load();
    ASSERT_TRUE(form->model && form->model->isAccepting());
    sim->delay(300ms);  // every answer comes late: the bill is still in hand when the close comes
    folder.write("bill.tmp", kSale);
    std::filesystem::rename(folder.file("bill.tmp"), folder.file("in/bill.txt"));
    loop().waitUntil([&] { return !form->model->workerDone(); });
    // taken and not yet started (its start waits for the main thread): intake's change is not shown
    // either, the bill's start shows it
    const int taken = tray.image;
    ASSERT_NE(taken, 1);
    form->showIntakeInTray();
    EXPECT_EQ(tray.image, taken);
    // while the bill is in hand the tray keeps showing it, whatever else tells the intake: on the
    // main thread, and posted from another thread as the model's changes are
    ASSERT_TRUE(serveUntil([&] { return tray.image == 2; }));
    form->showIntakeInTray();
    EXPECT_EQ(tray.image, 2);
    std::thread([&] { form->showIntakeInTray(); }).join();
    serve(50ms);
    EXPECT_EQ(tray.image, 2);
    form->Ukon1Click();  // returns once the bill is done and the model destroyed
    EXPECT_FALSE(form->model);
    // nothing more went to the module after the close: the bill stays for the next start
    EXPECT_TRUE(std::filesystem::exists(folder.file("in/bill.txt")));
    EXPECT_EQ(sim->receiptNumber(), 0);
    // the bill's end ran on the main thread, the bill left to the next start by the close (intake
    // off); then the tray shows the close's switch-off
    ASSERT_GE(tray.images.size(), 3u);
    EXPECT_EQ(std::vector<int>(tray.images.end() - 3, tray.images.end()), (std::vector<int>{2, 1, 1}));
    form.reset();
}

// Passes everything on to the main window, and names the thread of the bill whose end has begun.
class BillEnds : public UserInterface {
public:
    explicit BillEnds(UserInterface& shown) : shown_(shown) {}
    void asyncNotify(const std::string& text) override { shown_.asyncNotify(text); }
    void notify(const std::string& text) override { shown_.notify(text); }
    bool ask(const std::string& text) override { return shown_.ask(text); }
    void error(std::exception_ptr error) override { shown_.error(error); }
    bool start() override
    {
        ending = std::thread::id();  // a new bill's thread may have the id of an ended one
        return shown_.start();
    }
    void end() override
    {
        ending = std::this_thread::get_id();
        shown_.end();
        ++ended;
    }

    std::atomic<std::thread::id> ending{};
    std::atomic<int> ended{0};

private:
    UserInterface& shown_;
};

thread_local bool inPostHook = false;

// A close at each step of a bill's end, a sale's and then its question's, on both roads: right
// before each call the ending bill's worker makes to the main thread, the close is queued while the
// main thread is busy, so that both wait together, the close first (SIGTERM as a question's answer
// goes out). The close waits for the worker, and the worker for its call: the program ends all the
// same, with nothing left to the next start.
TEST_F(MainWindowModel, ACloseAtEachStepOfABillsEndEndsTheProgram)
{
    startDevice();
    const std::string question = "\x1B!I\x1B" "e";
    int receipts = 0;
    for (const Road road : {Road::Folder, Road::Tcp}) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(road == Road::Tcp ? "TCP" : "folder") + ", step " + std::to_string(step));
            std::filesystem::remove(folder.file("in/bill.txt"));
            ASSERT_TRUE(loadOn(road));
            form->onClosed = [this] { programClosed = true; };
            programClosed = false;
            BillEnds ends(*form);
            uiLocator.install(&ends);
            std::atomic<int> calls{0};
            std::atomic<bool> closed{false};
            std::atomic<std::chrono::steady_clock::rep> closedAt{0};
            loop().setPostHookForTests([&](const std::function<void()>& queue) {
                if (inPostHook || std::this_thread::get_id() != ends.ending.load() || ++calls != step) {
                    queue();
                    return;
                }
                inPostHook = true;
                closedAt = std::chrono::steady_clock::now().time_since_epoch().count();
                auto busy = std::make_shared<std::atomic<bool>>(false);
                auto released = std::make_shared<std::atomic<bool>>(false);
                const auto waitFor = [](const std::atomic<bool>& flag) {
                    const auto until = std::chrono::steady_clock::now() + 5s;
                    while (!flag && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(1ms);
                };
                loop().post([busy, released, waitFor] {
                    *busy = true;
                    waitFor(*released);
                });
                waitFor(*busy);
                loop().post([this] { form->closeProgram(); });
                closed = true;
                queue();
                *released = true;
                inPostHook = false;
            });
            // The sale's end, then the question's (its answer written or sent).
            const auto billEnded = [&](int bills) {
                return serveUntil([&] { return programClosed || (ends.ended == bills && form->model->workerDone()); });
            };
            send(road, kSale);
            EXPECT_TRUE(billEnded(1));
            if (!programClosed) {
                send(road, question);
                EXPECT_TRUE(billEnded(2));
            }
            // Past the question's last step the program is closed as usual.
            const bool lastStep = !closed;
            if (lastStep)
                form->Ukon1Click();
            // A close ends the program within one time-out of the link (docs/program.md), over TCP 18 s
            // with the 3 s "readTimeout" of startDevice: three attempts of twice that wait. No request
            // is under way here, so it takes a few seconds, more on a loaded machine.
            constexpr auto closeBound = 3 * 2 * 3000ms;
            EXPECT_TRUE(serveUntil([&] { return programClosed; }, closeBound));
            const std::chrono::steady_clock::time_point asked{std::chrono::steady_clock::duration(closedAt.load())};
            if (!lastStep) {
                EXPECT_LT(std::chrono::steady_clock::now() - asked, closeBound);
            }
            EXPECT_FALSE(form->model);
            loop().setPostHookForTests(nullptr);
            uiLocator.install(nullptr);
            form.reset();
            client.reset();
            // Registered once, nothing left for the next start.
            EXPECT_EQ(sim->receiptNumber(), ++receipts);
            EXPECT_FALSE(std::filesystem::exists(tolmar::pn8100::bll::ReceiptRecord::defaultPath()));
            if (lastStep)
                break;
        }
    }
}

TEST_F(MainWindowModel, ASaveOfTheConfigurationStartsWithTrayImageZero)
{
    startDevice();
    load();
    connectConfigToMain(config, *form);
    config.show();
    loop().waitUntil([&] { return !config.deviceBusy(); });
    form->setTrayImage(1);
    config.loggedUser = &globalConfiguration().users[0];
    config.btnSaveConfigClick();
    EXPECT_EQ(tray.image, 0);  // at once, on the main thread
    loop().waitUntil([&] { return !config.isSaving(); });
    EXPECT_EQ(boxTexts(), std::vector<std::string>{});
    config.reject();
}

TEST_F(MainWindowModel, DeviceCommands)
{
    startDevice();
    load();
    form->CHDUInfo1Click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0],
              "name:\t\tE\r\nversion:\t\t2.3\r\nlast receipt:\t0\r\ncapacity:\t\t1000000\r\nfree capacity:\t999000"
              "\r\nSN:\t\t1234567890123456\r\nOffline count:\t0");
    form->Synchronize1Click();
    EXPECT_EQ(dialogs.messages.back(), "Synchronizácia dokončená");

    // A failed information read: Yes reads again and switches intake on.
    form->setEnabled(false);
    dialogs.answers = {BoxAnswer::Yes};
    form->error(std::make_exception_ptr(FmException(-1006, "SN")));
    EXPECT_EQ(dialogs.boxes.back().text, "Info read has failed,try again?");
    EXPECT_EQ(tray.image, 0);
    EXPECT_TRUE(form->model->isAccepting());

    // The daily report only after Yes; the intermediate one at once.
    const auto reports = [&](const char* kind) {
        EXPECT_TRUE(sim->waitIdle(2s));
        int count = 0;
        for (const fmsim::Frame& frame : sim->frames())
            count += frame.command == 0x50 && !frame.fields.empty() && frame.fields[0] == kind;
        return count;
    };
    dialogs.answers = {BoxAnswer::No, BoxAnswer::Yes};
    form->menuItemDailyReportClick();
    EXPECT_EQ(reports("Z"), 0);
    EXPECT_EQ(dialogs.boxes.back().text, "Prajete vykonať dennú uzávierku ?");
    form->menuItemDailyReportClick();
    EXPECT_EQ(reports("Z"), 1);
    form->menuItemXReportClick();
    EXPECT_EQ(reports("X"), 1);

    // The window manager's close sends the program to the tray once a model exists.
    form->show();
    form->close();
    EXPECT_TRUE(form->model);
    EXPECT_EQ(tray.balloons.back().text, "App runs in background");

    // The printer connection after it was lost: intake on again, the balloon.
    form->setEnabled(false);
    form->PripojenieLX52001Click();
    EXPECT_EQ(tray.balloons.back().text, "Printer Connected");
    EXPECT_TRUE(form->model->isAccepting());
}

// A bill that reaches the road while the worker of a failed bill ends is not lost, and intake
// resumes only once that worker has ended.
TEST_F(MainWindowModel, ABillArrivingWhileAFailedBillEndsIsProcessedAfterIt)
{
    const std::string failing = "no escape here\x1B" "e";          // -1001, not critical
    const std::string query = "\x1B" "C123\x1B" "e";              // answered with "TRUE"
    startDevice();
    for (const Road road : {Road::Folder, Road::Tcp}) {
        SCOPED_TRACE(road == Road::Tcp ? "TCP" : "folder");
        ASSERT_TRUE(loadOn(road));
        // The failed bill's end, after its error switched intake on (the tray shows it on at the
        // bill's end): the next bill comes now, and the main loop is served long enough for the road
        // to offer it.
        int zeros = 0;
        bool sent = false;
        bool acceptingBeforeTheEnd = true;
        const std::size_t imagesBefore = tray.images.size();
        tray.onImage = [&](int image) {
            zeros = image == 2 ? 0 : zeros + (image == 0);
            if (zeros != 1 || sent)
                return;
            sent = true;
            acceptingBeforeTheEnd = form->model->isAccepting();
            send(road, road == Road::Tcp ? query : kSale);
            serve(300ms);
        };
        send(road, failing);
        ASSERT_TRUE(serveUntil([&] { return sent && form->model->workerDone(); }));
        tray.onImage = nullptr;
        EXPECT_FALSE(acceptingBeforeTheEnd);
        EXPECT_EQ(boxTexts().size(), 1u);
        // Its answer comes from its worker, which then ends.
        if (road == Road::Tcp) {
            ASSERT_TRUE(serveUntil([&] { return client->readableWithin(0ms); }));
            EXPECT_EQ(client->receive(4), "TRUE");
        } else {
            ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt"); }));
        }
        ASSERT_TRUE(serveUntil([&] { return form->model->workerDone(); }));
        if (road == Road::Folder) {
            EXPECT_EQ(folder.read("info.txt").substr(0, 3), "1\r\n");
        }
        EXPECT_TRUE(form->model->isAccepting());
        // intake never showed off: the error's switch holds from the worker's end
        serve(100ms);
        EXPECT_EQ(std::count(tray.images.begin() + imagesBefore, tray.images.end(), 1), 0);
        EXPECT_EQ(tray.image, 0);
        closeForm();
        client.reset();
        dialogs.boxes.clear();
    }
}

// A switch-off during a worker holds: the worker's end does not switch intake on again.
TEST_F(MainWindowModel, ASwitchOffDuringABillHoldsAfterIt)
{
    startDevice();
    for (const Road road : {Road::Folder, Road::Tcp}) {
        SCOPED_TRACE(road == Road::Tcp ? "TCP" : "folder");
        ASSERT_TRUE(loadOn(road));
        bool switched = false;
        tray.onImage = [&](int image) {
            if (image == 2 && !switched) {
                switched = true;
                form->setEnabled(false);  // as the configuration's save does when it fails
            }
        };
        const std::size_t shown = dialogs.boxes.size();
        send(road, kSale);
        ASSERT_TRUE(serveUntil([&] { return switched && form->model->workerDone(); }));
        tray.onImage = nullptr;
        EXPECT_EQ(folder.read("info.txt").substr(0, 3), "1\r\n");
        EXPECT_EQ(dialogs.boxes.size(), shown);
        EXPECT_FALSE(form->model->isAccepting());
        EXPECT_EQ(tray.image, 1);
        // The next bill waits until intake is switched on.
        sim->clearFrames();
        send(road, kSale);
        serve(300ms);
        EXPECT_TRUE(sim->frames().empty());
        form->setEnabled(true);
        ASSERT_TRUE(serveUntil([&] { return !sim->frames().empty(); }));
        ASSERT_TRUE(serveUntil([&] { return form->model->workerDone(); }));
        EXPECT_TRUE(form->model->isAccepting());
        closeForm();
        client.reset();
    }
}

// A close asked while the loader waits for the module is carried out once loading has ended.
TEST_F(MainWindowModel, ACloseAskedWhileLoadingEndsTheProgramOnceLoadingHasEnded)
{
    startDevice();
    sim->busy(kCorrection);  // the loader's last question waits for its answer
    form = std::make_unique<TformMain>(tray);
    form->windows = {&config, &location, &operations, &mincovka, &info, &prehlad, nullptr};
    bool closed = false;
    form->onClosed = [&] { closed = true; };
    form->FormActivate();
    ASSERT_TRUE(serveUntil([&] {
        const std::vector<fmsim::Frame> frames = sim->frames();
        return !frames.empty() && frames.back().command == kCorrection;
    }));
    form->closeProgram();
    EXPECT_TRUE(form->loaderRunning());
    EXPECT_FALSE(closed);
    sim->stopBusy();
    ASSERT_TRUE(serveUntil([&] { return closed; }));
    EXPECT_FALSE(form->loaderRunning());
    EXPECT_FALSE(form->model);  // released by the close
    EXPECT_TRUE(exits.empty());
}

// A close confirmed from the menu while a notice of the loading is open is carried out once loading
// has ended (its last step waits here for a sales database another connection holds).
TEST_F(MainWindowModel, ACloseConfirmedWhileALoadingNoticeIsOpenEndsTheProgramOnceLoadingHasEnded)
{
    startDevice({{"B11", kSupportedStorage}, {"F92", "0;0;0;0;0;0;0"}});  // the printer off line
    std::filesystem::create_directory(folder.file("Sales"));
    auto holder = std::make_unique<Database>(folder.file("Sales/sales.db"));
    holder->exec("BEGIN EXCLUSIVE");
    form = std::make_unique<TformMain>(tray);
    form->windows = {&config, &location, &operations, &mincovka, &info, &prehlad, nullptr};
    form->onClosed = [this] { programClosed = true; };
    dialogs.whileOpen = [this](const ScriptedDialogs::Box& box) {
        dialogs.whileOpen = nullptr;
        heldBox = box.text;
        dialogs.answers = {BoxAnswer::Yes};
        form->BitBtnCloseClick();
    };
    form->FormActivate();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(serveUntil([&] {
        if (holder && std::chrono::steady_clock::now() - started > 1s)
            holder.reset();
        return programClosed;
    }));
    EXPECT_EQ(heldBox, "Tlačiareň nie je pripravená");
    ASSERT_EQ(boxTexts().size(), 2u);
    EXPECT_EQ(boxTexts()[1].rfind("Ukončiť aplikáciu", 0), 0u) << boxTexts()[1];
    EXPECT_FALSE(form->loaderRunning());
    EXPECT_FALSE(form->model);
}

// A close during a configuration save that waits for a bill in the reads after its closing (the
// module drops them): the close ends the save's wait, nothing is committed or written, and the
// model outlives the save.
TEST_F(MainWindowModel, ACloseDuringASaveThatWaitsForABillLeavesTheConfigurationUnsaved)
{
    constexpr std::uint8_t kParagonEnd = 0x22;
    constexpr std::uint8_t kVariable = 0x92;
    ASSERT_NO_FATAL_FAILURE(openTheConfigurationOverFolderBills());
    form->onClosed = [this] { programClosed = true; };
    RecordingLog log;
    const auto logged = [&](int16_t code, const std::string& text) {
        const auto entries = log.entries();
        return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
                   return entry.first == code && entry.second.find(text) != std::string::npos;
               }) != entries.end();
    };
    sim->delay(600ms, kParagonEnd, 1);
    send(Road::Folder, kSale);
    ASSERT_TRUE(serveUntil([&] {
        const std::vector<fmsim::Frame> frames = sim->frames();
        return std::any_of(frames.begin(), frames.end(), [](const fmsim::Frame& f) { return f.command == kParagonEnd; });
    }));
    sim->dropNext(kVariable, -1);
    ASSERT_TRUE(serveUntil([&] { return logged(-10201, ""); }));
    const std::string settings = folder.exists("config.ini") ? folder.read("config.ini") : "";
    config.btnSaveConfigClick();
    serve(300ms);
    ASSERT_TRUE(config.isSaving());
    form->closeProgram();
    ASSERT_TRUE(serveUntil([&] { return programClosed; }));
    EXPECT_FALSE(form->model);
    EXPECT_FALSE(config.isSaving());
    EXPECT_EQ(config.model, nullptr);
    EXPECT_EQ(folder.exists("config.ini") ? folder.read("config.ini") : "", settings);
    EXPECT_TRUE(logged(-999, "The configuration is not saved: the program is closing"));
    EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));  // the bill is left to the next start
    config.reject();

    // the next start tells it, in the program's language, once
    speakSlovak();
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "the next start" : "the start after");
        form.reset();
        dialogs.boxes.clear();
        load();
        ASSERT_TRUE(form->model);
        const std::vector<std::string> texts = boxTexts();
        const bool shown = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.rfind("Konfigurácia, ktorej ukladanie sa začalo ", 0) == 0 &&
                   text.find(" sa neuložila: program sa ukončil, kým uloženie čakalo na dokončenie tlače. Otvorte "
                             "konfiguráciu, nastavte ju znova a uložte.") != std::string::npos;
        });
        EXPECT_EQ(shown, told) << ::testing::PrintToString(texts);
        EXPECT_FALSE(folder.exists("configuration_not_saved.txt"));
    }
}

// A close asked once a configuration save is past its wait (here: while its commit waits for the
// adapter): the save ends without asking the module anything or switching intake on.
TEST_F(MainWindowModel, ACloseAfterASaveIsPastItsWaitLeavesIntakeOffAndTheModuleAlone)
{
    ASSERT_NO_FATAL_FAILURE(openTheConfigurationOverFolderBills());
    RecordingLog log;
    // What the save tells the main window once the close was asked
    auto* const model = &*form->model;
    std::atomic<int> toldAfterTheClose{0};
    const auto setEnabled = config.mainWindow.setEnabled;
    config.mainWindow.setEnabled = [&, setEnabled](bool on) {
        toldAfterTheClose += model->closeRequested() ? 1 : 0;
        setEnabled(on);
    };
    const auto infoCallback = config.mainWindow.infoCallback;
    config.mainWindow.infoCallback = [&, infoCallback](const tolmar::pn8100::be::FullInfo& shown) {
        toldAfterTheClose += model->closeRequested() ? 1 : 0;
        infoCallback(shown);
    };
    {
        const auto adapterLock = Qorv::Wrapper::instance().lock();
        config.btnSaveConfigClick();
        ASSERT_TRUE(serveUntil([&] { return !form->model->isAccepting(); }));
        // On to the commit, which waits for the adapter held here: glibc marks a taken lock that
        // another thread waits for with 2.
        ASSERT_TRUE(serveUntil([&] { return adapterLock.mutex()->native_handle()->__data.__lock > 1; }));
        EXPECT_TRUE(sim->waitIdle(2s));
        sim->clearFrames();
        form->model->requestClose();
    }
    ASSERT_TRUE(serveUntil([&] { return !config.isSaving(); }));
    for (const auto& entry : log.entries())
        EXPECT_EQ(entry.second.find("is not saved"), std::string::npos) << entry.second;
    EXPECT_FALSE(folder.exists("configuration_not_saved.txt"));  // the save was committed
    EXPECT_EQ(toldAfterTheClose, 0);
    EXPECT_TRUE(sim->waitIdle(2s));
    EXPECT_TRUE(sim->frames().empty());
    EXPECT_FALSE(form->model->isAccepting());
    config.reject();
}

// A close while a modal window is open: the configuration window whose device worker reads a slow
// module, and a cash operation's window. The window closes first (its exec returns), the worker
// ends, the windows let go of the model, then the model goes.
TEST_F(MainWindowModel, ACloseWhileAModalWindowIsOpenClosesTheWindowFirst)
{
    QAction deposit;
    deposit.setData(TformOperations::Deposit);
    const struct {
        const char* name;
        QDialog* window;
        std::function<void()> open;  // returns once the window has closed
        std::chrono::milliseconds answersLate;
    } cases[] = {
        {"configuration", &config, [&] { form->openWindow(&config, true); }, 700ms},
        {"cash operation", &operations, [&] { form->Vklad1Click(&deposit); }, 0ms},
    };
    startDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        programClosed = false;
        sim->clearFaults();
        form.reset();
        load();
        ASSERT_TRUE(form->model);
        connectConfigToMain(config, *form);
        form->onClosed = [this] { programClosed = true; };
        sim->delay(c.answersLate);
        bool readingAtTheClose = false;
        bool forced = false;
        QObject row;  // ends the timers with the row
        QTimer::singleShot(300ms, &row, [&] {
            readingAtTheClose = config.deviceBusy();
            form->closeProgram();
        });
        QTimer::singleShot(15s, &row, [&] {
            forced = c.window->isVisible();
            c.window->reject();
        });
        const auto opened = std::chrono::steady_clock::now();
        c.open();
        EXPECT_LT(std::chrono::steady_clock::now() - opened, 5s);
        EXPECT_FALSE(forced);
        EXPECT_EQ(readingAtTheClose, c.window == &config);
        ASSERT_TRUE(serveUntil([&] { return programClosed; }));
        EXPECT_FALSE(config.deviceBusy());
        EXPECT_FALSE(form->model);
        EXPECT_EQ(config.model, nullptr);
        EXPECT_EQ(operations.model, nullptr);
        EXPECT_EQ(info.model, nullptr);
    }
}

// A receipt an earlier run left under way, which the module registered: its input file, held by a
// writer, cannot be removed at the start (-1104). Intake comes back once the input folder takes a
// file (here it takes none until the name of the listener's write test is free), and the file
// never runs again.
TEST_F(MainWindowModel, AReceiptSettledAtTheStartWhoseInputFileStaysLetsIntakeBackOnceTheFolderTakesFiles)
{
    startDevice();
    ASSERT_TRUE(loadOn(Road::Folder));
    send(Road::Folder, kSale);
    ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
    ASSERT_EQ(sim->receiptNumber(), 1);
    closeForm();
    // As a crash during the closing left it: the bill in the folder, its record before the receipt.
    send(Road::Folder, kSale);
    const std::string input = folder.file("in/bill.txt");
    const auto identity = tolmar::pn8100::bll::FileIdentity::of(input);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(tolmar::pn8100::bll::ReceiptRecord(tolmar::pn8100::bll::ReceiptRecord::defaultPath())
                    .write({input, *identity, 0, 0}));
    const int holder = ::open(input.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string writeTest = "in/.zr7700s-write-test-" + std::to_string(::getpid());
    std::filesystem::create_directory(folder.file(writeTest));

    load();
    ASSERT_TRUE(form->model);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_NE(boxTexts()[0].find("cannot be deleted"), std::string::npos) << boxTexts()[0];
    serve(300ms);
    EXPECT_FALSE(form->model->isAccepting());
    EXPECT_EQ(tray.image, 1);
    ::close(holder);
    std::filesystem::remove(folder.file(writeTest));
    EXPECT_TRUE(serveUntil([&] { return form->model->isAccepting(); }));
    EXPECT_EQ(tray.image, 0);
    serve(300ms);
    EXPECT_TRUE(form->model->workerDone());
    EXPECT_EQ(sim->receiptNumber(), 1);
    EXPECT_EQ(boxTexts().size(), 1u);
}

// A record's hold (a damaged record set aside at the start; a registered sale the database
// refused) ends only by the user's switch-on: neither the error of the loading, the box of a menu
// action nor an error the model reports outside a bill ends it. The tray shows intake off
// meanwhile, also after the hold's bill. Its box is in the program's language and names the menu
// item as the menu does; the error log keeps the program's own text.
TEST_F(MainWindowModel, ARecordsHoldEndsOnlyByTheUsersSwitchOnAndTheTrayShowsIntakeOff)
{
    speakSlovak();
    RecordingLog log;
    constexpr std::uint8_t kReport = 0x50;
    const char* const kRecord = "receipt_in_progress.txt";
    const char* const kRefusedUpdate = "CREATE TRIGGER refused BEFORE UPDATE ON Receipt WHEN NEW.errCode = 1 "
                                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END";
    enum class Hold { damagedRecord, refusedSale, heldRecord };
    const struct {
        const char* name;
        Hold hold;
    } cases[] = {{"damaged record", Hold::damagedRecord},
                 {"refused sale", Hold::refusedSale},
                 {"record held before the start", Hold::heldRecord}};
    startDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool damaged = c.hold == Hold::damagedRecord;
        dialogs.boxes.clear();
        const int before = sim->receiptNumber();
        if (c.hold == Hold::heldRecord) {
            tolmar::pn8100::bll::ReceiptRecord record(tolmar::pn8100::bll::ReceiptRecord::defaultPath());
            ASSERT_TRUE(record.write({"", {}, 1, before}));
            ASSERT_TRUE(record.markHeld(1));
        }
        if (damaged) folder.write(kRecord, "garbage");
        sim->clearFrames();
        EXPECT_EQ(loadOn(Road::Folder), c.hold == Hold::refusedSale);
        if (damaged) {
            // a start during a hold sends no document correction
            const auto frames = sim->frames();
            EXPECT_TRUE(std::none_of(frames.begin(), frames.end(),
                                     [&](const fmsim::Frame& frame) { return frame.command == kCorrection; }));
            ASSERT_EQ(boxTexts().size(), 1u);
            EXPECT_NE(boxTexts()[0].find("bol poškodený a je uschovaný ako"), std::string::npos) << boxTexts()[0];
        } else if (c.hold == Hold::heldRecord) {
            ASSERT_EQ(boxTexts().size(), 1u);
            EXPECT_NE(boxTexts()[0].find("zostáva pozastavená"), std::string::npos) << boxTexts()[0];
        } else {
            Database(folder.file("Sales/sales.db")).exec(kRefusedUpdate);
            send(Road::Folder, kSale);
            ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
            ASSERT_EQ(boxTexts().size(), 1u);
            EXPECT_NE(boxTexts()[0].find("sa nezapísal do databázy predajov"), std::string::npos) << boxTexts()[0];
            const auto entries = log.entries();
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
                return entry.second.find("is not written into the sales database") != std::string::npos;
            }));
            Database(folder.file("Sales/sales.db")).exec("DROP TRIGGER refused");
        }
        EXPECT_NE(boxTexts().back().find("položkou ponuky „Pripojenie tlačiarne“"), std::string::npos)
            << boxTexts().back();
        EXPECT_TRUE(folder.exists(kRecord) != damaged);
        const int held = sim->receiptNumber();
        // the next bill waits
        send(Road::Folder, kSale);
        serve(300ms);
        EXPECT_FALSE(form->model->isAccepting());
        EXPECT_EQ(tray.image, 1);
        EXPECT_TRUE(folder.exists("in/bill.txt"));

        // the box of a menu action: an X report the module refuses
        const std::size_t shown = dialogs.boxes.size();
        sim->refuse(fmsim::kErrState, kReport);
        form->menuItemXReportClick();
        EXPECT_EQ(dialogs.boxes.size(), shown + 1);
        serve(300ms);
        EXPECT_FALSE(form->model->isAccepting());
        EXPECT_EQ(tray.image, 1);
        EXPECT_TRUE(folder.exists("in/bill.txt"));
        EXPECT_EQ(sim->receiptNumber(), held);

        // an error the model reports outside a bill (an FmException, as a reconfiguration's)
        uiLocator->error(std::make_exception_ptr(FmException(-1110, "TCP server cannot listen")));
        EXPECT_EQ(dialogs.boxes.size(), shown + 2);
        serve(300ms);
        EXPECT_FALSE(form->model->isAccepting());
        EXPECT_EQ(tray.image, 1);
        EXPECT_TRUE(folder.exists("in/bill.txt"));

        // the cancel item while the record is kept: that receipt is its run's to cancel, after its mark
        if (!damaged) {
            const std::size_t boxes = dialogs.boxes.size();
            sim->clearFrames();
            form->Zruparagon1Click();
            ASSERT_EQ(dialogs.boxes.size(), boxes + 1);
            EXPECT_NE(dialogs.boxes.back().text.find("sa odtiaľto medzitým nezruší"), std::string::npos);
            EXPECT_TRUE(sim->waitIdle(2s));
            EXPECT_TRUE(sim->frames().empty());
        }

        // a save of the configuration switches intake as an error box does: the hold and its record stay
        connectConfigToMain(config, *form);
        config.show();
        ASSERT_TRUE(serveUntil([&] { return !config.deviceBusy(); }));
        config.loggedUser = &globalConfiguration().users[0];
        config.btnSaveConfigClick();
        ASSERT_TRUE(serveUntil([&] { return !config.isSaving(); }));
        config.reject();
        serve(300ms);
        EXPECT_FALSE(form->model->isAccepting());
        EXPECT_EQ(tray.image, 1);
        EXPECT_TRUE(folder.exists("in/bill.txt"));
        EXPECT_TRUE(folder.exists(kRecord) != damaged);
        EXPECT_EQ(sim->receiptNumber(), held);

        // the user's switch-on: the waiting bill runs
        const std::size_t boxesBeforeTheSwitchOn = dialogs.boxes.size();
        form->PripojenieLX52001Click();
        ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
        EXPECT_EQ(sim->receiptNumber(), held + 1);
        EXPECT_EQ(held, before + (c.hold == Hold::refusedSale ? 1 : 0));
        EXPECT_FALSE(folder.exists(kRecord));
        serve(100ms);
        EXPECT_TRUE(form->model->isAccepting());
        EXPECT_EQ(tray.image, 0);
        EXPECT_EQ(dialogs.boxes.size(), boxesBeforeTheSwitchOn);
        closeForm();
    }
}

// Without a display a kept hold ends at a start with "--end-hold": its box names that way, a plain
// start holds again, and that start ends the hold as the switch-on after the box does. A hold that
// start makes itself (a record it settles as not known, a damaged record it finds) is shown and
// kept; the next start with "--end-hold" ends a kept record's hold, and meets no damaged one.
TEST_F(MainWindowModel, OffscreenAHoldEndsAtAStartWithEndHold)
{
    const char* const kRecord = "receipt_in_progress.txt";
    const auto start = [&](bool endHold) {
        form.reset();
        dialogs.boxes.clear();
        form = std::make_unique<TformMain>(tray);
        form->windows = {&config, &location, &operations, &mincovka, &info, &prehlad, nullptr};
        form->endHoldAtStart = endHold;
        return loadOn(Road::Folder);
    };
    startDevice();
    {
        tolmar::pn8100::bll::ReceiptRecord record(tolmar::pn8100::bll::ReceiptRecord::defaultPath());
        ASSERT_TRUE(record.write({"", {}, 1, sim->receiptNumber()}));
        ASSERT_TRUE(record.markHeld(1));
    }
    for (const bool endHold : {false, true}) {
        SCOPED_TRACE(endHold ? "--end-hold" : "a plain start");
        EXPECT_EQ(start(endHold), endHold);
        const std::vector<std::string> texts = boxTexts();
        ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
        EXPECT_NE(texts[0].find("is still held"), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find("start it again with the option --end-hold"), std::string::npos) << texts[0];
        EXPECT_EQ(folder.exists(kRecord), !endHold);
        EXPECT_EQ(tray.image, endHold ? 0 : 1);
    }

    const struct {
        const char* name;
        bool damaged;
        const char* box;
    } ownHolds[] = {
        {"a record the start settles as not known", false, "is not known"},
        {"a damaged record", true, "was damaged"},
    };
    for (const auto& c : ownHolds) {
        SCOPED_TRACE(c.name);
        if (c.damaged) {
            folder.write(kRecord, "garbage");
        } else {
            // its closing may have gone, and the module's number moved past the next one
            tolmar::pn8100::bll::ReceiptRecord record(tolmar::pn8100::bll::ReceiptRecord::defaultPath());
            ASSERT_TRUE(record.write({"", {}, 1, sim->receiptNumber()}));
            sim->setReceiptNumber(sim->receiptNumber() + 3);
        }
        EXPECT_FALSE(start(true));
        std::vector<std::string> texts = boxTexts();
        ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
        EXPECT_NE(texts[0].find(c.box), std::string::npos) << texts[0];
        EXPECT_EQ(folder.exists(kRecord), !c.damaged);
        EXPECT_EQ(tray.image, 1);

        // the next start with the option
        EXPECT_TRUE(start(true));
        texts = boxTexts();
        ASSERT_EQ(texts.size(), c.damaged ? 0u : 1u) << ::testing::PrintToString(texts);
        if (!c.damaged) {
            EXPECT_NE(texts[0].find("is still held"), std::string::npos) << texts[0];
        }
        EXPECT_FALSE(folder.exists(kRecord));
        EXPECT_EQ(tray.image, 0);
    }
}

// Menu items pressed while a bill's receipt is under way: those that reach the module run once the
// bill has ended, once per item however often pressed; the cancel item and the document correction,
// bound to that receipt, are refused. Each press says so at once, in the window's language, as does
// the box of the bill whose receipt the run cancelled.
TEST_F(MainWindowModel, MenuItemsPressedDuringABillWaitForItsEndOnceEachOrAreRefused)
{
    constexpr std::uint8_t kParagonEnd = 0x22;
    constexpr std::uint8_t kCancel = 0x2B;
    constexpr std::uint8_t kRepeatParagon = 0x2A;
    constexpr std::uint8_t kReport = 0x50;
    const LibraryWait waits(500ms);  // a silenced closing gives up after 3 s
    speakSlovak();
    startDevice();
    ASSERT_TRUE(loadOn(Road::Folder));
    const auto framesOf = [&](std::uint8_t command) {
        std::vector<fmsim::Frame> found;
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.command == command)
                found.push_back(frame);
        return found;
    };
    const std::string kept = "Práve sa spracúva tlač: táto operácia sa vykoná, keď sa tlač skončí.";
    const std::string refused = "Práve sa spracúva tlač alebo doklad predchádzajúcej tlače ešte nie je vybavený: doklad "
                                "sa odtiaľto medzitým nezruší ani neopraví a do fiškálneho modulu sa nič neposlalo.";
    // the closing never taken, nor sent again: the run's reads cancel the receipt after its mark
    sim->clearFrames();
    sim->silence(kParagonEnd, -1);
    dialogs.boxes.clear();
    send(Road::Folder, kSale);
    ASSERT_TRUE(serveUntil([&] { return !framesOf(kParagonEnd).empty(); }));
    const struct {
        const char* name;
        void (TformMain::*press)();
        const std::string& told;
    } presses[] = {
        {"the X report", &TformMain::menuItemXReportClick, kept},
        {"the X report again", &TformMain::menuItemXReportClick, kept},
        {"a copy of the last receipt", &TformMain::Kpiaposledndoklad1Click, kept},
        {"the cancel", &TformMain::Zruparagon1Click, refused},
        {"the document correction", &TformMain::OpravaDokladu1Click, refused},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.name);
        ASSERT_TRUE(form->model->receiptRunOwned());
        const std::size_t boxes = dialogs.boxes.size();
        (form.get()->*press.press)();
        ASSERT_EQ(dialogs.boxes.size(), boxes + 1);
        EXPECT_EQ(dialogs.boxes.back().text, press.told);
    }
    ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
    sim->clearFaults();
    const auto xReports = [&] {
        std::size_t count = 0;
        for (const fmsim::Frame& frame : framesOf(kReport))
            count += !frame.fields.empty() && frame.fields[0] == "X";
        return count;
    };
    ASSERT_TRUE(serveUntil([&] { return xReports() == 1 && framesOf(kRepeatParagon).size() == 1; }));
    serve(300ms);
    EXPECT_EQ(xReports(), 1u);
    ASSERT_EQ(framesOf(kRepeatParagon).size(), 1u);
    // the run's own cancel alone, before what was kept
    ASSERT_EQ(framesOf(kCancel).size(), 1u);
    EXPECT_LT(framesOf(kCancel)[0].index, framesOf(kRepeatParagon)[0].index);
    EXPECT_LT(framesOf(kCancel)[0].index, framesOf(kReport)[0].index);
    EXPECT_TRUE(framesOf(kCorrection).empty());
    const std::vector<std::string> texts = boxTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.rfind("Doklad sa zrušil, nič sa nezaregistrovalo; tlač možno poslať znova. Požiadavka ", 0) == 0;
    })) << ::testing::PrintToString(texts);
}

// A close asked after the closing's mark while an X report waits for the bill: what the window kept
// runs no more, and nothing cancels the receipt, which the module (numbering its cancels) would then
// hold under a new number. The bill is left to the next start, which never tells it registered.
TEST_F(MainWindowModel, AMenuItemKeptForABillRunsNoMoreOnceACloseIsAsked)
{
    constexpr std::uint8_t kParagonEnd = 0x22;
    constexpr std::uint8_t kCancel = 0x2B;
    constexpr std::uint8_t kReport = 0x50;
    const LibraryWait waits(500ms);  // a silenced closing gives up after 3 s
    startDevice();
    ASSERT_TRUE(loadOn(Road::Folder));
    sim->setNumberCancelled(true);
    const auto sent = [&](std::uint8_t command) {
        const std::vector<fmsim::Frame> frames = sim->frames();
        return std::count_if(frames.begin(), frames.end(),
                             [&](const fmsim::Frame& frame) { return frame.command == command; });
    };
    sim->clearFrames();
    sim->silence(kParagonEnd, -1);
    send(Road::Folder, kSale);
    ASSERT_TRUE(serveUntil([&] { return sent(kParagonEnd) > 0; }));
    const auto record =
        tolmar::pn8100::bll::ReceiptRecord(tolmar::pn8100::bll::ReceiptRecord::defaultPath()).current();
    ASSERT_TRUE(record && record->closingSent);
    form->menuItemXReportClick();
    form->Zruparagon1Click();
    form->onClosed = [this] { programClosed = true; };
    form->closeProgram();
    ASSERT_TRUE(serveUntil([&] { return programClosed; }));
    EXPECT_TRUE(sim->waitIdle(2s));
    EXPECT_EQ(sent(kReport), 0);
    EXPECT_EQ(sent(kCancel), 0);
    EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
    EXPECT_TRUE(sim->documentOpen());

    // the next start settles it by what the module holds: never as registered
    sim->clearFaults();
    form.reset();
    load();
    ASSERT_TRUE(form->model);
    EXPECT_NE(folder.read("info.txt").rfind("1\r\n", 0), 0u) << folder.read("info.txt");
    EXPECT_FALSE(sim->documentOpen());
}

// An operation that shows a box after the gate let it go on (the question of "Denná"; the notice of
// "Pripojenie tlačiarne" that the PPEKK does not answer) asks the gate again once the box is answered.
// A bill begun while the box was open keeps the request for the bill's end, with the box that says
// so, and the question is not asked again; a close asked while it was open leaves nothing to run.
TEST_F(MainWindowModel, AnOperationAsksTheGateAgainAfterItsBox)
{
    constexpr std::uint8_t kParagonEnd = 0x22;
    constexpr std::uint8_t kReport = 0x50;
    startDevice();
    ASSERT_TRUE(loadOn(Road::Folder));
    const auto zReports = [&] { return framesSent(kReport, "Z"); };
    const auto switchOns = [&] {
        return static_cast<int>(std::count_if(tray.balloons.begin(), tray.balloons.end(), [](const auto& balloon) {
            return balloon.text == "Printer Connected";
        }));
    };
    const std::string kept = "A bill is under way: this operation runs once the bill has ended.";
    const struct {
        const char* name;
        void (TformMain::*press)();
        const char* box;
        std::function<void()> prepare;
        std::function<int()> runs;
        bool close;
    } rows[] = {
        {"the daily report", &TformMain::menuItemDailyReportClick, "Prajete vykonať dennú uzávierku ?", {}, zReports,
         false},
        // the module silent until the box: the check tells that the PPEKK does not answer
        {"the switch-on", &TformMain::PripojenieLX52001Click, "ZR7700S nemá TCP pripojenia na QORV PPEKK",
         [&] { sim->dropNext(std::nullopt, -1); }, switchOns, false},
        {"the daily report, a close asked", &TformMain::menuItemDailyReportClick, "Prajete vykonať dennú uzávierku ?",
         {}, zReports, true},
    };
    int sales = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(form->model->isAccepting());
        dialogs.boxes.clear();
        tray.balloons.clear();
        sim->clearFrames();
        dialogs.whileOpen = [&](const ScriptedDialogs::Box&) {
            dialogs.whileOpen = nullptr;
            // the bill's closing answered late: its run owns the receipt when the box is answered
            sim->clearFaults();
            sim->delay(600ms, kParagonEnd, 1);
            send(Road::Folder, kSale);
            ASSERT_TRUE(serveUntil([&] { return framesSent(kParagonEnd) > 0; }));
            ASSERT_TRUE(form->model->receiptRunOwned());
            if (row.close) {
                form->onClosed = [this] { programClosed = true; };
                form->stopSignalled();
            }
        };
        if (row.prepare)
            row.prepare();
        (form.get()->*row.press)();
        EXPECT_EQ(row.runs(), 0);
        if (row.close) {
            EXPECT_EQ(boxTexts(), std::vector<std::string>{row.box});
            ASSERT_TRUE(serveUntil([&] { return programClosed; }));
            EXPECT_TRUE(sim->waitIdle(2s));
            EXPECT_EQ(row.runs(), 0);
            continue;
        }
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{row.box, kept}));
        // once after the bill's end, with no question again
        ASSERT_TRUE(serveUntil([&] { return row.runs() > 0 && form->model->workerDone(); }));
        serve(300ms);
        EXPECT_EQ(row.runs(), 1);
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{row.box, kept}));
        EXPECT_EQ(sim->receiptNumber(), ++sales);
    }
    form.reset();
}

// A copy of the last receipt pressed while the start waits to settle a record from before it (no
// module answered at the start; now it answers all but the last receipt's number): no run owns a
// receipt, but the record is kept, so the copy the module refuses for the receipt still open cancels
// nothing. That receipt is the settling's.
TEST_F(MainWindowModel, ACopyPressedWhileTheStartWaitsToSettleARecordCancelsNothing)
{
    constexpr std::uint8_t kParagonEnd = 0x22;
    constexpr std::uint8_t kCancel = 0x2B;
    constexpr std::uint8_t kRepeatParagon = 0x2A;
    TolmarModel::setModuleWaitForTests(100ms);
    const struct ModuleWait {
        ~ModuleWait() { TolmarModel::setModuleWaitForTests(0ms); }
    } moduleWait;
    std::optional<LibraryWait> waits(std::in_place, 500ms);  // a silenced closing gives up after 3 s
    startDevice();
    ASSERT_TRUE(loadOn(Road::Folder));
    // a close while the closing goes unanswered leaves the receipt open, and its record
    sim->silence(kParagonEnd, -1);
    send(Road::Folder, kSale);
    ASSERT_TRUE(serveUntil([&] { return framesSent(kParagonEnd) > 0; }));
    form->onClosed = [this] { programClosed = true; };
    form->closeProgram();
    ASSERT_TRUE(serveUntil([&] { return programClosed; }));
    form.reset();
    ASSERT_TRUE(sim->documentOpen());
    ASSERT_TRUE(folder.exists("receipt_in_progress.txt"));

    // the next start meets no module; then the module answers all but the last receipt's number, so
    // the settling's reads go on and on
    waits.emplace(100ms);
    sim->clearFaults();
    sim->dropNext(std::nullopt, -1);
    EXPECT_FALSE(loadOn(Road::Folder));
    sim->clearFaults();
    sim->silenceVariable("E21", -1);
    sim->clearFrames();
    runHandler([&] { form->Kpiaposledndoklad1Click(); });
    ASSERT_TRUE(serveUntil([&] { return framesSent(kRepeatParagon) > 0; }));
    serve(500ms);
    EXPECT_EQ(framesSent(kCancel), 0);
    EXPECT_TRUE(sim->documentOpen());
    EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
    sim->clearFaults();  // the close need not wait for the settling's unanswered reads
}

// A hold's box shows intake off in the tray from its start: at the start (a damaged record; a record
// whose registered sale the database refuses) and at a switch-on that meets the hold again, whose
// settling runs on the worker's thread (the window's loop goes on).
TEST_F(MainWindowModel, TheTrayShowsIntakeOffWhileAHoldsBoxIsOpen)
{
    startDevice();
    std::vector<int> imagesWhileOpen;
    std::vector<bool> switchOnReturnedWhileOpen;
    dialogs.whileOpen = [&](const ScriptedDialogs::Box&) {
        imagesWhileOpen.push_back(tray.image);
        switchOnReturnedWhileOpen.push_back(switchOnReturned);
    };

    folder.write("receipt_in_progress.txt", "garbage");
    load();
    ASSERT_TRUE(form->model);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(imagesWhileOpen, (std::vector<int>{1})) << boxTexts()[0];
    EXPECT_EQ(tray.image, 1);
    switchOn();
    EXPECT_EQ(tray.image, 0);
    send(Road::Folder, kSale);
    ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
    closeForm();

    leaveTheReceiptToADatabaseThatRefusesIt();
    dialogs.boxes.clear();
    imagesWhileOpen.clear();
    load();
    ASSERT_TRUE(form->model);
    switchOnReturnedWhileOpen.clear();
    switchOn();  // the database still refuses it
    ASSERT_EQ(boxTexts().size(), 2u);
    EXPECT_EQ(imagesWhileOpen, (std::vector<int>{1, 1}));
    // the switch-on's settling ran on the worker's thread: its click had returned when its box opened
    EXPECT_EQ(switchOnReturnedWhileOpen, (std::vector<bool>{true}));
    EXPECT_EQ(tray.image, 1);
    Database(folder.file("Sales/sales.db")).exec("DROP TRIGGER refused");
    switchOn();
    EXPECT_EQ(boxTexts().size(), 2u);
    EXPECT_EQ(tray.image, 0);
}

// While a box of a bill is open (the debug file's, the receipt record's) the tray shows the bill in
// hand; a hold's box (a receipt whose outcome is not known) shows intake off from the hold's start.
// After its OK, intake off without first showing it on.
TEST_F(MainWindowModel, TheTrayShowsTheBillInHandWhileItsBoxIsOpen)
{
    constexpr std::uint8_t kParagonEnd = 0x22;
    constexpr std::uint8_t kVariable = 0x92;
    startDevice();
    ASSERT_TRUE(loadOn(Road::Folder));
    std::vector<int> imagesWhileOpen;
    dialogs.whileOpen = [&](const ScriptedDialogs::Box&) { imagesWhileOpen.push_back(tray.image); };
    int recorded = 0;
    const struct {
        const char* name;
        std::function<void()> before;  // the bill is sent after it
        std::function<void()> during;  // once the receipt's closing went out
        bool held;
    } cases[] = {
        {"the debug box", [&] {
             globalConfiguration().debug = true;
             std::filesystem::create_directory(folder.file("debug.txt"));
         }, {}, false},
        {"the record box", [&] {
             globalConfiguration().debug = false;
             std::filesystem::remove(folder.file("debug.txt"));
             std::filesystem::create_directory(folder.file("receipt_in_progress.txt"));
         }, {}, false},
        {"the hold of an unknown outcome", [&] {
             std::filesystem::remove(folder.file("receipt_in_progress.txt"));
             recorded = sim->receiptNumber();
             sim->clearFrames();
             sim->delay(600ms, kParagonEnd, 1);
         }, [&] {
             ASSERT_TRUE(serveUntil([&] {
                 const auto frames = sim->frames();
                 return std::any_of(frames.begin(), frames.end(),
                                    [&](const fmsim::Frame& frame) { return frame.command == kParagonEnd; });
             }));
             sim->dropNext(kVariable, 2);
             sim->setReceiptNumber(recorded + 5);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        imagesWhileOpen.clear();
        dialogs.boxes.clear();
        tray.images.clear();
        send(Road::Folder, kSale);
        if (c.during)
            c.during();
        ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
        serve(100ms);
        ASSERT_EQ(boxTexts().size(), 1u);
        EXPECT_EQ(imagesWhileOpen, std::vector<int>{c.held ? 1 : 2});
        const auto answered = std::find(tray.images.begin(), tray.images.end(), 2);
        ASSERT_NE(answered, tray.images.end());
        if (c.held) {
            EXPECT_EQ(std::count(answered, tray.images.end(), 0), 0) << ::testing::PrintToString(tray.images);
            EXPECT_EQ(tray.image, 1);
        } else {
            EXPECT_EQ(tray.image, 0);
        }
    }
    // The hold's state stays in the window after the switch-on that ends it, as in "info.txt"
    // (never the module's last receipt in its place), and the link shows as up.
    const QString heldNumber = form->editDoklNum->text();
    const QString heldUid = form->editUid->text();
    const std::string heldInfo = folder.read("info.txt");
    EXPECT_EQ(fromQString(form->StatusBar1[1]->text()), "Connected");
    form->PripojenieLX52001Click();
    serve(100ms);
    EXPECT_EQ(folder.read("info.txt"), heldInfo);
    EXPECT_EQ(form->editDoklNum->text(), heldNumber);
    char moduleLast[16];
    std::snprintf(moduleLast, sizeof moduleLast, "%011d", recorded + 5);
    EXPECT_NE(fromQString(heldNumber), moduleLast);
    EXPECT_EQ(form->editUid->text(), heldUid);
    EXPECT_EQ(fromQString(form->StatusBar1[1]->text()), "Connected");
}

// An input folder reached through another user's link takes no bill: one box names the link and
// its owner (one until a bill was taken again, however often the link comes and goes), and the tray
// shows intake off until the path holds no other user's link.
TEST_F(MainWindowModel, AnInputPathRefusedForAnotherUsersLinkIsToldOnceAndShowsIntakeOff)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's link is made as root";
    const std::string via = inputPathThroughAnotherUsersLink();
    startDevice();
    load();
    ASSERT_TRUE(form->model);
    ASSERT_TRUE(serveUntil([&] { return !boxTexts().empty(); }));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{
                              "No bill is taken from the folder '" + via + "': the link '" + via +
                              "' on its way belongs to the user 'nobody' (65534), not to the program's user or root, "
                              "and is not followed. Replace the link by the folder itself or by a link of the "
                              "program's user; intake goes on once the path holds no other user's link."});
    EXPECT_EQ(tray.image, 1);
    // another user's link that goes and comes back
    const auto linkAgain = [&] {
        std::filesystem::remove(via);
        serve(100ms);
        EXPECT_EQ(tray.image, 0);
        std::filesystem::create_directory_symlink(folder.file("in"), via);
        ASSERT_EQ(::lchown(via.c_str(), unprivilegedId, unprivilegedId), 0);
        serve(100ms);
        EXPECT_EQ(tray.image, 1);
    };
    // no further box until a bill was taken
    for (int flap = 0; flap < 3; ++flap)
        linkAgain();
    EXPECT_EQ(boxTexts().size(), 1u);
    send(Road::Folder, kSale);
    serve(300ms);
    EXPECT_TRUE(folder.exists("in/bill.txt"));
    EXPECT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(tray.image, 1);

    // the program's own link: intake on, the bill taken
    std::filesystem::remove(via);
    std::filesystem::create_directory_symlink(folder.file("in"), via);
    ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
    EXPECT_EQ(folder.read("info.txt").substr(0, 3), "1\r\n");
    EXPECT_EQ(tray.image, 0);
    EXPECT_EQ(boxTexts().size(), 1u);
    // after a bill, the next refusal is shown again
    linkAgain();
    EXPECT_EQ(boxTexts().size(), 2u);
}

// The refusal's box does not stop the listener: with the link made the program's own while the box
// is open, a bill is taken before the user answers it.
TEST_F(MainWindowModel, TheBoxOfARefusedInputPathLeavesTheListenerScanning)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's link is made as root";
    const std::string via = inputPathThroughAnotherUsersLink();
    bool takenWhileOpen = false;
    dialogs.whileOpen = [&](const ScriptedDialogs::Box&) {
        std::filesystem::remove(via);
        std::filesystem::create_directory_symlink(folder.file("in"), via);
        send(Road::Folder, kSale);
        takenWhileOpen =
            serveUntil([&] { return !folder.exists("in/bill.txt") && form->model && form->model->workerDone(); });
    };
    startDevice();
    load();
    ASSERT_TRUE(form->model);
    ASSERT_TRUE(serveUntil([&] { return !boxTexts().empty() && !dialogs.boxOpen(); }));
    EXPECT_TRUE(takenWhileOpen);
    EXPECT_EQ(folder.read("info.txt").substr(0, 3), "1\r\n");
}

// "info.txt" cannot be written at the start: the box, the error log, intake off; once the obstacle
// is gone intake stays off until the user switches it on, which writes the file again.
TEST_F(MainWindowModel, AnInfoFileThatCannotBeWrittenAtTheStartIsLoggedAndTheSwitchOnTriesAgain)
{
    speakSlovak();
    startDevice();
    RecordingLog log;
    std::filesystem::create_directory(folder.file("info.txt"));  // in the way of the file
    load();
    ASSERT_TRUE(form->model);
    const std::string error = "Info file: '" + folder.file("info.txt") + "' is not accessible";
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // in the program's language from its first line
    EXPECT_EQ(dialogs.boxes[0].text.rfind("Stavový súbor '" + folder.file("info.txt") + "' nie je prístupný", 0), 0u)
        << dialogs.boxes[0].text;
    // it says that bills wait for the switch-on
    EXPECT_NE(dialogs.boxes[0].text.find("Tlače čakajú: keď sa súbor dá zapísať, zapnite preberanie tlače položkou "
                                         "ponuky „Pripojenie tlačiarne“"),
              std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{{-1105, error}}));
    EXPECT_FALSE(form->model->isAccepting());
    EXPECT_EQ(tray.image, 1);

    std::filesystem::remove(folder.file("info.txt"));
    serve(200ms);
    EXPECT_FALSE(form->model->isAccepting());
    form->PripojenieLX52001Click();
    EXPECT_EQ(folder.read("info.txt").substr(0, 3), "1\r\n");
    EXPECT_TRUE(form->model->isAccepting());
    EXPECT_EQ(tray.image, 0);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

// No PPEKK answers and its start fails (here: no "EKasaPPEKK.sh"): the two notices, intake off, the
// start and why it failed in the error log, and the start script's own output in the PPEKK folder.
TEST_F(MainWindowModel, APpekkThatCannotStartIsLoggedWithItsOutputKept)
{
    // The link closed, as a start finds it, whatever an earlier test of this process left open: a
    // new connection that cannot be opened, with no PPEKK to start, leaves it closed.
    writeAdapterSettings(folder, {{"TCP", {{"host", "127.0.0.1:1"}, {"localhost", "0"}}}});
    reloadAdapterSettings();
    try {
        Qorv::Wrapper::instance().setConnection("127.0.0.1:1", 500);
    } catch (const Qorv::Error&) {
    }
    writeAdapterSettings(folder, {{"GENERAL", {{"configured", "1"}}},
                                  {"TCP", {{"host", "127.0.0.1:1"}, {"localhost", "1"}, {"connTimeout", "500"}}},
                                  {"PPEKK", {{"startupDelay", "0"}}}});
    reloadAdapterSettings();
    RecordingLog log;
    load();
    ASSERT_TRUE(form->model);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"ZR7700S nemá TCP pripojenia na QORV PPEKK",
                                                    "CHDU nie je pripojené/nastavené k QORV PPEKK"}));
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Starting QORV PPEKK: nothing answers at 127.0.0.1:1"},
                                 {-999, "Start bat responded with error: 2"}}));
    EXPECT_FALSE(form->model->isAccepting());
    EXPECT_FALSE(std::filesystem::exists(folder.file("info.txt")));
    EXPECT_NE(folder.read("PPEKK/ppekk_output.txt").find("Vybrana cesta k PPEKK neexistuje"), std::string::npos);
}

// No module answers at the start (every frame dropped): its two notices, intake off. Once the module
// answers (here after a second of probes, their 5 s pause scaled down) intake comes back by itself,
// with no switch-on, and the next bill runs. A record from before the start is settled first: a box
// says that its bill waits, "info.txt" shows nothing before its settling decides, and intake comes
// back only once its receipt is finished (registered once, its sale final).
TEST_F(MainWindowModel, IntakeComesBackOnceTheModuleAnswersAfterAFailedStart)
{
    TolmarModel::setModuleWaitForTests(100ms);
    const struct ModuleWait {
        ~ModuleWait() { TolmarModel::setModuleWaitForTests(0ms); }
    } moduleWait;
    const std::string record = tolmar::pn8100::bll::ReceiptRecord::defaultPath();
    const std::vector<std::string> notices{"ZR7700S nemá TCP pripojenia na QORV PPEKK",
                                           "CHDU nie je pripojené/nastavené k QORV PPEKK"};
    const std::string waits = "The bill under way before the start waits for the fiscal module: whether its receipt "
                              "is registered is read again each second until the module answers. Bills wait "
                              "meanwhile, and intake comes back by itself once it is settled.";
    startDevice();
    int sales = 0;
    for (const bool recordLeft : {false, true}) {
        SCOPED_TRACE(recordLeft ? "a record from before the start" : "no record");
        if (recordLeft) {
            ASSERT_NO_FATAL_FAILURE(leaveARegisteredSaleToTheNextStart(++sales));
        }
        std::filesystem::remove(folder.file("info.txt"));
        const int receipts = sim->receiptNumber();
        dialogs.boxes.clear();
        sim->dropNext(std::nullopt, -1);
        EXPECT_FALSE(loadOn(Road::Folder));
        std::vector<std::string> boxes = notices;
        if (recordLeft)
            boxes.push_back(waits);
        EXPECT_TRUE(serveUntil([&] { return boxTexts().size() == boxes.size(); }));
        EXPECT_EQ(boxTexts(), boxes);
        send(Road::Folder, kSale);
        serve(1000ms);
        EXPECT_FALSE(form->model->isAccepting());
        EXPECT_EQ(tray.image, 1);
        EXPECT_TRUE(folder.exists("in/bill.txt"));
        EXPECT_FALSE(folder.exists("info.txt"));
        EXPECT_EQ(std::filesystem::exists(record), recordLeft);

        sim->clearFaults();
        bool beforeTheRecord = false;
        ASSERT_TRUE(serveUntil([&] {
            beforeTheRecord = beforeTheRecord || (form->model->isAccepting() && std::filesystem::exists(record));
            return !folder.exists("in/bill.txt") && form->model->workerDone();
        }));
        ++sales;
        EXPECT_FALSE(beforeTheRecord);
        EXPECT_FALSE(std::filesystem::exists(record));
        EXPECT_EQ(sim->receiptNumber(), receipts + 1);
        EXPECT_TRUE(form->model->isAccepting());
        EXPECT_EQ(tray.image, 0);
        // Every sale final with its receipt's uid, the one before the start included.
        Database database(folder.file("Sales/sales.db"));
        ResultSet finals = database.query("SELECT COUNT(*) AS n FROM Receipt WHERE errCode = 1 AND uid IS NOT NULL");
        ASSERT_TRUE(finals.isValid());
        EXPECT_EQ(finals.get<int>("n"), sales);
        EXPECT_EQ(boxTexts(), boxes);
        closeForm();
    }
}

// A read of the start after its first checks (the pair check's F11 and B11, the printer check's F11
// and F92, E21 for "info.txt") that the module answers late, garbled or after a stray byte counts as
// the module not answering: the box says so, never that the printer is not ready or the pair not
// supported; the read's one error-log line names it; intake stays off and comes back by itself by the
// checks every 5 s (scaled down here), with no switch-on, and the next bill runs. A storage marked
// "X" at the start waits the same way until it is there.
TEST_F(MainWindowModel, AStartReadTheModuleLeavesUnansweredLetsIntakeBackByItself)
{
    TolmarModel::setModuleWaitForTests(100ms);
    const struct ModuleWait {
        ~ModuleWait() { TolmarModel::setModuleWaitForTests(0ms); }
    } moduleWait;
    const LibraryWait waits(300ms);  // an answer later than 1.8 s is none
    startDevice();
    // The questions of a start: F11, F11, B11 (the first checks; F11 again when a check is repeated),
    // then the pair's F11 and B11, the printer's F11 and F92, and E21. Each read is named by its
    // variable and by the storage reads (B11) before it, whatever the first checks repeated.
    using Ask = fmsim::Simulator::VariableAsk;
    const Ask pairF11{"F11", "B11", 1}, pairB11{"B11", "B11", 1}, printerF11{"F11", "B11", 2};
    const std::string absentStorage = "0;X;2.3;0;0;0;1000000;999000;0;0;0;0";
    const struct {
        const char* name;
        std::function<void()> fault;
        const char* read;  // named by the one log line; nullptr: none
    } rows[] = {
        {"the pair's F11 late", [&] { sim->delayVariable(pairF11, 3000ms); }, "F11"},
        {"the pair's F11 garbled", [&] { sim->garbageVariable(pairF11, "\x06"); }, "F11"},
        {"the pair's B11 late", [&] { sim->delayVariable(pairB11, 3000ms); }, "B11"},
        {"the pair's B11 after a stray byte", [&] { sim->tearVariable(pairB11, 0, "\x07", 0ms); }, "B11"},
        {"the printer's F11 late", [&] { sim->delayVariable(printerF11, 3000ms); }, "F11"},
        {"the printer's F11 garbled", [&] { sim->garbageVariable(printerF11, "\x06"); }, "F11"},
        {"F92 late", [&] { sim->delayVariable({"F92"}, 3000ms); }, "F92"},
        {"F92 garbled", [&] { sim->garbageVariable({"F92"}, "\x06"); }, "F92"},
        {"F92 of no known form", [&] { sim->setVariable("F92", "0;0;0;maybe;1;0;0"); }, "F92"},
        {"E21 late", [&] { sim->delayVariable({"E21"}, 3000ms); }, "E21"},
        {"E21 after a stray byte", [&] { sim->tearVariable({"E21"}, 0, "\x07", 0ms); }, "E21"},
        {"a storage marked X", [&] { sim->setVariable("B11", absentStorage); }, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Qorv::Wrapper::instance().resetForTests();  // a start of its own: the link closed, the settings read
        std::filesystem::remove(folder.file("info.txt"));
        dialogs.boxes.clear();
        const int receipts = sim->receiptNumber();
        RecordingLog log;
        row.fault();
        // Intake may be back before the loading returns: its first check comes 0.1 s after the failure.
        loadOn(Road::Folder);
        EXPECT_EQ(boxTexts(), std::vector<std::string>{"CHDU nie je pripojené/nastavené k QORV PPEKK"});
        const auto entries = log.entries();
        if (row.read) {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_NE(entries[0].second.find(row.read), std::string::npos) << entries[0].second;
        } else {
            EXPECT_TRUE(entries.empty()) << entries[0].second;
        }
        EXPECT_FALSE(folder.exists("info.txt"));
        sim->setVariable("F92", "0;0;0;0;1;0;0");
        sim->setVariable("B11", kSupportedStorage);
        ASSERT_TRUE(serveUntil([&] { return form->model->isAccepting() && tray.image == 0; }));
        send(Road::Folder, kSale);
        ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
        EXPECT_EQ(sim->receiptNumber(), receipts + 1);
        EXPECT_EQ(dialogs.boxes.size(), 1u);
        closeForm();
        sim->clearFaults();
    }
}

// A close while a start settles a record from before it (asked while the start waits for the sales
// database another connection holds): the settling sends nothing, and "info.txt" and the record stay
// as the run before left them, for the next start. The loading wrote no "info.txt" before either.
TEST_F(MainWindowModel, ACloseAtAStartWithARecordLeavesTheInfoFileAndTheRecordForTheNextStart)
{
    startDevice();
    ASSERT_NO_FATAL_FAILURE(leaveARegisteredSaleToTheNextStart(1));
    const std::string record = tolmar::pn8100::bll::ReceiptRecord::defaultPath();
    const std::string before = "-999\r\nas the run before left it\r\n";
    folder.write("info.txt", before);

    auto holder = std::make_unique<Database>(folder.file("Sales/sales.db"));
    holder->exec("BEGIN EXCLUSIVE");
    form = std::make_unique<TformMain>(tray);
    form->windows = {&config, &location, &operations, &mincovka, &info, &prehlad, nullptr};
    form->onClosed = [this] { programClosed = true; };
    sim->clearFrames();
    const auto asked = [&](const std::string& variable) {
        for (const fmsim::Frame& frame : sim->frames())
            if (std::find(frame.fields.begin(), frame.fields.end(), variable) != frame.fields.end())
                return true;
        return false;
    };
    form->FormActivate();
    // The certificate is read right before the sales database is opened.
    ASSERT_TRUE(serveUntil([&] { return asked("B31"); }));
    form->closeProgram();
    holder.reset();
    ASSERT_TRUE(serveUntil([&] { return programClosed; }));
    EXPECT_EQ(folder.read("info.txt"), before);
    EXPECT_TRUE(std::filesystem::exists(record));
    EXPECT_FALSE(asked("E21"));  // neither the loading's snapshot nor the settling's reads
    EXPECT_EQ(sim->receiptNumber(), 1);
}

// Offscreen nobody answers the readiness question: it keeps waiting, with a log entry each time.
TEST_F(MainWindowModel, OffscreenTheReadinessQuestionKeepsWaiting)
{
    startDevice();
    load();
    ASSERT_TRUE(form->model);
    dialogsLocator.install(nullptr);  // the real dialogs, on the offscreen platform
    RecordingLog log;
    TolmarModel::setProbeTimeoutForTests(100ms);
    TolmarModel::setExitForTests([](int) { throw std::runtime_error("the program ended"); });
    sim->delay(450ms);
    EXPECT_NO_THROW(form->model->getQorvState());
    sim->delay(0ms);
    TolmarModel::setProbeTimeoutForTests(0ms);
    TolmarModel::setExitForTests({});
    std::size_t waits = 0;
    for (const auto& entry : log.entries())
        waits += entry == std::make_pair(int16_t(-999), std::string("Timeout pri komunikacii DLL a PPEKK: no display to "
                                                                     "ask, waiting again"));
    EXPECT_GE(waits, 3u);
    EXPECT_EQ(waits, log.entries().size());
    // Every other question keeps its default answer.
    EXPECT_FALSE(form->ask("Pokračovať?"));
    dialogsLocator.install(&dialogs);
}

// Once a close is marked the readiness wait asks nobody (a question box would hold the close, and
// its No would end the program at once): it waits for the probe, which ends by the link's own
// time-out or answer.
TEST_F(MainWindowModel, AClosingReadinessWaitAsksNobody)
{
    startDevice();
    load();
    ASSERT_TRUE(form->model);
    TolmarModel::setProbeTimeoutForTests(100ms);
    TolmarModel::setExitForTests([](int) { throw std::runtime_error("the program ended"); });
    form->model->requestClose();
    sim->delay(450ms);
    EXPECT_NO_THROW(form->model->getQorvState());
    sim->delay(0ms);
    TolmarModel::setProbeTimeoutForTests(0ms);
    TolmarModel::setExitForTests({});
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
}

// SIGTERM while a failed bill's error box is open: the box ends with its default answer, the worker
// that waits for it ends, and the close comes once the box's caller has returned.
TEST_F(MainWindowModel, ASigtermWhileAFailedBillsBoxIsOpenEndsTheBoxThenTheProgram)
{
    startDevice();
    ASSERT_TRUE(loadOn(Road::Folder));
    holdTheNextBoxAcrossASigterm();
    send(Road::Folder, "no escape here\x1B" "e");  // -1001
    ASSERT_TRUE(serveUntil([&] { return programClosed; })) << heldBox;
    EXPECT_TRUE(endedByTheClose) << heldBox;
    EXPECT_FALSE(form->model);
    EXPECT_EQ(folder.read("info.txt").substr(0, 7), "-1001\r\n");
}

// A bill that reaches the TCP bill server while a failed bill's box is open, when SIGTERM then ends
// the box: intake stays off from the close on, so that bill never starts.
TEST_F(MainWindowModel, ACloseThatEndsAFailedBillsBoxStartsNoWaitingBill)
{
    startDevice();
    ASSERT_TRUE(loadOn(Road::Tcp));
    holdTheNextBoxAcrossASigterm([this] {
        send(Road::Tcp, kSale);
        serve(100ms);
    });
    send(Road::Tcp, "no escape here\x1B" "e");  // -1001
    ASSERT_TRUE(serveUntil([&] { return programClosed; })) << heldBox;
    EXPECT_TRUE(endedByTheClose) << heldBox;
    EXPECT_FALSE(form->model);
    EXPECT_EQ(sim->receiptNumber(), 0);
    EXPECT_EQ(tray.image, 1);
}

// SIGTERM while the box of a settling is open (a registered receipt whose sale the database
// refuses): the model outlives the settling, which keeps the record for the next start.
TEST_F(MainWindowModel, ASigtermWhileASettlingsBoxIsOpenClosesOnceTheSettlingReturned)
{
    startDevice();
    ASSERT_TRUE(loadOn(Road::Folder));
    send(Road::Folder, kSale);
    ASSERT_TRUE(serveUntil([&] { return !folder.exists("in/bill.txt") && form->model->workerDone(); }));
    closeForm();
    leaveTheReceiptToADatabaseThatRefusesIt();
    const std::string record = tolmar::pn8100::bll::ReceiptRecord::defaultPath();
    load();  // its settling's box answers at once; the record stays
    ASSERT_TRUE(form->model);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_FALSE(form->model->isAccepting());

    holdTheNextBoxAcrossASigterm();
    form->PripojenieLX52001Click();  // the user's switch-on settles again, on the worker's thread
    ASSERT_TRUE(serveUntil([&] { return programClosed; }));
    EXPECT_TRUE(endedByTheClose) << heldBox;
    EXPECT_NE(heldBox.find("is not written into the sales database"), std::string::npos) << heldBox;
    EXPECT_FALSE(form->model);
    EXPECT_TRUE(std::filesystem::exists(record));
}

// SIGTERM while the main thread waits for the PPEKK's start script (a menu command found no PPEKK
// on this machine): the wait ends at once, the command's error answers by default, the program
// closes; the script is ended.
TEST_F(MainWindowModel, ASigtermEndsTheWaitForTheStartScriptOnTheMainThread)
{
    startDevice();
    load();
    ASSERT_TRUE(form->model);
    const std::string scriptPid = folder.file("PPEKK/script.pid");
    std::filesystem::create_directories(folder.file("PPEKK"));
    folder.write("PPEKK/start_PPEKK.sh", "#!/bin/sh\necho $$ > '" + scriptPid + "'\nexec sleep 600\n");
    Qorv::Config::instance().localhost = true;
    sim.reset();  // the link cannot be opened again
    stopSignals = std::make_unique<StopSignals>([this] { form->stopSignalled(); });
    form->onClosed = [this] { programClosed = true; };
    std::thread signaller([&] {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!folder.exists("PPEKK/script.pid") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(200ms);
        ::kill(::getpid(), SIGTERM);
    });
    const auto started = std::chrono::steady_clock::now();
    form->menuItemXReportClick();
    signaller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    ASSERT_TRUE(folder.exists("PPEKK/script.pid"));
    EXPECT_TRUE(serveUntil([&] { return programClosed; }));
    EXPECT_FALSE(form->model);
    const std::string procEntry = "/proc/" + std::to_string(std::stol(folder.read("PPEKK/script.pid")));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::filesystem::exists(procEntry) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(std::filesystem::exists(procEntry));  // ended and reaped
}

}  // namespace
