#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/Paths.h"

namespace platform {

namespace {

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int waitForChild(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return exitCodeOf(status);
}

void reapLater(pid_t child)
{
    std::thread([child] { waitForChild(child); }).detach();
}

// True once the child has ended; it stays unreaped, so its pid (and its group's id) is not reused.
bool endedUnreaped(pid_t child)
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == child;
}

// Ends the process group that `child` leads: SIGTERM, then SIGKILL for whatever is left after a
// short grace. The child is reaped by a thread of its own.
void endGroup(pid_t child)
{
    constexpr std::chrono::milliseconds kGrace{1000};
    constexpr std::chrono::milliseconds kPoll{20};
    ::kill(-child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kGrace;
    while (!endedUnreaped(child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
    ::kill(-child, SIGKILL);  // members that outlived their leader or ignore SIGTERM
    reapLater(child);
}

// The child's pid, or -1 with the reason in `error` (an errno value). Its stdout and stderr are
// `output` when that is a descriptor, else /dev/null. With `ownGroup` it leads a process group of its
// own, which it and what it starts share (unless they leave it, as setsid does).
pid_t spawn(const std::vector<std::string>& argv, bool searchPath, int& error, int output = -1, bool ownGroup = false)
{
    error = EINVAL;
    if (argv.empty())
        return -1;
    std::vector<std::string> systemArgs;
    for (const std::string& arg : argv)
        systemArgs.push_back(toSystemPath(arg));
    std::vector<char*> args;
    for (std::string& arg : systemArgs)
        args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, output, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The child starts with no blocked signals and the stop signals at their defaults, whatever
    // this thread has set, so that a stop can end what it starts.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    pid_t child = 0;
    const int spawned = searchPath ? posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ)
                                   : posix_spawn(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    error = spawned;
    return spawned == 0 ? child : -1;
}

}  // namespace

int runProcess(const std::vector<std::string>& argv)
{
    int error = 0;
    const pid_t child = spawn(argv, false, error);
    return child < 0 ? -1 : waitForChild(child);
}

int runProcess(const std::vector<std::string>& argv, const std::function<bool()>& stop, int output)
{
    int error = 0;
    const pid_t child = spawn(argv, false, error, output, true);
    if (child < 0)
        return -1;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return exitCodeOf(status);
        if (ended < 0 && errno != EINTR)
            return -1;
        if (stop()) {
            endGroup(child);
            return kProcessWaitStopped;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool startProcess(const std::vector<std::string>& argv) { return startProcessError(argv) == 0; }

int startProcessError(const std::vector<std::string>& argv)
{
    const bool searchPath = !argv.empty() && argv[0].find('/') == std::string::npos;
    int error = 0;
    const pid_t child = spawn(argv, searchPath, error);
    if (child < 0)
        return error;
    reapLater(child);
    return 0;
}

bool openWithDesktop(const std::string& target) { return startProcess({"xdg-open", target}); }

}  // namespace platform
