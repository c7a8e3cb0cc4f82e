// ZR7700S as a user runs it: the demo folder, the program offscreen with its own runtime folder
// and home, the simulated fiscal module started by the adapter through the PPEKK start script, and
// the sample bills of samples/ dropped as the README says.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/MainLoop.h"
#include "platform/MessageChannel.h"
#include "tests/support/TempFolder.h"
#include "tests/support/LibraryWait.h"
#include "tools/fmsim/FmSim.h"

namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        result.push_back(text.substr(start, end - start));
    return result;
}

// One row of text values from the sales database.
std::vector<std::string> queryRow(const std::string& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::vector<std::string> row;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return row;
}

// The row once it reads `expected` (at most 30 s later): a registered receipt's sale is made final
// right after "info.txt" shows the receipt, and the database is busy meanwhile.
std::vector<std::string> rowOnceItReads(const std::string& database, const std::string& sql,
                                        const std::vector<std::string>& expected)
{
    waitFor([&] { return queryRow(database, sql) == expected; }, 30s);
    return queryRow(database, sql);
}

class ProgramSmoke : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo = folder.file("demo");
        ASSERT_EQ(makeDemo(), 0);
        std::filesystem::create_directory(folder.file("runtime"));
        ::chmod(folder.file("runtime").c_str(), 0700);
    }

    void TearDown() override
    {
        stopProgram(SIGKILL);
        stopPpekk();
    }

    // Runs demo.sh into `into` (the demo folder by default) under the umask, when one is given.
    int makeDemo(const std::string& umask = "", const std::string& into = "")
    {
        if (port == 0)
            port = freePort();
        const std::string command = (umask.empty() ? "" : "umask " + umask + "; ") + "sh '" + ZR_SOURCE_DIR +
                                    "/scripts/demo.sh' '" + (into.empty() ? demo : into) + "' '" + ZR_BUILD_DIR +
                                    "' " + std::to_string(port);
        return std::system(command.c_str());
    }

    // `option`: one start option, or none.
    void startProgram(const char* option = nullptr) { program = launch("program.err", option); }

    // Starts ZR7700S from the demo folder, its standard output and error into `errorFile`, with the
    // runtime folder `runtimeName` of the test's folder.
    pid_t launch(const std::string& errorFile, const char* option = nullptr, const std::string& runtimeName = "runtime")
    {
        const std::string runtime = folder.file(runtimeName);
        const std::string log = folder.file(errorFile);
        const std::string suppressions = std::string("suppressions=") + ZR_LSAN_SUPPRESSIONS;
        const pid_t child = ::fork();
        EXPECT_GE(child, 0);
        if (child == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("HOME", folder.path().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(err, 1);
            ::dup2(err, 2);
            if (::chdir(demo.c_str()) == 0)
                ::execl("./ZR7700S", "ZR7700S", option, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return child;
    }

    // The exit status of a started program once it ended, at most `limit` later; -1 when it still
    // ran (it is killed then), -2 when a signal ended it.
    static int exitStatus(pid_t pid, std::chrono::milliseconds limit)
    {
        if (pid <= 0)
            return -1;  // not started: waitpid and kill would take any process
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    // The first copy has made its model and read the module: "info.txt" is there.
    bool waitUntilLoaded()
    {
        return waitFor([&] { return std::filesystem::exists(demo + "/info.txt"); }, 120s);
    }

    // Modification time and bytes (the size only for the program and the library) of every file in
    // the demo folder and below it, but the error log.
    std::map<std::string, std::pair<std::int64_t, std::string>> demoFiles()
    {
        std::map<std::string, std::pair<std::int64_t, std::string>> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(demo)) {
            const std::string name = std::filesystem::relative(entry.path(), demo).string();
            struct stat st{};
            if (!entry.is_regular_file() || name == "errorLog.txt" || ::stat(entry.path().c_str(), &st) != 0)
                continue;
            const bool large = st.st_size > 1000000;
            files[name] = {std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                           large ? std::to_string(st.st_size) : folder.read("demo/" + name)};
        }
        return files;
    }

    // The program's exit status, or -1 when it did not end within a minute.
    int stopProgram(int signal)
    {
        if (program <= 0)
            return -1;
        ::kill(program, signal);
        int status = 0;
        const bool ended = waitFor([&] { return ::waitpid(program, &status, WNOHANG) == program; }, 60s);
        if (!ended) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        program = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // SIGTERM ends the program within 20 s, with exit status 0 and no sanitizer report.
    void expectSigtermEndsTheProgram()
    {
        const auto signalled = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(program, SIGTERM), 0);
        EXPECT_EQ(exitStatus(program, 20s), 0) << folder.read("program.err");
        program = -1;
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 20s);
        EXPECT_EQ(folder.read("program.err").find("Sanitizer"), std::string::npos) << folder.read("program.err");
    }

    // The demo PPEKK's process group, as the adapter recorded it; 0 when there is none.
    pid_t ppekkGroup()
    {
        const std::string pid = folder.read("demo/PPEKK/ppekk.pid");
        return pid.empty() || std::stol(pid) <= 1 ? 0 : static_cast<pid_t>(std::stol(pid));
    }

    // The demo PPEKK stopped as run.sh stops it (a frozen one is let go on first).
    void stopPpekk()
    {
        const pid_t group = ppekkGroup();
        if (group == 0)
            return;
        ::kill(-group, SIGCONT);
        ::kill(-group, SIGTERM);
        waitFor([&] { return ::kill(-group, 0) != 0; }, 10s);
    }

    // The process's state letter ('T' stopped on SIGSTOP, 'Z' ended but not reaped), 0 when gone.
    static char processState(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return 0;
        const std::size_t end = line.rfind(')');
        return end == std::string::npos || end + 2 >= line.size() ? 0 : line[end + 2];
    }

    // True once the process has stopped (on SIGSTOP) or is gone.
    static bool stoppedOrGone(pid_t pid)
    {
        const char state = processState(pid);
        return state == 0 || state == 'T' || state == 'Z';
    }

    // True once the process is gone (an unreaped one counts as gone).
    static bool gone(pid_t pid)
    {
        const char state = processState(pid);
        return state == 0 || state == 'Z';
    }

    // A sample bill written under a temporary name and renamed into the input folder.
    void drop(const std::string& sample, const std::string& name)
    {
        const std::string temporary = demo + "/in/." + name + ".tmp";
        std::filesystem::copy_file(std::string(ZR_SOURCE_DIR) + "/samples/" + sample, temporary);
        std::filesystem::rename(temporary, demo + "/in/" + name);
    }

    std::vector<std::string> info() { return lines(folder.read("demo/info.txt")); }

    // The demo's module, run in the test's process so that the test sees its frames and scripts its
    // faults; it keeps its state across the program's restarts as a real module does.
    static fmsim::Options moduleOptions()
    {
        fmsim::Options options;
        options.variables = {{"F11", "0;1;0;0;0;{receiptState};0;121"},
                             {"B11", "0;E;2.3;0;0;0;1000000;999000;0;0;0;0"},
                             {"F92", "0;0;0;0;1;0;0"},
                             {"B31", "0;31122099"}};
        return options;
    }

    // The program's link goes to `sim` (no start script is run), and it journals its receipts.
    void linkTo(const fmsim::Simulator& sim, int connTimeout, int readTimeout)
    {
        folder.write("demo/qorvcfg.ini", "[GENERAL]\r\nconfigured=1\r\n[TCP]\r\nhost=127.0.0.1:" +
                                             std::to_string(sim.port()) + "\r\nlocalhost=0\r\nconnTimeout=" +
                                             std::to_string(connTimeout) + "\r\nreadTimeout=" +
                                             std::to_string(readTimeout) + "\r\n");
        folder.write("demo/config.ini", folder.read("demo/config.ini") + "[GENERAL]\r\nsaveToJournal=1\r\n");
    }

    // How many frames of this command the module has taken.
    static int framesOf(const fmsim::Simulator& sim, std::uint8_t command)
    {
        int n = 0;
        for (const fmsim::Frame& frame : sim.frames())
            n += frame.command == command ? 1 : 0;
        return n;
    }

    // Waits until info.txt shows a registered receipt other than `previous`; gives its uid.
    std::string registeredAfter(const std::string& previous)
    {
        const auto registered = [&] {
            const auto now = info();
            return now.size() >= 3 && now[0] == "1" && now[1] != "NONE" && now[1] != previous;
        };
        EXPECT_TRUE(waitFor(registered, 120s)) << folder.read("program.err");
        const auto now = info();
        return now.size() >= 3 ? now[1] : std::string();
    }

    TempFolder folder;
    std::string demo;
    int port = 0;
    pid_t program = -1;
};

TEST_F(ProgramSmoke, SampleBillsAreRegisteredAndAskedForAndTheProgramEndsCleanlyOnSigterm)
{
    // Dropped before intake is on: it waits in the folder.
    std::filesystem::copy_file(std::string(ZR_SOURCE_DIR) + "/samples/sale-cash-two-vat-rates.txt",
                               demo + "/in/R1.txt");
    startProgram();
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(demo + "/in/R1.txt"); }, 120s))
        << folder.read("program.err");
    const std::string cash = registeredAfter("");
    EXPECT_FALSE(cash.empty() || cash == "OFFLINE") << cash;

    const std::string sales = demo + "/Sales/sales.db";
    const std::vector<std::string> cashSale{"1", cash, "4.85"};
    EXPECT_EQ(rowOnceItReads(sales, "SELECT errCode, uid, amount FROM Receipt", cashSale), cashSale);
    EXPECT_EQ(queryRow(sales, "SELECT COUNT(*), SUM(i.amount) FROM Item i JOIN Receipt r ON i.receiptId = r.id"),
              (std::vector<std::string>{"2", "4.85"}));

    drop("sale-card-payment.txt", "R2.txt");
    const std::string card = registeredAfter(cash);
    drop("refund.txt", "R3.txt");
    const std::string refund = registeredAfter(card);
    const std::vector<std::string> threeSales{"3", "3", "15.9"};
    EXPECT_EQ(rowOnceItReads(sales, "SELECT COUNT(*), COUNT(DISTINCT uid), SUM(amount) FROM Receipt WHERE errCode = 1",
                             threeSales),
              threeSales);
    EXPECT_EQ(queryRow(sales, "SELECT t.value FROM Tender t JOIN Receipt r ON t.receiptId = r.id WHERE r.uid = '" +
                                  card + "'"),
              std::vector<std::string>{"12.9"});
    // The module printed the card slot's name (Windows-1250; its storage holds the journal).
    EXPECT_NE(folder.read("demo/PPEKK/fmsim.state").find("Platobn\xe1 k"), std::string::npos);

    // The result of the last bill, asked for by a command bill.
    drop("status-query.txt", "R4.txt");
    EXPECT_TRUE(waitFor([&] { return folder.read("demo/Fm_sts.bin").find("\"uid\"") != std::string::npos; }, 120s));
    const std::string answer = folder.read("demo/Fm_sts.bin");
    EXPECT_NE(answer.find("\"uid\":\"" + refund + "\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"errCode\":1"), std::string::npos) << answer;

    const std::string configBefore = folder.read("demo/config.ini");
    EXPECT_EQ(stopProgram(SIGTERM), 0) << folder.read("program.err");
    // Saved by the shut-down: every setting written, still the owner's alone; the intake pair and the
    // peer filter as the demo wrote them.
    const std::string config = folder.read("demo/config.ini");
    EXPECT_NE(config, configBefore);
    EXPECT_NE(config.find("[EMAIL]"), std::string::npos);
    for (const std::string& line : {"inputPath=" + demo + "/in/R*.txt", std::string("prefix=R"),
                                    std::string("tcpFiltering=1"), std::string("Address0=127.0.0.1")})
        EXPECT_NE(config.find(line + "\n"), std::string::npos) << line << "\n" << config;
    struct stat st{};
    ASSERT_EQ(::stat((demo + "/config.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProgramSmoke, TheLanguageFilesLieBesideTheProgram)
{
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const std::string name : {"SK.lang", "EN.lang"}) {
        const std::string shipped = read(std::string(ZR_SOURCE_DIR) + "/app/lang/" + name);
        ASSERT_FALSE(shipped.empty()) << name;
        EXPECT_EQ(read(std::string(ZR_BUILD_DIR) + "/app/" + name), shipped) << name;  // beside the program
        EXPECT_EQ(read(demo + "/" + name), shipped) << name;
    }
}

TEST_F(ProgramSmoke, KilledWhileTheModuleHoldsTheClosingsAnswerTheBillIsRegisteredOnce)
{
    fmsim::Simulator sim(moduleOptions());
    sim.start();
    sim.delay(3s, 0x22, 1);
    linkTo(sim, 3000, 5000);
    const auto count = [&](std::uint8_t command) { return framesOf(sim, command); };

    std::filesystem::copy_file(std::string(ZR_SOURCE_DIR) + "/samples/sale-cash-two-vat-rates.txt", demo + "/in/R1.txt");
    startProgram();
    ASSERT_TRUE(waitFor([&] { return count(0x22) == 1; }, 120s)) << folder.read("program.err");
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    ASSERT_EQ(::waitpid(program, nullptr, 0), program);
    program = -1;
    ASSERT_EQ(sim.receiptNumber(), 1);  // the module took the closing
    ASSERT_TRUE(std::filesystem::exists(demo + "/in/R1.txt"));
    ASSERT_TRUE(std::filesystem::exists(demo + "/receipt_in_progress.txt"));
    const std::string sales = demo + "/Sales/sales.db";
    ASSERT_EQ(queryRow(sales, "SELECT errCode FROM Receipt"), std::vector<std::string>{"-999"});

    startProgram();
    ASSERT_TRUE(waitFor([&] { return queryRow(sales, "SELECT errCode FROM Receipt") == std::vector<std::string>{"1"}; },
                        120s))
        << folder.read("program.err");
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(demo + "/receipt_in_progress.txt"); }, 10s));
    std::this_thread::sleep_for(1s);  // a second run of the bill would have begun by now
    ASSERT_TRUE(sim.waitIdle(15s));
    EXPECT_FALSE(std::filesystem::exists(demo + "/in/R1.txt"));
    EXPECT_EQ(sim.receiptNumber(), 1);
    EXPECT_EQ(count(0x20), 1);
    EXPECT_EQ(count(0x22), 1);
    const fmsim::Document registered = sim.closedDocuments().back();
    EXPECT_EQ(queryRow(sales, "SELECT COUNT(*), errCode, uid, amount FROM Receipt"),
              (std::vector<std::string>{"1", "1", registered.uid, "4.85"}));
    const std::string journal = folder.read("demo/zurnal.txt");
    const std::string uidLine = "UID: " + registered.uid;
    ASSERT_NE(journal.find(uidLine), std::string::npos) << journal;
    EXPECT_EQ(journal.find(uidLine), journal.rfind(uidLine)) << "journalled once";
    const auto info = lines(folder.read("demo/info.txt"));
    ASSERT_GE(info.size(), 2u);
    EXPECT_EQ(info[0], "1");
    EXPECT_EQ(info[1], registered.uid);
}

TEST_F(ProgramSmoke, AfterARestartOfProgramAndPpekkTheNextSaleIsStored)
{
    startProgram();
    drop("sale-card-payment.txt", "R1.txt");
    const std::string first = registeredAfter("");
    EXPECT_EQ(stopProgram(SIGTERM), 0) << folder.read("program.err");
    stopPpekk();

    ASSERT_EQ(makeDemo(), 0);  // as run.sh does on each start
    startProgram();
    drop("sale-card-payment.txt", "R2.txt");
    const std::string second = registeredAfter(first);
    const std::vector<std::string> twoSales{"2", "2", "00000000002"};
    EXPECT_EQ(rowOnceItReads(demo + "/Sales/sales.db",
                             "SELECT COUNT(*), COUNT(DISTINCT uid), MAX(uniqueNumber) FROM Receipt WHERE errCode = 1",
                             twoSales),
              twoSales)
        << folder.read("program.err");
}

TEST_F(ProgramSmoke, DemoShBringsAnEarlierDemoToTheNewFormAndLeavesTheRestAlone)
{
    // As an earlier demo.sh wrote them, with a setting of the user's.
    folder.write("demo/config.ini", "[GENERAL]\r\ndebug=1\r\n[LISTENER]\r\ntype=0\r\nprefix=R\r\ninterval=200\r\n"
                                    "[PATHS]\r\ninputPath=" + demo + "/in/bill.txt\r\ninfoPath=" + demo + "\r\n");
    std::string script = folder.read("demo/PPEKK/EKasaPPEKK.sh");
    const std::string fresh = script;
    const auto state = script.find(" --state ");
    ASSERT_NE(state, std::string::npos);
    script.erase(state, script.find(" \\\n", state) - state);
    script.erase(script.find("    --var 'E72="));
    script.erase(script.size() - 3);  // the " \" of the line before
    script += "\n";
    folder.write("demo/PPEKK/EKasaPPEKK.sh", script);
    const std::string settings = folder.read("demo/qorvcfg.ini");
    const auto delay = settings.find("startupDelay=5000\r\n");
    ASSERT_NE(delay, std::string::npos) << settings;
    const auto withDelay = [&](const std::string& value) {
        return settings.substr(0, delay) + "startupDelay=" + value + "\r\n" + settings.substr(delay + 19);
    };
    folder.write("demo/qorvcfg.ini", withDelay("300"));

    ASSERT_EQ(makeDemo(), 0);
    EXPECT_EQ(folder.read("demo/qorvcfg.ini"), settings);  // the PPEKK's time to come up on a loaded machine
    EXPECT_EQ(folder.read("demo/config.ini"),
              "[GENERAL]\r\ndebug=1\r\n[LISTENER]\r\ntype=0\r\nprefix=R\r\ninterval=200\r\ntcpFiltering=1\r\n"
              "[PATHS]\r\ninputPath=" + demo + "/in/R*.txt\r\ninfoPath=" + demo + "\r\n"
              "[LISTENER:TCP_PEERS]\r\nAddress0=127.0.0.1\r\nAllowed0=1\r\n");
    EXPECT_EQ(folder.read("demo/PPEKK/EKasaPPEKK.sh"), fresh);

    // A peer list, a start-up delay and a start script of the user's own stay as they are.
    const std::string own = "[LISTENER]\nprefix=R\ntcpFiltering=0\n[LISTENER:TCP_PEERS]\nAddress0=10.0.0.7\n"
                            "Allowed0=1\n[PATHS]\ninputPath=" + demo + "/in/R*.txt\n";
    folder.write("demo/config.ini", own);
    folder.write("demo/PPEKK/EKasaPPEKK.sh", script + "# mine\n");
    folder.write("demo/qorvcfg.ini", withDelay("3000"));
    ASSERT_EQ(makeDemo(), 0);
    EXPECT_EQ(folder.read("demo/config.ini"), own);
    EXPECT_EQ(folder.read("demo/qorvcfg.ini"), withDelay("3000"));
    EXPECT_EQ(folder.read("demo/PPEKK/EKasaPPEKK.sh"), script + "# mine\n");
    // The samples are there to drop.
    EXPECT_EQ(folder.read("demo/samples/daily-report.txt"), "\x1B" "d\x1B" "e");
}

// "config.ini" is read as Windows-1250: demo.sh writes the folder's path so, and refuses a folder whose
// path has a character Windows-1250 cannot hold, before it makes anything.
TEST_F(ProgramSmoke, DemoShWritesTheFolderInWindows1250)
{
    const struct {
        std::string name;      // UTF-8, as the file system holds it
        std::string written;   // in "config.ini"; empty: refused
    } cases[] = {
        {"Poklad\xC5\x88" "a", "Poklad\xF2" "a"},  // "ň" in UTF-8, and in Windows-1250
        {"\xE6\x94\xB6", ""},                      // a Chinese letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made = folder.file(c.name);
        const bool refused = c.written.empty();
        EXPECT_EQ(makeDemo("", made) != 0, refused);
        EXPECT_EQ(std::filesystem::exists(made), !refused);
        if (refused)
            continue;
        const std::string path = folder.file(c.written);
        EXPECT_NE(folder.read(c.name + "/config.ini").find("\r\ninputPath=" + path + "/in/R*.txt\r\ninfoPath=" + path +
                                                           "\r\noutPath=" + path + "/zurnal.txt\r\n"),
                  std::string::npos)
            << folder.read(c.name + "/config.ini");
    }
}

// The program folder, PPEKK/ and Sales/ are writable by the program's user alone, and so is what
// demo.sh writes there, under a umask that lets the group write too: in a new demo folder, and in an
// earlier one whose folders the group may write.
TEST_F(ProgramSmoke, DemoShLeavesTheProgramFolderWritableByItsUserAloneUnderAnyUmask)
{
    const std::string fresh = folder.file("fresh");
    std::filesystem::create_directories(demo + "/Sales");  // as a run of the program leaves it
    for (const std::string& name : {std::string(), std::string("/PPEKK"), std::string("/Sales")})
        ASSERT_EQ(::chmod((demo + name).c_str(), 0777), 0) << name;
    for (const char* umask : {"002", "000"}) {
        for (const std::string& made : {demo, fresh}) {
            SCOPED_TRACE(std::string("umask ") + umask + ", " + made);
            ASSERT_EQ(makeDemo(umask, made), 0);
            for (const char* name : {"", "/PPEKK", "/Sales", "/ZR7700S", "/libskarn.so", "/config.ini",
                                     "/PPEKK/EKasaPPEKK.sh"}) {
                struct stat st{};
                ASSERT_EQ(::stat((made + name).c_str(), &st), 0) << name;
                EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << name << std::oct << " mode " << st.st_mode;
            }
        }
    }
}

TEST_F(ProgramSmoke, ASecondCopyEndsWithMinus1101AndLeavesTheFilesAlone)
{
    startProgram();
    ASSERT_TRUE(waitUntilLoaded()) << folder.read("program.err");
    // A bill taken shows the first copy's loading ended (intake comes on last).
    drop("status-query.txt", "R1.txt");
    const auto taken = [&] {
        return !std::filesystem::exists(demo + "/in/R1.txt") && std::filesystem::exists(demo + "/Fm_sts.bin");
    };
    ASSERT_TRUE(waitFor(taken, 120s)) << folder.read("program.err");
    // The first copy and its PPEKK are frozen while the second copy runs, so that every file
    // written meanwhile is the second copy's.
    const pid_t group = ppekkGroup();
    ASSERT_NE(group, 0);
    ASSERT_EQ(::kill(program, SIGSTOP), 0);
    ASSERT_EQ(::kill(-group, SIGSTOP), 0);
    struct GoOn {
        pid_t program, group;
        ~GoOn()
        {
            ::kill(program, SIGCONT);
            ::kill(-group, SIGCONT);
        }
    } goOn{program, group};
    ASSERT_TRUE(waitFor([&] { return stoppedOrGone(program) && stoppedOrGone(group); }, 30s));
    const auto filesBefore = demoFiles();
    ASSERT_TRUE(filesBefore.count("qorvcfg.ini"));

    // The first copy's runtime folder, and another one (a start from cron or as a service): the
    // program folder alone refuses the second copy then.
    std::filesystem::create_directory(folder.file("another-runtime"));
    ::chmod(folder.file("another-runtime").c_str(), 0700);
    for (const char* runtime : {"runtime", "another-runtime"}) {
        SCOPED_TRACE(runtime);
        const std::string logBefore = folder.read("demo/errorLog.txt");
        const pid_t second = launch("second.err", nullptr, runtime);
        EXPECT_EQ(exitStatus(second, 60s), 0) << folder.read("second.err");
        EXPECT_NE(folder.read("second.err").find("ZR7700S Error"), std::string::npos) << folder.read("second.err");
        // Its one trace: the -1101 line of the error log.
        const std::string log = folder.read("demo/errorLog.txt");
        ASSERT_EQ(log.compare(0, logBefore.size(), logBefore), 0);
        const std::string added = log.substr(logBefore.size());
        EXPECT_EQ(lines(added).size(), 1u) << added;
        EXPECT_NE(added.find("ErrNo: -1101\t"), std::string::npos) << added;
        const auto filesAfter = demoFiles();
        EXPECT_EQ(filesAfter.at("qorvcfg.ini"), filesBefore.at("qorvcfg.ini"));
        EXPECT_EQ(filesAfter.size(), filesBefore.size());
        for (const auto& [name, file] : filesAfter)
            EXPECT_TRUE(filesBefore.count(name) && filesBefore.at(name) == file) << name << " was written";
    }
}

TEST_F(ProgramSmoke, ARuntimeFolderNotTheUsersOwnStopsTheStart)
{
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
    };
    for (const Case& c : {Case{"mode 0750", 0750, false}, Case{"mode 0701", 0701, false}, Case{"owner", 0700, true}}) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && ::geteuid() != 0)
            continue;  // only root can give the folder to another user
        const std::string runtime = folder.file("runtime");
        ASSERT_EQ(::chmod(runtime.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
        }
        const auto filesBefore = demoFiles();
        const pid_t started = launch("refused.err");
        EXPECT_EQ(exitStatus(started, 30s), 1) << folder.read("refused.err");
        const std::string printed = folder.read("refused.err");
        EXPECT_NE(printed.find("Runtime folder '" + runtime + "' is not the user's own"), std::string::npos) << printed;
        // Nothing of a start: no file made or written ("style.ini", "config.ini"), no snapshot, no
        // second process.
        EXPECT_TRUE(demoFiles() == filesBefore);
        EXPECT_FALSE(std::filesystem::exists(demo + "/style.ini"));
        EXPECT_FALSE(std::filesystem::exists(demo + "/info.txt"));
        EXPECT_FALSE(std::filesystem::exists(demo + "/PPEKK/ppekk.pid"));
        ASSERT_EQ(::chown(runtime.c_str(), ::geteuid(), ::getegid()), 0);
    }
}

TEST_F(ProgramSmoke, SigtermEndsTheProgramWithinASecondDuringAFloodOfRequests)
{
    {
        // Bills through the message channel.
        std::ofstream config(demo + "/config.ini", std::ios::binary | std::ios::app);
        config << "[MESSAGES]\r\nuse=1\r\nidApp=ZRSMOKE\r\nidMessage=ZRSMOKEMSG\r\n";
    }
    startProgram();
    ASSERT_TRUE(waitUntilLoaded()) << folder.read("program.err");

    // A sending program of the same user: its own endpoint, registered as the client.
    ::setenv("XDG_RUNTIME_DIR", folder.file("runtime").c_str(), 1);
    const std::uint32_t message = platform::registerMessage("ZRSMOKEMSG");
    ASSERT_NE(message, 0u);
    const auto window = platform::windowHandleOfName(
        std::filesystem::read_symlink(platform::InstanceLock::linkPath("ZRSMOKE")).string());
    ASSERT_TRUE(window);
    platform::EventLoop senderLoop;
    std::atomic<int> answers{0};
    platform::MessageEndpoint sender([&](const platform::WindowMessage&) { ++answers; }, senderLoop);
    // The channel is served once loading has ended, a moment after the snapshot was written.
    ASSERT_TRUE(waitFor(
        [&] {
            platform::postMessage(*window, message, 0, static_cast<std::int64_t>(sender.handle()));
            return senderLoop.processUntil([&] { return answers > 0; }, 500ms);
        },
        30s))
        << folder.read("program.err");

    // State requests as fast as the channel takes them (once the program has gone, at a slower
    // pace that leaves the machine to its shut-down).
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::thread flooder([&] {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!stop && std::chrono::steady_clock::now() < until) {
            if (platform::postMessage(*window, message, 2, 0))
                ++posted;
            else
                std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(1500ms);
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    const int status = exitStatus(program, 60s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    program = -1;
    stop = true;
    flooder.join();
    EXPECT_EQ(status, 0) << folder.read("program.err");
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after "
                        << posted.load() << " requests";
    ::unsetenv("XDG_RUNTIME_DIR");
}

// SIGTERM while loading waits for the PPEKK: one that takes the link and never answers (the
// readiness wait asks again for ever without a display), and a start script that never ends, with a
// child of its own. The program ends within 20 s, cleanly, and the script and its child end with it.
TEST_F(ProgramSmoke, SigtermEndsTheProgramWhileLoadingWaitsForThePpekk)
{
    // Takes connections (the kernel's backlog) and never answers.
    const int frozen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(frozen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(frozen, 16), 0);
    ASSERT_EQ(::getsockname(frozen, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string scriptPid = demo + "/PPEKK/script.pid";
    const std::string childPid = demo + "/PPEKK/child.pid";
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<bool()> waiting;  // true once loading waits
    } cases[] = {
        {"frozen PPEKK",
         [&] {
             folder.write("demo/qorvcfg.ini", "[GENERAL]\r\nconfigured=1\r\n[TCP]\r\nhost=127.0.0.1:" +
                                                  std::to_string(ntohs(address.sin_port)) +
                                                  "\r\nlocalhost=0\r\nconnTimeout=2000\r\nreadTimeout=2000\r\n");
         },
         [&] { return folder.read("demo/errorLog.txt").find("waiting again") != std::string::npos; }},
        {"start script that hangs",
         [&] {
             // Nobody listens at the link's port: the adapter runs the start script.
             folder.write("demo/qorvcfg.ini", "[GENERAL]\r\nconfigured=1\r\n[TCP]\r\nhost=127.0.0.1:" +
                                                  std::to_string(freePort()) + "\r\nlocalhost=1\r\n");
             folder.write("demo/PPEKK/start_PPEKK.sh", "#!/bin/sh\nsleep 600 &\necho $! > '" + childPid +
                                                           "'\necho $$ > '" + scriptPid + "'\nwait\n");
         },
         [&] { return std::filesystem::exists(scriptPid); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("program.err", "");
        c.arrange();
        startProgram();
        ASSERT_TRUE(waitFor(c.waiting, 120s)) << folder.read("program.err");
        std::this_thread::sleep_for(500ms);
        expectSigtermEndsTheProgram();
    }
    ::close(frozen);
    for (const char* name : {"demo/PPEKK/script.pid", "demo/PPEKK/child.pid"}) {
        SCOPED_TRACE(name);
        const std::string pid = folder.read(name);
        ASSERT_FALSE(pid.empty());
        const pid_t process = static_cast<pid_t>(std::stol(pid));
        const bool ended = waitFor([&] { return gone(process); }, 10s);
        EXPECT_TRUE(ended);
        if (!ended)
            ::kill(process, SIGKILL);
    }
}

// A pipe or another user's link at the PPEKK's pid file, which the start script writes: the start
// is refused before the script runs (a pipe would block it for good, a link be written through),
// the error log says why, nothing is started, and SIGTERM ends the program.
TEST_F(ProgramSmoke, APipeOrAnotherUsersLinkAtThePpekkPidFileRefusesTheStart)
{
    const std::string pidFile = demo + "/PPEKK/ppekk.pid";
    const std::string target = folder.file("target");
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string why;
        bool needsRoot;
    } cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(pidFile.c_str(), 0600), 0); }, "is not a regular file", false},
        {"another user's link",
         [&] {
             folder.write("target", "kept");
             std::filesystem::create_symlink(target, pidFile);
             ASSERT_EQ(::lchown(pidFile.c_str(), 65534, 65534), 0);
         },
         "is reached through another user's link or may not be read", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        std::filesystem::remove(pidFile);
        std::filesystem::remove(demo + "/PPEKK/ppekk_output.txt");
        c.arrange();
        startProgram();
        const std::string refusal = "is not run: '" + pidFile + "' " + c.why;
        EXPECT_TRUE(waitFor([&] { return folder.read("demo/errorLog.txt").find(refusal) != std::string::npos; }, 30s))
            << folder.read("program.err");
        EXPECT_FALSE(std::filesystem::exists(demo + "/PPEKK/ppekk_output.txt"));  // the script never ran
        expectSigtermEndsTheProgram();
        std::filesystem::remove(pidFile);  // the fixture's stop reads the pid file
        if (c.needsRoot) {
            EXPECT_EQ(folder.read("target"), "kept");
        }
    }
}

// Without a display a receipt's hold comes back at every plain start, and its box (on standard
// error) names the way out: a start with --end-hold ends it, and the bill that waited runs.
TEST_F(ProgramSmoke, AHeadlessHoldEndsAtAStartWithEndHold)
{
    fmsim::Simulator sim(moduleOptions());
    sim.start();
    sim.delay(1s, 0x22, 1);  // the closing's answer held while the module's number moves on
    linkTo(sim, 2000, 2000);
    startProgram();
    ASSERT_TRUE(waitUntilLoaded()) << folder.read("program.err");
    drop("sale-cash-two-vat-rates.txt", "R1.txt");
    ASSERT_TRUE(waitFor([&] { return framesOf(sim, 0x22) == 1; }, 120s)) << folder.read("program.err");
    sim.setReceiptNumber(5);  // registered, and its data cannot be read back: held
    const std::string record = demo + "/receipt_in_progress.txt";
    const auto boxes = [&](const char* text) {
        const std::string err = folder.read("program.err");
        std::size_t n = 0;
        for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
            ++n;
        return n;
    };
    // each box that names the menu item names the way without a display once
    const char* const endHold = "(ZR7700S --end-hold)";
    ASSERT_TRUE(waitFor([&] { return boxes(endHold) == 1; }, 60s)) << folder.read("program.err");
    expectSigtermEndsTheProgram();
    ASSERT_TRUE(std::filesystem::exists(record));

    // a plain start holds again: the next bill waits
    startProgram();
    ASSERT_TRUE(waitFor([&] { return boxes("is still held") == 1 && boxes(endHold) == 2; }, 120s))
        << folder.read("program.err");
    drop("sale-cash-two-vat-rates.txt", "R2.txt");
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(std::filesystem::exists(demo + "/in/R2.txt"));
    EXPECT_EQ(sim.receiptNumber(), 5);
    expectSigtermEndsTheProgram();

    // a start with --end-hold shows the hold, then ends it: the waiting bill runs
    startProgram("--end-hold");
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(demo + "/in/R2.txt"); }, 120s))
        << folder.read("program.err");
    EXPECT_TRUE(waitFor([&] { return sim.receiptNumber() == 6; }, 30s));
    // the held record went before the bill; that bill's own goes once it has ended
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(record); }, 30s));
    EXPECT_EQ(boxes("is still held"), 2u);
    EXPECT_EQ(boxes(endHold), 3u);
    expectSigtermEndsTheProgram();
}

// SIGTERM while the program reads again, over a new link each time, a receipt whose closing the
// module answered before its link failed at every read: the retries end, the program ends within
// 20 s, cleanly, and leaves the receipt's record; the next start, with the module back, shows the
// receipt and makes its sale final, registered once.
TEST_F(ProgramSmoke, SigtermEndsTheReadsAfterTheClosingAndTheNextStartSettlesTheReceipt)
{
    fmsim::Simulator sim(moduleOptions());
    sim.start();
    sim.delay(1s, 0x22, 1);  // the closing's answer held while the failure is scripted
    linkTo(sim, 2000, 2000);
    startProgram();
    ASSERT_TRUE(waitUntilLoaded()) << folder.read("program.err");
    const std::string logBefore = folder.read("demo/errorLog.txt");
    drop("sale-cash-two-vat-rates.txt", "R1.txt");
    ASSERT_TRUE(waitFor([&] { return framesOf(sim, 0x22) == 1; }, 120s)) << folder.read("program.err");
    // Every read after the closing loses the link at once (a silent module would hold each read for
    // the link's own time-out, about as long as the bound of the close).
    sim.dropNext(0x92, -1);
    // In its retries: the first failed read is logged, and the next ones follow.
    ASSERT_TRUE(waitFor([&] { return folder.read("demo/errorLog.txt").find("ErrNo: -10201", logBefore.size()) !=
                                     std::string::npos; },
                        60s))
        << folder.read("program.err");
    std::this_thread::sleep_for(2s);
    expectSigtermEndsTheProgram();
    EXPECT_EQ(sim.receiptNumber(), 1);  // the module registered it
    EXPECT_FALSE(std::filesystem::exists(demo + "/in/R1.txt"));
    EXPECT_TRUE(std::filesystem::exists(demo + "/receipt_in_progress.txt"));
    const std::string sales = demo + "/Sales/sales.db";
    EXPECT_EQ(queryRow(sales, "SELECT errCode FROM Receipt"), std::vector<std::string>{"-999"});
    // No error beside "NONE" stands for the registered receipt.
    const auto left = info();
    EXPECT_TRUE(left.size() >= 2 && (left[0] == "1" || left[1] != "NONE")) << folder.read("demo/info.txt");

    sim.clearFaults();
    startProgram();
    const fmsim::Document registered = sim.closedDocuments().back();
    const std::vector<std::string> settled{"1", "1", registered.uid};
    EXPECT_EQ(rowOnceItReads(sales, "SELECT COUNT(*), errCode, uid FROM Receipt", settled), settled)
        << folder.read("program.err");
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(demo + "/receipt_in_progress.txt"); }, 10s));
    const auto shown = info();
    ASSERT_GE(shown.size(), 4u) << folder.read("demo/info.txt");
    EXPECT_EQ(shown[0], "1");
    EXPECT_EQ(shown[1], registered.uid);
    EXPECT_EQ(shown[3], "00000000001");
    const std::string journal = folder.read("demo/zurnal.txt");
    const std::string uidLine = "UID: " + registered.uid;
    ASSERT_NE(journal.find(uidLine), std::string::npos) << journal;
    EXPECT_EQ(journal.find(uidLine), journal.rfind(uidLine)) << "journalled once";
    std::this_thread::sleep_for(1s);  // a second run of the bill would have begun by now
    ASSERT_TRUE(sim.waitIdle(15s));
    EXPECT_EQ(sim.receiptNumber(), 1);
    EXPECT_EQ(framesOf(sim, 0x22), 1);
}

// SIGTERM while the module is frozen inside a receipt, at an item and at the closing: the program
// sends the module nothing more, ends within 20 s and leaves the receipt's record and input file;
// the next start registers the bill once (the open receipt cancelled and the bill run again, or the
// registered receipt finished without running it again).
TEST_F(ProgramSmoke, SigtermInsideAReceiptEndsTheProgramAndTheNextStartRegistersTheBillOnce)
{
    const LibraryWait libraryWait(1s);  // the request under way gives up within 6 s
    fmsim::Simulator sim(moduleOptions());
    sim.start();
    linkTo(sim, 2000, 2000);
    const std::string sales = demo + "/Sales/sales.db";
    const struct {
        const char* name;
        std::uint8_t command;
        bool taken;  // the module carries the frame out before it freezes
    } cases[] = {
        {"frozen at an item", 0x24, false},
        {"frozen at the closing", 0x22, true},
    };
    int bills = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startProgram();
        ASSERT_TRUE(waitUntilLoaded()) << folder.read("program.err");
        sim.clearFrames();
        if (c.taken)
            sim.delay(8s, c.command, 1);
        else
            sim.silence(c.command, 1);
        drop("sale-cash-two-vat-rates.txt", "R1.txt");
        ASSERT_TRUE(waitFor([&] { return framesOf(sim, c.command) == 1; }, 120s)) << folder.read("program.err");
        sim.silence(std::nullopt, -1);  // nothing answered on any link
        std::this_thread::sleep_for(500ms);
        expectSigtermEndsTheProgram();
        EXPECT_EQ(sim.frames().back().command, c.command) << "a frame after the request under way";
        EXPECT_TRUE(std::filesystem::exists(demo + "/in/R1.txt"));
        EXPECT_TRUE(std::filesystem::exists(demo + "/receipt_in_progress.txt"));
        EXPECT_EQ(sim.receiptNumber(), c.taken ? bills + 1 : bills);

        sim.clearFaults();
        startProgram();
        ++bills;
        const std::vector<std::string> settled{std::to_string(bills), "1"};
        EXPECT_EQ(rowOnceItReads(sales, "SELECT COUNT(*), MIN(errCode) FROM Receipt", settled), settled)
            << folder.read("program.err");
        EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(demo + "/receipt_in_progress.txt"); }, 10s));
        std::this_thread::sleep_for(1s);  // a second run of the bill would have begun by now
        ASSERT_TRUE(sim.waitIdle(15s));
        EXPECT_FALSE(std::filesystem::exists(demo + "/in/R1.txt"));
        EXPECT_EQ(sim.receiptNumber(), bills);
        const fmsim::Document registered = sim.closedDocuments().back();
        EXPECT_FALSE(registered.cancelled);
        const std::string journal = folder.read("demo/zurnal.txt");
        const std::string uidLine = "UID: " + registered.uid;
        ASSERT_NE(journal.find(uidLine), std::string::npos) << journal;
        EXPECT_EQ(journal.find(uidLine), journal.rfind(uidLine)) << "journalled once";
        EXPECT_EQ(stopProgram(SIGTERM), 0) << folder.read("program.err");
    }
}

}  // namespace
