// The simulated fiscal module as a process of its own, for the benchmarks that need it.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

/// Starts fmsim with `options` and reads the port it prints; aborts when it cannot start.
inline pid_t startFmsimProcess(int& port, std::vector<std::string> options = {}) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args{const_cast<char*>(FMSIM_PROGRAM)};
    for (std::string& option : options) args.push_back(option.data());
    args.push_back(nullptr);
    pid_t simulator = 0;
    if (posix_spawn(&simulator, FMSIM_PROGRAM, &actions, nullptr, args.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    if (!in || std::fscanf(in, "%d", &port) != 1) std::abort();
    std::fclose(in);
    return simulator;
}
