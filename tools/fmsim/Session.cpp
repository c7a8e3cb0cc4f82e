/*
 * Plays the device's end of one link: a single loop reads bytes, gathers them into frames, upload
 * blocks and polls, and answers from the shared state or from a planned fault. A frame passes
 * through onFrame, decide, prepare and deliver, but decide may hold it for a later poll or
 * release, or queue its reply until a due time. State, faults and counters are shared and used
 * under s_.mutex. A frame counts in inFlight and pending_ until its reply is sent or given up. A
 * stop, a drop or a closed link unwinds to run by exception.
 */
#include "tools/fmsim/Session.h"

#include "tools/fmsim/CodePage.h"

#include <algorithm>
#include <thread>

namespace fmsim::detail {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kByteWait{2000};   // between the bytes of one frame or block
constexpr milliseconds kReplyWait{7000};  // for the library's reply to an answer block
constexpr milliseconds kSlice{10};        // how often a waiting session looks at stop, drop and release
constexpr std::size_t kMaxFrame = 1 << 20;
constexpr std::uint8_t kQrUpload = 0xED;  // its text is converted on a serial line

// The last receipt's text and the receipt journal come in code page 852 over TCP too.
bool inCp852(std::uint8_t command)
{
    return command == 0x93 || command == 0x99;
}

std::string byte(std::uint8_t b)
{
    return std::string(1, static_cast<char>(b));
}

// Fields between the command byte and the final 04: each ends with 00; a last piece without it is kept.
std::vector<std::string> splitFields(std::string_view body)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\0') {
            fields.emplace_back(body.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < body.size())
        fields.emplace_back(body.substr(start));
    return fields;
}

}  // namespace

Session::Session(Shared& shared, std::unique_ptr<ByteLink> link, int number, bool serial)
    : s_(shared), link_(std::move(link)), number_(number), serial_(serial)
{
    // Start from the current generations, so a drop or release asked for before this session began
    // does not act on it.
    std::lock_guard lock(s_.mutex);
    dropGeneration_ = s_.dropGeneration;
    releaseGeneration_ = s_.releaseGeneration;
}

void Session::run()
{
    try {
        for (;;) {
            bool release = false;
            {
                std::lock_guard lock(s_.mutex);
                // A release is used up even when nothing is held, so it does not carry over to a
                // frame held later.
                if (s_.releaseGeneration != releaseGeneration_) {
                    releaseGeneration_ = s_.releaseGeneration;
                    release = held_.has_value();
                }
            }
            if (release) {
                Frame frame = *held_;
                held_.reset();
                Reply reply;
                {
                    std::lock_guard lock(s_.mutex);
                    reply = prepare(frame);
                }
                deliver(reply);
                finishReply();
            }
            deliverDue();
            auto b = read(kSlice);
            if (!b)
                continue;
            switch (*b) {
            case kFrameStart:
                onFrame();
                break;
            case kBlockStart:
                onUploadBlock();
                break;
            case kPoll:
                // On a serial line a poll byte is stray, so a held reply leaves only through a
                // release.
                if (serial_)
                    keepStray(std::string(1, static_cast<char>(*b)));
                else
                    onPoll();
                break;
            default:
                keepStray(std::string(1, static_cast<char>(*b)));
                break;
            }
        }
    } catch (const End&) {
    } catch (const LinkClosed&) {
    }
    {
        // replies cut short by the end of the session are over too
        std::lock_guard lock(s_.mutex);
        // Both counters rise and fall together, so what is left in pending_ is this session's
        // share of inFlight.
        s_.inFlight -= pending_;
        pending_ = 0;
    }
    link_->close();
}

// Returns the next byte, or nothing at the timeout. It waits in slices of at most 10 ms so that a
// stop or drop is seen soon; either throws End, which takes a caller in the middle of a frame or
// an answer straight back to run.
std::optional<std::uint8_t> Session::read(milliseconds timeout)
{
    if (pushback_) {
        auto b = pushback_;
        pushback_.reset();
        return b;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (s_.stopping.load())
            throw End{};
        std::optional<std::string> talk;
        {
            std::lock_guard lock(s_.mutex);
            if (dropped())
                throw End{};
            talk = s_.faults.dueTalk(std::chrono::steady_clock::now());
        }
        if (talk)
            link_->write(*talk);
        // rounded up: a wait cut to 0 ms in the last millisecond would poll the link without sleeping
        auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        auto wait = std::clamp(left, milliseconds(0), kSlice);
        if (auto b = link_->read(wait))
            return b;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
    }
}

void Session::onFrame()
{
    std::string raw = byte(kFrameStart);
    for (int i = 0; i < 2; ++i) {
        auto b = read(kByteWait);
        if (!b) {
            keepStray(raw);
            return;
        }
        raw += static_cast<char>(*b);
    }
    // A 04 at the start of a field ends the frame when the byte after it is the right check byte;
    // otherwise it was field data. A frame whose check byte never matches ends at its last such 04
    // once no more bytes come.
    std::optional<std::size_t> candidate;
    bool good = false;
    std::size_t end = 0;
    for (;;) {
        // Until a possible end is seen, the sender gets the normal byte wait. After an end with a
        // wrong check byte, silence for badFrameWait closes the frame as damaged.
        auto b = read(candidate ? s_.options.badFrameWait : kByteWait);
        if (!b) {
            if (!candidate) {
                keepStray(raw);
                return;
            }
            end = *candidate;
            break;
        }
        // Size 3 means only start, device and command are in, so a frame without fields can end
        // here. A 04 further inside a field is plain data.
        bool fieldStart = raw.size() == 3 || raw.back() == '\0';
        if (*b == kEnd && fieldStart) {
            auto c = read(kByteWait);
            raw += static_cast<char>(kEnd);
            if (!c) {
                keepStray(raw);
                return;
            }
            if (checkByte(raw) == *c) {
                raw += static_cast<char>(*c);
                good = true;
                end = raw.size() - 2;
                break;
            }
            candidate = raw.size() - 1;
            raw += static_cast<char>(*c);
            continue;
        }
        raw += static_cast<char>(*b);
        if (raw.size() > kMaxFrame) {
            keepStray(raw);
            return;
        }
    }
    // end is the index of the 04 and end + 1 that of the check byte: a 5-byte frame without fields
    // has end 3 and an empty body. Bytes beyond that exist only after a wrong check byte and are
    // filed as stray.
    std::string extra = raw.substr(end + 2);
    raw.resize(end + 2);

    Frame frame;
    frame.connection = number_;
    frame.device = static_cast<std::uint8_t>(raw[1]);
    frame.command = static_cast<std::uint8_t>(raw[2]);
    frame.fields = splitFields(std::string_view(raw).substr(3, end - 3));
    frame.raw = raw;
    frame.checkOk = good;
    frame.received = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(s_.mutex);
        frame.index = ++s_.frameCount;
        s_.record(frame);
        s_.keepStray(extra);
        // Counted until the reply is sent or given up. Each way out of decide must settle this or
        // leave it to whoever sends the held or late reply.
        ++s_.inFlight;
        ++pending_;
    }
    last_ = frame;
    uploadBlock_ = 0;
    if (held_) {
        // the library gave up waiting and sent a frame again: the held reply is void
        held_.reset();
        std::lock_guard lock(s_.mutex);
        --s_.inFlight;
        --pending_;
    }
    decide(frame);
}

// The caller holds the mutex. A new drop generation is reported once; a serial line notes it and
// goes on.
bool Session::dropped()
{
    if (s_.dropGeneration == dropGeneration_)
        return false;
    dropGeneration_ = s_.dropGeneration;
    return !serial_;  // a serial line cannot be dropped
}

void Session::keepStray(std::string_view bytes)
{
    std::lock_guard lock(s_.mutex);
    s_.keepStray(bytes);
}

// Picks one reply for a frame. The first matching case wins, so a bad check byte comes before the
// planned faults and the normal answer from prepare comes last. The reply is then sent at once or
// put in late_.
void Session::decide(const Frame& frame)
{
    Reply reply;
    reply.frame = frame.index;
    {
        std::lock_guard lock(s_.mutex);
        FaultBook& faults = s_.faults;
        const std::uint8_t c = frame.command;
        if (s_.options.device && frame.device != *s_.options.device) {
            --s_.inFlight;
            --pending_;
            return;
        }
        faults.received(frame);
        const auto spanDue = faults.spanDue(frame);
        s_.applyDue(frame.received);
        if (!frame.checkOk) {
            reply.kind = Reply::Kind::Bytes;
            reply.bytes = byte(kNak) + byte(s_.options.errFrame);
        } else if (faults.take(Fault::Kind::Drop, c, frame.index)) {
            // Settled before End is thrown, so run does not take this frame off a second time.
            --s_.inFlight;
            --pending_;
            if (serial_)
                return;  // the frame is lost on the line
            throw End{};
        } else if (auto r = faults.take(Fault::Kind::Refuse, c, frame.index)) {
            reply.kind = Reply::Kind::Bytes;
            reply.bytes = byte(kNak) + byte(r->error);
            if (c == 0x22 && s_.state.documentOpen())
                s_.state.setCorrectionPending(true);  // a refused closing leaves an invalid document
        } else if (faults.take(Fault::Kind::Silence, frame)) {
            --s_.inFlight;
            --pending_;
            return;
        } else if (auto g = faults.take(Fault::Kind::Garbage, frame)) {
            reply.kind = Reply::Kind::Bytes;
            reply.bytes = g->bytes;
        } else if (faults.busy.active && (!faults.busy.command || *faults.busy.command == c)) {
            // prepare has not run, so the state has not handled this frame. If the library sends
            // another frame before a poll or release frees this one, it never takes effect.
            held_ = frame;
            return;
        } else if (auto a = faults.take(Fault::Kind::AckBefore, c, frame.index)) {
            // The library gets its ACK now, while the frame waits in deferred with its due time.
            // Its text is converted here because this path skips prepare, which does that for
            // other frames.
            Frame later = frame;
            if (serial_)
                for (std::string& f : later.fields)
                    f = cp852ToCp1250(f);
            s_.deferred.push_back({std::move(later), frame.received + a->wait});
            reply.kind = Reply::Kind::Bytes;
            reply.bytes = byte(kAck);
        } else {
            reply = prepare(frame);
        }
        if (reply.kind != Reply::Kind::Drop) {
            if (auto d = faults.take(Fault::Kind::Delay, frame))
                reply.delay = d->wait;
            if (auto t = faults.take(Fault::Kind::Tear, frame)) {
                reply.tear = t->bytes;
                reply.tearBlock = t->block;
                reply.tearWait = t->wait;
            }
            // a span holds the reply; a reply after late ones waits for them
            const bool queueLive = !late_.empty() && late_.back().generation == faults.spanGeneration;
            // With the last late reply due at 500 ms, a frame received at 300 ms with no span of
            // its own is also due at 500 and goes out behind it. Once the span generation has
            // changed, queued replies no longer wait, so their due time is not carried over.
            if (spanDue || !late_.empty()) {
                auto due = spanDue.value_or(frame.received);
                if (queueLive)
                    due = std::max(due, late_.back().due);
                late_.push_back({reply, due, faults.spanGeneration});
                return;
            }
        }
    }
    deliver(reply);
    finishReply();
}

// Sends late replies in order while the front one is due. A reply from an older span generation
// goes out without waiting for its time.
void Session::deliverDue()
{
    while (!late_.empty() && !pushback_) {  // a frame the library began goes first
        {
            std::lock_guard lock(s_.mutex);
            if (late_.front().generation == s_.faults.spanGeneration &&
                std::chrono::steady_clock::now() < late_.front().due)
                return;
        }
        const Reply reply = late_.front().reply;
        late_.pop_front();
        deliver(reply);
        finishReply();
    }
}

// Turns a frame into a reply; the caller holds the mutex. The order of the faults around
// state.handle matters: a script returns before it and leaves the state untouched, while DropAfter
// and RefuseAfter come after it, so the frame's effect stays.
Session::Reply Session::prepare(const Frame& frame)
{
    Reply reply;
    reply.frame = frame.index;
    const std::uint8_t c = frame.command;
    if (auto shape = s_.faults.take(Fault::Kind::Shape, c, frame.index))
        reply.shape = shape->shape;
    if (auto script = s_.faults.take(Fault::Kind::Script, c, frame.index)) {
        reply.kind = Reply::Kind::Answer;
        reply.bytes = script->bytes;
        return reply;
    }
    Outcome o;
    // The state works in code page 1250 and a serial line carries 852. A copy is converted, so the
    // recorded frame keeps the bytes as received.
    if (serial_) {
        Frame text = frame;
        for (std::string& f : text.fields)
            f = cp852ToCp1250(f);
        o = s_.state.handle(text);
    } else {
        o = s_.state.handle(frame);
    }
    if (s_.faults.take(Fault::Kind::DropAfter, c, frame.index)) {
        // the frame took effect; its reply is lost with the link
        reply.kind = Reply::Kind::Drop;
        return reply;
    }
    if (auto r = s_.faults.take(Fault::Kind::RefuseAfter, c, frame.index)) {
        // the frame took effect; the module still answers it with an error byte
        reply.kind = Reply::Kind::Bytes;
        reply.bytes = byte(kNak) + byte(r->error);
        return reply;
    }
    switch (o.kind) {
    case Outcome::Kind::Ack:
        reply.kind = Reply::Kind::Bytes;
        reply.bytes = byte(kAck);
        break;
    case Outcome::Kind::Refuse:
        reply.kind = Reply::Kind::Bytes;
        reply.bytes = byte(kNak) + byte(o.error);
        break;
    case Outcome::Kind::Answer:
        reply.kind = Reply::Kind::Answer;
        reply.bytes = serial_ || inCp852(c) ? cp1250ToCp852(o.answer) : std::move(o.answer);
        break;
    }
    return reply;
}

// Call without the mutex: markAnswered takes it, and the delay and block exchange can last
// seconds. A Drop ends a TCP session at once; on a serial line it sends nothing and the session
// goes on.
void Session::deliver(const Reply& reply)
{
    if (reply.kind == Reply::Kind::Drop && !serial_)
        throw End{};
    pause(reply.delay);
    switch (reply.kind) {
    case Reply::Kind::None:
    case Reply::Kind::Drop:
        return;
    case Reply::Kind::Bytes:
        // Noted after the delay but before the first byte, so the answer time includes reply.delay
        // and leaves out the tear's wait.
        markAnswered(reply.frame);
        tearAt(reply, 0);
        link_->write(reply.bytes);
        break;
    case Reply::Kind::Answer:
        markAnswered(reply.frame);
        sendAnswer(reply);
        break;
    }
}

void Session::tearAt(const Reply& reply, std::size_t blocksSent)
{
    // Plain bytes ask only for index 0, so a tear set for a later block does nothing there.
    if (!reply.tear || reply.tearBlock != blocksSent)
        return;
    link_->write(*reply.tear);
    pause(reply.tearWait);
}

void Session::markAnswered(std::size_t index)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(s_.mutex);
    if (Frame* f = s_.findFrame(index))
        f->answered = now;
}

void Session::finishReply()
{
    std::lock_guard lock(s_.mutex);
    if (pending_ > 0) {
        --pending_;
        --s_.inFlight;
    }
}

// Sleeps in slices of at most 10 ms, so a stop or drop cuts a long delay short by throwing End.
void Session::pause(milliseconds wait)
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (s_.stopping.load())
            throw End{};
        {
            std::lock_guard lock(s_.mutex);
            if (dropped())
                throw End{};
        }
        std::this_thread::sleep_for(std::min(kSlice, std::chrono::duration_cast<milliseconds>(
                                                         deadline - std::chrono::steady_clock::now())));
    }
}

// Sends an answer block by block and waits for the library after each copy. ACK moves on to the
// next block, NAK repeats the same one, and silence, a new frame or any other byte ends the
// answer.
void Session::sendAnswer(const Reply& reply)
{
    const std::string& answer = reply.bytes;
    const AnswerShape& shape = reply.shape;
    if (answer.empty()) {
        tearAt(reply, 0);
        link_->write(byte(kEnd));
        return;
    }
    std::vector<std::string> blocks;
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < answer.size(); ++i) {
        std::size_t size = 256;
        // The last size in the list repeats: sizes 10 and 20 cut 45 bytes into 10, 20 and 15. The
        // clamp keeps to what buildBlock accepts, and a size of 0 would never move pos forward.
        if (!shape.blockSizes.empty())
            size = shape.blockSizes[std::min(i, shape.blockSizes.size() - 1)];
        size = std::clamp<std::size_t>(size, 1, 256);
        blocks.push_back(answer.substr(pos, size));
        pos += size;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const bool last = i + 1 == blocks.size();
        // With endWithEot the last block also ends as if more followed, and the 04 after the loop
        // closes the answer.
        const std::uint8_t term = last && !shape.endWithEot ? kLastBlockEnd : kBlockEnd;
        tearAt(reply, i);
        int refusals = 0;
        for (;;) {
            std::string block;
            // refusals starts anew for each block. With badCopies 2, two bad copies go out and the
            // third is good; with 3 or more, the third refusal ends the answer before a good copy
            // is sent.
            if (refusals < shape.badCopies) {
                if (shape.wrongTerminator) {
                    block = buildBlock(blocks[i], shape.wrongTerminator);
                } else {
                    block = buildBlock(blocks[i], term);
                    // XOR with a nonzero value always changes the byte, so this copy's check is
                    // sure to fail.
                    block.back() = static_cast<char>(block.back() ^ 0x5A);
                }
            } else {
                block = buildBlock(blocks[i], term);
            }
            link_->write(block);
            std::optional<std::uint8_t> r;
            for (;;) {
                r = read(kReplyWait);
                // Polls during the exchange are counted and skipped, and each starts the reply
                // wait again.
                if (r && *r == kPoll && !serial_) {
                    std::lock_guard lock(s_.mutex);
                    ++s_.polls;
                    continue;
                }
                break;
            }
            if (!r)
                return;  // the library gave up
            if (*r == kFrameStart) {
                pushback_ = r;  // the library gave up and sent the next frame
                return;
            }
            {
                std::lock_guard lock(s_.mutex);
                s_.keepReply(static_cast<char>(*r));
            }
            if (*r == kNak) {
                if (++refusals >= 3) {
                    // the library reads one byte after its third refusal, then gives the block up
                    link_->write(byte(kBlockStart));
                    return;
                }
                continue;
            }
            if (term == kLastBlockEnd || *r != kAck)
                return;  // 03 closes the answer; anything else ends it
            break;
        }
    }
    if (shape.endWithEot)
        link_->write(byte(kEnd));
}

void Session::onUploadBlock()
{
    std::string block = byte(kBlockStart);
    auto lengthByte = read(kByteWait);
    if (!lengthByte) {
        keepStray(block);
        return;
    }
    block += static_cast<char>(*lengthByte);
    // The length byte holds size - 1: a 4 means 5 data bytes, so 7 more bytes are read and the
    // whole block is 9 long.
    std::size_t size = static_cast<std::size_t>(*lengthByte) + 1;
    for (std::size_t i = 0; i < size + 2; ++i) {  // data, terminator, check byte
        auto b = read(kByteWait);
        if (!b) {
            keepStray(block);
            return;
        }
        block += static_cast<char>(*b);
    }
    const std::uint8_t term = static_cast<std::uint8_t>(block[block.size() - 2]);
    const std::uint8_t check = static_cast<std::uint8_t>(block.back());
    const bool ok = checkByte(std::string_view(block).substr(0, block.size() - 1)) == check &&
                    (term == kBlockEnd || term == kLastBlockEnd);
    UploadBlock record{block.substr(2, size), term, ok};
    // Refused blocks count too, so a block sent again is matched against faults under a new
    // number.
    ++uploadBlock_;
    std::string reply;
    {
        std::lock_guard lock(s_.mutex);
        std::optional<Fault> fault;
        if (last_)
            fault = s_.faults.take(Fault::Kind::Upload, last_->command, last_->index, uploadBlock_);
        if (fault)
            reply = fault->bytes;
        else
            reply = ok ? byte(kAck) : byte(kNak) + byte(s_.options.errFrame);
        // A planned reply can refuse a good block but cannot get a bad one accepted. An empty
        // planned reply counts as a refusal.
        const bool accepted = ok && !reply.empty() &&
                              (reply[0] == kAck || reply[0] == kLastBlockEnd || reply[0] == kEnd);
        record.checkOk = ok;
        if (last_) {
            if (Frame* f = s_.findFrame(last_->index)) {
                UploadBlock kept = record;
                if (!accepted)
                    kept.checkOk = false;  // refused data is not part of the upload
                f->uploads.push_back(kept);
            }
            if (accepted)
                s_.state.upload(*last_, serial_ && last_->command == kQrUpload ? cp852ToCp1250(record.data)
                                                                               : record.data);
        } else {
            s_.keepStray(block);
        }
    }
    link_->write(reply);
    if (ok && term == kLastBlockEnd)
        uploadBlock_ = 0;
}

void Session::onPoll()
{
    Reply reply;
    {
        std::lock_guard lock(s_.mutex);
        ++s_.polls;
        if (!held_)
            return;
        BusyFault& busy = s_.faults.busy;
        // With polls at 2, the first poll gets pollReply and leaves 1, the second gets it and
        // turns busy off, and the third gets the real reply. A negative count is not lowered, so
        // polls alone do not end that busy state.
        if (busy.active && busy.polls != 0) {
            std::string answer = byte(busy.pollReply);
            if (busy.polls > 0 && --busy.polls == 0)
                busy.active = false;
            link_->write(answer);
            return;
        }
        // Reached with busy already off or with a count of 0, so a fault set to 0 polls ends at
        // the first one.
        busy.active = busy.active && busy.polls != 0;
        reply = prepare(*held_);
        held_.reset();
    }
    deliver(reply);
    finishReply();
}

}  // namespace fmsim::detail
