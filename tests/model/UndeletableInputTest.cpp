// An input file whose bill ran but which cannot be removed is never run again, also after a
// restart. A real failing removal: the test runs as an unprivileged user on a file of another user
// in a sticky folder (CI runs as root).

#include <sys/stat.h>

#include "tests/model/ModelTestSupport.h"
#include "tests/support/Unprivileged.h"

namespace modeltest {
namespace {

// Runs the bill twice (the second run a restart); `command` is the request that counts its runs.
void runUndeletable(const std::string& billText, std::uint8_t command) {
    TempFolder program;
    TempFolder runtime;
    handOverToUnprivileged(program.path());
    handOverToUnprivileged(runtime.path());
    const std::string input = program.file("in");
    ASSERT_EQ(::mkdir(input.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(input.c_str(), 01777), 0);  // sticky: only a file's owner removes it
    program.write("in/bill.txt", billText);  // root's file
    const std::string bill = program.file("in/bill.txt");
    const std::string text = "Input file: '" + bill + "' cannot be deleted";

    runAsUnprivileged([&] {
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        platform::setProgramFolderForTests(program.path());
        ASSERT_EQ(::chdir(program.path().c_str()), 0);
        RecordingLog log;
        RecordingUi ui;
        platform::EventLoop loop;
        platform::CurrentLoopScope scope(loop);
        fmsim::Simulator sim;
        sim.start();
        writeAdapterSettings(program, {{"TCP", {{"host", sim.address()}, {"localhost", "0"}}}});
        resetGlobalConfiguration();
        AppConfig& config = globalConfiguration(std::make_shared<FileConfigStorage>(program.file("config.ini")));
        config.load();
        config.appDelay = 0;
        config.paths.infoPath = config.paths.debugPath = config.paths.errPath = program.path();
        config.paths.inputPath = bill;
        config.timerListener.interval = 20;
        config.idApp = "ZRTEST";

        const auto runs = [&] {
            sim.waitIdle(2s);
            std::size_t n = 0;
            for (const fmsim::Frame& frame : sim.frames()) n += frame.command == command;
            return n;
        };
        const auto errors = [&] { return ui.callsOf("error:-1104:" + text).size(); };
        for (int run = 1; run <= 2; ++run) {  // the second run is a restart of the program
            SCOPED_TRACE(run);
            TolmarModel model([](const FullInfo&) {});
            model.ensureOpen();
            const std::size_t shown = errors();
            model.setAccepting(true);
            ASSERT_TRUE(loop.processUntil([&] { return errors() == shown + 1 && model.workerDone(); }, 20s));
            EXPECT_EQ(ui.callsOf("start").size(), errors());  // each worker ended with the error
            EXPECT_EQ(runs(), 1u);  // the bill ran once, in the first run
            EXPECT_FALSE(model.isAccepting());  // intake stays stopped
            EXPECT_EQ(program.read("info.txt").substr(0, 7), "-1104\r\n");
            EXPECT_NE(program.read("undeleted_inputs.txt").find(" " + bill + "\n"), std::string::npos);
            // switched on again: the removal is tried again and fails again, the bill does not run
            model.setAccepting(true);
            ASSERT_TRUE(loop.processUntil([&] { return errors() == shown + 2 && model.workerDone(); }, 20s));
            EXPECT_EQ(ui.callsOf("start").size(), errors());
            EXPECT_EQ(runs(), 1u);
            EXPECT_FALSE(model.isAccepting());
        }
        std::size_t logged = 0;
        for (const auto& entry : log.entries()) logged += entry == std::make_pair(int16_t(-1104), text);
        EXPECT_EQ(logged, 4u);
    });

    // Once the file is gone, the entry is dropped at the next start.
    std::filesystem::remove(bill);
    platform::setProgramFolderForTests(program.path());
    tolmar::pn8100::bll::InputFileRecord record(program.file("undeleted_inputs.txt"));
    EXPECT_EQ(record.size(), 0u);
    platform::setProgramFolderForTests("");
}

constexpr std::uint8_t kParagonEnd = 0x22;

TEST(UndeletableInput, ItsBillRunsOnceAndOnlyItsRemovalIsTriedAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file another user cannot remove";
    runUndeletable(kLocationBill, kLocation);
}

TEST(UndeletableInput, AFiscalReceiptIsRegisteredOnceAndEndsWithTheRemovalError) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file another user cannot remove";
    runUndeletable(saleBill("100.00"), kParagonEnd);
}

}  // namespace
}  // namespace modeltest
