#pragma once
// Starting other programs: always with an argument vector, never through a shell. Arguments are
// Windows-1250 texts and reach the child in UTF-8. The child's stdin, stdout and stderr are
// /dev/null (runProcess may give stdout and stderr a file), its signal mask is empty and the stop
// signals are at their defaults.

#include <functional>
#include <string>
#include <vector>

namespace platform {

/// Runs argv[0] (a path) and waits for it: its exit code, 128 + signal number when a signal ended
/// it, -1 when it could not be started.
int runProcess(const std::vector<std::string>& argv);

/// The value runProcess gives when `stop` ended the wait.
constexpr int kProcessWaitStopped = -2;

/// runProcess whose wait ends as soon as `stop()` is true (it is asked about every 20 ms, from this
/// thread): then kProcessWaitStopped. The child runs in a process group of its own, and a stop ends
/// that group (SIGTERM, SIGKILL after at most a second): the child and what it started, but nothing
/// that left the group (setsid) and never the caller's group. With an `output` descriptor (the
/// caller's; it stays open) the child's stdout and stderr go there instead of /dev/null.
int runProcess(const std::vector<std::string>& argv, const std::function<bool()>& stop, int output = -1);

/// Starts argv[0] and does not wait; a thread of its own reaps the child when it ends. A name
/// without '/' is looked up in PATH. False when it could not be started.
bool startProcess(const std::vector<std::string>& argv);

/// startProcess telling why a start failed: 0 when it started, else the errno value (ENOENT when
/// the program is not found, EACCES when it may not be run, ...).
int startProcessError(const std::vector<std::string>& argv);

/// Opens a web address or a file with the desktop's program: "xdg-open" with the argv {target}.
/// False (and nothing happens) when xdg-open is missing.
bool openWithDesktop(const std::string& target);

}  // namespace platform
