// What the simulator's threads share: device state, records and faults, under one mutex.
#pragma once

#include "tools/fmsim/Bounded.h"
#include "tools/fmsim/DeviceState.h"
#include "tools/fmsim/Faults.h"
#include "tools/fmsim/FmSim.h"

#include <atomic>
#include <cstdint>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>

namespace fmsim::detail {

struct Shared {
    explicit Shared(const Options& o) : options(o), state(o) {}

    // Appends a frame to the record, forgetting the oldest beyond Options::keepFrames.
    void record(const Frame& frame)
    {
        ++framesSinceClear;
        pushBounded(frames, frame, options.keepFrames);
    }
    // The recorded frame with this index, or null once it has left the record.
    Frame* findFrame(std::size_t index)
    {
        if (frames.empty() || index < frames.front().index || index > frames.back().index)
            return nullptr;
        Frame& f = frames[index - frames.front().index];  // indexes in the record are consecutive
        return f.index == index ? &f : nullptr;
    }
    // Frames acknowledged before they took effect whose time has come take it now, in order.
    void applyDue(std::chrono::steady_clock::time_point now)
    {
        while (!deferred.empty() && deferred.front().due <= now) {
            state.handle(deferred.front().frame);
            deferred.pop_front();
        }
    }
    void keepStray(std::string_view bytes) { appendBounded(stray, bytes, kTextLimit); }
    void keepReply(char byte) { appendBounded(replies, std::string_view(&byte, 1), kTextLimit); }

    static constexpr std::size_t kTextLimit = 1 << 20;

    mutable std::mutex mutex;
    Options options;
    DeviceState state;
    FaultBook faults;
    struct Deferred {
        Frame frame;
        std::chrono::steady_clock::time_point due;
    };
    std::deque<Deferred> deferred;    // acknowledged frames that take effect later (AckBefore)
    std::deque<Frame> frames;         // the last frames since start or clearFrames
    std::size_t framesSinceClear = 0;
    std::size_t frameCount = 0;       // since start
    std::size_t polls = 0;
    std::string replies;              // library replies to answer blocks (the last kTextLimit bytes)
    std::string stray;                // the last kTextLimit stray bytes
    int connections = 0;
    int inFlight = 0;                 // frames received and not yet answered completely
    std::uint64_t dropGeneration = 0;     // bumped by dropConnections
    std::uint64_t releaseGeneration = 0;  // bumped by stopBusy
    std::atomic<bool> stopping{false};
};

}  // namespace fmsim::detail
