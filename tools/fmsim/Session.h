// The protocol engine for one connection: reads frames, upload blocks and polls, and replies.
#pragma once

#include "tools/fmsim/ByteLink.h"
#include "tools/fmsim/Shared.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace fmsim::detail {

class Session {
public:
    // On a serial link there are no polls (11 and 13 are plain bytes), texts travel in code page 852
    // both ways, and a drop loses only the reply: the line stays.
    Session(Shared& shared, std::unique_ptr<ByteLink> link, int number, bool serial = false);
    // Serves until the peer closes, the connection is dropped or the simulator stops.
    void run();
    // One byte within `timeout`, looking at stop and drop every slice; nullopt when none came.
    std::optional<std::uint8_t> read(std::chrono::milliseconds timeout);

private:
    struct Reply {
        enum class Kind { None, Bytes, Answer, Drop } kind = Kind::None;
        std::size_t frame = 0;  // Frame::index of the frame answered
        std::string bytes;
        AnswerShape shape;
        std::chrono::milliseconds delay{0};
        // Torn: these stray bytes after `tearBlock` blocks of the reply, the rest `tearWait` later.
        std::optional<std::string> tear;
        std::size_t tearBlock = 0;
        std::chrono::milliseconds tearWait{0};
    };
    struct End {};  // thrown to end the session
    // A reply a span made late, with the span's generation when it was queued.
    struct Late {
        Reply reply;
        std::chrono::steady_clock::time_point due;
        std::uint64_t generation = 0;
    };

    void onFrame();
    void onUploadBlock();
    void onPoll();
    void keepStray(std::string_view bytes);
    void decide(const Frame& frame);
    Reply prepare(const Frame& frame);  // under the lock
    void deliver(const Reply& reply);
    void deliverDue();  // the late replies whose time came (all of them once their span was cleared)
    void sendAnswer(const Reply& reply);
    // The reply's tear, when it comes after this many of its blocks.
    void tearAt(const Reply& reply, std::size_t blocksSent);
    void pause(std::chrono::milliseconds wait);
    void finishReply();
    void markAnswered(std::size_t index);
    bool dropped();  // under the lock: dropConnections() was called since the last look

    Shared& s_;
    std::unique_ptr<ByteLink> link_;
    int number_;
    bool serial_;
    std::optional<std::uint8_t> pushback_;
    std::uint64_t dropGeneration_;
    std::uint64_t releaseGeneration_;
    std::optional<Frame> held_;       // reply held back while polls get busy
    std::optional<Frame> last_;       // last frame, for the upload blocks after it
    std::size_t uploadBlock_ = 0;
    int pending_ = 0;                 // this session's share of Shared::inFlight
    std::deque<Late> late_;           // late replies in the order of their frames
};

}  // namespace fmsim::detail
