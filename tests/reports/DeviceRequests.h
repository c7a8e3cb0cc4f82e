#pragma once
// The requests a test made the simulated fiscal module receive, in a form that tables can hold.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/model/ModelTestSupport.h"

namespace modeltest {

/// Command bytes of the requests the tests look for.
inline constexpr std::uint8_t kReportRequest = 0x50;
inline constexpr std::uint8_t kParagonBeginRequest = 0x20;
inline constexpr std::uint8_t kCancelRequest = 0x2B;
inline constexpr std::uint8_t kLastReceiptTextRequest = 0x93;
inline constexpr std::uint8_t kParagonIdsRequest = 0xAF;

/// The cancel request of the model and the adapter.
inline const char* const kCancelFrame = "2B|0|Ukoncenie blocku";

/// One "CC|field|field..." text per request (command byte in hex), without the variable reads.
inline std::vector<std::string> requests(fmsim::Simulator& sim) {
    EXPECT_TRUE(sim.waitIdle(2s));
    std::vector<std::string> out;
    for (const fmsim::Frame& frame : sim.frames()) {
        if (frame.command == kVariable) continue;
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", frame.command);
        std::string text = hex;
        for (const std::string& field : frame.fields) text += "|" + field;
        out.push_back(text);
    }
    return out;
}

}  // namespace modeltest
