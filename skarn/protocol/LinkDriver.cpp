#include "skarn/protocol/LinkDriver.h"

#include "skarn/Ostrel06FMException.h"
#include "skarn/ReturnCodes.h"
#include "skarn/protocol/ProtocolWaits.h"
#include "skarn/protocol/RawLog.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace skarn {
namespace {

[[noreturn]] void fail(int code) {
    throw Ostrel06FMException(code);
}

// The code of a refusal: its error byte; 0x00 is no valid code.
int refusalCode(unsigned char errorByte) {
    return errorByte == 0 ? codes::kByteNotAllowed : errorByte;
}

std::string withCheckByte(std::string_view data) {
    std::string wire;
    wire.reserve(data.size() + 1);
    wire.append(data);
    wire += static_cast<char>(checkByte(data));
    return wire;
}

// Ports closed out of step in this process, by ByteLink::stepKey.
std::mutex portMarksMutex;
std::set<std::string>& portMarks() {
    static std::set<std::string> marks;
    return marks;
}

bool takePortMark(const std::string& key) {
    if (key.empty())
        return false;
    std::lock_guard guard(portMarksMutex);
    return portMarks().erase(key) > 0;
}

void leavePortMark(const std::string& key) noexcept {
    if (key.empty())
        return;
    try {
        std::lock_guard guard(portMarksMutex);
        portMarks().insert(key);
    } catch (...) {
    }
}

void writeLine(std::string line) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// A request held past the busy bound: it ends, never tried again.
class BusyPastBound : public Ostrel06FMException {
public:
    explicit BusyPastBound(int code) : Ostrel06FMException(code, "busy past the bound of one request") {}
};

// Up to three attempts. An attempt gives a result, or nothing to ask for the
// next one; a time-out (-10202) also starts the next attempt when
// againAfterSilence (a command ends with it: see sendFrame), any other code
// ends the operation, and a failure that is not the library's own becomes
// the rules' failure code (reported where the rules say). After three
// attempts: the code left in last.
template <typename Attempt>
auto threeAttempts(const ProtocolRules& rules, const int& last, bool againAfterSilence, Attempt attempt) ->
    typename decltype(attempt())::value_type {
    for (int i = 0; i < 3; ++i) {
        try {
            if (auto result = attempt())
                return *std::move(result);
        } catch (const BusyPastBound&) {
            throw;
        } catch (const Ostrel06FMException& e) {
            if (e.code() != codes::kNoAnswer || !againAfterSilence)
                throw;
        } catch (const std::exception& e) {
            if (rules.blockFailuresEndAll)
                writeLine(e.what());
            fail(rules.failureCode);
        } catch (...) {
            fail(rules.failureCode);
        }
    }
    fail(last);
}

}  // namespace

unsigned char checkByte(std::string_view data) {
    unsigned char check = 0;
    for (char c : data)
        check ^= static_cast<unsigned char>(c);
    return check;
}

LinkDriver::LinkDriver(std::unique_ptr<ByteLink> link, ProtocolRules rules)
    : link_(std::move(link)), rules_(rules) {}

LinkDriver::~LinkDriver() = default;

void LinkDriver::open() {
    link_->open();
    // Keyed by what was opened, so that every name of one port shares its mark.
    outOfStep_ = takePortMark(link_->stepKey()) || outOfStep_;
}

void LinkDriver::close() noexcept {
    if (outOfStep_)
        leavePortMark(link_->stepKey());
    outOfStep_ = false;
    link_->close();
}

template <typename Body>
void LinkDriver::request(Body body) {
    bringInStep();
    answerOwed_ = false;
    busySince_.reset();
    try {
        body();
    } catch (...) {
        if (answerOwed_)
            outOfStep_ = true;
        throw;
    }
}

void LinkDriver::sendRequestBytes(std::string_view wire, SecretRanges secrets) {
    // Owed once a byte went out: a write refused before its first byte (a serial module holding CTS
    // off) leaves the line in step.
    const bool owedBefore = answerOwed_;
    answerOwed_ = true;
    try {
        link_->writeAll(wire, secrets);
    } catch (const NothingWritten&) {
        answerOwed_ = owedBefore;
        throw;
    }
}

void LinkDriver::bringInStep() {
    if (!outOfStep_)
        return;
    if (!link_->renew())
        dropUntilQuiet();
    outOfStep_ = false;
}

void LinkDriver::dropUntilQuiet() {
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds window = scaledWait(rules_.readWindow);
    const auto deadline = Clock::now() + 3 * window;
    std::string dropped;
    // The late answer may come at any time in the three windows; once it came, a quiet window ends it.
    std::optional<Clock::time_point> lastByte;
    const auto logDropped = [&] {
        if (!dropped.empty())
            RawLog::instance().write(dropped, kDropped, {});
    };
    for (;;) {
        const auto until = lastByte ? std::min(*lastByte + window, deadline) : deadline;
        const auto now = Clock::now();
        if (now >= until)
            break;
        // Read in slices, so that a close is seen within one.
        const auto slice = std::min(std::chrono::ceil<std::chrono::milliseconds>(until - now), kCloseWatch);
        if (std::optional<unsigned char> byte = link_->readByte(slice)) {
            dropped += static_cast<char>(*byte);
            lastByte = Clock::now();
        } else if (callerClosing()) {
            logDropped();
            throw Ostrel06FMException(codes::kPortNotReady, "the wait for a quiet line ended: the caller is closing");
        }
    }
    logDropped();
    if (lastByte && Clock::now() < *lastByte + window)
        throw Ostrel06FMException(codes::kLinkFailure, "the line was not quiet after a request left unanswered");
}

std::size_t LinkDriver::write(std::string_view data, SecretRanges secrets) {
    link_->writeAll(data, secrets);
    return data.size();
}

void LinkDriver::sendByte(unsigned char byte) {
    link_->writeOwnByte(byte);
}

std::size_t LinkDriver::rawRead(unsigned char* buffer, std::size_t count, std::size_t timeoutMs) {
    if (timeoutMs == 0)
        return 0;
    std::size_t stored = 0;
    while (stored < count) {
        std::optional<unsigned char> byte = link_->readByte(std::chrono::milliseconds(timeoutMs));
        if (!byte)
            break;
        buffer[stored++] = *byte;
    }
    return stored;
}

unsigned char LinkDriver::readByte(bool raw, std::chrono::milliseconds* left) {
    bool polled = false;
    for (;;) {
        const std::chrono::milliseconds window = scaledWait(rules_.readWindow);
        std::chrono::milliseconds own = window;
        std::optional<unsigned char> byte = link_->awaitProtocolByte(window, left ? *left : own);
        if (!byte) {
            if (polled || !rules_.polls) {
                outOfStep_ = true;
                fail(rules_.silenceCode);
            }
            sendByte(bytes::kPoll);
            polled = true;
            continue;
        }
        if (raw || !rules_.polls)
            return *byte;
        if (*byte == bytes::kBusy) {
            const auto now = std::chrono::steady_clock::now();
            if (!busySince_)
                busySince_ = now;
            else if (now - *busySince_ >= scaledWait(rules_.busyBound)) {
                outOfStep_ = true;
                throw BusyPastBound(rules_.silenceCode);
            }
            polled = false;
            continue;
        }
        if (*byte == bytes::kPoll) {
            if (polled) {
                outOfStep_ = true;
                fail(codes::kNoAnswer);
            }
            continue;
        }
        return *byte;
    }
}

unsigned char LinkDriver::readExpected(std::string_view expected, bool skip, bool inAnswer) {
    // The wait for the byte counts from the frame (or the acknowledgement): bytes skipped meanwhile
    // do not start it anew, so a talking line cannot hold a request the module does not answer.
    std::chrono::milliseconds left = scaledWait(rules_.readWindow);
    for (;;) {
        const unsigned char byte = readByte(false, skip ? &left : nullptr);
        if (expected.find(static_cast<char>(byte)) != std::string_view::npos)
            return byte;
        if (!skip || (inAnswer && ++skippedInAnswer_ > kMaxSkippedInAnswer))
            fail(codes::kByteNotAllowed);
    }
}

int LinkDriver::refused(bool sendAgain) {
    const unsigned char errorByte = readByte(false);
    // The refusal with its error byte is the whole answer; 0x00 is none.
    answerOwed_ = errorByte == 0;
    int code = refusalCode(errorByte);
    if (!sendAgain)
        fail(code);
    return code;
}

void LinkDriver::sendFrame(const FrameBytes& frame) {
    const std::string wire = withCheckByte(frame.bytes);
    int last = codes::kNoAnswer;
    // A command changes the module's state, and frames carry no sequence
    // number: sent again after a lost acknowledgement it could be done twice.
    // So it goes out once; unanswered through the poll it ends with -10202.
    // A refusal says it was not done, and may be sent again where the rules say.
    request([&] {
        threeAttempts(rules_, last, false, [&]() -> std::optional<bool> {
            link_->dropInput();
            sendRequestBytes(wire, frame.secrets);
            // Any byte before 06 or 15 is -10002 on every link: it may be a refusal's 15 changed on
            // the line, whose error byte would then pass for an acknowledgement. Whether the module
            // acted is unknown, so the frame is not sent again.
            if (readExpected("\x06\x15", false, false) == bytes::kAck)
                return true;
            last = refused(rules_.repeatRefused && repeatRefusedCommands_);
            return std::nullopt;
        });
    });
}

namespace {
std::atomic<std::size_t> answerLimit{kMaxHeldAnswer};
}

std::size_t HeldAnswer::heldAnswerLimit() {
    return answerLimit.load(std::memory_order_relaxed);
}

void HeldAnswer::setHeldAnswerLimit(std::size_t limit) {
    answerLimit.store(limit, std::memory_order_relaxed);
}

void HeldAnswer::append(std::string_view data) {
    if (data.size() > limit_ - text_.size())
        throw Ostrel06FMException(codes::kByteNotAllowed, "answer past the size held in memory");
    text_.append(data);
}

std::string LinkDriver::query(const FrameBytes& frame) {
    HeldAnswer answer;
    queryAttempts(frame, false, answer);
    return answer.take();
}

std::string LinkDriver::queryPending(const FrameBytes& frame) {
    HeldAnswer answer;
    queryAttempts(frame, true, answer);
    return answer.take();
}

void LinkDriver::queryPending(const FrameBytes& frame, AnswerSink& sink) {
    queryAttempts(frame, true, sink);
}

void LinkDriver::queryAttempts(const FrameBytes& frame, bool pending, AnswerSink& answer) {
    const std::string wire = withCheckByte(frame.bytes);
    int last = codes::kNoAnswer;
    // A question changes nothing: asked again after silence.
    request([&] {
        threeAttempts(rules_, last, true, [&]() -> std::optional<bool> {
            answer.restart();
            if (!pending && rules_.questionPause.count() > 0)
                std::this_thread::sleep_for(scaledWait(rules_.questionPause));
            link_->dropInput();
            sendRequestBytes(wire, frame.secrets);
            skippedInAnswer_ = 0;
            const unsigned char first = readExpected("\x3A\x04\x15", rules_.skipUnexpected && !pending, false);
            if (first == bytes::kBlockStart) {
                while (readAnswerBlock(answer, pending)) {
                }
                return true;
            }
            if (first == bytes::kEnd)
                return true;
            last = refused(rules_.repeatRefused);
            return std::nullopt;
        });
    });
}

bool LinkDriver::readAnswerBlock(AnswerSink& answer, bool pending) {
    if (!rules_.blockFailuresEndAll)
        return readAnswerBlockTries(answer, pending);
    try {
        return readAnswerBlockTries(answer, pending);
    } catch (const Ostrel06FMException& e) {
        if (e.code() != rules_.failureCode)  // that one was written where it arose
            writeLine(e.what());
        fail(rules_.failureCode);
    }
}

bool LinkDriver::readAnswerBlockTries(AnswerSink& answer, bool pending) {
    // TCP: three failed tries are a time-out of the question; serial: a byte out of place.
    int last = rules_.blockFailuresEndAll ? codes::kByteNotAllowed : codes::kNoAnswer;
    return threeAttempts(rules_, last, true, [&]() -> std::optional<bool> {
        std::string block(1, static_cast<char>(bytes::kBlockStart));
        unsigned char length = readByte(true);
        block += static_cast<char>(length);
        for (int i = 0; i <= length; ++i)
            block += static_cast<char>(readByte(true));
        unsigned char terminator = readByte(true);
        block += static_cast<char>(terminator);
        unsigned char check = readByte(true);
        bool good = checkByte(block) == check;
        if (good && terminator == bytes::kBlockEnd) {
            answer.append(std::string_view(block).substr(2, static_cast<std::size_t>(length) + 1));
            sendByte(bytes::kAck);
            return readExpected("\x3A\x04", rules_.skipUnexpected && !pending, true) == bytes::kBlockStart;
        }
        if (good && terminator == bytes::kLastBlockEnd) {
            answer.append(std::string_view(block).substr(2, static_cast<std::size_t>(length) + 1));
            sendByte(bytes::kLastBlockEnd);
            return false;
        }
        // A bad check byte (or, in a question, a bad terminator): refuse the block.
        if (good && pending)
            fail(codes::kByteNotAllowed);
        if (good && rules_.blockFailuresEndAll) {
            char digits[4];
            auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int>(terminator)).ptr;
            writeLine("Odpoved na potvrdenie prijatia bloku: " + std::string(digits, end));
        }
        sendByte(bytes::kRefusal);
        unsigned char next = readByte(false);
        if (next == bytes::kBlockStart)
            return std::nullopt;  // sent again: the next try
        if (next == bytes::kEnd)
            return false;
        fail(codes::kByteNotAllowed);
    });
}

void LinkDriver::sendBlocks(std::string_view data, bool last) {
    request([&] {
        try {
            for (std::size_t offset = 0; offset < data.size(); offset += 256) {
                std::size_t size = std::min<std::size_t>(256, data.size() - offset);
                bool endOfData = offset + size == data.size();
                std::string block;
                block.reserve(size + 4);
                block += static_cast<char>(bytes::kBlockStart);
                block += static_cast<char>(size - 1);
                block.append(data.substr(offset, size));
                block += static_cast<char>(endOfData && last ? bytes::kLastBlockEnd : bytes::kBlockEnd);
                const std::string wire = withCheckByte(block);
                bool accepted = false;
                for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
                    link_->dropInput();
                    sendRequestBytes(wire);
                    unsigned char answer = readByte(false);
                    if (answer == bytes::kAck)
                        accepted = true;
                    else if (answer == bytes::kLastBlockEnd || answer == bytes::kEnd)
                        return;
                    else if (answer == bytes::kRefusal) {
                        // With its error byte the refusal is the whole answer to the block.
                        answerOwed_ = readByte(false) == 0;
                        if (!rules_.repeatRefused)
                            fail(rules_.failureCode);
                    } else if (rules_.repeatRefused)
                        readByte(false);  // its error byte; the block goes again
                }
                if (!accepted)
                    fail(rules_.failureCode);
            }
        } catch (const std::exception& e) {
            if (rules_.blockFailuresEndAll)
                writeLine(e.what());
            fail(rules_.failureCode);
        } catch (...) {
            fail(rules_.failureCode);
        }
    });
}

}  // namespace skarn
