#include "platform/Process.h"

#include <gtest/gtest.h>

#include <atomic>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

bool waitForFile(const std::filesystem::path& path)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// True once no process (not even a zombie) is left under `pid`, at most 10 s later.
bool goneWithin10s(const std::string& pid)
{
    const auto procEntry = std::filesystem::path("/proc") / pid;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::filesystem::exists(procEntry) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return !std::filesystem::exists(procEntry);
}

std::filesystem::path writeScript(const TempFolder& folder, const std::string& name, const std::string& body)
{
    const std::filesystem::path path = std::filesystem::path(folder.path()) / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(Process, RunWaitsAndGivesTheExitCode)
{
    EXPECT_EQ(platform::runProcess({"/bin/sh", "-c", "exit 7"}), 7);
    EXPECT_EQ(platform::runProcess({"/bin/sh", "-c", "kill -TERM $$"}), 128 + 15);
    EXPECT_EQ(platform::runProcess({"/no/such/program"}), -1);
    EXPECT_EQ(platform::runProcess({}), -1);
}

bool running(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::string readPid(const std::filesystem::path& file)
{
    std::string pid;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pid.empty() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream(file) >> pid;
        if (pid.empty())
            std::this_thread::sleep_for(10ms);
    }
    return pid;
}

// A child that never ends holds a wait with a stop only until the stop is asked; the stop then ends
// the child's own process group: the child and what it started in it, also a member that ignores
// SIGTERM, but not a process that left the group (setsid, as the PPEKK does) and not the caller. A
// child that ends gives its code as the plain wait does.
TEST(Process, AStopEndsTheChildsProcessGroupAndNothingElse)
{
    TempFolder folder;
    const auto file = [&](const char* name) { return std::filesystem::path(folder.path()) / name; };
    // A member that ends at once on SIGTERM, noting it; the script itself ignores SIGTERM, so only
    // the signal sent to the whole group reaches that member before the grace is over.
    const auto graceful = writeScript(folder, "graceful.sh",
                                      "trap 'echo term > \"" + file("termed").string() + "\"; exit 0' TERM\n"
                                      "echo > '" + file("trapping").string() + "'\n"
                                      "while :; do sleep 0.05 & wait $!; done\n");
    const auto script = writeScript(folder, "hang.sh",
                                    "sh '" + graceful.string() + "' &\n"
                                    "trap '' TERM\n"
                                    "setsid sleep 30 </dev/null & echo $! > '" + file("apart").string() + "'\n"
                                    "sh -c 'trap \"\" TERM; while :; do sleep 0.05; done' & echo $! > '" +
                                        file("member").string() + "'\n"
                                    "echo $$ > '" + file("ran").string() + "'\n"
                                    "while :; do sleep 0.05; done\n");
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        waitForFile(file("ran"));
        waitForFile(file("trapping"));
        std::this_thread::sleep_for(100ms);
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::runProcess({"/bin/sh", script.string()}, [&] { return stop.load(); }),
              platform::kProcessWaitStopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    stopper.join();
    const std::string child = readPid(file("ran"));
    const std::string member = readPid(file("member"));
    const std::string apart = readPid(file("apart"));
    ASSERT_FALSE(child.empty());
    ASSERT_FALSE(member.empty());
    ASSERT_FALSE(apart.empty());
    EXPECT_TRUE(goneWithin10s(child));  // ended and reaped: no zombie left
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (running(member) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running(member));
    EXPECT_TRUE(std::filesystem::exists(file("termed")));
    EXPECT_TRUE(running(apart));
    ::kill(std::stoi(apart), SIGKILL);

    const auto never = [] { return false; };
    EXPECT_EQ(platform::runProcess({"/bin/sh", "-c", "sleep 0.1; exit 7"}, never), 7);
    EXPECT_EQ(platform::runProcess({"/no/such/program"}, never), -1);
}

TEST(Process, ArgumentsReachTheChildAsOneWordEach)
{
    TempFolder folder;
    const auto marker = std::filesystem::path(folder.path()) / "args";
    const auto script = writeScript(folder, "echo.sh", "printf '%s|' \"$@\" > \"$1\"\n");
    // A blank, a quote and a semicolon stay inside their argument: no shell parses them.
    ASSERT_EQ(platform::runProcess({script.string(), marker.string(), "a b", "x;rm -rf y", "'q'"}), 0);
    std::ifstream in(marker);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, marker.string() + "|a b|x;rm -rf y|'q'|");
}

TEST(Process, StartDoesNotWaitAndReapsTheChild)
{
    TempFolder folder;
    const auto gate = std::filesystem::path(folder.path()) / "gate";
    const auto marker = std::filesystem::path(folder.path()) / "done";
    // The child waits for the gate, which only appears after start returned.
    const auto script = writeScript(folder, "late.sh",
                                    "while [ ! -e '" + gate.string() + "' ]; do sleep 0.01; done\n"
                                    "echo $$ > '" + marker.string() + "'\n");
    ASSERT_TRUE(platform::startProcess({script.string()}));
    std::ofstream(gate) << "go";
    ASSERT_TRUE(waitForFile(marker));
    std::string pid;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pid.empty() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream(marker) >> pid;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(goneWithin10s(pid));  // reaped: no zombie is left under that pid
}

TEST(Process, StartFailsForAMissingProgram)
{
    EXPECT_FALSE(platform::startProcess({"/no/such/program"}));
    EXPECT_FALSE(platform::startProcess({"no-such-program-zr7700s"}));
    EXPECT_FALSE(platform::startProcess({}));
}

TEST(Process, StartSaysWhyItFailed)
{
    TempFolder folder;
    folder.write("plain.txt", "not a program\n");
    const std::string file = folder.file("plain.txt");
    EXPECT_EQ(platform::startProcessError({"no-such-program-zr7700s"}), ENOENT);
    EXPECT_EQ(platform::startProcessError({file}), EACCES);  // no execute bit, not even for root
    EXPECT_EQ(platform::startProcessError({"true"}), 0);
}

TEST(Process, OpenWithDesktopIsNothingWithoutXdgOpen)
{
    TempFolder folder;
    const char* previous = std::getenv("PATH");
    const std::string saved = previous ? previous : "";
    setenv("PATH", folder.path().c_str(), 1);
    EXPECT_FALSE(platform::openWithDesktop("https://example.org"));

    // With an xdg-open on PATH it gets the address as its one argument.
    const auto marker = std::filesystem::path(folder.path()) / "opened";
    writeScript(folder, "xdg-open", "printf '%s|%s' \"$#\" \"$1\" > '" + marker.string() + "'\n");
    EXPECT_TRUE(platform::openWithDesktop("https://example.org/a b;c"));
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(waitForFile(marker));
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (text.empty() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(marker);
        std::getline(in, text);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(text, "1|https://example.org/a b;c");
}

}  // namespace
