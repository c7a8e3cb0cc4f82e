#pragma once
// Surroundings of the model tests: a program folder with "config.ini" defaults, the message
// channel's runtime folder, the simulated fiscal module on loopback, a main loop the test runs,
// a recording log and a recording user interface.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/FmException.h"
#include "common/Lang.h"
#include "common/UserInterface.h"
#include "config/AppConfig.h"
#include "config/FileConfigStorage.h"
#include "model/TolmarModel.h"
#include "platform/MainLoop.h"
#include "tests/support/AdapterSettings.h"
#include "platform/Paths.h"
#include "tests/support/TempFolder.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/RuntimeFolder.h"
#include "tools/fmsim/FmSim.h"

namespace tolmar::pn8100::bll {

/// What the model tests reach inside the model: its receipt's run.
class ModelInternals {
public:
    static ReceiptRun& receiptRun(TolmarModel& model) { return *model.receiptRun_; }
};

}  // namespace tolmar::pn8100::bll

namespace modeltest {

using namespace std::chrono_literals;
using tolmar::pn8100::be::FullInfo;
using tolmar::pn8100::bll::TolmarModel;

inline constexpr std::uint8_t kVariable = 0x92;
inline constexpr std::uint8_t kLocation = 0xCC;

/// Records what the model tells the user. With `throughMainLoop` every call runs on the main loop
/// (as the main window's do), so a worker waits for the loop the test runs.
class RecordingUi : public UserInterface {
public:
    RecordingUi() { uiLocator.install(this); }
    ~RecordingUi() { uiLocator.install(nullptr); }

    void asyncNotify(const std::string& text) override { record("asyncNotify:" + text); }
    void notify(const std::string& text) override { onMain([&] { record("notify:" + text); }); }
    bool ask(const std::string& text) override {
        bool answer = true;
        onMain([&] {
            record("ask");
            std::function<bool(const std::string&)> script;
            {
                std::lock_guard<std::mutex> lock(mutex);
                script = askScript;
            }
            answer = script ? script(text) : true;
        });
        return answer;
    }
    void error(std::exception_ptr error) override {
        onMain([&] {
            try {
                std::rethrow_exception(error);
            } catch (const FmException& e) {
                record("error:" + std::to_string(e.code()) + ":" + e.what());
                std::lock_guard<std::mutex> lock(mutex);
                boxes_.push_back(e.texts() ? Lang::translate(*e.texts()) : e.what());
            } catch (const std::exception& e) {
                record(std::string("error:") + e.what());
            }
            if (afterError) afterError();
        });
    }
    bool start() override {
        onMain([&] { record("start"); });
        if (onStart) onStart();  // on the calling thread
        return true;
    }
    void end() override {
        if (beforeEnd) beforeEnd();  // on the calling thread
        onMain([&] { record("end"); });
    }

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls_;
    }
    /// The calls that begin with `prefix`.
    std::vector<std::string> callsOf(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls())
            if (call.rfind(prefix, 0) == 0) found.push_back(call);
        return found;
    }

    /// What the error boxes showed, in the language of the moment.
    std::vector<std::string> boxes() const {
        std::lock_guard<std::mutex> lock(mutex);
        return boxes_;
    }

    bool throughMainLoop = false;
    std::function<bool(const std::string&)> askScript;
    /// Runs in start() on the worker, after the call was recorded.
    std::function<void()> onStart;
    /// Runs in end() on the worker before the call goes to the main loop.
    std::function<void()> beforeEnd;
    /// Runs after each error was recorded, where it was recorded (as the main window switches
    /// intake after its error box).
    std::function<void()> afterError;

private:
    void record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls_.push_back(std::move(call));
    }
    void onMain(const std::function<void()>& work) {
        if (throughMainLoop)
            platform::MainLoop::current().sync(work);
        else
            work();
    }

    mutable std::mutex mutex;
    std::vector<std::string> calls_;
    std::vector<std::string> boxes_;
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        char* cwd = getcwd(nullptr, 0);
        savedCwd_ = cwd ? cwd : "";
        free(cwd);
        ASSERT_EQ(chdir(folder.path().c_str()), 0);  // the library's call log goes there
        // The program folder stays the test's folder: the adapter's settings are process-wide and
        // saved at exit, which must not touch the real program folder.
        platform::setProgramFolderForTests(folder.path());
        Qorv::Wrapper::instance().resetForTests();
        resetGlobalConfiguration();
        AppConfig& config = globalConfiguration(std::make_shared<FileConfigStorage>(folder.file("config.ini")));
        config.load();
        config.appDelay = 0;
        config.paths.infoPath = folder.path();
        config.paths.debugPath = folder.path();
        config.paths.errPath = folder.path();
        config.paths.outPath = folder.file("journal.txt");
        std::filesystem::create_directory(folder.file("in"));
        config.paths.inputPath = folder.file("in/bill.txt");
        config.listenerType = 0;
        config.timerListener.interval = 20;
        config.timerListener.prefix.clear();
        config.idApp = "ZRTEST";
        config.idMessage = "ZRTESTMSG";
        tolmar::pn8100::dal::FileBillLoader::setRemoveWaitLimitForTests(300ms);
    }

    void TearDown() override {
        held.reset();
        if (!savedCwd_.empty()) (void)!chdir(savedCwd_.c_str());
    }

    AppConfig& config() { return globalConfiguration(); }

    /// Starts the simulator and writes adapter settings that point at it.
    void startDevice(std::map<std::string, std::map<std::string, std::string>> keys = {}) {
        sim = std::make_unique<fmsim::Simulator>(options);
        sim->start();
        keys["TCP"].emplace("host", sim->address());
        keys["TCP"].emplace("localhost", "0");
        keys["TCP"].emplace("readTimeout", "3000");
        keys["PPEKK"].emplace("startupDelay", "0");
        writeAdapterSettings(folder, keys);
        reloadAdapterSettings();
    }

    /// A model whose info callback records each snapshot.
    TolmarModel& makeModel() {
        held = std::make_unique<TolmarModel>([this](const FullInfo& info) {
            std::function<void(const FullInfo&)> hook;
            {
                std::lock_guard<std::mutex> lock(infoMutex);
                infos.push_back(info);
                hook = onInfo;
            }
            if (hook) hook(info);
        });
        return *held;
    }

    /// The model ready for bills: link open, intake on.
    TolmarModel& openModel() {
        makeModel();
        held->ensureOpen();
        held->setAccepting(true);
        return *held;
    }

    /// Bills come from the TCP bill server on a free port of 127.0.0.1; its address.
    sockaddr_in useTcpBillServer() {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(probe);
        config().listenerType = 1;
        config().tcpListener.port = ntohs(address.sin_port);
        return address;
    }

    /// Puts a bill into the input folder in one step (written elsewhere, then renamed).
    void dropBill(const std::string& text, const std::string& name = "bill.txt") {
        // Written beside it, so that an input folder on a file system of its own takes it too.
        folder.write("in/.bill.tmp", text);
        std::filesystem::rename(folder.file("in/.bill.tmp"), folder.file("in/" + name));
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
        return loop.processUntil(done, timeout);
    }

    /// Runs the loop until the bill was taken and its worker has finished.
    bool runBill(const std::string& name = "bill.txt") {
        const std::string path = folder.file("in/" + name);
        return runUntil([&] { return !held->workerDone() || !std::filesystem::exists(path); }) &&
               runUntil([&] { return held->workerDone(); });
    }

    std::vector<std::uint8_t> commands() {
        EXPECT_TRUE(sim->waitIdle(2s));
        std::vector<std::uint8_t> bytes;
        for (const fmsim::Frame& frame : sim->frames()) bytes.push_back(frame.command);
        return bytes;
    }

    std::vector<fmsim::Frame> framesOf(std::uint8_t command) {
        EXPECT_TRUE(sim->waitIdle(2s));
        std::vector<fmsim::Frame> found;
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.command == command) found.push_back(frame);
        return found;
    }

    std::vector<FullInfo> snapshots() {
        std::lock_guard<std::mutex> lock(infoMutex);
        return infos;
    }

    /// The first line of "info.txt" (the state code).
    std::string infoState() {
        const std::string text = folder.read("info.txt");
        return text.substr(0, text.find("\r\n"));
    }

    /// An entry of `code` from entry `from` on.
    bool logged(int code, std::size_t from = 0) const {
        const auto entries = log.entries();
        for (std::size_t i = from; i < entries.size(); ++i)
            if (entries[i].first == code) return true;
        return false;
    }

    TempFolder folder;
    RuntimeFolder runtime;
    RecordingLog log;
    RecordingUi ui;
    platform::EventLoop loop;
    platform::CurrentLoopScope loopScope{loop};
    fmsim::Options options;
    std::unique_ptr<fmsim::Simulator> sim;
    std::unique_ptr<TolmarModel> held;  // the model under test
    std::mutex infoMutex;
    std::vector<FullInfo> infos;
    /// Runs after each snapshot was recorded, on the thread that made it (set under infoMutex).
    std::function<void(const FullInfo&)> onInfo;

private:
    std::string savedCwd_;
};

/// A model with its link open to a simulator whose receipt state the test sets through F11 (the
/// simulator does not check the state itself).
struct ScriptedStateTest : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        options.strictState = false;
        startDevice();
        openModel();
        sim->clearFrames();
    }

    void setReceiptState(int state) { sim->setVariable("F11", "0;1;0;0;0;" + std::to_string(state) + ";0;121"); }
};

/// A sale of one item of 100.00 whose stated total is `total`.
inline std::string saleBill(const std::string& total) {
    return "\x1B" "b^DRohlik^k^Q1^k^J100.00^k\x1B" "1NNN 100.00\r\n\x1Bk" + total + "\r\n\x1B" "e";
}

/// The file flag `flag` (FS_APPEND_FL, FS_IMMUTABLE_FL) of `path` set or cleared. False when the
/// file system or the rights refuse it.
inline bool setFileFlag(const std::string& path, int flag, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

/// The append-only flag of `path` set or cleared: the file then takes appended bytes but cannot be
/// removed (as in a read-only program folder). False when the file system or the rights refuse it.
inline bool setAppendOnly(const std::string& path, bool on) { return setFileFlag(path, FS_APPEND_FL, on); }

inline const std::string kLocationBill = "\x1BG^OStand 4^k\r\n\x1B" "e";
inline const std::string kCommandBill = "\x1BnText\r\n\x1B" "e";

}  // namespace modeltest
