/*
 * Carries the device protocol over a TCP socket: it connects, sends frames closed by a check byte,
 * gathers answers block by block and uploads data in blocks. sendAll is the way out to the socket,
 * and readByte is the way in, refilling a receive buffer and dealing with busy and poll bytes on
 * the way. Commands, questions and single answer blocks run under threeAttempts, which repeats
 * after a time-out; uploads have a loop of their own. The socket and the buffer are shared without
 * a lock here, so operations must not overlap, and open must come before any transfer.
 */
#include "skarn/TcpDriver.h"

#include "skarn/Ostrel06FMException.h"
#include "skarn/ProtocolWaits.h"
#include "skarn/ReturnCodes.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skarn {
namespace {

[[noreturn]] void fail(int code) {
    throw Ostrel06FMException(code);
}

// A failed system call: errno is read here, before anything can overwrite it.
[[noreturn]] void failSystem(const char* call) {
    int error = errno;
    throw Ostrel06FMException(codes::kLinkFailure, std::string(call) + ": " + std::system_category().message(error));
}

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

TcpDriver::TcpDriver(std::string port) : LinkDriver(std::move(port)) {}

TcpDriver::~TcpDriver() {
    // Covers a driver that is destroyed without a call to close().
    closeSocket();
}

void TcpDriver::closeSocket() noexcept {
    if (socket_ >= 0)
        ::close(socket_);
    // -1 means no socket and makes a second call do nothing. The system may hand the old
    // descriptor number to another file, so it must not be closed twice.
    socket_ = -1;
}

void TcpDriver::open() {
    const std::string& text = port();
    // The port is "host" or "host:port". "till:5000" gives host "till" and service "5000"; "till"
    // and "till:" both fall back to 64000.
    std::size_t colon = text.find(':');
    std::string host = text.substr(0, colon);
    std::string service = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (service.empty())
        service = "64000";
    std::string line = "host: " + host + " port: " + service + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);

    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are looked up; the loop below tries them in the order the
    // resolver gives.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || !found)
        throw Ostrel06FMException(codes::kLinkFailure, std::string("getaddrinfo: ") + gai_strerror(resolved));
    std::unique_ptr<addrinfo, AddressListDeleter> list(found);

    // On a repeated open the earlier socket goes first, and bytes received from it are dropped so
    // that they are not read as answers of the new link.
    closeSocket();
    dropInput();
    for (addrinfo* address = list.get(); address; address = address->ai_next) {
        int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0)
            failSystem("socket");
        int result;
        do {
            result = ::connect(fd, address->ai_addr, address->ai_addrlen);
        } while (result != 0 && errno == EINTR);
        // The first address that accepts is kept. One that does not is closed and the next is
        // tried, whereas failing to create a socket ends the open at once.
        if (result == 0) {
            socket_ = fd;
            break;
        }
        ::close(fd);
    }
    if (socket_ < 0)
        throw Ostrel06FMException(codes::kLinkFailure, "connect: no address of " + host + " answered");
    // Single protocol bytes (acknowledgements, polls) must not wait for Nagle.
    int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setOpen(true);
}

void TcpDriver::close() {
    // A close without an open link does nothing, so repeated calls are allowed.
    if (!isOpen())
        return;
    closeSocket();
    dropInput();
    setOpen(false);
}

void TcpDriver::sendAll(std::string_view data, SecretRanges secrets) {
    if (socket_ < 0)
        throw Ostrel06FMException(codes::kLinkFailure, "link not open");
    // Logged before sending, so the raw log shows these bytes even when the send fails.
    logRawBytes(data, kSent, secrets);
    while (!data.empty()) {
        // send may take only part of the data, so the loop drops what was taken and goes on with
        // the rest. MSG_NOSIGNAL turns a connection closed by the peer into an error code instead
        // of SIGPIPE, which would by default end the process.
        ssize_t sent = ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            failSystem("send");
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void TcpDriver::sendByte(unsigned char byte) {
    char c = static_cast<char>(byte);
    sendAll(std::string_view(&c, 1));
}

std::size_t TcpDriver::write(std::string_view data, SecretRanges secrets) {
    sendAll(data, secrets);
    return data.size();
}

bool TcpDriver::waitReadable(std::size_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so signals that interrupt poll do not lengthen the wait.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A negative time would make poll wait without limit.
        if (left < 0)
            left = 0;
        pollfd entry{socket_, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left));
        // Also true when the peer has closed or the socket has failed; the recv that follows then
        // reports which.
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            failSystem("poll");
    }
}

// Without a time-out, silence for one protocol wait sends a single poll, and a second silent wait
// gives kNoAnswer. With a time-out there is one wait and no poll. raw decides only what happens to
// bytes that arrive: they are returned as they are, which block contents need, since 0x11 and 0x13
// may be data there.
unsigned char TcpDriver::readByte(bool raw, std::size_t timeoutMs) {
    if (socket_ < 0)
        throw Ostrel06FMException(codes::kLinkFailure, "link not open");
    bool polled = false;
    for (;;) {
        if (index_ >= count_) {
            std::size_t wait = timeoutMs > 0 ? timeoutMs : static_cast<std::size_t>(protocolWait().count());
            if (!waitReadable(wait)) {
                if (timeoutMs > 0 || polled)
                    fail(codes::kNoAnswer);
                sendByte(bytes::kPoll);
                polled = true;
                continue;
            }
            ssize_t received;
            do {
                received = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
            } while (received < 0 && errno == EINTR);
            if (received < 0)
                failSystem("recv");
            // recv gives 0 when the peer has closed the connection in order. The code is
            // kLinkFailure, which threeAttempts does not repeat, as nothing more can come over
            // this socket.
            if (received == 0)
                throw Ostrel06FMException(codes::kLinkFailure, "recv: connection closed by the peer");
            count_ = static_cast<int>(received);
            index_ = 0;
            logRawBytes(std::string_view(buffer_.data(), static_cast<std::size_t>(received)), kReceived);
        }
        auto byte = static_cast<unsigned char>(buffer_[static_cast<std::size_t>(index_++)]);
        if (raw || timeoutMs > 0)
            return byte;
        if (byte == bytes::kBusy) {
            // A busy device is alive, so it earns a fresh wait and a fresh poll; as long as it
            // keeps sending busy bytes the wait goes on.
            polled = false;
            continue;
        }
        if (byte == bytes::kPoll) {
            // A poll byte in reply to our own poll counts as no answer, which lets threeAttempts
            // send again. Without a poll of ours outstanding it is skipped.
            if (polled)
                fail(codes::kNoAnswer);
            continue;
        }
        return byte;
    }
}

namespace {

// A refusal: the error byte that follows is the code; 0x00 is no valid code.
[[noreturn]] void refused(unsigned char errorByte) {
    // For example, error byte 0x21 leaves as code 33. Such a code is never kNoAnswer, so a refused
    // command is not repeated.
    fail(errorByte == 0 ? codes::kByteNotAllowed : errorByte);
}

// The check byte goes at the end and moves nothing, so the secret ranges of the frame still fit
// the result.
std::string withCheckByte(std::string_view data) {
    std::string wire;
    wire.reserve(data.size() + 1);
    wire.append(data);
    wire += static_cast<char>(checkByte(data));
    return wire;
}

// Up to three attempts. An attempt gives a result, or nothing to ask for the
// next one; a time-out (-10202) also starts the next attempt, any other code
// ends the operation, and a failure that is not the library's own becomes
// -10001. After three attempts: -10202.
template <typename Attempt>
auto threeAttempts(Attempt attempt) -> typename decltype(attempt())::value_type {
    for (int i = 0; i < 3; ++i) {
        try {
            // Tests whether there is a result, not its value: an attempt that returns false has
            // succeeded and ends the loop.
            if (auto result = attempt())
                return *std::move(result);
        } catch (const Ostrel06FMException& e) {
            // The calls nest: when an answer block runs out of attempts inside a question, its
            // kNoAnswer reaches the outer loop, which sends the whole question again.
            if (e.code() != codes::kNoAnswer)
                throw;
        } catch (...) {
            fail(codes::kTcpFailure);
        }
    }
    fail(codes::kNoAnswer);
}

}  // namespace

void TcpDriver::sendFrame(const FrameBytes& frame) {
    const std::string wire = withCheckByte(frame.bytes);
    threeAttempts([&]() -> std::optional<bool> {
        // Drops what a former exchange left behind, so that a late acknowledgement is not taken
        // for the answer to this frame.
        dropInput();
        sendAll(wire, frame.secrets);
        unsigned char answer = readByte(false, 0);
        if (answer == bytes::kAck)
            return true;
        if (answer == bytes::kRefusal)
            refused(readByte(false, 0));
        fail(codes::kByteNotAllowed);
    });
}

std::string TcpDriver::query(const FrameBytes& frame) {
    return queryAttempts(frame, false);
}

std::string TcpDriver::queryPending(const FrameBytes& frame) {
    return queryAttempts(frame, true);
}

std::string TcpDriver::queryAttempts(const FrameBytes& frame, bool pending) {
    const std::string wire = withCheckByte(frame.bytes);
    return threeAttempts([&]() -> std::optional<std::string> {
        // Made anew in each attempt, so blocks gathered before a time-out do not end up twice in
        // the answer.
        std::string answer;
        // A pending question keeps bytes that have already arrived and reads them as the start of
        // its answer.
        if (!pending)
            dropInput();
        sendAll(wire, frame.secrets);
        unsigned char first = readByte(false, 0);
        if (first == bytes::kBlockStart) {
            // Each call takes one block and returns true when it has already read the start byte
            // of the next.
            while (readAnswerBlock(answer, pending)) {
            }
            return answer;
        }
        // An end byte in place of a block is a valid, empty answer.
        if (first == bytes::kEnd)
            return answer;
        if (first == bytes::kRefusal)
            refused(readByte(false, 0));
        fail(codes::kByteNotAllowed);
    });
}

bool TcpDriver::readAnswerBlock(std::string& answer, bool pending) {
    return threeAttempts([&]() -> std::optional<bool> {
        // The caller has already read the start byte. It is put back here because the check byte
        // covers it.
        std::string block(1, static_cast<char>(bytes::kBlockStart));
        unsigned char length = readByte(true, 0);
        block += static_cast<char>(length);
        // The length byte holds the count less one: 0 stands for 1 byte and 255 for 256, hence the
        // <=.
        for (int i = 0; i <= length; ++i)
            block += static_cast<char>(readByte(true, 0));
        unsigned char terminator = readByte(true, 0);
        block += static_cast<char>(terminator);
        unsigned char check = readByte(true, 0);
        bool good = checkByte(block) == check;
        if (good && terminator == bytes::kBlockEnd) {
            // Skips the start and length bytes; the terminator after the data is left out by the
            // count.
            answer.append(block, 2, static_cast<std::size_t>(length) + 1);
            sendByte(bytes::kAck);
            unsigned char next = readByte(false, 0);
            if (next == bytes::kBlockStart)
                return true;
            if (next == bytes::kEnd)
                return false;
            fail(codes::kByteNotAllowed);
        }
        if (good && terminator == bytes::kLastBlockEnd) {
            answer.append(block, 2, static_cast<std::size_t>(length) + 1);
            // The last block is answered with 0x03 instead of an acknowledgement, and no reply is
            // awaited.
            sendByte(bytes::kLastBlockEnd);
            return false;
        }
        // A bad check byte (or, in a question, a bad terminator): refuse the block.
        if (good && pending)
            fail(codes::kByteNotAllowed);
        // Asks the device for the same block again. Nothing of the refused block has been added to
        // the answer, and the three attempts count per block.
        sendByte(bytes::kRefusal);
        unsigned char next = readByte(false, 0);
        if (next == bytes::kBlockStart)
            return std::nullopt;  // sent again: the next try
        if (next == bytes::kEnd)
            return false;
        fail(codes::kByteNotAllowed);
    });
}

void TcpDriver::sendBlocks(std::string_view data, bool last) {
    try {
        // With 600 bytes the blocks hold 256, 256 and 88, with length bytes 255, 255 and 87. The
        // last one ends with 0x03 if last is set, otherwise with 0x17 like the others. Empty data
        // sends no block at all, whatever last says.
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
            // A block is sent again only after an answer that none of the branches below knows.
            // Silence throws from readByte and ends the upload without another attempt.
            for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
                dropInput();
                sendAll(wire);
                unsigned char answer = readByte(false, 0);
                if (answer == bytes::kAck)
                    accepted = true;
                else if (answer == bytes::kLastBlockEnd || answer == bytes::kEnd)
                    return;
                else if (answer == bytes::kRefusal) {
                    // Takes the error byte off the link; its value is not passed on, as uploads
                    // report one code for all failures.
                    readByte(false, 0);
                    fail(codes::kTcpFailure);
                }
            }
            if (!accepted)
                fail(codes::kTcpFailure);
        }
    } catch (...) {
        // Replaces whatever was thrown, time-outs and socket errors included, so the detail text
        // is lost here.
        fail(codes::kTcpFailure);
    }
}

}  // namespace skarn
