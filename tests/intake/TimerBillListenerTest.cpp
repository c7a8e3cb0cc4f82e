#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/AppConfig.h"
#include "config/ListenerConfig.h"
#include "intake/TcpBillListener.h"
#include "intake/TimerBillListener.h"
#include "IntakeTestSupport.h"
#include "platform/MainLoop.h"
#include "tests/support/TmpfsMount.h"

using namespace tolmar::pn8100::dal;
using namespace std::chrono_literals;
using intaketest::ProgramFolder;

namespace {

// The folder listener on a main loop run by the test thread, with its hand-overs recorded.
class TimerBillListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetGlobalConfiguration();
        globalConfiguration().paths.inputPath = dir.file("in/bill.txt");
        std::filesystem::create_directory(dir.file("in"));
    }
    void TearDown() override { resetGlobalConfiguration(); }

    std::unique_ptr<TimerBillListener> make(std::string prefix, int interval = 5) {
        auto listener = std::make_unique<TimerBillListener>(globalConfiguration().paths.inputPath, interval, std::move(prefix));
        attach(*listener);
        return listener;
    }
    void attach(IBillListener& listener) {
        listener.billCallback = [this](std::unique_ptr<IBillLoader> loader) {
            handed.push_back(std::move(loader));
            return true;
        };
        listener.errorCallback = [this](const FmException& error) { errors.emplace_back(error.code(), error.what()); };
    }
    bool waitForBills(std::size_t count) {
        return loop.processUntil([&] { return handed.size() >= count; }, 2000ms);
    }
    void runFor(std::chrono::milliseconds time) {
        loop.processUntil([] { return false; }, time);
    }
    std::string handedPath(std::size_t index) const {
        const auto* file = dynamic_cast<const FileBillLoader*>(handed.at(index).get());
        return file ? file->path() : std::string("(not a file loader)");
    }
    // The model's part: finish the bill and take the next one.
    void finish(TimerBillListener& listener, std::size_t index) {
        dynamic_cast<FileBillLoader&>(*handed.at(index)).remove(false);
        listener.resume();
    }

    ProgramFolder dir;
    platform::EventLoop loop;
    platform::CurrentLoopScope scope{loop};
    std::vector<std::unique_ptr<IBillLoader>> handed;
    std::vector<std::pair<int16_t, std::string>> errors;
};

}  // namespace

TEST_F(TimerBillListenerTest, singleFileIsHandedOnceItHasTwoBytesAndPollingStopsUntilResumed) {
    dir.write("in/bill.txt", "\x1B");
    auto listener = make("");
    runFor(60ms);
    EXPECT_TRUE(handed.empty());

    dir.write("in/bill.txt", "\x1Bo");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(handedPath(0), dir.file("in/bill.txt"));
    EXPECT_TRUE(handed[0]->isValid());
    handed[0].reset();  // the model lets the file go without removing it
    runFor(60ms);
    EXPECT_EQ(handed.size(), 1u);

    listener->resume();  // a file still present is handed out again
    ASSERT_TRUE(waitForBills(2));
    EXPECT_EQ(handedPath(1), dir.file("in/bill.txt"));
}

TEST_F(TimerBillListenerTest, folderModeTakesThePrefixAndTheExactExtension) {
    for (const char* name : {"in/b1.txt", "in/a1.txt", "in/b2.TXT", "in/b3.dat", "in/c.txt"}) dir.write(name, "\x1Bo");
    std::filesystem::create_directory(dir.file("in/bdir.txt"));
    auto listener = make("b");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(handedPath(0), dir.file("in/b1.txt"));
    finish(*listener, 0);
    runFor(60ms);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_TRUE(dir.exists("in/b2.TXT"));
}

// A status file being replaced in the input folder (its hidden ".tmp" name) is never a bill, even
// where the prefix and extension would take it.
TEST_F(TimerBillListenerTest, aTemporaryStatusFileIsNoBillWhateverThePattern) {
    globalConfiguration().paths.inputPath = dir.file("in/.bill.tmp");
    for (const char* name : {"in/.x.tmp", "in/.~zr0123abcd.tmp"}) dir.write(name, "\x1Bo");
    auto listener = make(".");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(handedPath(0), dir.file("in/.x.tmp"));
    finish(*listener, 0);
    runFor(60ms);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_TRUE(dir.exists("in/.~zr0123abcd.tmp"));
}

TEST_F(TimerBillListenerTest, folderModeHandsOutItsQueueBeforeListingAgain) {
    for (const char* name : {"in/b1.txt", "in/b2.txt", "in/b3.txt"}) dir.write(name, "\x1Bo");
    auto listener = make("b");
    ASSERT_TRUE(waitForBills(1));
    finish(*listener, 0);
    ASSERT_TRUE(waitForBills(2));
    EXPECT_EQ(handedPath(1), dir.file("in/b2.txt"));
    dir.write("in/b0.txt", "\x1Bo");  // arrives while the second is processed
    finish(*listener, 1);
    ASSERT_TRUE(waitForBills(3));
    EXPECT_EQ(handedPath(2), dir.file("in/b3.txt"));
    finish(*listener, 2);
    ASSERT_TRUE(waitForBills(4));
    EXPECT_EQ(handedPath(3), dir.file("in/b0.txt"));
}

// The folder held between ticks is the one the path names at each tick: a bill in a folder made in
// place of one renamed away, or removed, is taken at once.
TEST_F(TimerBillListenerTest, aFolderPutInPlaceOfTheInputFolderIsListedAtOnce) {
    dir.write("in/b1.txt", "\x1Bo");
    auto listener = make("b");
    ASSERT_TRUE(waitForBills(1));
    const struct {
        const char* change;
        std::function<void()> make;
    } rows[] = {
        {"renamed away", [&] { std::filesystem::rename(dir.file("in"), dir.file("away")); }},
        {"removed", [&] { std::filesystem::remove_all(dir.file("in")); }},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].change);
        finish(*listener, i);
        runFor(30ms);
        rows[i].make();
        runFor(30ms);  // ticks without the folder
        std::filesystem::create_directory(dir.file("in"));
        dir.write("in/b" + std::to_string(i + 2) + ".txt", "\x1Bo");
        ASSERT_TRUE(waitForBills(i + 2));
        EXPECT_EQ(handedPath(i + 1), dir.file("in/b" + std::to_string(i + 2) + ".txt"));
    }
}

// Nothing of the input folder stays open while the listener idles: its file system can be
// unmounted between ticks, in folder and in single-file mode, and a bill there is still taken.
TEST_F(TimerBillListenerTest, theInputFoldersFileSystemCanBeUnmountedWhileTheListenerIdles) {
    for (const char* prefix : {"b", ""}) {
        SCOPED_TRACE(std::string("prefix '") + prefix + "'");
        TmpfsMount share(dir.file("in"));
        if (!share.mounted()) GTEST_SKIP() << "a tmpfs is mounted as root";
        handed.clear();
        const std::string bill = *prefix ? "in/b1.txt" : "in/bill.txt";
        dir.write(bill, "\x1Bo");
        auto listener = make(prefix);
        ASSERT_TRUE(waitForBills(1));
        finish(*listener, 0);
        runFor(50ms);  // idle ticks
        EXPECT_EQ(share.unmount(), 0);
    }
}

TEST_F(TimerBillListenerTest, queuedFileGoneBeforeItsTurnIsDropped) {
    for (const char* name : {"in/b1.txt", "in/b2.txt", "in/b3.txt"}) dir.write(name, "\x1Bo");
    auto listener = make("b");
    ASSERT_TRUE(waitForBills(1));
    std::filesystem::remove(dir.file("in/b2.txt"));
    finish(*listener, 0);
    ASSERT_TRUE(waitForBills(2));
    EXPECT_EQ(handedPath(1), dir.file("in/b3.txt"));
}

TEST_F(TimerBillListenerTest, terminateFileEndsTheProgramAfterPendingBills) {
    dir.write("in/bill.txt", "\x1Bo");
    dir.write("terminate", "");
    auto listener = make("");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(dir.exists("terminate"));

    finish(*listener, 0);
    ASSERT_TRUE(loop.processUntil([&] { return !errors.empty(); }, 2000ms));
    EXPECT_EQ(errors[0].first, -1103);
    EXPECT_EQ(errors[0].second, "Aplikácia ukončená z dôvodu terminate súboru");
    EXPECT_FALSE(dir.exists("terminate"));
}

TEST_F(TimerBillListenerTest, terminateFileMadeWhileTheListenerIdlesEndsTheProgram) {
    auto listener = make("b");
    runFor(60ms);  // idle ticks, the program folder held
    dir.write("terminate", "");
    ASSERT_TRUE(loop.processUntil([&] { return !errors.empty(); }, 2000ms));
    EXPECT_EQ(errors[0].first, -1103);
    EXPECT_FALSE(dir.exists("terminate"));
}

TEST_F(TimerBillListenerTest, terminateFileStaysWithoutAnErrorCallbackAndPollingGoesOn) {
    dir.write("terminate", "");
    auto listener = make("");
    listener->errorCallback = nullptr;
    runFor(60ms);
    EXPECT_TRUE(dir.exists("terminate"));
    dir.write("in/bill.txt", "\x1Bo");
    ASSERT_TRUE(waitForBills(1));
}

TEST_F(TimerBillListenerTest, billDeleteRemovesTheInputFileAtStart) {
    globalConfiguration().billDelete = true;
    dir.write("in/bill.txt", "\x1Bo");
    auto listener = make("");
    EXPECT_FALSE(dir.exists("in/bill.txt"));
    runFor(60ms);
    EXPECT_TRUE(handed.empty());
}

TEST_F(TimerBillListenerTest, nextBillWithAnEmptyQueueGivesTheInputPath) {
    auto listener = make("b");
    listener->pause();
    const auto loader = listener->nextBill();
    EXPECT_EQ(dynamic_cast<const FileBillLoader&>(*loader).path(), dir.file("in/bill.txt"));
    EXPECT_FALSE(loader->isValid());
}

TEST_F(TimerBillListenerTest, aNewListenerTakesOverTheTimer) {
    auto first = make("", 5);
    int firstCalls = 0;
    first->billCallback = [&](std::unique_ptr<IBillLoader>) { return ++firstCalls > 0; };
    first.reset();
    auto second = make("", 20);
    dir.write("in/bill.txt", "\x1Bo");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(firstCalls, 0);
}

TEST_F(TimerBillListenerTest, createBillListenerPicksTheKindBySettings) {
    auto none = createBillListener(nullptr);
    EXPECT_NE(dynamic_cast<TimerBillListener*>(none.get()), nullptr);
    none.reset();

    TimerListenerConfig timer;
    timer.interval = 5;
    auto polling = createBillListener(&timer);
    ASSERT_NE(dynamic_cast<TimerBillListener*>(polling.get()), nullptr);
    attach(*polling);
    dir.write("in/bill.txt", "\x1Bo");
    ASSERT_TRUE(waitForBills(1));
    polling.reset();

    TcpListenerConfig tcp;
    tcp.setPort(0);
    auto server = createBillListener(&tcp);
    EXPECT_NE(dynamic_cast<TcpBillListener*>(server.get()), nullptr);
}

TEST_F(TimerBillListenerTest, ticksBeforeTheCallbacksAreSetOnlyResume) {
    dir.write("in/bill.txt", "\x1Bo");
    dir.write("terminate", "");
    TimerBillListener listener(globalConfiguration().paths.inputPath, 5, "");
    runFor(60ms);
    EXPECT_TRUE(dir.exists("terminate"));
    attach(listener);
    ASSERT_TRUE(waitForBills(1));
}

TEST_F(TimerBillListenerTest, billDeleteInFolderModeDeletesOnlyTheInputPath) {
    globalConfiguration().billDelete = true;
    dir.write("in/bill.txt", "\x1Bo");
    dir.write("in/b1.txt", "\x1Bo");
    auto listener = make("b");
    EXPECT_FALSE(dir.exists("in/bill.txt"));
    EXPECT_TRUE(dir.exists("in/b1.txt"));
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(handedPath(0), dir.file("in/b1.txt"));
    finish(*listener, 0);
    runFor(60ms);
    EXPECT_EQ(handed.size(), 1u);  // the deleted one was dropped from the queue
}

// Held for long (a minute; here one second), it is logged once while it stays held.
TEST_F(TimerBillListenerTest, fileHeldByItsWriterWaitsUntilReleased) {
    RecordingLog log;
    TimerBillListener::setLockedFileNoticeForTests(1000ms);
    dir.write("in/b1.txt", "\x1Bo");
    dir.write("in/b2.txt", "\x1Bo");
    intaketest::WriterLock writer(dir.file("in/b1.txt"));
    auto listener = make("b");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(handedPath(0), dir.file("in/b2.txt"));
    finish(*listener, 0);
    runFor(60ms);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_TRUE(log.entries().empty());
    runFor(1500ms);
    TimerBillListener::setLockedFileNoticeForTests(0ms);
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Input file: '" + dir.file("in/b1.txt") +
                                            "' could not be read for a minute (another program holds a lock on it): "
                                            "it stays and is read once it can be"}}));
    writer.release();
    ASSERT_TRUE(waitForBills(2));
    EXPECT_EQ(handedPath(1), dir.file("in/b1.txt"));
}

TEST_F(TimerBillListenerTest, listenerWithoutSettingsWatchesTheInputFileAlone) {
    dir.write("in/b1.txt", "\x1Bo");
    auto listener = createBillListener(nullptr);
    attach(*listener);
    runFor(300ms);
    EXPECT_TRUE(handed.empty());  // no prefix: the folder is not listed
    dir.write("in/bill.txt", "\x1Bo");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(handedPath(0), dir.file("in/bill.txt"));
}

TEST_F(TimerBillListenerTest, entriesThatAreNoRegularFilesAreSkippedWithOneEntryPerName) {
    RecordingLog log;
    const std::string pipe = dir.file("in/b0.txt");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);  // without a writer: a blocking open never returns
    dir.write("in/b1.txt", "\x1Bo");
    {
        SCOPED_TRACE("folder mode");
        auto listener = make("b");
        ASSERT_TRUE(waitForBills(1));
        EXPECT_EQ(handedPath(0), dir.file("in/b1.txt"));
        finish(*listener, 0);
        runFor(60ms);  // several listings
        EXPECT_EQ(handed.size(), 1u);
        EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                     {-999, "Input file: '" + pipe + "' is not a regular file: skipped"}}));
    }
    {
        SCOPED_TRACE("single-file mode");
        ASSERT_EQ(::rename(pipe.c_str(), dir.file("in/bill.txt").c_str()), 0);
        auto listener = make("");
        runFor(60ms);
        EXPECT_EQ(handed.size(), 1u);
        ASSERT_EQ(log.entries().size(), 2u);
        EXPECT_EQ(log.entries()[1].second, "Input file: '" + dir.file("in/bill.txt") + "' is not a regular file: skipped");
        std::filesystem::remove(dir.file("in/bill.txt"));
        dir.write("in/bill.txt", "\x1Bo");
        ASSERT_TRUE(waitForBills(2));
        EXPECT_EQ(log.entries().size(), 2u);
    }
}

// Another account may write the input folder: a link there is no bill, whatever it leads to. It is
// left in place, with one entry per name.
TEST_F(TimerBillListenerTest, symbolicLinksAreSkippedWithOneEntryPerNameAndLeftInPlace) {
    RecordingLog log;
    dir.write("secret", "\x1Bo\x1B" "e");
    ASSERT_EQ(::chmod(dir.file("secret").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    const std::vector<std::pair<const char*, std::string>> links = {
        {"in/b0.txt", dir.file("secret")},  // a file the sender may not read
        {"in/b1.txt", "../pipe"},
        {"in/b2.txt", "missing.txt"},
        {"in/b3.txt", "b4.txt"},  // another bill of the folder
    };
    for (const auto& [name, target] : links) std::filesystem::create_symlink(target, dir.file(name));
    dir.write("in/b4.txt", "\x1Bo");
    auto listener = make("b");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(handedPath(0), dir.file("in/b4.txt"));
    finish(*listener, 0);
    runFor(60ms);  // several listings
    EXPECT_EQ(handed.size(), 1u);
    std::vector<std::pair<int16_t, std::string>> expected;
    for (const auto& [name, target] : links) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name))) << name;
        expected.emplace_back(-999, "Input file: '" + dir.file(name) + "' is a symbolic link: skipped");
    }
    EXPECT_EQ(log.entries(), expected);
    EXPECT_EQ(dir.read("secret"), "\x1Bo\x1B" "e");
}

TEST_F(TimerBillListenerTest, aFileOfMoreThan16MiBIsSkippedWithOneEntry) {
    RecordingLog log;
    const std::string large = dir.file("in/b0.txt");
    dir.write("in/b0.txt", "");
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(maxBillBytes) + 1), 0);  // sparse
    dir.write("in/b1.txt", "\x1Bo");
    auto listener = make("b");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(handedPath(0), dir.file("in/b1.txt"));
    finish(*listener, 0);
    runFor(60ms);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_TRUE(dir.exists("in/b0.txt"));
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Input file: '" + large + "' is larger than 16 MiB: skipped"}}));
}

// A listened folder that is not there takes no bill and is logged once, until it is there again;
// a relative path is taken from the working folder, which the entry names.
TEST_F(TimerBillListenerTest, aMissingFolderIsLoggedOnceUntilItIsThere) {
    // the test's folder is the working folder meanwhile
    char* cwd = ::getcwd(nullptr, 0);
    const std::string before = cwd;
    std::free(cwd);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const struct Back {
        std::string folder;
        ~Back() { (void)!::chdir(folder.c_str()); }
    } back{before};
    const std::string working = dir.path();
    const struct {
        const char* name;
        std::string inputPath;
        std::string prefix;
        std::string folder;  // as logged
        std::string note;    // after the entry's text
    } cases[] = {
        {"folder mode", dir.file("gone/b*.txt"), "b", dir.file("gone"), ""},
        {"single-file mode", dir.file("gone/bill.txt"), "", dir.file("gone"), ""},
        {"relative path", "zr-missing-input/bill.txt", "", "zr-missing-input",
         " (a relative path is taken from the working folder '" + working + "')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        handed.clear();
        globalConfiguration().paths.inputPath = c.inputPath;
        auto listener = make(c.prefix);
        runFor(60ms);  // several ticks
        const std::pair<int16_t, std::string> entry{
            -999, "Input folder: '" + c.folder + "' does not exist: no bill is taken until it does" + c.note};
        EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{entry}));
        // made: its bill is taken, nothing more logged; gone again: logged once more
        const std::string made = c.folder.front() == '/' ? c.folder : working + "/" + c.folder;
        std::filesystem::create_directory(made);
        dir.write("bill.tmp", "\x1Bo");
        std::filesystem::rename(dir.file("bill.tmp"), made + "/bill.txt");
        ASSERT_TRUE(waitForBills(1));
        finish(*listener, 0);
        std::filesystem::remove_all(made);
        runFor(60ms);
        EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{entry, entry}));
    }
}

// The wait for a writable input folder makes and removes a test file of its own name. One left by a
// test whose removal the folder refused (the folder took the file, then refused its delete) does not
// keep the wait going once the folder takes deletes again: it is removed first.
TEST_F(TimerBillListenerTest, theWriteTestsLeftoverFileEndsNoWaitForAWritableFolder) {
    const std::string leftover = "in/.zr7700s-write-test-" + std::to_string(::getpid());
    dir.write(leftover, "");
    auto listener = make("");
    bool writable = false;
    listener->writableCallback = [&] { writable = true; };
    listener->waitUntilWritable();
    EXPECT_TRUE(loop.processUntil([&] { return writable; }, 2000ms));
    EXPECT_FALSE(dir.exists(leftover));
}
