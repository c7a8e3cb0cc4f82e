// A caller that unloads libskarn.so while a host name's lookup still runs:
// the lookup's thread must have code to return into. In a child process, whose
// name server never answers.

#include "SilentNameServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Exit codes of the child beside 0 (and the sanitizers' 1).
enum ChildFailure {
    kNotLoaded = 10,
    kOpened,            // an open got through a name server that never answers
    kLookupPerOpen,     // the opens started a lookup each
    kLookupEndedEarly,  // the lookup ended before the unload: the test shows nothing
    kLookupNeverEnded,
};

// Three opens on one host name, each giving up at its connect's bound while the lookup runs on; one
// lookup serves them all. The library is then unloaded, and the lookup ends after it.
TEST(LibraryUnloadTest, AnUnloadWhileANameLookupRunsLeavesItCodeToReturnInto) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a resolver setting of its own needs root";
    TempFolder folder;
    const std::optional<int> status = skarn::testing::runWithSilentNameServer(folder.file("resolv.conf"), 5, [&]() -> int {
        // Connect bound: 6 x 100 ms, well inside the 5 s lookup.
        ::setenv("SKARN_PROTOCOL_WAIT_MS", "100", 1);
        const std::size_t before = threadCount();
        void* library = dlopen(SKARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return kNotLoaded;
        auto logOff = reinterpret_cast<void (*)()>(dlsym(library, "setLogginOff"));
        auto open = reinterpret_cast<int (*)(const char*)>(dlsym(library, "openFM"));
        auto close = reinterpret_cast<void (*)()>(dlsym(library, "closeFM"));
        if (!logOff || !open || !close)
            return kNotLoaded;
        logOff();
        for (int i = 0; i < 3; ++i) {
            if (open("fiscal-module.test:64000") != -1)
                return kOpened;
        }
        close();
        const std::size_t during = threadCount();
        if (during > before + 1)
            return kLookupPerOpen;
        if (during == before)
            return kLookupEndedEarly;
        dlclose(library);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (threadCount() > before) {
            if (std::chrono::steady_clock::now() > deadline)
                return kLookupNeverEnded;
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }, 40s);
    ASSERT_TRUE(status) << "the child did not end";
    ASSERT_FALSE(WIFSIGNALED(*status)) << "the child was killed by signal " << WTERMSIG(*status);
    if (WEXITSTATUS(*status) == skarn::testing::kNoSilentNameServer)
        GTEST_SKIP() << "no resolver setting of its own can be made here";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
