#pragma once

#include "skarn/link/ByteLink.h"
#include "skarn/ReturnCodes.h"
#include "skarn/protocol/AnswerSink.h"
#include "skarn/protocol/FrameBytes.h"
#include "skarn/protocol/ProtocolWaits.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace skarn {

// Protocol bytes of the link.
namespace bytes {
inline constexpr unsigned char kFrameStart = 0x1C;
inline constexpr unsigned char kEnd = 0x04;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kRefusal = 0x15;
inline constexpr unsigned char kBlockStart = 0x3A;
inline constexpr unsigned char kBlockEnd = 0x17;
inline constexpr unsigned char kLastBlockEnd = 0x03;
inline constexpr unsigned char kPoll = 0x11;
inline constexpr unsigned char kBusy = 0x13;
}  // namespace bytes

// XOR of every byte: the check byte of frames and blocks.
unsigned char checkByte(std::string_view bytes);

// Where the links' rules differ; the defaults are the TCP link's, serial()
// gives the serial line's.
struct ProtocolRules {
    // Silence is polled once (0x11); busy (0x13) keeps the wait going and a
    // poll answered with a poll ends it. Off: every byte read is returned.
    bool polls = true;
    // How long a protocol read waits (before the internal wait setting
    // scales it): before and after the poll on TCP; on a serial line, how
    // long a ready module may stay silent.
    std::chrono::milliseconds readWindow = kDefaultProtocolWait;
    // The code of a read that got nothing in its window.
    int silenceCode = codes::kNoAnswer;
    // How long a module answering every poll with busy holds one request,
    // from its first busy answer (before the internal wait setting scales
    // it); then the request ends with silenceCode, tried no more.
    std::chrono::milliseconds busyBound{60000};
    // A refused frame, question or upload block is sent again, up to three
    // times in all (the last refusal's byte is the code); the module follows
    // every answer but an acknowledgement with an error byte. A command frame
    // only while LinkDriver::setRepeatRefused is on.
    bool repeatRefused = false;
    // A question skips bytes it does not expect before its answer
    // (queryPending excepted): they never restart the wait for it, which
    // counts one read window from the frame. Inside a question's answer, after
    // an acknowledged block, at most kMaxSkippedInAnswer bytes are skipped.
    // A command frame never skips: a byte before its 06 or 15 is -10002.
    bool skipUnexpected = false;
    // Pause before each attempt of a question (queryPending excepted).
    std::chrono::milliseconds questionPause{0};
    // The code of a failed upload, and of a failure not the library's own.
    int failureCode = codes::kTcpFailure;
    // Every failure inside an answer-block read or an upload ends it with
    // failureCode, its message written to standard output. Off: only
    // failures not the library's own do, and a block read's time-out counts
    // as the question's.
    bool blockFailuresEndAll = false;

    static ProtocolRules serial() {
        ProtocolRules rules;
        rules.polls = false;
        rules.readWindow = std::chrono::milliseconds(15000);
        rules.silenceCode = codes::kSerialSilent;
        rules.repeatRefused = true;
        rules.skipUnexpected = true;
        rules.questionPause = std::chrono::milliseconds(50);
        rules.failureCode = codes::kSerialFailure;
        rules.blockFailuresEndAll = true;
        return rules;
    }
};

// Bytes a question's answer may carry, once begun, that are no part of it.
inline constexpr std::size_t kMaxSkippedInAnswer = 16;

// The link driver: the frame protocol (attempts, polls, busy answers, answer
// blocks, uploads) over one byte link. Every failure is thrown as
// Ostrel06FMException with a return code of skarn.h. Used by one thread at a
// time: the device lock surrounds every frame, question and upload.
//
// No request reads bytes sent for an earlier one. A protocol read that waits
// its whole window in vain leaves the link out of step: the answer may still
// come; so does any other failure after a frame or block went out and before
// its answer ended (a byte out of place, a block that goes wrong, an answer
// too long to hold), while a refusal with its error byte (1 to 255) is a
// whole answer. The attempts of that request go on over the link as it is
// (a late answer to an earlier copy of a question is its answer); the next
// frame, question or upload first brings the link in step: a TCP connection
// is made anew (a connect that fails: -10201, tried again by the request
// after it), a serial line's input is read and dropped for up to three read
// windows, ended early once an answer came and the line was quiet for one
// window after it (still not quiet at the end: -10201), or by the caller's
// close (-10103, still out of step). A write refused before its first byte
// (ByteLink's NothingWritten) owes no answer. The mark belongs to
// the port: a serial line closed out of step is out of step when this
// process opens it again. Raw writes and reads are the caller's own bytes,
// no requests: they do neither.
class LinkDriver {
public:
    explicit LinkDriver(std::unique_ptr<ByteLink> link, ProtocolRules rules = {});
    LinkDriver(const LinkDriver&) = delete;
    LinkDriver& operator=(const LinkDriver&) = delete;
    ~LinkDriver();

    // Takes over the mark its port was closed with (ByteLink::stepKey).
    void open();
    // Leaves the mark with the port; a closed TCP link is not made anew.
    void close() noexcept;
    bool isOpen() const { return link_->isOpen(); }

    // Sends one command frame (check byte added here) and awaits its
    // acknowledgement. Silence through the poll is never answered by sending
    // it again: -10202. Every frame, question and block is preceded by
    // dropping the input.
    void sendFrame(const FrameBytes& frame);
    // Uploads data in blocks of up to 256 bytes; last marks the final block with 0x03.
    void sendBlocks(std::string_view data, bool last);
    // Sends a question frame and gathers its answer blocks (held in memory:
    // -10002 past kMaxHeldAnswer).
    std::string query(const FrameBytes& frame);
    // As query, with the stricter rules of streamed answers (a block
    // terminator other than 0x17 and 0x03 is -10002, not refused).
    std::string queryPending(const FrameBytes& frame);
    // As queryPending, the answer's data handed to sink as its blocks come.
    void queryPending(const FrameBytes& frame, AnswerSink& sink);
    // Sends bytes as they are; secrets are masked in the raw log. Returns the count.
    std::size_t write(std::string_view data, SecretRanges secrets = {});
    // Up to count bytes as they come, each awaited at most timeoutMs; fewer
    // when one is late; 0 at once for a time-out of 0.
    std::size_t rawRead(unsigned char* buffer, std::size_t count, std::size_t timeoutMs);

    // Off: a refused command frame goes out once, whatever the rules say, and
    // its refusal's code ends it. Questions and upload blocks keep the rules.
    void setRepeatRefused(bool on) { repeatRefusedCommands_ = on; }

    // The time-out field of setTcpTimeout; no wait reads it.
    std::size_t timeout() const { return timeout_; }
    void setTimeout(std::size_t timeoutMs) { timeout_ = timeoutMs; }

private:
    // Runs one frame, question or upload: brings the link in step first, and
    // leaves it out of step when the request fails while an answer is owed.
    template <typename Body>
    void request(Body body);
    // See the class comment.
    void bringInStep();
    // Writes a frame or block whose answer is then owed.
    void sendRequestBytes(std::string_view wire, SecretRanges secrets = {});
    void dropUntilQuiet();
    // One protocol byte within the protocol wait. raw: inside an answer
    // block, where poll and busy bytes are data. left: what is left of a
    // window shared by several reads (bytes skipped while awaiting one
    // answer byte); none: a window of its own.
    unsigned char readByte(bool raw, std::chrono::milliseconds* left = nullptr);
    // The first byte of an answer (or, after an acknowledged block, of the
    // next block) that is one of expected. Another byte is skipped when skip
    // (counted against the cap inside an answer), else -10002; skipped bytes
    // share one window.
    unsigned char readExpected(std::string_view expected, bool skip, bool inAnswer);
    void sendByte(unsigned char byte);
    void queryAttempts(const FrameBytes& frame, bool pending, AnswerSink& answer);
    // Reads one answer block after its ':'; true when another block follows.
    bool readAnswerBlock(AnswerSink& answer, bool pending);
    bool readAnswerBlockTries(AnswerSink& answer, bool pending);
    // After a refusal: its code, which ends the operation unless sendAgain.
    int refused(bool sendAgain);

    std::unique_ptr<ByteLink> link_;
    ProtocolRules rules_;
    std::size_t timeout_ = 5000;
    bool repeatRefusedCommands_ = true;
    bool outOfStep_ = false;
    // Bytes of the request under way went out and its answer has not ended.
    bool answerOwed_ = false;
    // The request's first busy answer to a poll.
    std::optional<std::chrono::steady_clock::time_point> busySince_;
    // Bytes skipped inside the answer of the question's attempt under way.
    std::size_t skippedInAnswer_ = 0;
};

}  // namespace skarn
