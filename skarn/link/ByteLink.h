#pragma once

#include "skarn/Ostrel06FMException.h"
#include "skarn/protocol/FrameBytes.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace skarn {

// A write that failed before its first byte went out: the module got nothing,
// so no answer is owed.
class NothingWritten : public Ostrel06FMException {
public:
    using Ostrel06FMException::Ostrel06FMException;
};

// One transport to the fiscal module, as bytes only: the frame protocol
// (LinkDriver) sits above it and knows nothing of sockets or ports. Every
// failure is thrown as Ostrel06FMException with a return code of skarn.h.
// Used by one thread at a time (the device lock).
class ByteLink {
public:
    ByteLink() = default;
    ByteLink(const ByteLink&) = delete;
    ByteLink& operator=(const ByteLink&) = delete;
    virtual ~ByteLink() = default;

    virtual void open() = 0;
    // Ends the connection; never fails, harmless when not open.
    virtual void close() noexcept = 0;
    virtual bool isOpen() const = 0;

    // Sends every byte, written to the raw log as sent (secret bytes masked).
    // A failure before the first byte went out may be thrown as NothingWritten.
    virtual void writeAll(std::string_view data, SecretRanges secrets = {}) = 0;
    // One byte, waiting at most wait for it; nothing when none came in time.
    // Received bytes go to the raw log as received.
    virtual std::optional<unsigned char> readByte(std::chrono::milliseconds wait) = 0;
    // Throws away every byte received and not yet taken, those waiting in
    // the link included, without waiting for more; they go to the raw log as
    // dropped. A late answer can then never pass for the next frame's.
    virtual void dropInput() = 0;
    // Makes the link anew after a request whose answer may still come, so
    // that it cannot arrive on the new one: true when done, false for a link
    // that cannot be made anew (a serial line). A failed attempt throws and
    // leaves the link closed.
    virtual bool renew() { return false; }
    // The key under which the link's being out of step outlives its close:
    // the port a later open meets again, read once open. Empty for a link
    // that is new at every open (a TCP connection).
    virtual std::string stepKey() const { return {}; }

    // One byte the protocol sends of its own (acknowledgement, refusal, reply).
    virtual void writeOwnByte(unsigned char byte) {
        char c = static_cast<char>(byte);
        writeAll(std::string_view(&c, 1));
    }
    // One protocol byte within what is left of the window; left shrinks by
    // the time counted against it, so bytes a request skips never restart its
    // wait. A link whose module can say it is busy (a serial line's CTS) waits
    // on while it does, and the window then starts over (left = window),
    // inside the link's own bound for the whole wait.
    virtual std::optional<unsigned char> awaitProtocolByte(std::chrono::milliseconds window,
                                                           std::chrono::milliseconds& left) {
        (void)window;
        const auto start = std::chrono::steady_clock::now();
        std::optional<unsigned char> byte = readByte(left);
        const auto spent = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        left = std::max(left - spent, std::chrono::milliseconds{0});
        return byte;
    }
};

}  // namespace skarn
