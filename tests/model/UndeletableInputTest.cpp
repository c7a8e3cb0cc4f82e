// An input file whose bill ran but which cannot be removed is never run again, also after a
// restart; intake comes back once the input folder takes a file again. A real failing removal:
// the test runs as an unprivileged user (CI runs as root) in an input folder its owner made
// read-only, or in a sticky folder that takes new files but holds the bill as another user's file.

#include <sys/stat.h>

#include "tests/model/ModelTestSupport.h"
#include "tests/support/Unprivileged.h"

namespace modeltest {
namespace {

// Lines 1 to 4 of "info.txt": state, uid, OKP and receipt number.
std::vector<std::string> infoHead(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (lines.size() < 4) {
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

TEST(UndeletableInput, ItsBillRunsOnceItStaysSkippedAndIntakeComesBackOnceTheFolderTakesAFile) {
    const struct {
        const char* name;
        std::string bill;
        std::uint8_t command;  // the bill's registration in the module
        bool registered;       // a fiscal receipt: its uid and number stay in "info.txt"
        std::string file;      // the input file's name
        std::string recorded;  // the name as "undeleted_inputs.txt" holds it
        bool refusedDuring;    // the folder refuses everything (mode 000) only while the bill runs
        bool othersFile = false;  // a sticky folder: it takes new files, the bill is another user's
    } cases[] = {
        {"fiscal receipt", saleBill("100.00"), 0x24, true, "b1.txt", "b1.txt", false},
        {"location bill", kLocationBill, kLocation, false, "b1.txt", "b1.txt", false},
        {"name with a line feed", saleBill("100.00"), 0x24, true, "b\n1.txt", "b\\n1.txt", false},
        {"folder mode 000 while the receipt runs", saleBill("100.00"), 0x24, true, "b1.txt", "b1.txt", true},
        {"another user's file in a sticky folder", saleBill("100.00"), 0x24, true, "b1.txt", "b1.txt", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.othersFile && ::geteuid() != 0) continue;  // only root makes a file another user's
        TempFolder program;
        TempFolder runtime;
        handOverToUnprivileged(program.path());
        handOverToUnprivileged(runtime.path());
        if (c.othersFile) {
            ASSERT_EQ(::mkdir(program.file("in").c_str(), 0755), 0);
            ASSERT_EQ(::chmod(program.file("in").c_str(), 01777), 0);  // as /tmp
            program.write("in/" + c.file, c.bill);
            ASSERT_EQ(::chmod(program.file("in/" + c.file).c_str(), 0644), 0);
        }

        runAsUnprivileged([&] {
            ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            platform::setProgramFolderForTests(program.path());
            ASSERT_EQ(::chdir(program.path().c_str()), 0);
            const std::string input = program.file("in");
            if (!c.othersFile) {
                ASSERT_EQ(::mkdir(input.c_str(), 0755), 0);
                program.write("in/" + c.file, c.bill);
            }
            if (!c.refusedDuring && !c.othersFile) {
                ASSERT_EQ(::chmod(input.c_str(), 0555), 0);  // nothing can be created or removed in it
            }
            const std::string stays = program.file("in/" + c.file);
            const std::string text = "Input file: '" + stays + "' cannot be deleted" +
                                     (c.othersFile ? ": " + tolmar::pn8100::dal::deleteRefusalReason(stays) : "");

            RecordingLog log;
            RecordingUi ui;
            platform::EventLoop loop;
            platform::CurrentLoopScope scope(loop);
            fmsim::Simulator sim;
            sim.start();
            writeAdapterSettings(program, {{"TCP", {{"host", sim.address()}, {"localhost", "0"}}},
                                           {"PPEKK", {{"startupDelay", "0"}}}});
            reloadAdapterSettings();  // an earlier test of this process may have loaded others
            resetGlobalConfiguration();
            AppConfig& config = globalConfiguration(std::make_shared<FileConfigStorage>(program.file("config.ini")));
            config.load();
            config.appDelay = 0;
            config.paths.infoPath = config.paths.debugPath = config.paths.errPath = program.path();
            config.paths.inputPath = program.file("in/bill.txt");
            config.timerListener.interval = 20;
            config.timerListener.prefix = "b";
            config.idApp = "ZRTEST";
            tolmar::pn8100::dal::FileBillLoader::setRemoveWaitLimitForTests(300ms);

            const auto runs = [&] {
                sim.waitIdle(2s);
                std::size_t n = 0;
                for (const fmsim::Frame& frame : sim.frames()) n += frame.command == c.command;
                return n;
            };
            const auto errors = [&] { return ui.callsOf("error:").size(); };
            const auto wait = [&](std::chrono::milliseconds time) { loop.processUntil([] { return false; }, time); };

            // The bill is read; then its folder can be neither searched nor changed until the test
            // gives it back.
            if (c.refusedDuring) ui.onStart = [&] { ::chmod(input.c_str(), 0); };
            std::vector<FullInfo> snapshots;
            {
                TolmarModel model([&](const FullInfo& info) { snapshots.push_back(info); });
                model.ensureOpen();
                model.setAccepting(true);
                ASSERT_TRUE(loop.processUntil([&] { return errors() == 1 && model.workerDone(); }, 20s));
                ui.onStart = nullptr;
                EXPECT_EQ(ui.callsOf("error:"), std::vector<std::string>{"error:-1104:" + text});
                EXPECT_EQ(runs(), 1u);
                if (!c.othersFile) {
                    EXPECT_FALSE(model.isAccepting());  // a sticky folder takes a file at the next tick
                }
                EXPECT_NE(program.read("undeleted_inputs.txt").find(" " + program.file("in/" + c.recorded) + "\n"),
                          std::string::npos);
                // The link to the module stands, under the -1104 box as before it.
                ASSERT_FALSE(snapshots.empty());
                EXPECT_EQ(snapshots.back().stateCode, -1104);
                EXPECT_EQ(snapshots.back().connectionState, 1);
                // The state with the registered receipt's uid and number, or the empty snapshot.
                const std::vector<std::string> head = infoHead(program.read("info.txt"));
                ASSERT_EQ(head.size(), 4u);
                EXPECT_EQ(head[0], "-1104");
                if (c.registered) {
                    const FullInfo* receipt = nullptr;
                    for (const FullInfo& info : snapshots)
                        if (info.stateCode == 1 && info.receiptId != "NONE") receipt = &info;
                    ASSERT_NE(receipt, nullptr);
                    EXPECT_EQ(head[1], receipt->receiptId);
                    EXPECT_EQ(head[3], receipt->receiptNumber);
                    EXPECT_EQ(head[3], "00000000001");
                } else {
                    EXPECT_EQ(head[1], "NONE");
                    EXPECT_EQ(head[3], "00000000000");
                }

                const auto runNext = [&](const std::string& name) {
                    program.write("in/" + name, c.bill);
                    ASSERT_TRUE(loop.processUntil(
                        [&] { return !std::filesystem::exists(program.file("in/" + name)) && model.workerDone(); },
                        20s));
                };
                if (c.othersFile) {
                    // The folder takes new files: intake comes back by itself while the listed file
                    // stays, passed over at every tick and never run; the next bills run.
                    ASSERT_TRUE(loop.processUntil([&] { return model.isAccepting(); }, 3s));
                    runNext("b2.txt");
                    runNext("b3.txt");
                    EXPECT_EQ(runs(), 3u);
                    EXPECT_EQ(errors(), 1u);
                    EXPECT_TRUE(std::filesystem::exists(stays));
                    EXPECT_NE(program.read("undeleted_inputs.txt").find(" " + stays + "\n"), std::string::npos);
                } else {
                    // While the folder takes no file intake stays stopped, and nothing more is shown.
                    wait(300ms);
                    EXPECT_FALSE(model.isAccepting());
                    EXPECT_EQ(errors(), 1u);

                    // Writable again: intake resumes; the remembered file is removed silently, never run.
                    ASSERT_EQ(::chmod(input.c_str(), 0755), 0);
                    ASSERT_TRUE(loop.processUntil([&] { return model.isAccepting(); }, 3s));
                    ASSERT_TRUE(loop.processUntil([&] { return !std::filesystem::exists(stays); }, 3s));
                    wait(300ms);
                    EXPECT_EQ(runs(), 1u);
                    EXPECT_EQ(errors(), 1u);
                    EXPECT_EQ(program.read("undeleted_inputs.txt"), "");
                    runNext("b2.txt");
                    EXPECT_EQ(runs(), 2u);
                }
            }
            const std::size_t ran = c.othersFile ? 3 : 2;
            // After a restart nothing of it runs.
            TolmarModel model([](const FullInfo&) {});
            model.ensureOpen();
            model.setAccepting(true);
            wait(300ms);
            EXPECT_EQ(runs(), ran);
            EXPECT_EQ(errors(), 1u);
            EXPECT_TRUE(model.isAccepting());
            EXPECT_EQ(ui.callsOf("start").size(), ran);  // no bill was taken for it
            std::size_t logged = 0;
            for (const auto& entry : log.entries()) logged += entry == std::make_pair(int16_t(-1104), text);
            EXPECT_EQ(logged, 1u);
        });
    }
}

// The input folder cannot be reached the way its path leads while the receipt runs: the bill's file
// is removed from the folder it was read from, and once the path leads there again nothing runs twice.
struct FolderAway : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }
};

TEST_F(FolderAway, ABillWhoseFolderIsAwayWhileItsReceiptRunsRunsOnce) {
    const std::string input = folder.file("in");
    const std::string away = folder.file("in.away");
    const struct {
        const char* name;
        std::function<void()> swap;  // after the rename of the folder away
    } cases[] = {
        {"renamed away and back", [] {}},
        {"swapped for the point-of-sale account's own link",
         [&] {
             std::filesystem::create_directory(folder.file("other"));
             std::filesystem::create_directory_symlink(folder.file("other"), input);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::lchown(input.c_str(), 4321, 4321), 0);
             }
         }},
        {"swapped for another real folder", [&] { std::filesystem::create_directory(input); }},
    };
    TolmarModel& model = openModel();
    std::size_t receipts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.onStart = [&] {
            std::filesystem::rename(input, away);
            c.swap();
        };
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runBill());
        ui.onStart = nullptr;
        EXPECT_EQ(sim->receiptNumber(), static_cast<int>(++receipts));
        std::filesystem::remove(input);  // the link, or the empty folder put in its place
        std::filesystem::remove_all(folder.file("other"));
        std::filesystem::rename(away, input);
        loop.processEvents(300ms);
        EXPECT_TRUE(model.workerDone());
        EXPECT_EQ(sim->receiptNumber(), static_cast<int>(receipts));
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_FALSE(logged(-1104));
        EXPECT_TRUE(model.isAccepting());
    }
}

}  // namespace
}  // namespace modeltest
