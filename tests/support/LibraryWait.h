#pragma once
// The library's wait for an answer byte, before its poll and after it, while the object lives
// (libskarn of a build with tests reads it from the environment, also in a program the test
// starts). An unanswered request gives up after six of them.

#include <chrono>
#include <cstdlib>
#include <string>

class LibraryWait {
public:
    explicit LibraryWait(std::chrono::milliseconds wait)
    {
        ::setenv("SKARN_PROTOCOL_WAIT_MS", std::to_string(wait.count()).c_str(), 1);
    }
    ~LibraryWait() { ::unsetenv("SKARN_PROTOCOL_WAIT_MS"); }
    LibraryWait(const LibraryWait&) = delete;
    LibraryWait& operator=(const LibraryWait&) = delete;
};
