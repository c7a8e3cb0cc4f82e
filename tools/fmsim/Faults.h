// The scripted faults of a simulator and their bookkeeping.
#pragma once

#include "tools/fmsim/FmSim.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fmsim::detail {

struct Fault {
    enum class Kind { Drop, DropAfter, Refuse, RefuseAfter, AckBefore, Silence, Garbage, Delay, Shape, Upload, Script, Tear };
    Kind kind = Kind::Refuse;
    std::optional<std::uint8_t> command;  // none: every command
    std::optional<std::size_t> frame;     // this frame (Frame::index) only
    std::optional<std::string> variable;  // the question 0x92 for this variable only
    // ... and only once the question for this variable came this many times in all (before the frame)
    std::optional<std::pair<std::string, int>> after;
    int times = 1;                        // uses left; < 0: unlimited
    std::uint8_t error = 0;               // Refuse, RefuseAfter
    std::string bytes;                    // Garbage, Upload reply, Script answer, Tear's stray bytes
    std::chrono::milliseconds wait{0};    // Delay, Tear, AckBefore
    AnswerShape shape;                    // Shape
    std::size_t block = 1;                // Upload; Tear: the blocks before it (0: before the reply)
};

// Polls answered with busy (or 11) while a reply is held.
struct BusyFault {
    bool active = false;
    std::optional<std::uint8_t> command;
    int polls = -1;                       // busy replies left; < 0: until stopBusy
    std::uint8_t pollReply = kBusy;
};

// The span of slowness and how it starts.
struct SpanFault {
    Span span;
    std::optional<std::size_t> fromFrame;          // the first frame with this index or a later one
    std::optional<std::uint8_t> command;           // the occurrencesLeft-th frame with this command byte
    int occurrencesLeft = 0;
    std::optional<std::chrono::steady_clock::time_point> start;  // set once it started
};

// Bytes the line carries unasked, now and then.
struct TalkFault {
    std::string bytes;
    std::chrono::milliseconds every{0};
    int left = 0;
    std::chrono::steady_clock::time_point next{};
};

class FaultBook {
public:
    // The talk's bytes when they are due, with one use taken.
    std::optional<std::string> dueTalk(std::chrono::steady_clock::time_point now)
    {
        if (!talk || talk->left == 0 || now < talk->next)
            return std::nullopt;
        --talk->left;
        talk->next = now + talk->every;
        return talk->bytes;
    }
    void add(Fault fault) { faults_.push_back(std::move(fault)); }
    // Counts the question of one variable in this frame (call once per frame, before taking its faults).
    void received(const Frame& frame);
    // How often the question for this variable came so far.
    int asked(const std::string& code) const;
    // The first fault of this kind for this frame (command byte and index), with one use taken.
    std::optional<Fault> take(Fault::Kind kind, std::uint8_t command, std::size_t frame, std::size_t block = 0);
    // The same for a received frame, whose variable a fault may name.
    std::optional<Fault> take(Fault::Kind kind, const Frame& frame);
    // When the reply to this frame is due if the span holds it (starting the span at its frame).
    std::optional<std::chrono::steady_clock::time_point> spanDue(const Frame& frame);
    void clear()
    {
        faults_.clear();
        busy = BusyFault{};
        span.reset();
        talk.reset();
        ++spanGeneration;
    }

    BusyFault busy;
    std::optional<SpanFault> span;
    std::optional<TalkFault> talk;
    std::uint64_t spanGeneration = 0;  // bumped when a span is cleared: its held replies go out at once

private:
    std::vector<Fault> faults_;
    std::map<std::string, int> asked_;
    std::string current_;  // the variable of the frame being decided
};

}  // namespace fmsim::detail
