#include "platform/MessageChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainLoop.h"
#include "tests/support/RuntimeFolder.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

// An endpoint whose messages the test collects by running the loop.
struct Receiver {
    EventLoop& loop;
    std::vector<WindowMessage> received;
    MessageEndpoint endpoint{[this](const WindowMessage& m) { received.push_back(m); }, loop};

    explicit Receiver(EventLoop& l) : loop(l) {}
    bool waitFor(std::size_t count) {
        return loop.processUntil([&] { return received.size() >= count; }, 5s);
    }
};

TEST(MessageChannel, RuntimeFolderMustBeTheUsersOwn) {
    RuntimeFolder runtime;
    EXPECT_EQ(runtimeFolder(), runtime.path());
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0750), 0);
    EXPECT_THROW(runtimeFolder(), std::runtime_error);
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    // A link to a good folder is refused too: the folder itself must be checked, not its target.
    TempFolder other;
    const std::string link = other.file("link");
    ASSERT_EQ(::symlink(runtime.path().c_str(), link.c_str()), 0);
    ::setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
    EXPECT_THROW(runtimeFolder(), std::runtime_error);
}

TEST(MessageChannel, FallbackFolderIsMadeWithMode0700) {
    RuntimeFolder restoresTheVariable;
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = runtimeFolder();
    EXPECT_EQ(folder, "/tmp/zr7700s-" + std::to_string(::geteuid()));
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(MessageChannel, RegisteredNamesKeepTheirNumbers) {
    RuntimeFolder runtime;
    const std::uint32_t first = registerMessage("LX6200");
    const std::uint32_t second = registerMessage("LX6201");
    EXPECT_EQ(first, kFirstRegisteredMessage);
    EXPECT_EQ(second, kFirstRegisteredMessage + 1);
    EXPECT_EQ(registerMessage("LX6200"), first);
    // another process of the user sees the same numbers
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(registerMessage("LX6201") == second && registerMessage("x\xE8") == second + 1 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(registerMessage("x\xE8"), second + 1);
    for (const char* bad : {"", "a\nb", "a\rb"}) EXPECT_EQ(registerMessage(bad), 0u) << bad;
}

TEST(MessageChannel, WireFormIsLittleEndian) {
    const WindowMessage message{0xC001, 0x0102030405060708ull, -2};
    const std::string bytes = encodeWindowMessage(message);
    EXPECT_EQ(bytes, std::string("\x01\xC0\x00\x00"
                                 "\x08\x07\x06\x05\x04\x03\x02\x01"
                                 "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                                 20));
    auto back = decodeWindowMessage(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->message, message.message);
    EXPECT_EQ(back->wParam, message.wParam);
    EXPECT_EQ(back->lParam, message.lParam);
    EXPECT_FALSE(decodeWindowMessage(bytes.substr(1)));
    EXPECT_FALSE(decodeWindowMessage(bytes + "x"));
}

TEST(MessageChannel, PostedMessagesReachTheEndpointOnTheMainThread) {
    RuntimeFolder runtime;
    EventLoop loop;
    Receiver receiver(loop);
    Receiver other(loop);
    EXPECT_NE(receiver.endpoint.handle(), other.endpoint.handle());
    EXPECT_TRUE(std::filesystem::exists(windowPath(receiver.endpoint.handle())));
    std::thread poster([&] {
        EXPECT_TRUE(postMessage(receiver.endpoint.handle(), 0xC000, 1, 0));
        EXPECT_TRUE(postMessage(receiver.endpoint.handle(), 0xC000, 3, -1));
    });
    poster.join();
    ASSERT_TRUE(receiver.waitFor(2));
    EXPECT_EQ(receiver.received[0].wParam, 1u);
    EXPECT_EQ(receiver.received[1].lParam, -1);
    EXPECT_TRUE(other.received.empty());
    // a datagram of another size is not a message
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = windowPath(receiver.endpoint.handle());
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(::sendto(fd, "short", 5, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 5);
    ::close(fd);
    EXPECT_TRUE(postMessage(receiver.endpoint.handle(), 0xC000, 4, 0));
    ASSERT_TRUE(receiver.waitFor(3));
    EXPECT_EQ(receiver.received[2].wParam, 4u);
}

TEST(MessageChannel, PostToAWindowWithoutEndpointDoesNothing) {
    RuntimeFolder runtime;
    EventLoop loop;
    WindowHandle gone;
    {
        Receiver receiver(loop);
        gone = receiver.endpoint.handle();
    }
    EXPECT_FALSE(std::filesystem::exists(windowPath(gone)));
    EXPECT_FALSE(postMessage(gone, 0xC000, 1, 0));
    EXPECT_FALSE(postMessage(0, 0xC000, 1, 0));
    EXPECT_FALSE(postMessage(987654, 0xC000, 1, 0));
}

TEST(MessageChannel, NoHandlerRunsAfterTheEndpointIsGone) {
    RuntimeFolder runtime;
    EventLoop loop;
    int calls = 0;
    auto endpoint = std::make_unique<MessageEndpoint>([&](const WindowMessage&) { ++calls; }, loop);
    ASSERT_TRUE(postMessage(endpoint->handle(), 0xC000, 1, 0));
    std::this_thread::sleep_for(100ms);  // the receiver has handed the message to the loop by now
    endpoint.reset();
    loop.processEvents(50ms);
    EXPECT_EQ(calls, 0);
}

// Posts as a sending program does while the endpoint's queue is short: again until the socket
// takes it.
void postSurely(WindowHandle target, std::uint64_t wParam) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!postMessage(target, 0xC000, wParam, 0)) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the endpoint takes nothing";
        std::this_thread::yield();
    }
}

TEST(MessageChannel, AFullQueueDropsRepeatsFirstAndReportsEachBurstOnce) {
    RuntimeFolder runtime;
    EventLoop loop;
    std::vector<WindowMessage> received;
    std::vector<std::size_t> dropReports;
    MessageEndpoint endpoint([&](const WindowMessage& m) { received.push_back(m); }, loop, 8);
    endpoint.setBurstHandler([&](std::size_t dropped) { dropReports.push_back(dropped); });
    const auto wParams = [&] {
        std::vector<std::uint64_t> values;
        for (const WindowMessage& m : received) values.push_back(m.wParam);
        received.clear();
        return values;
    };

    // The main thread is busy (the loop does not run): a flood of one message, then two others.
    for (int i = 0; i < 20; ++i) postSurely(endpoint.handle(), 1);
    postSurely(endpoint.handle(), 2);
    postSurely(endpoint.handle(), 3);
    std::this_thread::sleep_for(300ms);  // the receiver has queued or dropped each by now
    loop.processEvents(100ms);
    EXPECT_EQ(wParams(), (std::vector<std::uint64_t>{1, 1, 1, 1, 1, 1, 2, 3}));
    EXPECT_EQ(dropReports, std::vector<std::size_t>{14});

    // Ten different messages: the queue keeps the first eight, in order; the next burst has its
    // own report.
    for (std::uint64_t i = 10; i < 20; ++i) postSurely(endpoint.handle(), i);
    std::this_thread::sleep_for(300ms);
    loop.processEvents(100ms);
    EXPECT_EQ(wParams(), (std::vector<std::uint64_t>{10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(dropReports, (std::vector<std::size_t>{14, 2}));
}

TEST(MessageChannel, APostWaitsBrieflyForRoomButNotForAWindowThatReadsNothing) {
    RuntimeFolder runtime;
    EventLoop loop;
    std::size_t received = 0;
    MessageEndpoint endpoint([&](const WindowMessage&) { ++received; }, loop);
    // The system holds only a few datagrams: a burst gets through as the receiver makes room.
    for (std::uint64_t i = 0; i < 500; ++i) ASSERT_TRUE(postMessage(endpoint.handle(), 0xC000, i, 0)) << i;
    ASSERT_TRUE(loop.processUntil([&] { return received == 500; }, 5s));

    // A window whose program reads nothing: one post waits, the next ones fail at once.
    const WindowHandle deaf = 999999;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = windowPath(deaf);
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int taken = 0;
    while (postMessage(deaf, 0xC000, 1, 0)) ASSERT_LT(++taken, 1000);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(postMessage(deaf, 0xC000, 1, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10 * kPostWait);
    // Once it reads, posts get through again.
    char buffer[64];
    ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
    EXPECT_TRUE(postMessage(deaf, 0xC000, 1, 0));
    ::close(fd);
}

TEST(MessageChannel, WorkPostedDuringABatchRunsBeforeTheNextBatch) {
    RuntimeFolder runtime;
    EventLoop loop;
    std::vector<std::string> order;
    std::unique_ptr<MessageEndpoint> endpoint;
    endpoint = std::make_unique<MessageEndpoint>(
        [&](const WindowMessage& m) {
            order.push_back("message " + std::to_string(m.wParam));
            if (m.wParam == 1) {
                // More messages come while this batch runs, and the loop gets other work.
                postSurely(endpoint->handle(), 2);
                std::this_thread::sleep_for(100ms);
                loop.post([&] { order.push_back("other work"); });
            }
        },
        loop);
    postSurely(endpoint->handle(), 1);
    ASSERT_TRUE(loop.processUntil([&] { return order.size() >= 3; }, 5s));
    EXPECT_EQ(order, (std::vector<std::string>{"message 1", "other work", "message 2"}));
}

TEST(MessageChannel, MessagesOfAnotherUserAreDropped) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to post as another user";
    RuntimeFolder runtime;
    EventLoop loop;
    Receiver receiver(loop);
    // The child connects while it is still root (the folder is closed to others), then gives up
    // root and posts: the datagram carries the other user's id.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = windowPath(receiver.endpoint.handle());
    path.copy(address.sun_path, path.size());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        const std::string bytes = encodeWindowMessage({0xC000, 66, 0});
        _exit(::send(fd, bytes.data(), bytes.size(), 0) == 20 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(postMessage(receiver.endpoint.handle(), 0xC000, 77, 0));
    ASSERT_TRUE(receiver.waitFor(1));
    loop.processEvents(50ms);
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].wParam, 77u);
}

TEST(InstanceLock, SecondCopyActivatesTheFirstAndIsRefused) {
    RuntimeFolder runtime;
    EventLoop loop;
    Receiver first(loop);
    Receiver second(loop);
    auto running = InstanceLock::acquire("LX6200S", first.endpoint.handle());
    ASSERT_TRUE(running);
    EXPECT_EQ(InstanceLock::lockPath("LX6200S"), runtime.path() + "/zr7700s.4C583632303053.lock");
    EXPECT_FALSE(InstanceLock::acquire("LX6200S", second.endpoint.handle()));
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(first.received[0].message, kActivateMessage);
    EXPECT_TRUE(second.received.empty());
    // another title is free; once the first copy ends its title is free again
    EXPECT_TRUE(InstanceLock::acquire("other", second.endpoint.handle()));
    running.reset();
    EXPECT_FALSE(std::filesystem::exists(InstanceLock::linkPath("LX6200S")));
    EXPECT_TRUE(InstanceLock::acquire("LX6200S", second.endpoint.handle()));
}

TEST(InstanceLock, LeftoversOfAKilledCopyAreRemoved) {
    RuntimeFolder runtime;
    EventLoop loop;
    // a copy that was killed: its endpoint and its link stay, its lock went with it
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EventLoop childLoop;
        MessageEndpoint endpoint([](const WindowMessage&) {}, childLoop);
        auto lock = InstanceLock::acquire("LX6200S", endpoint.handle());
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto stale = std::filesystem::read_symlink(InstanceLock::linkPath("LX6200S")).string();
    ASSERT_TRUE(std::filesystem::exists(runtime.file(stale)));

    Receiver receiver(loop);
    auto lock = InstanceLock::acquire("LX6200S", receiver.endpoint.handle());
    ASSERT_TRUE(lock);
    EXPECT_FALSE(std::filesystem::exists(runtime.file(stale)));
    const auto linked = std::filesystem::read_symlink(InstanceLock::linkPath("LX6200S")).string();
    EXPECT_EQ(windowHandleOfName(linked), receiver.endpoint.handle());
}

TEST(InstanceLock, ANewTitleMovesLockAndLink) {
    RuntimeFolder runtime;
    EventLoop loop;
    Receiver first(loop);
    Receiver second(loop);
    auto lock = InstanceLock::acquire("A", first.endpoint.handle());
    auto blocker = InstanceLock::acquire("C", second.endpoint.handle());
    ASSERT_TRUE(lock && blocker);
    ASSERT_TRUE(lock->moveTo("B"));
    EXPECT_EQ(lock->title(), "B");
    EXPECT_FALSE(std::filesystem::exists(InstanceLock::linkPath("A")));
    EXPECT_TRUE(InstanceLock::acquire("A", second.endpoint.handle()));  // "A" is free again
    EXPECT_FALSE(lock->moveTo("C"));  // held by another copy: nothing changes
    EXPECT_EQ(lock->title(), "B");
    EXPECT_FALSE(InstanceLock::acquire("B", second.endpoint.handle()));
    EXPECT_TRUE(first.waitFor(1));  // the refused copy activated the holder of "B"
}

}  // namespace
