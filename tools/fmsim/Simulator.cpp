/*
 * Starts and stops the simulated device and lets the calling program watch and steer it while it
 * serves. start() opens a loopback socket, whose accept thread makes one session thread per
 * connection, or gives a single session the pty link. Sessions and public methods meet in one
 * Shared object: fault methods leave entries there for the sessions, while record and state
 * methods read or change what the sessions work on. Those methods lock its mutex themselves, so
 * two calls in a row are not one step. stop() joins the threads, and the destructor calls it.
 */
#include "tools/fmsim/FmSim.h"

#include "tools/fmsim/PtyLink.h"
#include "tools/fmsim/Session.h"
#include "tools/fmsim/Shared.h"
#include "tools/fmsim/TcpLink.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fmsim {

using detail::Fault;

// What a Simulator owns behind its pointer. The session threads hold a reference to shared, so an
// Impl must outlive them; stop() sees to that by joining them.
struct Simulator::Impl {
    explicit Impl(const Options& o) : shared(o) {}

    detail::Shared shared;
    // -1 while no socket is open, and so throughout on a pty.
    int listenFd = -1;
    std::uint16_t port = 0;
    std::thread acceptThread;
    // Guards sessions alone. A Session knows Shared and not Impl, so it cannot take this mutex,
    // and reapSessions() can join a session thread while holding it.
    std::mutex threadsMutex;
    struct SessionThread {
        std::thread thread;
        // Owned by both the list entry and the thread's lambda, so neither can be left with a dead
        // flag.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<SessionThread> sessions;
    // Read and written without a lock, so start() and stop() must not run at the same time.
    bool started = false;

    // Empty until start() opens a pty; stop() leaves it as it is.
    std::string ptyPath;

    void acceptLoop();
    void startSession(std::unique_ptr<detail::ByteLink> link, int number, bool serial);
    // Joins the threads of connections that have ended, so a long run does not keep them.
    void reapSessions();
    // Polls a condition over the shared state until it holds or the time is up.
    bool waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const;
};

// Runs on acceptThread. Each poll() waits at most 20 ms, so stop() gets its join soon even when
// nobody connects.
void Simulator::Impl::acceptLoop()
{
    while (!shared.stopping.load()) {
        pollfd p{listenFd, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        // A timeout and an error both lead back to the check of stopping.
        if (r <= 0)
            continue;
        int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        // The connection is counted before its thread exists, so waitForConnections() can return
        // before the session has read anything.
        int number = 0;
        {
            std::lock_guard lock(shared.mutex);
            number = ++shared.connections;
        }
        // Apart from stop(), ended threads are joined only here, when another connection arrives.
        // Both calls lock threadsMutex themselves, so it must not be held at this point.
        reapSessions();
        startSession(std::make_unique<detail::TcpLink>(fd), number, false);
    }
}

// Takes over the link and passes it to the new thread's Session. The lock is held from before the
// thread is created until its entry is in the list, so even a session that ends at once is found
// there by reapSessions().
void Simulator::Impl::startSession(std::unique_ptr<detail::ByteLink> link, int number, bool serial)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(threadsMutex);
    sessions.push_back({std::thread([this, l = std::move(link), number, serial, done]() mutable {
                            // The session is destroyed at the end of the lambda, after done is
                            // set. A join therefore waits for its destructor as well.
                            detail::Session session(shared, std::move(l), number, serial);
                            session.run();
                            *done = true;
                        }),
                        done});
}

// Joins only threads whose flag is set, so the wait is no longer than the end of their lambda.
// Threads still serving are passed over.
void Simulator::Impl::reapSessions()
{
    std::lock_guard lock(threadsMutex);
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (*it->done) {
            it->thread.join();
            // erase() returns the next entry, which is why the loop advances by hand only when
            // nothing was erased.
            it = sessions.erase(it);
        } else {
            ++it;
        }
    }
}

// The condition runs with shared.mutex held, so it must read shared directly; a public getter
// would lock the same mutex a second time. It is tested before the clock, so a timeout of zero
// still gives one look.
bool Simulator::Impl::waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(shared.mutex);
            if (condition())
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The lock is released by now, which lets the sessions change what the condition reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(options)) {}

// The threads have to be joined before Impl goes: destroying a std::thread that is still joinable
// terminates the program.
Simulator::~Simulator()
{
    stop();
}

// A second call while started does nothing. A refused address or a failed socket, bind or listen
// throws before started is set and leaves no socket open.
void Simulator::start()
{
    if (impl_->started)
        return;
    if (impl_->shared.options.pty) {
        auto link = std::make_unique<detail::PtyLink>();
        // The path has to be read before the link is moved into its session.
        impl_->ptyPath = link->slavePath();
        {
            std::lock_guard lock(impl_->shared.mutex);
            ++impl_->shared.connections;
        }
        // Cleared before the thread starts, as an earlier stop() leaves it set and the new session
        // would see that.
        impl_->shared.stopping = false;
        impl_->started = true;
        impl_->startSession(std::move(link), 1, true);
        return;
    }
    in_addr addr{};
    if (::inet_pton(AF_INET, impl_->shared.options.address.c_str(), &addr) != 1 ||
        (ntohl(addr.s_addr) >> 24) != 127)
        throw std::runtime_error("fmsim listens on loopback addresses only: " + impl_->shared.options.address);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // Allows a fixed port to be bound again while old connections on it are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    // With port 0 the system picks a free one, which getsockname() reads back below.
    sa.sin_port = htons(impl_->shared.options.port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 8) != 0) {
        // Kept because close() may change errno before the message is built.
        int e = errno;
        ::close(fd);
        throw std::runtime_error(std::string("cannot listen: ") + std::strerror(e));
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    // The accept thread reads listenFd without a lock, so it must be set before that thread
    // starts.
    impl_->listenFd = fd;
    impl_->port = ntohs(sa.sin_port);
    impl_->shared.stopping = false;
    impl_->started = true;
    impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

// Ends the threads in the order they depend on each other: first the one that creates sessions,
// then the sessions, then the socket. Records and device state stay readable afterwards.
void Simulator::stop()
{
    if (!impl_->started)
        return;
    impl_->shared.stopping = true;
    // While this thread runs it can still add sessions, so the list is final only after the join.
    // On a pty there is no such thread.
    if (impl_->acceptThread.joinable())
        impl_->acceptThread.join();
    std::list<Impl::SessionThread> sessions;
    {
        std::lock_guard lock(impl_->threadsMutex);
        // Moving the entries out lets the joins below run without threadsMutex, so
        // sessionThreads() does not block meanwhile.
        sessions.swap(impl_->sessions);
    }
    for (Impl::SessionThread& s : sessions)
        s.thread.join();
    // Safe to close only now, when no thread polls the descriptor any more; its number could
    // otherwise be reused under the accept loop.
    if (impl_->listenFd >= 0)
        ::close(impl_->listenFd);
    impl_->listenFd = -1;
    impl_->started = false;
}

// 0 before the first start() and on a pty. After stop() it still gives the last port.
std::uint16_t Simulator::port() const
{
    return impl_->port;
}

std::string Simulator::address() const
{
    if (impl_->shared.options.pty)
        return impl_->ptyPath;
    return impl_->shared.options.address + ":" + std::to_string(impl_->port);
}

// ----- records -----

std::vector<Frame> Simulator::frames() const
{
    // Copied under the lock, so the result stays as it is while sessions record further frames.
    std::lock_guard lock(impl_->shared.mutex);
    return std::vector<Frame>(impl_->shared.frames.begin(), impl_->shared.frames.end());
}

// Counts on over clearFrames(), unlike the number waitForFrames() looks at.
std::size_t Simulator::frameCount() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.frameCount;
}

// Compares the count since clearFrames() and not the size of the record, which stops growing at
// Options::keepFrames: with 10 kept, a wait for 20 frames could never end by size. Zero frames are
// there at once.
bool Simulator::waitForFrames(std::size_t n, std::chrono::milliseconds timeout) const
{
    return impl_->waitFor(timeout, [&] { return impl_->shared.framesSinceClear >= n; });
}

// Also true before the first frame arrives, so wait for the expected frames first. A frame
// acknowledged before its effect may still sit in Shared::deferred when this returns.
bool Simulator::waitIdle(std::chrono::milliseconds timeout) const
{
    return impl_->waitFor(timeout, [&] { return impl_->shared.inFlight == 0; });
}

// Unlike waitFor(), calls the condition without any lock, because it is given the Simulator and
// will use getters that lock for themselves. Values from two getters may thus belong to different
// moments.
bool Simulator::waitUntil(const std::function<bool(const Simulator&)>& condition,
                          std::chrono::milliseconds timeout) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition(*this))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Leaves frameCount, polls, replies and stray bytes alone. findFrame() returns null for the frames
// forgotten here.
void Simulator::clearFrames()
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.frames.clear();
    impl_->shared.framesSinceClear = 0;
}

std::size_t Simulator::pollCount() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.polls;
}

// Holds at most Shared::kTextLimit, 1048576 bytes, and loses its beginning beyond that, so its
// size is no measure of all replies received.
std::string Simulator::libraryReplies() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.replies;
}

std::string Simulator::strayBytes() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.stray;
}

int Simulator::connectionCount() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.connections;
}

// Includes threads that have ended but were not yet joined, since the next connection triggers
// that.
std::size_t Simulator::sessionThreads() const
{
    std::lock_guard lock(impl_->threadsMutex);
    return impl_->sessions.size();
}

bool Simulator::waitForConnections(int n, std::chrono::milliseconds timeout) const
{
    return impl_->waitFor(timeout, [&] { return impl_->shared.connections >= n; });
}

// ----- faults -----

namespace {

// The common part of the faults chosen by command. Callers add the fields their kind needs, then
// put the result into the book under the lock.
Fault makeFault(Fault::Kind kind, Simulator::Command command, int times)
{
    Fault f;
    f.kind = kind;
    f.command = command;
    f.times = times;
    return f;
}

// A fault tied to one frame index: it names no command and is meant for a single use.
Fault frameFault(Fault::Kind kind, std::size_t index)
{
    Fault f = makeFault(kind, std::nullopt, 1);
    f.frame = index;
    return f;
}

}  // namespace

// The fault is built before the lock is taken, so sessions wait only for the add. Most methods
// below follow this pattern.
void Simulator::refuse(std::uint8_t errorByte, Command command, int times)
{
    Fault f = makeFault(Fault::Kind::Refuse, command, times);
    f.error = errorByte;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

void Simulator::refuseAtFrame(std::size_t index, std::uint8_t errorByte)
{
    Fault f = frameFault(Fault::Kind::Refuse, index);
    f.error = errorByte;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

void Simulator::dropAtFrame(std::size_t index)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(frameFault(Fault::Kind::Drop, index));
}

void Simulator::dropAfterFrame(std::size_t index)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(frameFault(Fault::Kind::DropAfter, index));
}

void Simulator::dropAfterNext(Command command, int times)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(makeFault(Fault::Kind::DropAfter, command, times));
}

void Simulator::dropNext(Command command, int times)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(makeFault(Fault::Kind::Drop, command, times));
}

// A counter instead of a flag: each session compares it with the value it saw last, so one call
// reaches several sessions and none has to reset it.
void Simulator::dropConnections()
{
    std::lock_guard lock(impl_->shared.mutex);
    ++impl_->shared.dropGeneration;
}

void Simulator::refuseAfterNext(std::uint8_t errorByte, Command command, int times)
{
    Fault f = makeFault(Fault::Kind::RefuseAfter, command, times);
    f.error = errorByte;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

void Simulator::acknowledgeBeforeEffect(std::chrono::milliseconds wait, Command command, int times)
{
    Fault f = makeFault(Fault::Kind::AckBefore, command, times);
    f.wait = wait;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

// Bound to command 0x92 and the given code, like variableFault(), but with its own count and no
// condition on an earlier question.
void Simulator::silenceVariable(std::string code, int times)
{
    Fault f = makeFault(Fault::Kind::Silence, std::uint8_t{0x92}, times);
    f.variable = std::move(code);
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

void Simulator::silence(Command command, int times)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(makeFault(Fault::Kind::Silence, command, times));
}

void Simulator::garbage(std::string bytes, Command command, int times)
{
    Fault f = makeFault(Fault::Kind::Garbage, command, times);
    f.bytes = std::move(bytes);
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

// There is one busy slot, so a new call replaces the earlier setting along with its remaining
// polls.
void Simulator::busy(Command command, int busyPolls, std::uint8_t pollReply)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.busy = detail::BusyFault{true, command, busyPolls, pollReply};
}

// Clearing the slot is not enough for a session that already holds a reply back; the raised
// releaseGeneration is what tells it of the change.
void Simulator::stopBusy()
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.busy = detail::BusyFault{};
    ++impl_->shared.releaseGeneration;
}

void Simulator::delay(std::chrono::milliseconds wait, Command command, int times)
{
    Fault f = makeFault(Fault::Kind::Delay, command, times);
    f.wait = wait;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

void Simulator::delayAtFrame(std::size_t index, std::chrono::milliseconds wait)
{
    Fault f = frameFault(Fault::Kind::Delay, index);
    f.wait = wait;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

// Gives a hold from delay to maxDelay, both included. It depends on nothing but the span and the
// index.
std::chrono::milliseconds Span::pick(std::size_t frameIndex) const
{
    // Also keeps the range below from reaching zero or wrapping, since the difference is positive
    // from here on.
    if (maxDelay <= delay)
        return delay;
    // a fixed scramble of the index: the same frame gets the same hold in every run
    const auto range = static_cast<std::uint64_t>((maxDelay - delay).count()) + 1;
    // The product wraps at 64 bits and its upper half is used. With delay 100 and maxDelay 109 the
    // range is 10: frame 0 gives 0 and 100 ms, frame 1 gives 2654435769 and 109 ms, frame 2 gives
    // 1013904242 and 102 ms.
    const std::uint64_t mixed = (static_cast<std::uint64_t>(frameIndex) * 0x9E3779B97F4A7C15ULL) >> 32;
    return delay + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(mixed % range));
}

// The three span methods fill the same slot, so the latest call wins. They differ in the trigger
// they set: a frame index, an occurrence of a command, or a start time.
void Simulator::spanAtFrame(std::size_t index, Span span)
{
    detail::SpanFault f;
    f.span = span;
    f.fromFrame = index;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.span = f;
}

void Simulator::spanAtCommand(std::uint8_t command, Span span, int occurrence)
{
    detail::SpanFault f;
    f.span = span;
    f.command = command;
    f.occurrencesLeft = occurrence;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.span = f;
}

void Simulator::spanNow(Span span)
{
    detail::SpanFault f;
    f.span = span;
    // Taken before the lock, so a wait for the mutex does not shift the start.
    f.start = std::chrono::steady_clock::now();
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.span = f;
}

void Simulator::shapeAnswers(AnswerShape shape, Command command, int times)
{
    Fault f = makeFault(Fault::Kind::Shape, command, times);
    f.shape = std::move(shape);
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

void Simulator::uploadReply(std::string bytes, std::size_t block, Command command, int times)
{
    Fault f = makeFault(Fault::Kind::Upload, command, times);
    f.bytes = std::move(bytes);
    f.block = block;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

// Replaces any earlier talk; the time stored last is the moment of this call.
void Simulator::talk(std::string bytes, std::chrono::milliseconds every, int times)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.talk = detail::TalkFault{std::move(bytes), every, times, std::chrono::steady_clock::now()};
}

void Simulator::tearAnswer(std::size_t block, std::string stray, std::chrono::milliseconds wait, Command command,
                           int times)
{
    Fault f = makeFault(Fault::Kind::Tear, command, times);
    f.block = block;
    f.bytes = std::move(stray);
    f.wait = wait;
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

namespace {

// A fault of the next question asking `ask.code`, counted from the questions asked so far.
Fault variableFault(Fault::Kind kind, const Simulator::VariableAsk& ask, const detail::FaultBook& faults)
{
    Fault f = makeFault(kind, std::uint8_t{0x92}, 1);
    f.variable = ask.code;
    // Turns the relative afterCount into a total: if ask.after was asked 3 times and afterCount is
    // 2, the stored threshold is 5. An empty ask.after sets no condition.
    if (!ask.after.empty())
        f.after.emplace(ask.after, faults.asked(ask.after) + ask.afterCount);
    return f;
}

}  // namespace

// Locks before building the fault, since variableFault() reads the question counts in the book.
// The same holds for garbageVariable() and tearVariable().
void Simulator::delayVariable(const VariableAsk& ask, std::chrono::milliseconds wait)
{
    std::lock_guard lock(impl_->shared.mutex);
    Fault f = variableFault(Fault::Kind::Delay, ask, impl_->shared.faults);
    f.wait = wait;
    impl_->shared.faults.add(f);
}

void Simulator::garbageVariable(const VariableAsk& ask, std::string bytes)
{
    std::lock_guard lock(impl_->shared.mutex);
    Fault f = variableFault(Fault::Kind::Garbage, ask, impl_->shared.faults);
    f.bytes = std::move(bytes);
    impl_->shared.faults.add(f);
}

void Simulator::tearVariable(const VariableAsk& ask, std::size_t block, std::string stray,
                             std::chrono::milliseconds wait)
{
    std::lock_guard lock(impl_->shared.mutex);
    Fault f = variableFault(Fault::Kind::Tear, ask, impl_->shared.faults);
    f.block = block;
    f.bytes = std::move(stray);
    f.wait = wait;
    impl_->shared.faults.add(f);
}

void Simulator::scriptAnswer(std::uint8_t command, std::string answer, int times)
{
    Fault f = makeFault(Fault::Kind::Script, command, times);
    f.bytes = std::move(answer);
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.add(f);
}

// Raises releaseGeneration for the same reason as stopBusy(): the busy setting may go while a
// reply is held back.
void Simulator::clearFaults()
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.faults.clear();
    ++impl_->shared.releaseGeneration;
}

// ----- state -----

std::string Simulator::variable(const std::string& code) const
{
    // The result is built before the lock is released. None of these getters calls applyDue(), so
    // a frame waiting in Shared::deferred does not show yet.
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.variable(code);
}

std::string Simulator::variableTemplate(const std::string& code) const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.variableTemplate(code);
}

void Simulator::setVariable(const std::string& code, std::string value)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.state.setVariable(code, std::move(value));
}

Document Simulator::document() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.document();
}

std::vector<Document> Simulator::closedDocuments() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.closedDocuments();
}

bool Simulator::documentOpen() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.documentOpen();
}

int Simulator::receiptNumber() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.receiptNumber();
}

// Reading the number and setting it back takes the lock twice, so a frame handled in between can
// change it.
void Simulator::setReceiptNumber(int number)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.state.setReceiptNumber(number);
}

int Simulator::closureNumber() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.closureNumber();
}

std::map<char, VatRate> Simulator::vatRates() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.vatRates();
}

void Simulator::setVatRate(char letter, int rate)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.state.setVatRate(letter, rate);
}

std::map<int, std::string> Simulator::paymentNames() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.paymentNames();
}

void Simulator::setPaymentName(int slot, std::string name)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.state.setPaymentName(slot, std::move(name));
}

std::string Simulator::journal() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.journal();
}

void Simulator::setJournal(std::string text)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.state.setJournal(std::move(text));
}

// Returns a copy of the whole map; take it once instead of calling this for each key.
std::map<std::pair<std::uint8_t, std::string>, std::string> Simulator::graphics() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.graphics();
}

std::string Simulator::qrText() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.qrText();
}

std::map<std::uint8_t, std::vector<std::string>> Simulator::settings() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.settings();
}

std::map<int, int> Simulator::parameters() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.parameters();
}

std::string Simulator::password() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.password();
}

bool Simulator::fiscalized() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.fiscalized();
}

void Simulator::setOffline(bool offline)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.state.setOffline(offline);
}

void Simulator::setNumberCancelled(bool numbered)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.state.setNumberCancelled(numbered);
}

bool Simulator::correctionPending() const
{
    std::lock_guard lock(impl_->shared.mutex);
    return impl_->shared.state.correctionPending();
}

void Simulator::setCorrectionPending(bool pending)
{
    std::lock_guard lock(impl_->shared.mutex);
    impl_->shared.state.setCorrectionPending(pending);
}

}  // namespace fmsim
