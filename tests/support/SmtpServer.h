/*
 * Runs an SMTP peer as a child process for a test and hands back the mail it took. The constructor
 * spawns the script with a pipe on each of its standard input and output, then blocks until the
 * child reports its port. Mail comes back through files: the script is given the folder `outdir_`,
 * and `messages()` reads it. `makeCertificate` writes the two files whose paths the constructor
 * passes on, so both need the same folder. Closing the input pipe in the destructor asks the child
 * to end.
 */
#pragma once
// The loopback SMTP peer of the e-mail tests (Debian's aiosmtpd running smtp_server.py beside this
// file) and the self-signed certificate it serves.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

extern char** environ;

namespace smtptest {

using namespace std::chrono_literals;

/// Runs a program with its output dropped; its exit code, -1 when it did not run or end normally.
inline int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from `args`, which outlives the spawn; the cast only satisfies the
    // `char*` signature.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // `posix_spawn` does not search PATH, so the first argument has to be a full path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The loopback SMTP peer (Debian's aiosmtpd) in its own process, stopped by closing its input.
class SmtpServer {
public:
    // The mode is part of the mail folder's name, so servers of different modes can share one
    // `dir`.
    SmtpServer(const std::string& mode, const TempFolder& dir) : outdir_(dir.file("mail-" + mode)) {
        std::filesystem::create_directory(outdir_);
        const char* source = std::getenv("ZR_SOURCE_DIR");
        const std::string script = std::string(source ? source : ".") + "/tests/support/smtp_server.py";
        int input[2], output[2];
        // Close-on-exec keeps the child from inheriting the parent's pipe ends; dup2 clears the
        // flag on descriptors 0 and 1. Had the child its own copy of `input[1]`, closing
        // `toServer_` would never give it an end of input.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const std::vector<std::string> args = {"/usr/bin/python3", script, mode, dir.file("cert.pem"), dir.file("key.pem"), outdir_};
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        toServer_ = input[1];
        fromServer_ = output[0];
        if (spawned != 0) throw std::runtime_error("cannot start the SMTP server");

        std::string line;
        // The ready line may arrive in pieces, so reads are joined until a newline. The 200 ms
        // poll lets the loop look at the deadline even while the child stays silent.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fromServer_, POLLIN, 0};
            if (::poll(&entry, 1, 200) <= 0) continue;
            char buffer[256];
            const ssize_t got = ::read(fromServer_, buffer, sizeof buffer);
            // Zero means the child closed its output, as when it exits early; the prefix check
            // below then throws with whatever text came.
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        if (line.rfind("READY ", 0) != 0) throw std::runtime_error("SMTP server did not start: " + line);
        // For "READY 40123\n" the text from position 6 is "40123\n"; `stoi` stops at the newline
        // and gives 40123.
        port_ = static_cast<uint16_t>(std::stoi(line.substr(6)));
    }
    ~SmtpServer() {
        ::close(toServer_);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        // `waitpid` gives 0 while the child still runs and reaps it once it has ended. After five
        // seconds it is killed and reaped with a blocking wait, so no zombie stays behind.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        ::close(fromServer_);
    }
    // A copy would close the same descriptors and wait for the same process a second time.
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    uint16_t port() const { return port_; }
    /// The messages accepted so far, as the JSON text of each (from, to, data).
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        // Numbers start at 0 and the first gap ends the search: with msg0, msg1 and msg3 present,
        // two texts are returned.
        for (int i = 0;; ++i) {
            std::ifstream in(outdir_ + "/msg" + std::to_string(i) + ".json");
            if (!in) break;
            found.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return found;
    }

private:
    std::string outdir_;
    pid_t pid_ = 0;
    int toServer_ = -1;
    int fromServer_ = -1;
    uint16_t port_ = 0;
};

/// A self-signed server certificate "cert.pem" with its key "key.pem" in the folder.
inline int makeCertificate(const TempFolder& dir, const std::string& name, const std::string& altNames) {
    // `-nodes` leaves the key unencrypted, so loading it asks for no passphrase. `altNames` uses
    // openssl's syntax, such as "DNS:localhost".
    return runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.file("key.pem"),
                       "-out", dir.file("cert.pem"), "-days", "2", "-subj", "/CN=" + name, "-addext",
                       "subjectAltName=" + altNames});
}


}  // namespace smtptest
