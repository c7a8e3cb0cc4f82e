#pragma once
// The message channel between programs of one user: registered message names, "windows" that
// receive messages, and posting a message to a window. A window is a Unix datagram socket in the
// user's runtime folder, named by its handle; a message is one datagram of its number (32 bits),
// wParam (64 bits) and lParam (64 bits, signed), little-endian. Only peers of the same user are
// taken: the folder is the user's alone (0700) and each datagram's sender is checked.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class MainLoop;

using WindowHandle = std::uint64_t;

struct WindowMessage {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

/// Sent to the window of a running copy that a second copy found: come to the front.
inline constexpr std::uint32_t kActivateMessage = 0x0006;

/// The first number a registered name gets; numbers below are the channel's own messages.
inline constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;

/// Size of one message on the wire.
inline constexpr std::size_t kWindowMessageSize = 20;

/// Most messages an endpoint holds for its main thread; beyond it messages are dropped.
inline constexpr std::size_t kMessageQueueLimit = 1024;

/// How long the main thread hands queued messages to the handler before other work gets its turn.
inline constexpr std::chrono::milliseconds kMessageBatchTime{20};

/// Longest wait of a post for room in a window's full queue.
inline constexpr std::chrono::milliseconds kPostWait{20};

/// The runtime folder as a system (UTF-8) path: $XDG_RUNTIME_DIR, else /tmp/zr7700s-<uid>, created
/// with mode 0700 when missing. Throws std::runtime_error unless it is a real folder (no link) of
/// the effective user that nobody else may enter.
std::string runtimeFolder();

/// The number of a message name, the same for every program of the user: 0xC000 upwards, kept in
/// a registry file of the runtime folder that is changed under flock. 0 when the name is empty,
/// holds a line end, the numbers are used up or the registry cannot be used.
std::uint32_t registerMessage(const std::string& name);

/// Posts a message to a window; false (nothing happens) when the window has no endpoint or its
/// queue is full. The system queues only a few messages per endpoint, so with the queue full the
/// post waits up to kPostWait for the window's receiver to make room; a window that made none in
/// that time is not waited for again until it takes a message.
bool postMessage(WindowHandle target, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

/// Wire form of a message, and back (nullopt unless the size is exactly kWindowMessageSize).
std::string encodeWindowMessage(const WindowMessage& message);
std::optional<WindowMessage> decodeWindowMessage(std::string_view bytes);

/// Path of the endpoint of a window handle in the runtime folder.
std::string windowPath(WindowHandle handle);
/// The handle named by an endpoint's file name ("zr7700s.window-<n>"), nullopt for any other name.
std::optional<WindowHandle> windowHandleOfName(std::string_view name);

/// A window: an endpoint with a fresh handle from the registry. A thread of its own receives each
/// message of the same user into a queue that the main thread empties in batches, handing each
/// message to `handler` in the order it came; other work of the main loop runs between batches
/// (a batch takes what was queued when it began, for at most kMessageBatchTime). A burst lasts
/// from a message that found the queue empty until the queue is empty again.
/// The queue holds at most `queueLimit` messages. When it is full, a message that repeats the one
/// queued before it goes first (from the newest such run), so that a flood of one message leaves
/// room for others; with no repeat queued the new message goes.
/// Make and destroy it on the main thread; no handler call starts after the destructor.
class MessageEndpoint {
public:
    using Handler = std::function<void(const WindowMessage&)>;
    /// Told of the end of each burst with the number of messages it dropped (0 for none).
    using BurstHandler = std::function<void(std::size_t dropped)>;

    /// Throws std::runtime_error when the runtime folder or the socket cannot be used.
    MessageEndpoint(Handler handler, MainLoop& loop, std::size_t queueLimit = kMessageQueueLimit);
    ~MessageEndpoint();
    MessageEndpoint(const MessageEndpoint&) = delete;
    MessageEndpoint& operator=(const MessageEndpoint&) = delete;

    WindowHandle handle() const;

    /// Replaces the handler (main thread).
    void setHandler(Handler handler);
    /// Sets what hears of the end of each burst (main thread); without one drops go unreported.
    void setBurstHandler(BurstHandler handler);

private:
    struct State;
    std::shared_ptr<State> state_;
};

/// One running copy per title: an exclusive flock on a lock file in the runtime folder named by the
/// title's bytes in hexadecimal, beside a link of that name to the copy's window.
class InstanceLock {
public:
    /// Takes the lock for `title` and links it to `window`, replacing the link and the endpoint of a
    /// copy that ended without cleaning up. Held by another process: posts kActivateMessage to the
    /// window its link names and returns null. Throws std::runtime_error when the runtime folder or
    /// the lock file cannot be used.
    static std::unique_ptr<InstanceLock> acquire(const std::string& title, WindowHandle window);

    /// Removes the link and releases the lock.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// Moves lock and link to another title; false (and nothing changed) when another process
    /// holds that title.
    bool moveTo(const std::string& title);

    const std::string& title() const { return title_; }

    /// Path of the lock file and of the link of a title (system paths).
    static std::string lockPath(const std::string& title);
    static std::string linkPath(const std::string& title);

private:
    InstanceLock(std::string title, WindowHandle window, int fd);

    std::string title_;
    WindowHandle window_;
    int fd_;
};

}  // namespace platform
