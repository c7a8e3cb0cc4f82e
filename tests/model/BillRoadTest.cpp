#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "intake/BillLoader.h"
#include "platform/ClassLibraryException.h"
#include "tests/model/ModelTestSupport.h"

namespace modeltest {
namespace {

using tolmar::pn8100::bll::TolmarModel;

struct BillRoad : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }
};

TEST_F(BillRoad, ALocationBillReachesTheModuleAndTheStatusFiles) {
    openModel();
    dropBill(kLocationBill);
    ASSERT_TRUE(runBill());
    const auto locations = framesOf(kLocation);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_NE(locations[0].raw.find("Stand 4"), std::string::npos);
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    // the snapshot is read again and shows the location bill
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(snapshots()[0].stateCode, 1);
    EXPECT_EQ(snapshots()[0].receiptId, "GPS");
    EXPECT_EQ(snapshots()[0].receiptNumber, "00000000000");
    EXPECT_EQ(folder.read("info.txt"), snapshots()[0].toText());
    EXPECT_EQ(ui.calls(), (std::vector<std::string>{"start", "end"}));
    EXPECT_TRUE(held->isAccepting());
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(BillRoad, CommandAndFaultyBillsFromTheInputFolder) {
    const struct {
        std::string bill;
        int state;            // 0: the snapshot is left alone
        std::string message;  // of the error shown, when one is
        bool unreadable;      // loading the bill failed: its entry is in "fmerr.bin"
        std::function<void()> fault = {};  // a refusal of the module the bill meets
        bool deviceError = false;  // the adapter's own error: shown as it is, logged with its code
    } cases[] = {
        {kCommandBill, 0, "", false},
        // refused by the module: a location bill, a receipt's item, a non-fiscal document
        {kLocationBill, 74, "skarn invalid response code: 74 on request: setLocationOther(1,Stand 4)", false,
         [&] { sim->refuse(0x4A, kLocation); }},
        {saleBill("100.00"), 74, "skarn invalid response code: 74 on request: itemSale(1,0,Rohlik,100.00,A,1,100.00,)",
         false, [&] { sim->refuse(0x4A, 0x24); }},
        {kCommandBill, -999, "skarn invalid response code: 74 on request: paragonBegin(1,0,3,1,0,0,0)", false,
         [&] { sim->refuse(0x4A, 0x20); }, true},
        {"no escape here\r\n", -1001, "Inicializacna sekvencia nebola najdena", true},
        {"\x1B#\r\n\x1B" "e", -553, "Nepovolen\xE1 sekvencia v doklade", true},
        {"\x1BG^O^k\r\n\x1B" "e", -507, "Lokaliza\xE8n\xFD Text nezodpoved\xE1 xml \x9A" "abl\xF3ne", true},
        {"\x1BG^G X48.15^k\r\n\x1B" "e", -507, "Nespr\xE1vne lokaliza\xE8n\xE9 atrib\xFAty", false},
        {"\x1BG\r\n\x1B" "e", -507, "Nespr\xE1vne lokaliza\xE8n\xE9 atrib\xFAty", false},
        // coordinates off the globe: the latitude first, then the longitude, then an overflow
        {"\x1BG^G X95 Y17.1077^k\r\n\x1B" "e", -507, "Nespr\xE1vne lokaliza\xE8n\xE9 atrib\xFAty", false},
        {"\x1BG^G X48.1486 Y200^k\r\n\x1B" "e", -507, "Nespr\xE1vne lokaliza\xE8n\xE9 atrib\xFAty", false},
        {"\x1BG^G X" + std::string(400, '9') + " Y17^k\r\n\x1B" "e", -507, "Nespr\xE1vne lokaliza\xE8n\xE9 atrib\xFAty", false},
        // a debug file with a second name: why, and what to do
        {kCommandBill, -1107,
         "Debug file: '" + folder.file("debug.txt") + "' is not accessible\nIt has a second name (a hard link), and "
         "nothing is appended to a file with two names. Delete the file '" + folder.file("debug.txt") +
         "' (the next bill makes it anew) or switch \"Debug\" off on the \"Expert\" page of the configuration: "
         "until then every bill fails.",
         false, [&] {
             config().debug = true;
             folder.write("debug.txt", "");
             std::filesystem::create_hard_link(folder.file("debug.txt"), folder.file("other.txt"));
         }},
    };
    openModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill);
        folder.write("info.txt", "untouched");
        folder.write("fmerr.bin", "previous entry");
        const std::size_t errorsBefore = ui.callsOf("error:").size();
        const std::size_t logBefore = log.entries().size();
        if (c.fault) c.fault();
        dropBill(c.bill);
        ASSERT_TRUE(runBill());
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        if (c.state == 0) {
            EXPECT_EQ(folder.read("info.txt"), "untouched");
        } else {
            EXPECT_EQ(infoState(), std::to_string(c.state));
            // one failure, one entry in the error log
            std::vector<int> codes;
            const auto entries = log.entries();
            for (std::size_t i = logBefore; i < entries.size(); ++i)
                if (entries[i].second == c.message) codes.push_back(entries[i].first);
            EXPECT_EQ(codes, std::vector<int>{c.deviceError ? 74 : c.state});
        }
        const auto errors = ui.callsOf("error:");
        ASSERT_EQ(errors.size(), errorsBefore + (c.message.empty() ? 0 : 1));
        if (!c.message.empty()) {
            EXPECT_EQ(errors.back(), c.deviceError ? "error:" + c.message
                                                   : "error:" + std::to_string(c.state) + ":" + c.message);
        }
        // The error text immediately followed by the raw bill text.
        EXPECT_EQ(folder.read("fmerr.bin"), c.unreadable ? c.message + c.bill : "previous entry");
        // none of these codes stops intake; an error of another kind than the program's does
        EXPECT_EQ(held->isAccepting(), !c.deviceError);
        held->setAccepting(true);
    }
    EXPECT_EQ(framesOf(kLocation).size(), 1u);  // the refused one
}

TEST_F(BillRoad, TheSumCheckCountsWholeCents) {
    const struct {
        const char* total;
        bool calcSum;
        bool refused;
    } cases[] = {
        {"100.04", false, false}, {"99.96", false, false},  {"100.045", false, true},
        {"100.05", false, true},  {"100.05", true, false},
    };
    openModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.total) + (c.calcSum ? " calcSum" : ""));
        config().calcSum = c.calcSum;
        folder.write("fmerr.bin", "");
        dropBill(saleBill(c.total));
        ASSERT_TRUE(runBill());
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        if (c.refused) {
            EXPECT_EQ(infoState(), "-500");
            EXPECT_EQ(ui.calls().end()[-2], "notify:Nezhoda SUM v doklade");
            EXPECT_EQ(folder.read("fmerr.bin").rfind("Nezhoda SUM v doklade\r\n\x1B" "b", 0), 0u);
        } else {
            EXPECT_EQ(infoState(), "1");  // registered
            EXPECT_EQ(folder.read("fmerr.bin"), "");
        }
    }
}

TEST_F(BillRoad, EachBillRunsOnItsOwnReadinessProbe) {
    // A link that an earlier failure closed is opened by the bill's own probe: the bill runs once
    // the module answers, and fails -1008 (its file removed, intake off) only when its own probe
    // fails. A probe that a close ended says nothing: the bill stays for the next start. After a
    // -1008 the module is probed again and again: intake goes on by itself once it answers.
    TolmarModel::setModuleWaitForTests(100ms);
    const struct ModuleWait {
        ~ModuleWait() { TolmarModel::setModuleWaitForTests(0ms); }
    } moduleWait;
    const auto loseTheModule = [&] {
        sim->stop();
        EXPECT_FALSE(held->checkQorvState());  // the link is closed now
        EXPECT_FALSE(held->checkQorvState());  // and stays so without a request
    };
    options.port = sim->port();  // the adapter's settings name it
    const auto startTheModuleAgain = [&] {
        sim = std::make_unique<fmsim::Simulator>(options);
        sim->start();
    };
    const auto notReady = [&] {
        const auto entries = log.entries();
        return std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.first == -1008; });
    };
    const struct {
        const char* name;
        std::function<void()> before;
        bool closeDuringProbe;  // once the probe's question reached the module
        bool runs;
        bool failsNotReady;
        std::function<void()> back;  // after the -1008: the module answers again
    } cases[] = {
        {"the module lost, answering again", [&] { loseTheModule(); startTheModuleAgain(); }, false, true, false, {}},
        {"the module lost, still away", loseTheModule, false, false, true, startTheModuleAgain},
        {"the storage reports X", [&] { sim->setVariable("B11", "0;X;1.0;0;0;0;1000000;999000;0;0;0;0"); }, false,
         false, true, {}},
        {"a close while the probe waits", [&] { sim->silence(kVariable, -1); }, true, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openModel();
        sim->clearFrames();
        const auto notReadyBefore = notReady();
        const std::size_t boxes = ui.callsOf("error:").size();
        c.before();
        dropBill(kLocationBill);
        if (c.closeDuringProbe) {
            ASSERT_TRUE(runUntil([&] { return !sim->frames().empty(); }));
            held->requestClose();
            sim->stop();  // the frozen module ended: its question fails at once
            ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
        } else {
            ASSERT_TRUE(runBill());
        }
        EXPECT_EQ(!framesOf(kLocation).empty(), c.runs);
        EXPECT_EQ(folder.exists("in/bill.txt"), !c.runs && !c.failsNotReady);
        EXPECT_EQ(notReady() - notReadyBefore, c.failsNotReady ? 1 : 0);
        if (c.failsNotReady) {
            EXPECT_EQ(infoState(), "-1008");
            EXPECT_EQ(ui.callsOf("error:").back(), "error:-1008:Chdu connection test failed at paragon start");
            EXPECT_FALSE(held->isAccepting());
            dropBill(kLocationBill);
            loop.processEvents(300ms);
            EXPECT_TRUE(folder.exists("in/bill.txt"));  // intake stays stopped while probes fail
            if (c.back) {
                // no switch-on: the next probe that the module answers resumes intake, and the bill runs
                c.back();
                sim->clearFrames();
                ASSERT_TRUE(runUntil([&] { return !folder.exists("in/bill.txt"); }, 5s));
                ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
                EXPECT_FALSE(framesOf(kLocation).empty());
                EXPECT_EQ(infoState(), "1");
                EXPECT_TRUE(held->isAccepting());
                EXPECT_EQ(notReady() - notReadyBefore, 1);  // the failed probes are not logged
            }
        } else {
            EXPECT_EQ(ui.callsOf("error:").size(), boxes);
            EXPECT_EQ(held->isAccepting(), c.runs);
        }
        std::filesystem::remove(folder.file("in/bill.txt"));
        held.reset();
        startTheModuleAgain();  // a silence ends with it
    }
}

TEST_F(BillRoad, BillReleaseRemovesTheFileRightAfterParsing) {
    config().billRelease = true;
    bool presentAtCallback = true;
    held = std::make_unique<TolmarModel>([&](const FullInfo&) { presentAtCallback = folder.exists("in/bill.txt"); });
    held->ensureOpen();
    held->setAccepting(true);
    dropBill(kLocationBill);
    ASSERT_TRUE(runBill());
    EXPECT_FALSE(presentAtCallback);
    // a later error does not remove the file again: the next bill's file stays untouched by it
    sim->refuse(0x4A, kLocation);
    dropBill(kLocationBill);
    ASSERT_TRUE(runBill());
    EXPECT_EQ(infoState(), "74");
    EXPECT_FALSE(folder.exists("in/bill.txt"));
}

// Another program (a point-of-sale program checking what it wrote, a backup) holds a shared lock on
// the bill for a moment: the loader's exclusive lock fails, and the reader lets go before the bill
// is dealt with. The file was never read, so it stays for the next scan and runs once.
TEST_F(BillRoad, ABillHeldByAReaderForAMomentRunsOnceAfterwards) {
    TolmarModel& model = openModel();
    model.setAccepting(false);
    dropBill(kLocationBill);
    int reader = ::open(folder.file("in/bill.txt").c_str(), O_RDONLY | O_CLOEXEC);  // its own open file description
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    ui.onStart = [&] {
        if (reader >= 0) ::close(std::exchange(reader, -1));
    };
    model.setAccepting(true);
    ASSERT_TRUE(runUntil([&] { return framesOf(kLocation).size() == 1 && model.workerDone(); }));
    EXPECT_EQ(ui.calls(), (std::vector<std::string>{"start", "end", "start", "end"}));  // unread, then run
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    loop.processEvents(200ms);
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(model.isAccepting());
}

TEST_F(BillRoad, BillsInQuickSuccessionNeverOverlap) {
    ui.throughMainLoop = true;  // every notice waits for the main loop, as the main window's do
    // the worker is slow to reach its end notice, so the listener ticks meanwhile: a main thread that
    // joined a worker still waiting for it would hang here
    ui.beforeEnd = [] { std::this_thread::sleep_for(60ms); };
    config().paths.inputPath = folder.file("in/b.txt");
    config().timerListener.prefix = "b";
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    held = std::make_unique<TolmarModel>([&](const FullInfo&) {
        if (++running > 1) overlapped = true;
        std::this_thread::sleep_for(20ms);
        --running;
    });
    held->ensureOpen();
    held->setAccepting(true);
    for (const char* name : {"b1.txt", "b2.txt", "b3.txt", "b4.txt"}) dropBill(kLocationBill, name);
    ASSERT_TRUE(runUntil([&] { return framesOf(kLocation).size() == 4 && held->workerDone(); }));
    EXPECT_FALSE(overlapped);
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {"start", "end"});
    EXPECT_EQ(ui.calls(), expected);
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("in")));
}

TEST_F(BillRoad, ReconfigurationWaitsForTheBillInHandAndLeavesIntakeOff) {
    ui.throughMainLoop = true;
    std::atomic<bool> inStart{false};
    std::atomic<bool> release{false};
    ui.onStart = [&] {
        inStart = true;
        // the bill stays in its first step
        while (!release) std::this_thread::sleep_for(5ms);
    };
    openModel();
    dropBill(kLocationBill);
    ASSERT_TRUE(runUntil([&] { return inStart.load(); }));
    std::atomic<bool> reloaded{false};
    bool committed = false;
    std::thread saver([&] {
        held->reloadConfiguration([&] { committed = true; });
        reloaded = true;
    });
    loop.processEvents(200ms);
    EXPECT_FALSE(reloaded);  // waits for the bill
    release = true;
    ASSERT_TRUE(runUntil([&] { return reloaded.load(); }));
    saver.join();
    EXPECT_TRUE(committed);
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
    EXPECT_FALSE(held->isAccepting());
    EXPECT_TRUE(held->hasListener());
    EXPECT_TRUE(folder.exists("config.ini"));
    EXPECT_TRUE(folder.exists("qorvcfg.ini"));
    EXPECT_TRUE(folder.exists("Sales/sales.db"));
    dropBill(kLocationBill);
    loop.processEvents(200ms);
    EXPECT_TRUE(folder.exists("in/bill.txt"));  // intake stays off until switched on
    held->setAccepting(true);
    ASSERT_TRUE(runBill());
    EXPECT_EQ(framesOf(kLocation).size(), 2u);
}

TEST_F(BillRoad, ABillIsNotTakenWhileIntakeIsOff) {
    TolmarModel& model = openModel();
    model.setAccepting(false);
    auto loader = std::make_unique<tolmar::pn8100::dal::BufferBillLoader>(kLocationBill);
    EXPECT_FALSE(model.onBill(std::move(loader)));
    EXPECT_TRUE(model.workerDone());
    EXPECT_FALSE(model.onBillText(kLocationBill));
    model.rejectBill(std::runtime_error("no bill yet"));  // nothing happens
    EXPECT_FALSE(folder.exists("fmerr.bin"));
    model.setAccepting(true);
    EXPECT_TRUE(model.onBillText(kLocationBill));
    ASSERT_TRUE(runUntil([&] { return model.workerDone(); }));
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
}

TEST_F(BillRoad, RejectingABillKeepsItsTextAndStopsIntake) {
    TolmarModel& model = openModel();
    dropBill("no escape here\r\n");
    ASSERT_TRUE(runBill());
    dropBill(kLocationBill);  // waits in the folder
    model.rejectBill(std::runtime_error("status read failed"));
    const std::string error = folder.read("fmerr.bin");
    EXPECT_NE(error.find("\r\nstatus read failed\r\nno escape here\r\n"), std::string::npos);
    EXPECT_FALSE(model.isAccepting());
}

// The sending program of the message channel: an endpoint of its own.
struct Sender {
    explicit Sender(platform::EventLoop& loop)
        : endpoint([this](const platform::WindowMessage& m) { answers.push_back(m); }, loop) {}
    std::vector<platform::WindowMessage> answers;
    platform::MessageEndpoint endpoint;
};

TEST_F(BillRoad, InMessageModeTheSenderGetsTheOutcome) {
    config().useMessages = true;
    config().debug = true;
    Sender sender(loop);
    TolmarModel& model = openModel();
    EXPECT_FALSE(model.isAccepting());  // in this mode the channel takes each bill
    const struct {
        const char* bill;  // nullptr: no input file
        uint64_t wParam;
        int64_t lParam;
        bool logged;
    } cases[] = {
        {nullptr, 1, 3, false},
        {kLocationBill.c_str(), 1, 0, true},
        {"no escape here\r\n", 3, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill ? c.bill : "no file");
        if (c.bill) dropBill(c.bill);
        const std::string logBefore = folder.read("debug_msg.txt");
        sender.answers.clear();
        ASSERT_TRUE(model.takeWindowMessageBill(sender.endpoint.handle()));
        ASSERT_TRUE(runUntil([&] { return model.workerDone() && !sender.answers.empty(); }));
        loop.processEvents(50ms);
        ASSERT_EQ(sender.answers.size(), 1u);
        EXPECT_EQ(sender.answers[0].message, model.messageId());
        EXPECT_EQ(sender.answers[0].wParam, c.wParam);
        EXPECT_EQ(sender.answers[0].lParam, c.lParam);
        EXPECT_FALSE(model.isAccepting());
        const std::string entry = folder.read("debug_msg.txt").substr(logBefore.size());
        if (!c.logged) {
            EXPECT_EQ(entry, "");
        } else {
            const std::string head = "\r\nH:" + std::to_string(model.applicationWindow()) + " A:0 R:" +
                                     std::to_string(model.messageId()) + " MSG_RE " + std::to_string(c.wParam) +
                                     ", " + std::to_string(c.lParam) + "(";
            EXPECT_EQ(entry.substr(0, head.size()), head);
            EXPECT_EQ(entry.size(), head.size() + 20);  // "dd.mm.yyyy hh:mm:ss)"
        }
    }
}

}  // namespace
}  // namespace modeltest

namespace modeltest {
namespace {

struct WorkerErrors : BillRoad {};

TEST_F(WorkerErrors, EveryKindOfErrorEndsTheBillAndStopsIntake) {
    const struct {
        std::function<void()> fail;
        const char* shown;
    } cases[] = {
        {[] { throw platform::Exception("class library failure"); }, "error:-999:class library failure"},
        {[] { throw std::runtime_error("standard failure"); }, "error:standard failure"},
        {[] { throw 42; }, "error:-999:Unknown error"},
    };
    openModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ui.onStart = c.fail;
        held->setAccepting(true);
        dropBill(kLocationBill);
        ASSERT_TRUE(runBill());
        EXPECT_EQ(ui.callsOf("error:").back(), c.shown);
        EXPECT_EQ(infoState(), "-999");
        EXPECT_TRUE(logged(-999));
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_FALSE(held->isAccepting());
        EXPECT_EQ(ui.calls().back(), "end");
    }
    EXPECT_TRUE(framesOf(kLocation).empty());
}

TEST_F(WorkerErrors, AFailingStepOfTheErrorPathIsLoggedAndSkipped) {
    config().paths.infoPath = folder.file("missing");  // the state cannot be written
    held = std::make_unique<TolmarModel>(nullptr);    // and no info callback is set
    held->ensureOpen();
    held->setAccepting(true);
    dropBill("no escape here\r\n");
    ASSERT_TRUE(runBill());
    EXPECT_TRUE(logged(-1001));
    const std::string infoError = "Info file: '" + folder.file("missing") + "/info.txt' is not accessible";
    const auto entries = log.entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), std::make_pair(int16_t(-999), infoError)), entries.end());
    EXPECT_EQ(ui.callsOf("error:").size(), 1u);  // the steps after the failed one still ran
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    EXPECT_TRUE(held->isAccepting());
}

}  // namespace
}  // namespace modeltest
