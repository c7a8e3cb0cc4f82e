#include "adapter/PartnerClient.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <locale>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "adapter/QorvErrors.h"
#include "common/LocalTime.h"
#include "common/Utilities.h"
#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SystemError.h"


namespace Qorv {

namespace {

constexpr std::chrono::milliseconds kStartPause{1000};
constexpr std::chrono::milliseconds kFirstFailedStartPause{1000};
constexpr std::chrono::milliseconds kLongestFailedStartPause{60000};
constexpr std::chrono::milliseconds kStopGrace{2000};
constexpr std::chrono::milliseconds kStopPoll{20};
constexpr std::chrono::milliseconds kStartScriptBound{10000};
constexpr const char* kClientScriptName = "EKasaPPEKK.sh";
constexpr const char* kSeparatorMark = ": start_PPEKK.sh runs again =====";

// The starts since the PPEKK of `folder` last answered, how many of them failed in a row, when the
// last one ran, and whether that one's script succeeded with no answer from the PPEKK yet.
struct Starts {
    std::string folder;
    int count = 0;
    std::optional<std::chrono::steady_clock::time_point> last;
    int failed = 0;
    bool awaitingAnswer = false;
};
std::mutex startsMutex;
Starts starts;

// The record of the PPEKK folder in use (another folder begins afresh); startsMutex held.
Starts& startsOf(const std::string& folder)
{
    if (starts.folder != folder)
        starts = Starts{folder, 0, std::nullopt, 0, false};
    return starts;
}

// The start's end, however it ends, is when the PPEKK may begin to answer; a script that did not
// end with success is a failed start.
void markStartEnded(const std::string& folder, bool ran)
{
    const std::lock_guard<std::mutex> lock(startsMutex);
    Starts& record = startsOf(folder);
    record.last = std::chrono::steady_clock::now();
    record.awaitingAnswer = ran;
    if (!ran)
        ++record.failed;
}

// The start script launched last. It runs on a thread of its own, so that nobody's lock is held
// while it runs; whoever needs its outcome waits for it within the bound, and a script still running
// after that is left to run and never started a second time meanwhile.
struct ScriptRun {
    std::mutex mutex;
    std::condition_variable ended;
    std::thread waiter;
    bool running = false;
    // Its outcome is still to be told to a caller (from its launch until a wait took it).
    bool untold = false;
    int code = 0;
    std::chrono::steady_clock::time_point launched;
    std::chrono::milliseconds bound = kStartScriptBound;
    // The script's process group is ended at its next look (the adapter going away, the PPEKK stopped).
    std::atomic<bool> abandoned{false};

    ~ScriptRun() { end(); }

    // Ends a script still running (with its process group) and waits for its waiter.
    void end()
    {
        abandoned = true;
        std::thread finished;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            finished = std::move(waiter);
        }
        if (finished.joinable())
            finished.join();
        abandoned = false;
    }
};
ScriptRun scriptRun;

// "10 s", or "500 ms" for a bound that is no whole number of seconds.
std::string durationText(std::chrono::milliseconds span)
{
    return span.count() % 1000 == 0 ? std::to_string(span.count() / 1000) + " s" : std::to_string(span.count()) + " ms";
}

const char* const kScriptLines[] = {
    "",
    "set +x",
    "printf '\\033[H\\033[2J'",
    "echo .",
    "echo =========================================================",
    "echo '\"          SPUSTANIE PPEKK FIRMY   Q O R V              \"'",
    "echo =========================================================",
    "echo '\"                                                       \"'",
    "echo '\"             ... Cakajte prosim ...                    \"'",
    "echo '\"                                                       \"'",
    "echo =========================================================",
    "echo .",
    "",
    "# Nacitanie cesty zo vstupneho parametra",
    "",
    "path_ppekk=\"$1\"",
    "",
    "if [ ! -f \"$path_ppekk/EKasaPPEKK.sh\" ]; then",
    "echo .",
    "echo =========================================================",
    "echo .",
    "echo \".   $path_ppekk/EKasaPPEKK.sh\"",
    "echo .",
    "echo =========================================================",
    "echo '\"                                                       \"'",
    "echo '\"            Vybrana cesta k PPEKK neexistuje           \"'",
    "echo '\"                                                       \"'",
    "echo '\"           Nakonfigurujte ZR7700S cesta k PPEKK         \"'",
    "echo '\"                                                       \"'",
    "echo =========================================================",
    "echo .",
    "set +x",
    "printf '\\033[H\\033[2J'",
    "echo ------------------------------------------------------",
    "echo \"'               Nastavenie Vasej siete\"",
    "echo ------------------------------------------------------",
    "set -x",
    "ip addr",
    "set +x",
    "read -r _ || true",
    "exit 2",
    "fi",
    "",
    "echo \"PPEKK_PATH=$path_ppekk/EKasaPPEKK.sh\"",
    "# NASTAVENIE ADRESARA A SPUSTENIE APLIKACIE",
    "",
    "cd \"$path_ppekk\"",
    "",
    "cd \"$1\" && { setsid ./EKasaPPEKK.sh </dev/null & rm -f ppekk.pid; (umask 077; echo \"$!\" > ppekk.pid); }",
    "echo UKONCENIE PPEKK",
    "exit 1",
};

std::string buildScript()
{
    std::string text;
    bool first = true;
    for (const char* line : kScriptLines) {
        if (!first)
            text += '\n';
        text += line;
        first = false;
    }
    return text;
}

std::string pidFilePath()
{
    return platform::joinPath(getPpekkFolder(), "ppekk.pid");
}

// What an entry of the PPEKK folder must be to be trusted with this user's rights.
struct EntryRule {
    int flags = 0;                // O_DIRECTORY for a folder
    bool rootMayOwn = false;      // root's entry is accepted too (a PPEKK installed by root)
    bool othersMayWrite = false;  // a group or others' write right does not matter
    bool oneName = false;         // a second hard link is refused
};

// Why the entry at `path` may not be trusted: reached through another user's link, or not a
// regular file (a folder with O_DIRECTORY), another user's, writable by other accounts, or with a
// second name, as `rule` asks. Empty when it may.
std::string refusal(const std::string& path, const EntryRule& rule)
{
    const platform::Descriptor entry(
        platform::openFile(path, O_RDONLY | rule.flags, 0, platform::LinkRule::OwnOnly));
    struct stat status {};
    if (!entry.valid() || ::fstat(entry.get(), &status) != 0) {
        if (errno == ENXIO)
            return "'" + path + "' is not a " + (rule.flags & O_DIRECTORY ? "folder" : "regular file");
        if (errno == EACCES)
            return "'" + path + "' is reached through another user's link or may not be read";
        return "'" + path + "' cannot be examined (" + platform::systemErrorText(errno) + ")";
    }
    if (status.st_uid != ::geteuid() && !(rule.rootMayOwn && status.st_uid == 0))
        return "'" + path + "' belongs to another user";
    if (!rule.othersMayWrite && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "'" + path + "' may be written by other accounts";
    if (rule.oneName && status.st_nlink != 1)
        return "'" + path + "' has more than one hard link";
    return {};
}

// True when nothing, not even a link, stands at `path`.
bool absent(const std::string& path)
{
    struct stat status {};
    return ::lstat(platform::toSystemPath(path).c_str(), &status) != 0 && errno == ENOENT;
}

// Why the start may not run: the folder and the start script must be this user's alone; what the
// written script runs, "EKasaPPEKK.sh", this user's or root's, written by nobody else; and the pid
// file it writes absent or this user's one-named regular file, so that nothing is written through a
// link or blocks on a pipe there.
std::string startRefusal(const std::string& folder, const std::string& script)
{
    std::string why = refusal(folder, {.flags = O_DIRECTORY});
    if (why.empty())
        why = refusal(script, {});
    const std::string client = platform::joinPath(folder, kClientScriptName);
    if (why.empty() && !absent(client))
        why = refusal(client, {.rootMayOwn = true});
    const std::string pidFile = pidFilePath();
    if (why.empty() && !absent(pidFile))
        why = refusal(pidFile, {.othersMayWrite = true, .oneName = true});
    return why;
}

// The output file for appending: a regular file of this user's with one name, reached through no
// other user's link (openFile refuses a second name of an appended file); invalid when it is not.
platform::Descriptor openOutputForAppending(int flags)
{
    return platform::Descriptor(platform::openFile(platform::joinPath(getPpekkFolder(), kOutputFileName),
                                                   O_APPEND | flags, 0644, platform::LinkRule::OwnOnly));
}

std::string separatorLine()
{
    const std::tm now = localTimeNow();
    char time[32];
    const std::size_t length = std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &now);
    std::string line = "\n===== ";
    line.append(time, length);
    line += kSeparatorMark;
    line += '\n';
    return line;
}

// The start script's own output and the PPEKK's (it inherits it): the last start's output is kept
// (its last kOutputFileLimit bytes) and the new one follows a separator line; none when the file
// cannot be opened safely.
platform::Descriptor openOutputFile()
{
    platform::Descriptor output = openOutputForAppending(O_RDWR | O_CREAT);
    std::string earlier;
    if (!output.valid() || !platform::readAll(output.get(), earlier))
        return output;
    const std::size_t separator = earlier.rfind(kSeparatorMark);
    if (separator != std::string::npos) {
        const std::size_t lineEnd = earlier.find('\n', separator);
        earlier.erase(0, lineEnd == std::string::npos ? earlier.size() : lineEnd + 1);
    }
    if (earlier.size() > static_cast<std::size_t>(kOutputFileLimit))
        earlier.erase(0, earlier.size() - static_cast<std::size_t>(kOutputFileLimit));
    if (::ftruncate(output.get(), 0) != 0)
        return output;
    if (!earlier.empty())
        (void)platform::writeAll(output.get(), earlier + separatorLine());
    return output;
}

// The pid recorded by the start script, or 0 when there is none that makes sense or the file is not
// this user's alone (another account could have named any group of this user's).
pid_t recordedGroup()
{
    std::string bytes;
    if (!refusal(pidFilePath(), {.oneName = true}).empty() ||
        !platform::readFile(pidFilePath(), bytes, platform::LinkRule::OwnOnly))
        return 0;
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' '))
        bytes.pop_back();
    long value = 0;
    auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    if (ec != std::errc() || end != bytes.data() + bytes.size() || value <= 1 || value > INT_MAX)
        return 0;
    return static_cast<pid_t>(value);
}

// True when the process runs with `folder` (a system path) as its working folder.
bool runsFrom(pid_t pid, const std::string& folder)
{
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved))
        return false;
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    return std::string(target, static_cast<std::size_t>(length)) == resolved;
}

}  // namespace

std::string getPpekkFolder()
{
    return platform::joinPath(getAppFolder(), "PPEKK");
}

bool processGroupRunning(pid_t group)
{
    if (kill(-group, 0) != 0 && errno != EPERM)
        return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat;
        if (!platform::readFile("/proc/" + name + "/stat", stat))
            continue;
        // "pid (comm) state ppid pgrp ...": comm may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size())
            continue;
        std::istringstream fields(stat.substr(close + 2));
        fields.imbue(std::locale::classic());
        char state = 0;
        long parent = 0;
        long processGroup = 0;
        if (!(fields >> state >> parent >> processGroup))
            continue;
        if (processGroup == group && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

const std::string& startScriptText()
{
    static const std::string text = buildScript();
    return text;
}

bool partnerClientStartedWithin(std::chrono::milliseconds span)
{
    const std::lock_guard<std::mutex> lock(startsMutex);
    Starts& record = startsOf(getPpekkFolder());
    const auto now = std::chrono::steady_clock::now();
    // A start whose PPEKK has not answered within the span failed too, as of the moment it was due
    // (a PPEKK that dies at once; the script's exit 1 stays success).
    if (record.awaitingAnswer && record.last && now - *record.last >= span) {
        record.awaitingAnswer = false;
        ++record.failed;
        *record.last += span;
    }
    // After failed starts the pause doubles with each, from the first pause up to the longest.
    std::chrono::milliseconds wait = span;
    if (record.failed > 0) {
        std::chrono::milliseconds pause = std::max(span, kFirstFailedStartPause);
        for (int failed = 1; failed < record.failed && pause < kLongestFailedStartPause; ++failed)
            pause *= 2;
        wait = std::max(span, std::min(pause, kLongestFailedStartPause));
    }
    if (record.last && now - *record.last < wait)
        return true;
    // A start script still running is a start under way.
    const std::lock_guard<std::mutex> running(scriptRun.mutex);
    return scriptRun.running;
}

int partnerClientStarts()
{
    const std::lock_guard<std::mutex> lock(startsMutex);
    return startsOf(getPpekkFolder()).count;
}

int partnerClientAnswered()
{
    const std::lock_guard<std::mutex> lock(startsMutex);
    Starts& record = startsOf(getPpekkFolder());
    record.last.reset();
    record.failed = 0;
    record.awaitingAnswer = false;
    return std::exchange(record.count, 0);
}

void launchPartnerClient(const std::function<bool()>& closing)
{
    // A close ends the wait for a start at once; a start begun then would outlive the program.
    if (closing && closing())
        throw BatError("Start bat is not run: the program is closing");
    const std::string folder = getPpekkFolder();
    {
        std::unique_lock<std::mutex> lock(scriptRun.mutex);
        if (scriptRun.running)
            return;  // never started twice: its own start goes on
        // The waiter of a script that ended has only its return left.
        std::thread finished = std::move(scriptRun.waiter);
        lock.unlock();
        if (finished.joinable())
            finished.join();
    }
    {
        const std::lock_guard<std::mutex> lock(startsMutex);
        ++startsOf(folder).count;
    }
    // Until the script runs, any failure ends the start here.
    struct RefusedMark {
        std::string folder;
        bool launched = false;
        ~RefusedMark()
        {
            if (!launched)
                markStartEnded(folder, false);
        }
    } refusedMark{folder};
    if (!platform::isDirectory(folder))
        platform::makeDirectory(folder);
    const std::string script = platform::joinPath(folder, "start_PPEKK.sh");
    if (!platform::fileExists(script))
        platform::writeFileAtomic(script, startScriptText(), 0755, platform::LinkRule::OwnOnly);

    // It runs with this program's rights: only what no other account could have put there or
    // changed.
    const std::string refused = startRefusal(folder, script);
    if (!refused.empty()) {
        const std::string text = "Start script '" + script + "' is not run: " + refused;
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        throw BatError(text);
    }
    auto output = std::make_shared<platform::Descriptor>(openOutputFile());
    const std::lock_guard<std::mutex> lock(scriptRun.mutex);
    scriptRun.running = true;
    scriptRun.untold = true;
    scriptRun.launched = std::chrono::steady_clock::now();
    scriptRun.waiter = std::thread([folder, script, output, closing] {
        // A close ends the script with what it started in its process group, also after its
        // callers stopped waiting for it.
        const auto ending = [&] { return scriptRun.abandoned.load() || (closing && closing()); };
        const int code = platform::runProcess({"/bin/sh", script, folder}, ending, output->get());
        // The PPEKK the script started in the background gets a moment before anyone asks it.
        const auto paused = std::chrono::steady_clock::now() + kStartPause;
        while (code == 1 && !ending() && std::chrono::steady_clock::now() < paused)
            std::this_thread::sleep_for(kStopPoll);
        markStartEnded(folder, code == 1);
        const std::lock_guard<std::mutex> ended(scriptRun.mutex);
        scriptRun.running = false;
        scriptRun.code = code;
        scriptRun.ended.notify_all();
    });
    refusedMark.launched = true;
}

bool startScriptUntold()
{
    const std::lock_guard<std::mutex> lock(scriptRun.mutex);
    return scriptRun.untold;
}

void awaitStartScript(const std::function<bool()>& closing)
{
    std::unique_lock<std::mutex> lock(scriptRun.mutex);
    const auto deadline = scriptRun.launched + scriptRun.bound;
    while (scriptRun.untold && scriptRun.running) {
        if (closing && closing())
            throw BatError("Start bat still runs: the program is closing");
        if (std::chrono::steady_clock::now() >= deadline) {
            scriptRun.untold = false;
            throw BatError("Start bat still runs after " + durationText(scriptRun.bound) +
                           ": it is left to run, and the PPEKK is not started again while it runs");
        }
        scriptRun.ended.wait_for(lock, kStopPoll);
    }
    if (!std::exchange(scriptRun.untold, false))
        return;  // another caller took its outcome
    const int code = scriptRun.code;
    lock.unlock();
    if (code == platform::kProcessWaitStopped)
        throw BatError("Start bat still runs: the program is closing");
    if (code != 1)
        throw BatError("Start bat responded with error: " + std::to_string(code));
}

void startPartnerClient(const std::function<bool()>& closing)
{
    launchPartnerClient(closing);
    awaitStartScript(closing);
}

void setStartScriptBoundForTests(std::chrono::milliseconds bound)
{
    const std::lock_guard<std::mutex> lock(scriptRun.mutex);
    scriptRun.bound = bound.count() > 0 ? bound : kStartScriptBound;
}

void endStartScript()
{
    scriptRun.end();
}

void boundOutputFile()
{
    // Not created here, never through another user's link nor in a file with a second name; the
    // PPEKK appends, so its next line goes to the start of the emptied file.
    const platform::Descriptor output = openOutputForAppending(O_WRONLY);
    struct stat status {};
    if (output.valid() && ::fstat(output.get(), &status) == 0 && status.st_size > kOutputFileLimit)
        (void)!::ftruncate(output.get(), 0);
}

namespace {

// The recorded group when it still runs from the PPEKK folder, else 0.
pid_t runningGroup()
{
    const pid_t group = recordedGroup();
    if (group == 0 || !runsFrom(group, platform::toSystemPath(getPpekkFolder())) || !processGroupRunning(group))
        return 0;
    return group;
}

}  // namespace

bool partnerClientRunning()
{
    if (runningGroup() == 0)
        return false;
    // Alive at a later look: a PPEKK that is slow to answer, not one that died right after its start.
    const std::lock_guard<std::mutex> lock(startsMutex);
    startsOf(getPpekkFolder()).awaitingAnswer = false;
    return true;
}

void stopPartnerClientGroup()
{
    // A start still under way is ended with the PPEKK.
    endStartScript();
    {
        // Ended on purpose: the next request that finds no PPEKK starts it at once.
        const std::lock_guard<std::mutex> lock(startsMutex);
        Starts& record = startsOf(getPpekkFolder());
        record.last.reset();
        record.awaitingAnswer = false;
    }
    const pid_t group = runningGroup();
    if (group == 0)
        return;
    if (kill(-group, SIGTERM) != 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    while (processGroupRunning(group) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kStopPoll);
    if (processGroupRunning(group))
        kill(-group, SIGKILL);
    platform::removeFile(pidFilePath());
}

}  // namespace Qorv
