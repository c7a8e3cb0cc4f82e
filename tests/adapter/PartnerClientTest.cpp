#include "AdapterTestSupport.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "adapter/PartnerClient.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/Unprivileged.h"

using namespace adaptertest;
using namespace Qorv;

namespace {

// A loopback port that nothing listens on (for the moment).
int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A process that ended but is not yet reaped (state Z) counts as gone.
bool processAlive(pid_t pid)
{
    if (kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

bool waitGone(pid_t pid)
{
    for (int i = 0; i < 200 && processAlive(pid); ++i)
        std::this_thread::sleep_for(20ms);
    return !processAlive(pid);
}

}  // namespace

class PartnerClient : public AdapterTest {
protected:
    std::string ppekk() const { return folder.file("PPEKK"); }

    void placeClient(const std::string& body)
    {
        std::filesystem::create_directories(ppekk());
        folder.write("PPEKK/EKasaPPEKK.sh", "#!/bin/sh\n" + body);
        chmod(folder.file("PPEKK/EKasaPPEKK.sh").c_str(), 0755);
    }

    // The adapter's settings for this test, with the link closed as at a start, whatever an earlier
    // test of this process left (the adapter object is process-wide): a new connection to a port
    // nothing answers on, with no PPEKK to start, fails and leaves it closed.
    void useSettings(const std::map<std::string, std::map<std::string, std::string>>& keys)
    {
        writeSettings(folder, {{"TCP", {{"host", "127.0.0.1:1"}, {"localhost", "0"}}}});
        reloadAdapterSettings();
        try {
            Wrapper::instance().setConnection("127.0.0.1:1", 500);
        } catch (const Error&) {
        }
        writeSettings(folder, keys);
        reloadAdapterSettings();
    }

    pid_t recordedPid()
    {
        const std::string text = folder.read("PPEKK/ppekk.pid");
        return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
    }

    void TearDown() override
    {
        Wrapper::stopPartnerClient();
        AdapterTest::TearDown();
    }
};

TEST_F(PartnerClient, startScriptText)
{
    const std::string& text = startScriptText();
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);  // 51 lines
    EXPECT_EQ(text.front(), '\n');                              // the first line is empty
    EXPECT_EQ(text.substr(text.size() - 7), "\nexit 1");
    EXPECT_NE(text.find("\nip addr\n"), std::string::npos);
    EXPECT_NE(text.find("\nread -r _ || true\nexit 2\nfi\n"), std::string::npos);
    // the PPEKK writes into the script's own output; its pid file is its user's alone
    const std::string startLine = "\ncd \"$1\" && { setsid ./EKasaPPEKK.sh </dev/null & rm -f ppekk.pid; "
                                  "(umask 077; echo \"$!\" > ppekk.pid); }\n";
    EXPECT_NE(text.find(startLine), std::string::npos);
}

TEST_F(PartnerClient, firstStartWritesTheScriptAndFailsWithoutTheClient)
{
    ASSERT_FALSE(std::filesystem::exists(ppekk()));
    try {
        startPartnerClient();
        FAIL();
    } catch (const BatError& e) {
        EXPECT_STREQ(e.what(), "Start bat responded with error: 2");
    }
    EXPECT_EQ(folder.read("PPEKK/start_PPEKK.sh"), startScriptText());
}

TEST_F(PartnerClient, existingScriptIsRunAsItStands)
{
    std::filesystem::create_directories(ppekk());
    // No exec bit needed; a path with blanks and shell characters reaches it as one argument.
    folder.write("PPEKK/start_PPEKK.sh", "[ \"$1\" = \"$(pwd)/PPEKK\" ] || exit 9\nexit 7");
    try {
        startPartnerClient();
        FAIL();
    } catch (const BatError& e) {
        EXPECT_STREQ(e.what(), "Start bat responded with error: 7");
    }
    EXPECT_EQ(folder.read("PPEKK/start_PPEKK.sh"), "[ \"$1\" = \"$(pwd)/PPEKK\" ] || exit 9\nexit 7");
}

TEST_F(PartnerClient, oddProgramFolderIsOneArgument)
{
    const std::string odd = folder.file("a b;$(touch x)&c");
    std::filesystem::create_directories(odd + "/PPEKK");
    platform::setProgramFolderForTests(odd);
    {
        std::ofstream script(odd + "/PPEKK/start_PPEKK.sh");
        script << "[ \"$1\" = '" << odd << "/PPEKK' ] && exit 1\nexit 5";
    }
    EXPECT_NO_THROW(startPartnerClient());
    EXPECT_FALSE(std::filesystem::exists(folder.file("x")));
    EXPECT_FALSE(std::filesystem::exists(odd + "/x"));
}

TEST_F(PartnerClient, writtenScriptStartsTheClientFromAnOddFolder)
{
    const std::string odd = folder.file("a b;$(touch x)&c");
    std::filesystem::create_directories(odd + "/PPEKK");
    platform::setProgramFolderForTests(odd);
    {
        std::ofstream client(odd + "/PPEKK/EKasaPPEKK.sh");
        client << "#!/bin/sh\ntouch started\nexec sleep 30\n";
    }
    chmod((odd + "/PPEKK/EKasaPPEKK.sh").c_str(), 0755);
    EXPECT_NO_THROW(startPartnerClient());
    EXPECT_TRUE(std::filesystem::exists(odd + "/PPEKK/started"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("x")));
    std::ifstream pidFile(odd + "/PPEKK/ppekk.pid");
    pid_t group = 0;
    pidFile >> group;
    ASSERT_GT(group, 1);
    EXPECT_EQ(getpgid(group), group);
    Wrapper::stopPartnerClient();
    EXPECT_TRUE(waitGone(group));
}

// The script runs with the program's rights: one that another account put there or may change is
// not run, nor one whose PPEKK another account may change, nor while the pid file it writes is a
// link or a pipe (written through, or blocking the start for good); the start says why (the error's
// text, also on standard error).
TEST_F(PartnerClient, aScriptAnotherAccountCouldHaveWrittenIsNotRun)
{
    const bool root = ::geteuid() == 0;
    const std::string script = folder.file("PPEKK/start_PPEKK.sh");
    const std::string client = folder.file("PPEKK/EKasaPPEKK.sh");
    const std::string pidFile = folder.file("PPEKK/ppekk.pid");
    const auto give = [](const std::string& path) {
        ASSERT_EQ(::lchown(path.c_str(), unprivilegedId, unprivilegedId), 0) << path;
    };
    const auto linkToRootsFile = [&](const std::string& at) {
        folder.write("PPEKK/roots", "#!/bin/sh\ntouch \"$1/ran\"\n");
        ASSERT_EQ(::chmod(folder.file("PPEKK/roots").c_str(), 0755), 0);
        std::filesystem::create_symlink(folder.file("PPEKK/roots"), at);
        give(at);
    };
    const std::string anotherUsersLink = "is reached through another user's link or may not be read";
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::string why;
        bool needsRoot;
    } cases[] = {
        {"another user's script", [&] { give(script); }, "'" + script + "' belongs to another user", true},
        {"another user's folder", [&] { give(ppekk()); }, "'" + ppekk() + "' belongs to another user", true},
        {"a script the group may write", [&] { ASSERT_EQ(::chmod(script.c_str(), 0664), 0); },
         "'" + script + "' may be written by other accounts", false},
        {"a folder everybody may write", [&] { ASSERT_EQ(::chmod(ppekk().c_str(), 0777), 0); },
         "'" + ppekk() + "' may be written by other accounts", false},
        {"another user's PPEKK", [&] { placeClient("exit 0\n"); give(client); },
         "'" + client + "' belongs to another user", true},
        {"a PPEKK the group may write", [&] { placeClient("exit 0\n"); ASSERT_EQ(::chmod(client.c_str(), 0775), 0); },
         "'" + client + "' may be written by other accounts", false},
        {"a PPEKK reached through another user's link", [&] { linkToRootsFile(client); },
         "'" + client + "' " + anotherUsersLink, true},
        {"another user's link at the pid file", [&] { linkToRootsFile(pidFile); },
         "'" + pidFile + "' " + anotherUsersLink, true},
        {"a pipe at the pid file", [&] { ASSERT_EQ(::mkfifo(pidFile.c_str(), 0644), 0); },
         "'" + pidFile + "' is not a regular file", false},
        {"another user's pipe at the pid file",
         [&] {
             ASSERT_EQ(::mkfifo(pidFile.c_str(), 0666), 0);
             give(pidFile);
         },
         "'" + pidFile + "' is not a regular file", true},
        {"another user's pid file",
         [&] {
             folder.write("PPEKK/ppekk.pid", "1234\n");
             give(pidFile);
         },
         "'" + pidFile + "' belongs to another user", true},
        {"a pid file with a second name",
         [&] {
             folder.write("PPEKK/ppekk.pid", "1234\n");
             ASSERT_EQ(::link(pidFile.c_str(), folder.file("elsewhere").c_str()), 0);
         },
         "'" + pidFile + "' has more than one hard link", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        std::filesystem::remove_all(ppekk());
        std::filesystem::remove(folder.file("elsewhere"));
        std::filesystem::create_directories(ppekk());
        ::chmod(ppekk().c_str(), 0755);
        folder.write("PPEKK/start_PPEKK.sh", "touch \"$1/ran\"\nexit 1");
        ::chmod(script.c_str(), 0644);
        c.spoil();
        const std::string text = "Start script '" + script + "' is not run: " + c.why;
        ::testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        try {
            startPartnerClient();
            ADD_FAILURE() << "the start went on";
        } catch (const BatError& e) {
            EXPECT_EQ(e.what(), text);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        // A refused link is named on a line of its own before the refusal.
        const std::string errorOutput = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(errorOutput.ends_with(text + "\n")) << errorOutput;
        EXPECT_EQ(std::count(errorOutput.begin(), errorOutput.end(), '\n'),
                  errorOutput.find("belongs to the user") == std::string::npos ? 1 : 2)
            << errorOutput;
        EXPECT_FALSE(std::filesystem::exists(ppekk() + "/ran"));
        if (std::filesystem::exists(folder.file("PPEKK/roots"))) {
            EXPECT_EQ(folder.read("PPEKK/roots"), "#!/bin/sh\ntouch \"$1/ran\"\n");
        }
    }
    if (!root)
        GTEST_SKIP() << "another user's entries need root";
}

// A PPEKK installed by root, no other account may write, is started for a program that runs as
// another user (the folder and the start script are that user's).
TEST_F(PartnerClient, aPpekkInstalledByRootIsStartedForAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root's PPEKK for another user needs root";
    placeClient("touch started\n");
    handOverToUnprivileged(folder.path());
    handOverToUnprivileged(ppekk());
    runAsUnprivileged([&] {
        EXPECT_NO_THROW(startPartnerClient());
        EXPECT_TRUE(std::filesystem::exists(ppekk() + "/started"));
    });
}

// What the start script and the PPEKK write goes to "ppekk_output.txt", after what the start before
// wrote.
TEST_F(PartnerClient, theScriptsAndThePpekksOutputGoToTheOutputFile)
{
    placeClient("echo \"fmsim: bind: Address already in use\" >&2\nexit 1\n");
    startPartnerClient();
    const std::string output = folder.file("PPEKK/ppekk_output.txt");
    const auto holds = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (folder.read("PPEKK/ppekk_output.txt").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    EXPECT_TRUE(holds("PPEKK_PATH=" + ppekk() + "/EKasaPPEKK.sh\n"));
    EXPECT_TRUE(holds("UKONCENIE PPEKK\n"));
    EXPECT_TRUE(holds("fmsim: bind: Address already in use\n"));

    // The next start keeps the last one's output before a separator line; the one before goes.
    const std::string separator = ": start_PPEKK.sh runs again =====\n";
    placeClient("echo second start\n");
    startPartnerClient();
    EXPECT_TRUE(holds("second start\n"));
    std::string text = folder.read("PPEKK/ppekk_output.txt");
    EXPECT_LT(text.find("Address already in use"), text.find(separator)) << text;
    EXPECT_LT(text.find(separator), text.find("second start")) << text;
    placeClient("echo third start\n");
    startPartnerClient();
    EXPECT_TRUE(holds("third start\n"));
    text = folder.read("PPEKK/ppekk_output.txt");
    EXPECT_EQ(text.find("Address already in use"), std::string::npos) << text;
    EXPECT_LT(text.find("second start"), text.find(separator)) << text;
    EXPECT_EQ(text.find(separator), text.rfind(separator)) << text;

    // A second name of the file is neither emptied nor written: the start goes on without it.
    ASSERT_EQ(::link(output.c_str(), folder.file("second-name").c_str()), 0);
    const std::string kept = folder.read("second-name");
    placeClient("echo not kept\n");
    EXPECT_NO_THROW(startPartnerClient());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(folder.read("second-name"), kept);
    std::filesystem::remove(folder.file("second-name"));

    // another user's link at the name is not written through; the start goes on without the file
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's link needs root";
    folder.write("target", "kept");
    std::filesystem::remove(output);
    std::filesystem::create_symlink(folder.file("target"), output);
    ASSERT_EQ(::lchown(output.c_str(), unprivilegedId, unprivilegedId), 0);
    EXPECT_NO_THROW(startPartnerClient());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(folder.read("target"), "kept");
}

// The PPEKK writes into the output file for its whole life: past its limit the file is emptied at
// the program's next link open, in place, so that the PPEKK's next line lands at its start.
TEST_F(PartnerClient, theOutputFileIsEmptiedInPlacePastItsLimitAtALinkOpen)
{
    const int port = freePort();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    placeClient("head -c " + std::to_string(kOutputFileLimit + 1) + " /dev/zero | tr '\\0' x\n"
                "(while [ ! -e gate ]; do sleep 0.02; done; echo after the cut) &\n"
                "exec '" FMSIM_PROGRAM "' --port " + std::to_string(port) + "\n");
    useSettings({{"TCP", {{"host", host}, {"localhost", "1"}}}, {"PPEKK", {{"startupDelay", "5000"}}}});
    Wrapper& wrapper = Wrapper::instance();
    wrapper.openFM();
    const std::string output = folder.file("PPEKK/ppekk_output.txt");
    ASSERT_GT(std::filesystem::file_size(output), static_cast<std::uintmax_t>(kOutputFileLimit));

    wrapper.reopen(host);
    EXPECT_EQ(std::filesystem::file_size(output), 0u);
    folder.write("PPEKK/gate", "");
    std::string text;
    for (int i = 0; i < 200 && text.find("after the cut\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
        text = folder.read("PPEKK/ppekk_output.txt");
    }
    EXPECT_EQ(text.rfind("after the cut\n", 0), 0u) << text.substr(0, 100);

    // below the limit it stays as it is
    wrapper.reopen(host);
    EXPECT_EQ(folder.read("PPEKK/ppekk_output.txt"), text);

    // Past the limit, a file with a second name, or another user's link to a file, is not emptied.
    const std::string big(static_cast<std::size_t>(kOutputFileLimit) + 1, 'x');
    const struct {
        const char* name;
        std::function<void()> place;
        bool needsRoot;
    } kept[] = {
        {"a second name",
         [&] {
             folder.write("PPEKK/ppekk_output.txt", big);
             ASSERT_EQ(::link(output.c_str(), folder.file("other").c_str()), 0);
         },
         false},
        {"another user's link",
         [&] {
             folder.write("other", big);
             std::filesystem::create_symlink(folder.file("other"), output);
             ASSERT_EQ(::lchown(output.c_str(), unprivilegedId, unprivilegedId), 0);
         },
         true},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        std::filesystem::remove(output);
        std::filesystem::remove(folder.file("other"));
        c.place();
        wrapper.reopen(host);
        EXPECT_EQ(std::filesystem::file_size(folder.file("other")), big.size());
    }
}

TEST_F(PartnerClient, stopEndsOnlyTheRecordedGroupRunningFromThePpekkFolder)
{
    // Under umask 002, over a pid file the group may write, the script writes it for its user alone.
    placeClient("sleep 30 & sleep 30\n");
    folder.write("PPEKK/ppekk.pid", "1234\n");
    ASSERT_EQ(::chmod(folder.file("PPEKK/ppekk.pid").c_str(), 0664), 0);
    const mode_t umaskBefore = ::umask(002);
    startPartnerClient();
    ::umask(umaskBefore);
    EXPECT_EQ(std::filesystem::status(folder.file("PPEKK/ppekk.pid")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const pid_t group = recordedPid();
    ASSERT_GT(group, 1);
    ASSERT_TRUE(processAlive(group));

    // A pid file naming a process that runs elsewhere, or one from the PPEKK folder that leads no
    // group (the recorded group has ended and its number went to another process), ends nothing,
    // and no PPEKK counts as running.
    for (const bool fromThePpekkFolder : {false, true}) {
        SCOPED_TRACE(fromThePpekkFolder ? "from the PPEKK folder" : "elsewhere");
        pid_t stranger = fork();
        if (stranger == 0) {
            if (fromThePpekkFolder && chdir(ppekk().c_str()) != 0)
                _exit(126);
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        folder.write("PPEKK/ppekk.pid", std::to_string(stranger) + "\n");
        for (int i = 0; i < 200 && fromThePpekkFolder && std::filesystem::read_symlink(
                                       "/proc/" + std::to_string(stranger) + "/cwd") != ppekk(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(partnerClientRunning());
        Wrapper::stopPartnerClient();
        EXPECT_TRUE(processAlive(stranger));
        kill(stranger, SIGKILL);
        waitpid(stranger, nullptr, 0);
    }

    // Nor does a pid file that another account may write, naming the running group.
    folder.write("PPEKK/ppekk.pid", std::to_string(group) + "\n");
    for (const mode_t mode : {0664, 0646}) {
        ASSERT_EQ(::chmod(folder.file("PPEKK/ppekk.pid").c_str(), mode), 0);
        EXPECT_FALSE(partnerClientRunning()) << std::oct << mode;
        Wrapper::stopPartnerClient();
        EXPECT_TRUE(processAlive(group)) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(folder.file("PPEKK/ppekk.pid").c_str(), 0600), 0);
    EXPECT_TRUE(partnerClientRunning());

    // Garbage in the pid file ends nothing either.
    for (const char* text : {"", "abc", "1", "-5", "0"}) {
        folder.write("PPEKK/ppekk.pid", text);
        Wrapper::stopPartnerClient();
    }
    EXPECT_TRUE(processAlive(group));

    folder.write("PPEKK/ppekk.pid", std::to_string(group) + "\n");
    Wrapper::stopPartnerClient();
    EXPECT_TRUE(waitGone(group));
    EXPECT_FALSE(std::filesystem::exists(folder.file("PPEKK/ppekk.pid")));
    EXPECT_FALSE(processGroupRunning(group));  // the whole group, the second sleep included
}

TEST_F(PartnerClient, executorWaitsForTheStartedClient)
{
    const int port = freePort();
    placeClient("exec '" FMSIM_PROGRAM "' --port " + std::to_string(port) + "\n");
    useSettings({{"TCP", {{"host", "127.0.0.1:" + std::to_string(port)}, {"localhost", "1"}}},
                           {"PPEKK", {{"startupDelay", "5000"}}}});
    Wrapper& wrapper = Wrapper::instance();
    wrapper.openFM();
    EXPECT_TRUE(wrapper.isOpen());
    EXPECT_EQ(wrapper.getPPEKState(), 0);
    EXPECT_EQ(wrapper.getFirmwareLevel(), "121");

    const pid_t group = recordedPid();
    ASSERT_GT(group, 1);
    Wrapper::stopPartnerClient();
    EXPECT_TRUE(waitGone(group));

    // The device is gone: the request reconnects, starts the client again and goes on.
    EXPECT_EQ(wrapper.getPPEKState(), 0);
    EXPECT_NE(recordedPid(), group);
}

// One outage, many opens: the PPEKK that the first one started still runs, so each later open waits
// for it as long as the first and fails as the first, and the PPEKK is started once. Once it ended,
// the next open starts it again. The outage's first start is logged with the address that did not
// answer, once.
TEST_F(PartnerClient, anOutageWithManyOpensStartsThePpekkOnce)
{
    const int port = freePort();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    placeClient("echo started >> starts\nexec sleep 30\n");
    useSettings({{"TCP", {{"host", host}, {"localhost", "1"}}}, {"PPEKK", {{"startupDelay", "300"}}}});
    RecordingLog log;
    Wrapper& wrapper = Wrapper::instance();
    const auto openTimesOut = [&](std::chrono::milliseconds atLeast) {
        const auto started = std::chrono::steady_clock::now();
        try {
            wrapper.openFM();
            ADD_FAILURE() << "the open succeeded";
        } catch (const BatError& e) {
            EXPECT_EQ(e.what(), "QORV PPEKK bat startup timed out: nothing answers at " + host);
        }
        EXPECT_GE(std::chrono::steady_clock::now() - started, atLeast);
        EXPECT_FALSE(wrapper.isOpen());
    };
    const std::pair<int16_t, std::string> start{-999, "Starting QORV PPEKK: nothing answers at " + host};
    // The one-second pause after the script, then at least the start-up delay.
    openTimesOut(1300ms);
    for (int open = 0; open < 3; ++open)
        openTimesOut(300ms);
    EXPECT_EQ(folder.read("PPEKK/starts"), "started\n");
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{start}));

    const pid_t group = recordedPid();
    ASSERT_GT(group, 1);
    ASSERT_EQ(::kill(-group, SIGKILL), 0);
    ASSERT_TRUE(waitGone(group));
    openTimesOut(1300ms);
    EXPECT_EQ(folder.read("PPEKK/starts"), "started\nstarted\n");
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{start}));
}

// A start that fails is run again only after a pause that doubles with each failed start (1 s, 2 s,
// ... up to a minute): the requests meanwhile wait for the PPEKK as after a start. A start whose
// script succeeds and whose PPEKK does not answer within the start-up delay (it dies at once) fails
// so as of then; a start that succeeded is no failure before that. The outage's end logs how many
// starts it took, failed ones included, and the pauses begin afresh.
TEST_F(PartnerClient, aStartThatFailsRunsAgainAfterAPauseThatDoubles)
{
    const int port = freePort();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string timedOut = "QORV PPEKK bat startup timed out: nothing answers at " + host;
    const struct {
        const char* name;
        const char* script;
        std::string startError;
        // Least times between the ends of the opens that ran the first three starts.
        std::chrono::milliseconds firstGap, secondGap;
    } rows[] = {
        {"a script that fails at once", "echo run >> \"$1/runs\"\nexit 3\n", "Start bat responded with error: 3",
         1000ms, 2000ms},
        // Each start: the script, its one-second pause, the 500 ms start-up delay; the pause of a failed
        // start (1 s, then 2 s) counts from the delay's end: 2.5 s and 3.5 s between the opens' ends,
        // less the end's own lateness (a start counted failed at its script's end gives 2 s and 3 s).
        {"a PPEKK that dies right after its start", "echo run >> \"$1/runs\"\nexit 1\n", timedOut, 2400ms,
         3400ms},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        partnerClientAnswered();  // no outage left by the row before
        std::filesystem::remove_all(ppekk());
        std::filesystem::create_directories(ppekk());
        folder.write("PPEKK/start_PPEKK.sh", row.script);
        useSettings({{"TCP", {{"host", host}, {"localhost", "1"}}}, {"PPEKK", {{"startupDelay", "500"}}}});
        RecordingLog log;
        Wrapper& wrapper = Wrapper::instance();
        const auto runs = [&] {
            const std::string text = folder.read("PPEKK/runs");
            return std::count(text.begin(), text.end(), '\n');
        };
        // Opens until the script has run `count` times more; the times between the ends of those opens.
        const auto failedStarts = [&](int count) {
            std::vector<std::chrono::milliseconds> gaps;
            std::optional<std::chrono::steady_clock::time_point> last;
            while (count > 0) {
                const auto before = runs();
                try {
                    wrapper.openFM();
                    ADD_FAILURE() << "the open succeeded";
                    return gaps;
                } catch (const BatError& e) {
                    if (runs() == before) {
                        EXPECT_EQ(e.what(), timedOut);  // waited for the PPEKK: the script did not run
                        continue;
                    }
                    EXPECT_EQ(e.what(), row.startError);
                }
                const auto now = std::chrono::steady_clock::now();
                if (last)
                    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - *last));
                last = now;
                --count;
            }
            return gaps;
        };
        const std::vector<std::chrono::milliseconds> gaps = failedStarts(3);
        ASSERT_EQ(gaps.size(), 2u);
        EXPECT_GE(gaps[0], row.firstGap);
        EXPECT_GE(gaps[1], row.secondGap);
        EXPECT_EQ(runs(), 3);

        // The written script and a PPEKK that answers: the next start past the pause brings it up.
        std::filesystem::remove(folder.file("PPEKK/start_PPEKK.sh"));
        placeClient("exec '" FMSIM_PROGRAM "' --port " + std::to_string(port) + "\n");
        for (;;) {
            try {
                wrapper.openFM();
                break;
            } catch (const BatError& e) {
                ASSERT_EQ(e.what(), timedOut);
            }
        }
        EXPECT_TRUE(wrapper.isOpen());
        EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                     {-999, "Starting QORV PPEKK: nothing answers at " + host},
                                     {-999, "QORV PPEKK answers at " + host + " after 4 starts"}}));

        // Once it answered, a failed start pauses the first pause again (not the 4 s the chain reached).
        Wrapper::stopPartnerClient();
        useSettings({{"TCP", {{"host", host}, {"localhost", "1"}}}, {"PPEKK", {{"startupDelay", "500"}}}});
        folder.write("PPEKK/start_PPEKK.sh", row.script);
        const std::vector<std::chrono::milliseconds> afresh = failedStarts(2);
        ASSERT_EQ(afresh.size(), 1u);
        EXPECT_GE(afresh[0], row.firstGap);
        EXPECT_LT(afresh[0], row.firstGap + 3000ms);
    }
}

// A start script that hangs: the open waits for it within its bound, with no lock of the adapter
// held meanwhile, then fails; the script is left to run and is not run again while it runs; the
// PPEKK, started by other means, ends the outage as after any other start; a close ends the script.
TEST_F(PartnerClient, aStartScriptThatHangsIsLeftToRunPastItsBound)
{
    const int port = freePort();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::filesystem::create_directories(ppekk());
    folder.write("PPEKK/start_PPEKK.sh", "echo run >> \"$1/runs\"\necho $$ > \"$1/script.pid\"\nexec sleep 600\n");
    useSettings({{"TCP", {{"host", host}, {"localhost", "1"}}}, {"PPEKK", {{"startupDelay", "300"}}}});
    setStartScriptBoundForTests(2000ms);
    RecordingLog log;
    Wrapper& wrapper = Wrapper::instance();
    std::atomic<bool> openEnded{false};
    std::atomic<std::chrono::steady_clock::rep> lockedAt{0};
    const auto started = std::chrono::steady_clock::now();
    // Another thread (the settings) gets the adapter's lock while the open waits for the script.
    std::thread settings([&] {
        while (!openEnded && lockedAt == 0) {
            if (wrapper.lock(std::try_to_lock).owns_lock())
                lockedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            std::this_thread::sleep_for(10ms);
        }
    });
    try {
        wrapper.openFM();
        ADD_FAILURE() << "the open succeeded";
    } catch (const BatError& e) {
        EXPECT_STREQ(e.what(), "Start bat still runs after 2 s: it is left to run, and the PPEKK is not started again "
                               "while it runs");
    }
    openEnded = true;
    const auto waited = std::chrono::steady_clock::now() - started;
    settings.join();
    EXPECT_GE(waited, 2000ms);
    EXPECT_LT(waited, 8s);
    // well inside the open's wait of 2 s
    EXPECT_NE(lockedAt.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lockedAt.load())), started + 1500ms);
    const pid_t script = static_cast<pid_t>(std::stol(folder.read("PPEKK/script.pid")));
    EXPECT_TRUE(processAlive(script));

    // While it runs an open waits for the PPEKK, as after any start, and starts nothing.
    try {
        wrapper.openFM();
        ADD_FAILURE() << "the open succeeded";
    } catch (const BatError& e) {
        EXPECT_EQ(e.what(), "QORV PPEKK bat startup timed out: nothing answers at " + host);
    }
    EXPECT_EQ(folder.read("PPEKK/runs"), "run\n");

    // The PPEKK started by hand answers: the outage ends, counting its one start.
    fmsim::Options byHand;
    byHand.port = static_cast<std::uint16_t>(port);
    fmsim::Simulator module(byHand);
    module.start();
    wrapper.openFM();
    EXPECT_TRUE(wrapper.isOpen());
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Starting QORV PPEKK: nothing answers at " + host},
                                 {-999, "QORV PPEKK answers at " + host + " after 1 start"}}));
    EXPECT_TRUE(processAlive(script));

    // A close ends the script that was left to run.
    wrapper.setCloseCheck([] { return true; });
    EXPECT_TRUE(waitGone(script));
    wrapper.setCloseCheck(nullptr);
    setStartScriptBoundForTests(0ms);
}

TEST_F(PartnerClient, noStartScriptRunsOnceTheProgramCloses)
{
    const int port = freePort();
    useSettings({{"TCP", {{"host", "127.0.0.1:" + std::to_string(port)}, {"localhost", "1"}}}});
    std::filesystem::create_directories(ppekk());
    folder.write("PPEKK/start_PPEKK.sh", "echo ran >> \"$1/ran\"\nexit 1");
    Wrapper& wrapper = Wrapper::instance();
    wrapper.setCloseCheck([] { return true; });
    try {
        wrapper.openFM();
        ADD_FAILURE();
    } catch (const BatError& e) {
        EXPECT_STREQ(e.what(), "Start bat is not run: the program is closing");
    }
    wrapper.setCloseCheck(nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.file("PPEKK/ran")));
    EXPECT_FALSE(wrapper.isOpen());
}

TEST_F(PartnerClient, failedStartReachesTheCaller)
{
    const int port = freePort();
    useSettings({{"TCP", {{"host", "127.0.0.1:" + std::to_string(port)}, {"localhost", "1"}}}});
    Wrapper& wrapper = Wrapper::instance();
    try {
        wrapper.openFM();
        FAIL();
    } catch (const BatError& e) {
        EXPECT_STREQ(e.what(), "Start bat responded with error: 2");
    }
    EXPECT_FALSE(wrapper.isOpen());
}
