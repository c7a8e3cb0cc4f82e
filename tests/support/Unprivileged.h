#pragma once
// Permission tests under root (as CI runs): the case runs in a forked child that has given up root,
// so that the system refuses it what it refuses a user.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

/// User and group id the child takes ("nobody" on Debian).
inline constexpr uid_t unprivilegedId = 65534;

/// Makes `path` belong to the unprivileged user when we are root, so that the child may use it as
/// its own; does nothing otherwise (the child then runs as the caller, who owns it already).
inline void handOverToUnprivileged(const std::string& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), unprivilegedId, unprivilegedId), 0) << path;
    }
}

/// Runs `body` in a forked child without root's rights (as root: no supplementary groups, group and
/// user `unprivilegedId`; otherwise as the caller) and waits for it. Assertions inside `body` are
/// reported by the child as they happen; the test fails when the child failed one, threw, was
/// killed or could not drop root. Nothing `body` changes in memory reaches the caller.
inline void runAsUnprivileged(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        int code = 0;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedId) != 0 ||
                                 ::setuid(unprivilegedId) != 0 || ::geteuid() == 0)) {
            std::fputs("the child could not give up root\n", stderr);
            code = 3;
        } else {
            const bool failedBefore = ::testing::Test::HasFailure();
            try {
                body();
            } catch (const std::exception& error) {
                ADD_FAILURE() << "exception in the unprivileged child: " << error.what();
            } catch (...) {
                ADD_FAILURE() << "exception in the unprivileged child";
            }
            code = !failedBefore && ::testing::Test::HasFailure() ? 1 : 0;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            return;
        }
    }
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the unprivileged child was killed by signal " << WTERMSIG(status);
    else if (WEXITSTATUS(status) == 3)
        ADD_FAILURE() << "the child could not give up root";
    else if (WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the unprivileged child failed (see above)";
}
