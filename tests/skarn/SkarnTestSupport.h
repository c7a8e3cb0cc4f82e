#pragma once

// Shared fixture for tests of the skarn library against fmsim over loopback:
// a temporary folder holding the call log, a running simulator, shortened
// protocol waits and an open link.

#include "skarn/protocol/ProtocolWaits.h"
#include "skarn/skarn.h"
#include "tools/fmsim/FmSim.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace skarn::testing {

using ::TempFolder;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Protocol wait used by the tests: long enough for loopback, short enough that
// a silent module costs well under a second per attempt.
inline constexpr std::chrono::milliseconds kTestWait{300};

// A running simulator (strict unless other options are given) and an open link to it.
class SkarnSimTest : public ::testing::Test {
protected:
    explicit SkarnSimTest(fmsim::Options options = {}) : sim(std::move(options)) {}

    void SetUp() override {
        setProtocolWait(kTestWait);
        setLogginOn(callLogPath().c_str());
        sim.start();
        ASSERT_EQ(openFM(sim.address().c_str()), 0);
    }

    void TearDown() override {
        closeFM();
        seRawLogginOff();
        sim.stop();
        setProtocolWait(kDefaultProtocolWait);
    }

    std::string callLogPath() const { return folder.file("fmlog.txt"); }
    std::string callLog() const { return readFile(callLogPath()); }

    TempFolder folder;
    fmsim::Simulator sim;
};

}  // namespace skarn::testing
