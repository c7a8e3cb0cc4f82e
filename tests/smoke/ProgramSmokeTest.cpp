// ZR7700S as a user runs it: the demo folder, the program offscreen with its own runtime folder
// and home, the simulated fiscal module started by the adapter through the PPEKK start script.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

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

class ProgramSmoke : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo = folder.file("demo");
        const std::string command = std::string("sh '") + ZR_SOURCE_DIR + "/scripts/demo.sh' '" + demo + "' '" +
                                    ZR_BUILD_DIR + "' " + std::to_string(freePort());
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::filesystem::create_directory(folder.file("runtime"));
        ::chmod(folder.file("runtime").c_str(), 0700);
    }

    void TearDown() override
    {
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        // The demo PPEKK's process group, as the adapter recorded it.
        const std::string pid = folder.read("demo/PPEKK/ppekk.pid");
        if (!pid.empty() && std::stol(pid) > 1)
            ::kill(-static_cast<pid_t>(std::stol(pid)), SIGTERM);
    }

    void startProgram()
    {
        const std::string runtime = folder.file("runtime");
        const std::string log = folder.file("program.err");
        const std::string suppressions = std::string("suppressions=") + ZR_LSAN_SUPPRESSIONS;
        program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("HOME", folder.path().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 1);
            ::dup2(err, 2);
            if (::chdir(demo.c_str()) == 0)
                ::execl("./ZR7700S", "ZR7700S", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    TempFolder folder;
    std::string demo;
    pid_t program = -1;
};

TEST_F(ProgramSmoke, ADroppedBillIsRegisteredAndTheProgramEndsCleanlyOnSigterm)
{
    // Dropped before intake is on: it waits in the folder.
    std::filesystem::copy_file(demo + "/samples/receipt.txt", demo + "/in/R1.txt");
    startProgram();
    ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(demo + "/in/R1.txt"); }, 120s))
        << folder.read("program.err");

    // The input file goes as soon as the module has answered; the snapshot follows.
    const auto info = [&] { return lines(folder.read("demo/info.txt")); };
    EXPECT_TRUE(waitFor([&] { return info().size() >= 3 && info()[1] != "NONE"; }, 60s));
    ASSERT_GE(info().size(), 3u) << folder.read("program.err");
    EXPECT_EQ(info()[0], "1");
    const std::string uid = info()[1];
    EXPECT_FALSE(uid.empty() || uid == "NONE" || uid == "OFFLINE") << uid;

    // The stored sale is updated right after the snapshot is written, and is busy meanwhile.
    const std::string sales = demo + "/Sales/sales.db";
    EXPECT_TRUE(waitFor([&] { return queryRow(sales, "SELECT errCode FROM Receipt") == std::vector<std::string>{"1"}; }, 30s));
    EXPECT_EQ(queryRow(sales, "SELECT errCode, uid, amount FROM Receipt"),
              (std::vector<std::string>{"1", uid, "1.2"}));
    EXPECT_EQ(queryRow(sales, "SELECT i.name, i.amount, i.quantity FROM Item i JOIN Receipt r ON i.receiptId = r.id"),
              (std::vector<std::string>{"Rohlik", "1.2", "1.0"}));
    EXPECT_EQ(queryRow(sales, "SELECT t.value FROM Tender t JOIN Receipt r ON t.receiptId = r.id"),
              std::vector<std::string>{"1.2"});

    // The result of the last bill, asked for by a command bill.
    std::filesystem::copy_file(demo + "/samples/status.txt", demo + "/R2.tmp");
    std::filesystem::rename(demo + "/R2.tmp", demo + "/in/R2.txt");
    EXPECT_TRUE(waitFor([&] { return folder.read("demo/Fm_sts.bin").find("\"uid\"") != std::string::npos; }, 120s));
    const std::string answer = folder.read("demo/Fm_sts.bin");
    EXPECT_NE(answer.find("\"uid\":\"" + uid + "\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"errCode\":1"), std::string::npos) << answer;

    const std::string configBefore = folder.read("demo/config.ini");
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(program, &status, WNOHANG) == program; }, 60s));
    program = -1;
    ASSERT_TRUE(WIFEXITED(status)) << folder.read("program.err");
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.read("program.err");
    // Saved by the shut-down: every setting written, still the owner's alone.
    const std::string config = folder.read("demo/config.ini");
    EXPECT_NE(config, configBefore);
    EXPECT_NE(config.find("[EMAIL]"), std::string::npos);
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

}  // namespace
