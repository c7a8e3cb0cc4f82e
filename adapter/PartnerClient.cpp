#include "adapter/PartnerClient.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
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
    return record.last && now - *record.last < wait;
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

void startPartnerClient(const std::function<bool()>& closing)
{
    // A close ends the wait for a start at once; a start begun then would outlive the program.
    if (closing && closing())
        throw BatError("Start bat is not run: the program is closing");
    const std::string folder = getPpekkFolder();
    {
        const std::lock_guard<std::mutex> lock(startsMutex);
        ++startsOf(folder).count;
    }
    // The start's end, however it ends, is when the PPEKK may begin to answer.
    struct EndMark {
        std::string folder;
        bool ran = false;  // the script ended with success
        ~EndMark()
        {
            const std::lock_guard<std::mutex> lock(startsMutex);
            Starts& record = startsOf(folder);
            record.last = std::chrono::steady_clock::now();
            record.awaitingAnswer = ran;
            if (!ran)
                ++record.failed;
        }
    } endMark{folder};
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
    const platform::Descriptor output = openOutputFile();
    const int code =
        platform::runProcess({"/bin/sh", script, folder}, [&] { return closing && closing(); }, output.get());
    if (code == platform::kProcessWaitStopped)
        throw BatError("Start bat still runs: the program is closing");
    if (code != 1)
        throw BatError("Start bat responded with error: " + std::to_string(code));
    endMark.ran = true;
    std::this_thread::sleep_for(kStartPause);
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
