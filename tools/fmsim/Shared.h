// What the simulator's threads share: device state, records and faults, under one mutex.
#pragma once

#include "tools/fmsim/DeviceState.h"
#include "tools/fmsim/Faults.h"
#include "tools/fmsim/FmSim.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace fmsim::detail {

struct Shared {
    explicit Shared(const Options& o) : options(o), state(o) {}

    mutable std::mutex mutex;
    Options options;
    DeviceState state;
    FaultBook faults;
    std::vector<Frame> frames;        // since start or clearFrames
    std::size_t frameCount = 0;       // since start
    std::size_t polls = 0;
    std::string replies;              // library replies to answer blocks
    std::string stray;
    int connections = 0;
    int inFlight = 0;                 // frames received and not yet answered completely
    std::uint64_t dropGeneration = 0;     // bumped by dropConnections
    std::uint64_t releaseGeneration = 0;  // bumped by stopBusy
    std::atomic<bool> stopping{false};
};

}  // namespace fmsim::detail
