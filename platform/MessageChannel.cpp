/*
 * Carries fixed-size messages between processes of one user and keeps the shared state they need
 * in a runtime folder. A post encodes the message and sends it as one datagram to the target's
 * socket; there the endpoint's receiver thread checks the sender's user, decodes it and queues it
 * under a mutex, and the main loop drains the queue in batches. Handles and message numbers come
 * from a registry file that is read and rewritten under flock. The per-title lock keeps a link to
 * its owner's window, through which a second copy reaches the first, so the window must exist
 * before the lock is acquired.
 */
#include "platform/MessageChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/Descriptor.h"
#include "platform/MainLoop.h"

namespace platform {

namespace {

constexpr const char* kPrefix = "zr7700s.";
constexpr const char* kWindowPrefix = "zr7700s.window-";
// Registered numbers run from 0xC000 to this one, which leaves room for 16384 names.
constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;

// The largest 64-bit value has 20 digits, so the buffer always suffices and the error code needs
// no check. to_chars writes no terminator; result.ptr marks the end.
std::string decimal(std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void checkOwnFolder(const std::string& folder) {
    // lstat does not follow a link, so a link to a folder fails S_ISDIR. The mask refuses any
    // right of group or others: 0750 leaves 050, 0700 leaves 0.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0)
        throw std::runtime_error("Runtime folder '" + folder + "' is not the user's own folder with mode 0700");
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, so that one of the zeros set above stays behind
    // the text as its terminator; copy() adds none.
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    return true;
}

// The registry: "M <number> <name>" per registered name and "H <last handle>", one per line.
struct Registry {
    std::map<std::string, std::uint32_t> messages;
    std::uint64_t lastHandle = 0;
};

// Lines that do not parse are skipped, and so vanish at the next rewrite. A name is the whole rest
// of its line and may hold spaces: "M 49152 a b" gives "a b" the number 49152.
Registry parseRegistry(const std::string& text) {
    Registry registry;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // The shortest useful line is like "H 0"; the length check also keeps line[1] and the text
        // from index 2 on within bounds.
        if (line.size() < 3 || line[1] != ' ') continue;
        const char* first = line.data() + 2;
        const char* last = line.data() + line.size();
        if (line[0] == 'H') {
            // On text that is no number from_chars leaves lastHandle as it was.
            std::from_chars(first, last, registry.lastHandle);
        } else if (line[0] == 'M') {
            std::uint32_t number = 0;
            auto result = std::from_chars(first, last, number);
            if (result.ec != std::errc() || result.ptr == last || *result.ptr != ' ') continue;
            registry.messages[std::string(result.ptr + 1, last)] = number;
        }
    }
    return registry;
}

std::string formatRegistry(const Registry& registry) {
    std::string text = "H " + decimal(registry.lastHandle) + "\n";
    for (const auto& [name, number] : registry.messages) text += "M " + decimal(number) + " " + name + "\n";
    return text;
}

// Runs `change` on the registry under an exclusive flock and writes it back when it returns true.
template <typename Change>
bool changeRegistry(Change change) {
    // A false result means either that file access failed or that `change` declined to write, so
    // callers pass their results out through captured variables.
    const std::string path = runtimeFolder() + "/" + kPrefix + "registry";
    Descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // Each call opens the file anew, and flock belongs to that opening, so threads of one process
    // exclude each other as well. For the same reason `change` must not call changeRegistry
    // itself: the inner call would wait forever for the outer lock.
    if (file.get() < 0 || ::flock(file.get(), LOCK_EX) != 0) return false;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    Registry registry = parseRegistry(text);
    if (!change(registry)) return false;
    const std::string updated = formatRegistry(registry);
    // Truncating first drops the tail of a longer old text. Reading has moved the file position to
    // the old end, so pwrite gets explicit offsets, starting from 0.
    if (::ftruncate(file.get(), 0) != 0) return false;
    std::size_t written = 0;
    // A write may take only part of the text: if 200 of 300 bytes went out, the next round writes
    // the remaining 100 at offset 200.
    while (written < updated.size()) {
        const ssize_t n = ::pwrite(file.get(), updated.data() + written, updated.size() - written,
                                   static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

WindowHandle newHandle() {
    WindowHandle handle = 0;
    if (!changeRegistry([&](Registry& registry) {
            // The increment comes first, so an empty registry yields handle 1 and 0 stays free to
            // mean "no window". The number is used up even if the caller fails to bind an endpoint
            // for it.
            handle = ++registry.lastHandle;
            return true;
        }))
        throw std::runtime_error("The window registry in the runtime folder cannot be used");
    return handle;
}

// The lowest byte goes first: 0xC001 in 4 bytes becomes 01 C0 00 00.
void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Starts at the highest byte and shifts it up as the lower ones follow. The cast to unsigned char
// keeps a byte such as 0xFF from being sign-extended over the higher bits. The caller must make
// sure that at + count lies within the text.
std::uint64_t getLittleEndian(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Makes any title usable as part of a file name, since a '/' in it turns into digits: "A/" gives
// "412F".
std::string hexText(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0x0F]);
    }
    return hex;
}

// The window a title's link names, if any.
std::optional<WindowHandle> linkedWindow(const std::string& link) {
    char target[256];
    // readlink adds no terminator, so the length comes from n. A missing link, or a file that is
    // not a link, gives a negative n and thus no window.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return std::nullopt;
    return windowHandleOfName(std::string_view(target, static_cast<std::size_t>(n)));
}

// Points the title's link at `window`, removing a stale link and the endpoint it named.
bool linkTo(const std::string& title, WindowHandle window) {
    // The caller must hold the title's lock: only then is the window named by an existing link
    // known to belong to a copy that no longer runs, and its endpoint may be removed. A link that
    // already names `window` must not cost that window its own endpoint.
    const std::string link = InstanceLock::linkPath(title);
    if (auto stale = linkedWindow(link); stale && *stale != window) ::unlink(windowPath(*stale).c_str());
    ::unlink(link.c_str());
    // The target is a bare file name, relative to the link's folder, which is the form
    // windowHandleOfName reads back.
    const std::string target = kWindowPrefix + decimal(window);
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

// The lock file of a title, locked; -1 with `held` set when another process holds it.
int lockTitle(const std::string& title, bool& held) {
    held = false;
    const std::string path = InstanceLock::lockPath(title);
    // The lock lasts as long as this descriptor stays open, so the caller must keep it. O_CLOEXEC
    // keeps a program started by exec from holding the lock on. The file itself stays in place
    // after release; if it were removed, two processes could each lock a different file under the
    // same path.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("Lock file '" + path + "' cannot be opened: " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so the reason is saved first.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            held = true;
            return -1;
        }
        throw std::runtime_error("Lock file '" + path + "' cannot be locked: " + std::strerror(error));
    }
    return fd;
}

}  // namespace

std::string runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        // Trailing slashes go before the check, because lstat on "dir/" would follow a link named
        // "dir". The size test keeps the root "/" from becoming empty.
        std::string folder = runtime;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        checkOwnFolder(folder);
        return folder;
    }
    const std::string folder = "/tmp/zr7700s-" + decimal(::geteuid());
    // An existing folder is no error here, since under /tmp it may stem from an earlier run;
    // checkOwnFolder then refuses it if it is a link or belongs to another user.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Runtime folder '" + folder + "' cannot be created: " + std::strerror(errno));
    checkOwnFolder(folder);
    return folder;
}

std::uint32_t registerMessage(const std::string& name) {
    // A line end inside a name would split its registry line in two.
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos) return 0;
    std::uint32_t number = 0;
    try {
        changeRegistry([&](Registry& registry) {
            if (auto found = registry.messages.find(name); found != registry.messages.end()) {
                number = found->second;
                return false;  // nothing to write
            }
            // Takes one more than the highest number in use and fills no gaps: with 0xC000 and
            // 0xC004 taken, the next name gets 0xC005. The search and the write happen under one
            // lock, so two programs cannot give the same number to different names.
            std::uint32_t next = kFirstRegisteredMessage;
            for (const auto& entry : registry.messages)
                if (entry.second >= next) next = entry.second + 1;
            if (next > kLastRegisteredMessage) return false;
            registry.messages[name] = number = next;
            return true;
        });
    } catch (const std::runtime_error&) {
        return 0;
    }
    return number;
}

// The number takes bytes 0 to 3, wParam 4 to 11 and lParam 12 to 19; decodeWindowMessage reads at
// the same offsets, so both must change together.
std::string encodeWindowMessage(const WindowMessage& message) {
    std::string bytes;
    bytes.reserve(kWindowMessageSize);
    putLittleEndian(bytes, message.message, 4);
    putLittleEndian(bytes, message.wParam, 8);
    putLittleEndian(bytes, static_cast<std::uint64_t>(message.lParam), 8);
    return bytes;
}

std::optional<WindowMessage> decodeWindowMessage(std::string_view bytes) {
    // The exact size also keeps the reads below in bounds: the last one ends at 12 + 8 = 20.
    if (bytes.size() != kWindowMessageSize) return std::nullopt;
    WindowMessage message;
    message.message = static_cast<std::uint32_t>(getLittleEndian(bytes, 0, 4));
    message.wParam = getLittleEndian(bytes, 4, 8);
    message.lParam = static_cast<std::int64_t>(getLittleEndian(bytes, 12, 8));
    return message;
}

// Checks the runtime folder anew on each call and throws when runtimeFolder does.
std::string windowPath(WindowHandle handle) { return runtimeFolder() + "/" + kWindowPrefix + decimal(handle); }

std::optional<WindowHandle> windowHandleOfName(std::string_view name) {
    const std::string_view prefix = kWindowPrefix;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
    WindowHandle handle = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto result = std::from_chars(first, last, handle);
    // The number must reach the end of the name, so "zr7700s.window-12x" is refused, as are handle
    // 0 and a number too large for 64 bits.
    if (result.ec != std::errc() || result.ptr != last || handle == 0) return std::nullopt;
    return handle;
}

namespace {

// Windows whose full queue got no room within a post's wait: their posts do not wait until one
// gets through.
std::mutex stalledMutex;
std::set<WindowHandle> stalledWindows;

bool isStalled(WindowHandle window) {
    std::lock_guard<std::mutex> lock(stalledMutex);
    return stalledWindows.count(window) > 0;
}

void setStalled(WindowHandle window, bool stalled) {
    std::lock_guard<std::mutex> lock(stalledMutex);
    if (stalled)
        stalledWindows.insert(window);
    else
        stalledWindows.erase(window);
}

// Waits until the connected socket's peer has room for a datagram, at most kPostWait.
bool waitForRoom(int socket) {
    // One fixed deadline for all rounds, so that signals interrupting poll do not lengthen the
    // wait.
    const auto until = std::chrono::steady_clock::now() + kPostWait;
    for (;;) {
        // Rounded up, as 0.4 ms left would otherwise count as 0 and end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{socket, POLLOUT, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        // poll also returns for an error or a hang-up alone, which means no room.
        if (ready > 0) return (fd.revents & POLLOUT) != 0;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

bool postMessage(WindowHandle target, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    if (target == 0) return false;
    sockaddr_un address;
    std::string path;
    try {
        path = windowPath(target);
    } catch (const std::runtime_error&) {
        return false;
    }
    if (!fillAddress(path, address)) return false;
    Descriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return false;
    // Connected, so that poll tells when the window's queue has room.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A window that cannot be reached is forgotten here, so that the set does not keep handles
        // of windows that are gone.
        setStalled(target, false);
        return false;
    }
    const std::string bytes = encodeWindowMessage({message, wParam, lParam});
    for (;;) {
        // MSG_DONTWAIT turns a full queue into EAGAIN instead of blocking without limit, and
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
        const ssize_t sent = ::send(socket.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(bytes.size())) {
            setStalled(target, false);
            return true;
        }
        if (sent < 0 && errno == EINTR) continue;
        // Only a full queue is worth waiting for, and only if the window is not marked as stalled.
        // With a hung window the first post thus costs 20 ms and the following ones fail at once.
        if (sent >= 0 || errno != EAGAIN || isStalled(target)) return false;
        // When room appears, the loop sends again instead of assuming success, since another
        // sender may have taken the place meanwhile.
        if (!waitForRoom(socket.get())) {
            setStalled(target, true);
            return false;
        }
    }
}

// ----- MessageEndpoint -----

namespace {

// Compares field by field, because the struct may hold padding bytes that memcmp would compare
// too.
bool sameMessage(const WindowMessage& a, const WindowMessage& b) {
    return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

}  // namespace

// Shared by the main thread and the receiver thread. The mutex guards the handlers, the queue with
// its counters and the two flags; the other fields are set before the thread starts and only read
// afterwards. Posted drains hold weak pointers, so a drain left in the loop does not keep a
// destroyed endpoint's state alive.
struct MessageEndpoint::State {
    State(int socketFd, int wakeReadFd, int wakeWriteFd) : socket(socketFd), wakeRead(wakeReadFd), wakeWrite(wakeWriteFd) {}

    // Equal messages that came one after another: one entry with their count.
    struct Run {
        WindowMessage message;
        std::size_t count;
    };

    Descriptor socket;
    Descriptor wakeRead;
    Descriptor wakeWrite;
    WindowHandle handle = 0;
    std::string path;
    // Not owned; the loop must outlive the endpoint, whose receiver thread posts to it.
    MainLoop* loop = nullptr;
    std::size_t queueLimit = kMessageQueueLimit;
    std::mutex mutex;
    Handler handler;
    BurstHandler burstHandler;
    std::deque<Run> queue;
    std::size_t queued = 0;   // messages in the queue
    std::size_t dropped = 0;  // in this burst
    // True from the first drain posted for a burst until endBatch ends that burst, so that at most
    // one drain is pending at a time.
    bool drainPosted = false;
    bool closed = false;
    std::thread receiver;

    void receive(const std::weak_ptr<State>& self);
    void enqueue(const WindowMessage& message);
    void endBatch(const std::weak_ptr<State>& self);
    static void drain(const std::weak_ptr<State>& self);
};

// The caller holds the mutex. The limit counts messages, not runs: with a limit of 4 and A once, B
// three times queued, a new C cuts B to two and is appended, so 4 stay queued and one counts as
// dropped. Only runs longer than one are cut, so no run ever falls to zero.
void MessageEndpoint::State::enqueue(const WindowMessage& message) {
    if (queued >= queueLimit) {
        ++dropped;
        auto repeat = std::find_if(queue.rbegin(), queue.rend(), [](const Run& run) { return run.count > 1; });
        if (repeat == queue.rend()) return;
        --repeat->count;
        --queued;
    }
    // Merging only with the newest run keeps the order of arrival.
    if (!queue.empty() && sameMessage(queue.back().message, message))
        ++queue.back().count;
    else
        queue.push_back({message, 1});
    ++queued;
}

void MessageEndpoint::State::drain(const std::weak_ptr<State>& self) {
    // The shared pointer keeps the state alive for the whole batch, even if a handler destroys the
    // endpoint; the check of `closed` in each round then ends the batch.
    std::shared_ptr<State> state = self.lock();
    if (!state) return;
    std::size_t batch;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->closed) return;
        batch = state->queued;
    }
    // Only what was queued when the batch began, for a bounded time: a flood cannot hold the loop.
    const auto end = std::chrono::steady_clock::now() + kMessageBatchTime;
    try {
        for (; batch > 0 && std::chrono::steady_clock::now() < end; --batch) {
            WindowMessage message;
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->closed) return;
                if (state->queue.empty()) break;
                message = state->queue.front().message;
                // The message leaves the queue before its handler runs, so a handler that throws
                // does not get it again.
                if (--state->queue.front().count == 0) state->queue.pop_front();
                --state->queued;
                // The handler is copied under the lock but called without it: it may call
                // setHandler, which takes the same mutex, and the receiver can go on queueing
                // meanwhile.
                handler = state->handler;
            }
            if (handler) handler(message);
        }
    } catch (...) {
        // Needed after an exception too: otherwise drainPosted would stay true and no later
        // message would ever start a drain.
        state->endBatch(self);
        throw;
    }
    state->endBatch(self);
}

// Posts the next batch, or with the queue empty ends the burst.
void MessageEndpoint::State::endBatch(const std::weak_ptr<State>& self) {
    std::size_t count = 0;
    BurstHandler onEnd;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        if (!queue.empty() && !loop->stopped()) {
            // Here and in receive, post is called with the mutex held, so it must only queue the
            // function; running it at once would lock the mutex a second time.
            loop->post([self] { drain(self); });
            return;
        }
        // Also reached when the loop has stopped, even with messages still queued.
        drainPosted = false;
        count = std::exchange(dropped, 0);
        onEnd = burstHandler;
    }
    // Called without the lock, so that it may replace either handler.
    if (onEnd) onEnd(count);
}

void MessageEndpoint::State::receive(const std::weak_ptr<State>& self) {
    for (;;) {
        // Waits without a timeout for a datagram or for the byte by which the destructor ends the
        // thread.
        pollfd fds[2] = {{socket.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the socket, so that closing does not wait for pending datagrams to be
        // taken in.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        // Larger than a message, so that a wrong size shows: 21 bytes arrive whole and fail in
        // decodeWindowMessage, more than 64 set MSG_TRUNC.
        char data[64];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec io{data, sizeof data};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // Should the datagram be gone after poll, this fails at once and the thread returns to
        // poll, where it can still be woken to end.
        const ssize_t n = ::recvmsg(socket.get(), &header, MSG_DONTWAIT);
        if (n < 0) continue;
        // Stays false when no credentials came along, so such a datagram is refused.
        bool sameUser = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                sameUser = credentials.uid == ::geteuid();
            }
        }
        if (!sameUser || (header.msg_flags & MSG_TRUNC)) continue;
        auto message = decodeWindowMessage(std::string_view(data, static_cast<std::size_t>(n)));
        if (!message) continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        if (loop->stopped()) continue;
        enqueue(*message);
        // Only the first message of a burst posts a drain; later ones are found by endBatch. As
        // both sides test and set the flag under the mutex, a message that comes just as the queue
        // runs empty is either seen there or posts a new drain.
        if (!drainPosted) {
            drainPosted = true;
            loop->post([self] { drain(self); });
        }
    }
}

MessageEndpoint::MessageEndpoint(Handler handler, MainLoop& loop, std::size_t queueLimit) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    state_ = std::make_shared<State>(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0), pipeFds[0], pipeFds[1]);
    if (state_->socket.get() < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    // Set before bind gives the socket its name, so that any datagram arriving carries the
    // credentials that receive checks.
    if (::setsockopt(state_->socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
        throw std::runtime_error(std::string("SO_PASSCRED: ") + std::strerror(errno));
    // A handle whose endpoint file exists already belongs to a copy that ended without removing
    // it (or to a registry that was removed): take the next one.
    for (int attempt = 0;; ++attempt) {
        const WindowHandle handle = newHandle();
        const std::string path = windowPath(handle);
        sockaddr_un address;
        if (!fillAddress(path, address)) throw std::runtime_error("Endpoint path '" + path + "' is too long");
        if (::bind(state_->socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            state_->handle = handle;
            state_->path = path;
            break;
        }
        if (errno != EADDRINUSE || attempt >= 16)
            throw std::runtime_error("Endpoint '" + path + "' cannot be bound: " + std::strerror(errno));
    }
    // These must be set before the thread starts, as it reads them at once. Datagrams that arrive
    // after bind wait in the socket until then.
    state_->loop = &loop;
    state_->queueLimit = queueLimit;
    state_->handler = std::move(handler);
    // The thread uses a plain pointer to the state, which stays valid because the destructor joins
    // the thread before state_ is released.
    state_->receiver = std::thread([state = state_.get(), self = std::weak_ptr<State>(state_)] { state->receive(self); });
}

MessageEndpoint::~MessageEndpoint() {
    {
        // The lock must be released before the join below, since the receiver may be waiting for
        // it.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->closed = true;
    }
    // The byte makes the pipe's read end ready, which ends the receiver's poll.
    const char wake = 1;
    (void)!::write(state_->wakeWrite.get(), &wake, 1);
    if (state_->receiver.joinable()) state_->receiver.join();
    ::unlink(state_->path.c_str());
}

WindowHandle MessageEndpoint::handle() const { return state_->handle; }

// Takes effect with the next message, even within a running batch, as drain copies the handler
// anew for each one.
void MessageEndpoint::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->handler = std::move(handler);
}

void MessageEndpoint::setBurstHandler(BurstHandler handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->burstHandler = std::move(handler);
}

// ----- InstanceLock -----

std::string InstanceLock::lockPath(const std::string& title) { return linkPath(title) + ".lock"; }

// Title "AB" gives "zr7700s.4142". Hexadecimal digits alone cannot spell "registry" or "window-",
// so a title never collides with those files.
std::string InstanceLock::linkPath(const std::string& title) { return runtimeFolder() + "/" + kPrefix + hexText(title); }

// Takes over `fd`, which must already hold the title's flock; the destructor closes it.
InstanceLock::InstanceLock(std::string title, WindowHandle window, int fd)
    : title_(std::move(title)), window_(window), fd_(fd) {}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& title, WindowHandle window) {
    bool held = false;
    const int fd = lockTitle(title, held);
    if (held) {
        // The holder may not have made its link yet; then nothing is posted, but the result is
        // still null.
        if (auto running = linkedWindow(linkPath(title))) postMessage(*running, kActivateMessage, 0, 0);
        return nullptr;
    }
    // Made before the link, so that if linking fails the destructor closes the descriptor and
    // frees the title.
    std::unique_ptr<InstanceLock> lock(new InstanceLock(title, window, fd));
    if (!linkTo(title, window)) throw std::runtime_error("Link '" + linkPath(title) + "' cannot be made: " + std::strerror(errno));
    return lock;
}

InstanceLock::~InstanceLock() {
    // linkPath throws when the runtime folder is unusable, and an exception leaving a destructor
    // would end the program.
    try {
        const std::string link = linkPath(title_);
        // Removed only while it names this window, and before the lock is released, so that a link
        // made by the next copy is not deleted.
        if (linkedWindow(link) == window_) ::unlink(link.c_str());
    } catch (const std::runtime_error&) {
    }
    ::close(fd_);
}

bool InstanceLock::moveTo(const std::string& title) {
    // Locking the own title again would fail against the flock already held and make it look taken
    // by another process.
    if (title == title_) return true;
    bool held = false;
    // The new title is locked while the old one is still held, so a failure leaves this copy with
    // its old lock and link.
    const int fd = lockTitle(title, held);
    if (held) return false;
    if (!linkTo(title, window_)) {
        ::close(fd);
        return false;
    }
    // The old link goes before the old lock, as in the destructor.
    const std::string oldLink = linkPath(title_);
    if (linkedWindow(oldLink) == window_) ::unlink(oldLink.c_str());
    ::close(fd_);
    fd_ = fd;
    title_ = title;
    return true;
}

}  // namespace platform
