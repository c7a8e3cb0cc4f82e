#pragma once
// Start and stop of the PPEKK, the partner's eKasa client, kept in the folder "PPEKK" beside the
// program. The start runs "start_PPEKK.sh" (written when missing), which starts "EKasaPPEKK.sh"
// in a session of its own and records its process-group id in "ppekk.pid"; the output of both goes
// to "ppekk_output.txt" there. The stop ends only that recorded group, after checking it still runs
// from the PPEKK folder; while that group runs, a start is not needed (partnerClientRunning).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Qorv {

/// The program folder and "PPEKK", without a trailing '/'.
std::string getPpekkFolder();

/// The start script as written when missing: 51 lines, LF line ends, none after the last line.
const std::string& startScriptText();

/// The file in the PPEKK folder that holds the start script's and the PPEKK's output since the
/// last start, after the output of the start before it and a separator line.
inline constexpr const char* kOutputFileName = "ppekk_output.txt";

/// Past this size "ppekk_output.txt" is emptied at the next link open.
inline constexpr long kOutputFileLimit = 1024 * 1024;

/// Writes the start script when missing and starts it on a thread of its own, so that it runs
/// outside any lock of the caller; nothing when a start script still runs (it is never started
/// twice). The script runs only when it and the PPEKK folder belong to this process's user and no
/// other account may write them, "EKasaPPEKK.sh" (when there is one) is this user's or root's and no
/// other account may write it, and "ppekk.pid" is absent or this user's regular file with one name,
/// each reached through no other user's link; otherwise BatError "Start script '<path>' is not run:
/// <why>", also written to standard error. BatError "Start bat is not run: the program is closing"
/// once `closing()` is true. While the script runs, `closing()` turning true ends its process group,
/// also after every caller stopped waiting for it.
void launchPartnerClient(const std::function<bool()>& closing = {});

/// True from a launch until a wait (awaitStartScript) has taken the script's outcome.
bool startScriptUntold();

/// Waits for the start script launched last, at most 10 s from its launch: returns
/// once it ended with exit code 1 (success) and a pause of one second after it passed; BatError "Start bat
/// responded with error: <code>" when it ended otherwise, "Start bat still runs after <bound>: ..."
/// when the bound has passed (the script is left to run, and is not started again while it runs),
/// "Start bat still runs: the program is closing" once `closing()` is true. Returns at once when
/// no outcome is left to take (none was launched, or another caller took it).
void awaitStartScript(const std::function<bool()>& closing = {});

/// launchPartnerClient, then awaitStartScript.
void startPartnerClient(const std::function<bool()>& closing = {});

/// Another bound than the 10 s a start waits for its script, for the tests; 0 restores 10 s.
void setStartScriptBoundForTests(std::chrono::milliseconds bound);

/// Ends a start script still running, with its process group, and waits for its waiter.
void endStartScript();

/// True while a start script runs, and when a start of the PPEKK ended less than `span` ago and it
/// has not answered since (nor was it stopped). After failed starts (the script refused, not run or ending with an error, or its
/// PPEKK not answering within `span` after it ended: failed then) the span is at least a pause from
/// the failure that doubles with each failed start in a row, from one second (or `span`) up to a
/// minute; the PPEKK's answer starts it afresh.
bool partnerClientStartedWithin(std::chrono::milliseconds span);

/// The starts since the PPEKK last answered (partnerClientAnswered), refused ones included.
int partnerClientStarts();

/// The PPEKK answered: returns the starts counted before and counts anew.
int partnerClientAnswered();

/// True while the process group recorded in "ppekk.pid" runs from the PPEKK folder: a PPEKK that a
/// start made and that has not ended. A pid file that is not this user's regular file with one name,
/// or that the group or others may write, records none (here and for the stop).
bool partnerClientRunning();

/// Empties "ppekk_output.txt" in place (the PPEKK keeps it open for appending) when it has grown
/// past kOutputFileLimit; nothing when it is missing or not this user's regular file.
void boundOutputFile();

/// Ends a start script still running (endStartScript), then the process group recorded in
/// "ppekk.pid" (SIGTERM, then SIGKILL after a short grace) when that process still runs with the
/// PPEKK folder as its working folder. Reports nothing.
void stopPartnerClientGroup();

/// True while a member of the process group has not ended. A member that ended but is not yet
/// reaped by its parent counts as ended: it holds nothing and no signal can end it further.
bool processGroupRunning(pid_t group);

}  // namespace Qorv
