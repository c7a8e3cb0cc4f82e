// The message channel between a sending program and the model: the requests 0 to 4 and others,
// the answers posted back to the sender's own endpoint, the outcome of a bill and the message log.

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/model/ModelTestSupport.h"

namespace modeltest {
namespace {

using tolmar::pn8100::bll::MSG;
using tolmar::pn8100::bll::SC_CLOSE;
using tolmar::pn8100::bll::SC_MINIMIZE;
using tolmar::pn8100::bll::WM_SYSCOMMAND;

// "The sending program": an endpoint of its own that records every answer.
class Sender {
public:
    explicit Sender(platform::MainLoop& loop, std::size_t queueLimit = platform::kMessageQueueLimit)
        : endpoint_([this](const platform::WindowMessage& message) { answers.push_back(message); }, loop, queueLimit) {}
    platform::WindowHandle handle() const { return endpoint_.handle(); }
    std::vector<platform::WindowMessage> answers;

private:
    platform::MessageEndpoint endpoint_;
};

std::vector<std::pair<uint64_t, int64_t>> pairs(const std::vector<platform::WindowMessage>& messages) {
    std::vector<std::pair<uint64_t, int64_t>> out;
    for (const auto& m : messages) out.emplace_back(m.wParam, m.lParam);
    return out;
}

struct MessageChannel : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        config().useMessages = true;
        config().debug = true;
        startDevice();
        makeModel();
        held->ensureOpen();
        held->setWindowMessageHandler([this](const platform::WindowMessage& message) {
            MSG copy = message;
            bool handled = true;
            held->onWindowMessage(copy, handled);
            if (!handled) ++unhandled;
        });
    }

    // Posts a request to the model as another program does and runs the loop until `sender` has
    // `answers` answers, or for a short while when none is awaited.
    void request(uint64_t code, platform::WindowHandle window, Sender& sender, std::size_t answers) {
        ASSERT_TRUE(platform::postMessage(held->applicationWindow(), held->messageId(), code, static_cast<int64_t>(window)));
        if (answers == sender.answers.size())
            loop.processEvents(150ms);
        else
            ASSERT_TRUE(runUntil([&] { return sender.answers.size() >= answers; }, 5s));
    }

    std::string messageLog() { return folder.exists("debug_msg.txt") ? folder.read("debug_msg.txt") : ""; }

    int unhandled = 0;
};

TEST_F(MessageChannel, RequestsAndTheirAnswers) {
    Sender sender(loop);
    Sender other(loop);
    request(2, sender.handle(), sender, 0);  // nobody registered: consumed without an answer
    EXPECT_EQ(messageLog(), "");
    request(0, sender.handle(), sender, 1);
    request(4, 0, sender, 2);
    request(2, other.handle(), other, 1);  // to the window the request names
    request(3, 0, sender, 3);
    request(7, 0, sender, 4);
    EXPECT_EQ(pairs(sender.answers), (std::vector<std::pair<uint64_t, int64_t>>{{0, 0}, {4, 0}, {3, 1}, {7, 0}}));
    EXPECT_EQ(pairs(other.answers), (std::vector<std::pair<uint64_t, int64_t>>{{2, 1}}));
    for (const auto& answer : sender.answers) EXPECT_EQ(answer.message, held->messageId());
    EXPECT_EQ(unhandled, 0);

    // one entry per answer, each naming the registered client after " A:"
    const std::string prefix = "\r\nH:" + std::to_string(held->applicationWindow()) + " A:" +
                               std::to_string(sender.handle()) + " R:" + std::to_string(held->messageId()) + " MSG_RE ";
    const std::string entries = messageLog();
    std::size_t at = 0;
    for (const char* values : {"0, 0(", "4, 0(", "2, 1(", "3, 1(", "7, 0("}) {
        SCOPED_TRACE(values);
        ASSERT_EQ(entries.compare(at, prefix.size(), prefix), 0) << entries;
        at += prefix.size();
        EXPECT_EQ(entries.compare(at, std::strlen(values), values), 0) << entries;
        at += std::strlen(values) + 20;  // "dd.mm.yyyy hh:mm:ss)"
        EXPECT_EQ(entries[at - 1], ')');
    }
    EXPECT_EQ(at, entries.size());

    // request 0 with no window removes the registration: later requests get no answer
    request(0, 0, sender, 4);
    request(2, other.handle(), other, 1);
    EXPECT_EQ(other.answers.size(), 1u);
}

// Counts the times "info.txt" is written in a folder (closed after writing, or renamed into place).
class InfoFileWrites {
public:
    explicit InfoFileWrites(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    }
    ~InfoFileWrites() { ::close(fd_); }

    int count() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::strcmp(event->name, "info.txt") == 0) ++count_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

// Posts a request as a flooding program does: again until the channel's socket takes it.
void postSurely(platform::WindowHandle target, uint32_t message, uint64_t code, platform::WindowHandle window) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!platform::postMessage(target, message, code, static_cast<int64_t>(window))) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the channel takes nothing";
        std::this_thread::yield();
    }
}

TEST_F(MessageChannel, ABurstOfStateRequestsIsBoundedAndWritesTheSnapshotOnce) {
    Sender sender(loop, 4 * platform::kMessageQueueLimit);
    request(0, sender.handle(), sender, 1);
    std::filesystem::remove(folder.file("info.txt"));
    InfoFileWrites writes(folder.path());
    bool answeredBeforeTheWrite = false;
    std::size_t answers = 0;
    Sender checking(loop, 4 * platform::kMessageQueueLimit);

    // The main thread is busy while a sending program floods the channel with state requests.
    const std::size_t flood = platform::kMessageQueueLimit + 300;
    for (std::size_t i = 0; i < flood; ++i) postSurely(held->applicationWindow(), held->messageId(), 2, sender.handle());
    std::this_thread::sleep_for(300ms);  // the channel has queued or dropped each by now
    ASSERT_TRUE(runUntil([&] {
        for (; answers + 1 < sender.answers.size(); ++answers)
            if (!folder.exists("info.txt")) answeredBeforeTheWrite = true;
        return sender.answers.size() >= 1 + platform::kMessageQueueLimit;
    }));
    loop.processEvents(200ms);
    // Each queued request has its answer, all after the one write of the snapshot.
    ASSERT_EQ(sender.answers.size(), 1 + platform::kMessageQueueLimit);
    for (std::size_t i = 1; i < sender.answers.size(); ++i)
        ASSERT_EQ(pairs({sender.answers[i]}), (std::vector<std::pair<uint64_t, int64_t>>{{2, 1}})) << i;
    EXPECT_FALSE(answeredBeforeTheWrite);
    EXPECT_EQ(writes.count(), 1);
    // The rest was dropped, with one entry for the burst.
    std::vector<std::string> dropped;
    for (const auto& [code, text] : log.entries())
        if (code == -999) dropped.push_back(text);
    EXPECT_EQ(dropped, std::vector<std::string>{"Message channel: 300 messages dropped, its queue was full"});

    // The next burst writes it once more.
    for (int i = 0; i < 5; ++i) postSurely(held->applicationWindow(), held->messageId(), 2, checking.handle());
    ASSERT_TRUE(runUntil([&] { return checking.answers.size() >= 5; }));
    EXPECT_EQ(writes.count(), 2);
}

TEST_F(MessageChannel, ATakeBillRequestIsServedDuringAFlood) {
    Sender sender(loop);
    Sender sink(loop);
    request(0, sender.handle(), sender, 1);
    const auto takeBill = [&] {
        dropBill("\x1B!v\x1B" "e");
        const std::size_t before = sender.answers.size();
        const auto start = std::chrono::steady_clock::now();
        postSurely(held->applicationWindow(), held->messageId(), 1, sender.handle());
        EXPECT_TRUE(runUntil([&] { return sender.answers.size() > before; }, 30s));
        EXPECT_EQ(pairs({sender.answers.back()}), (std::vector<std::pair<uint64_t, int64_t>>{{1, 0}}));
        EXPECT_TRUE(runUntil([&] { return held->workerDone(); }));
        return std::chrono::steady_clock::now() - start;
    };
    const auto normal = takeBill();

    // Another program floods the channel with state requests whose answers go to a sink.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> posted{0};
    std::thread flooder([&] {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!stop && std::chrono::steady_clock::now() < until)
            if (platform::postMessage(held->applicationWindow(), held->messageId(), 2,
                                      static_cast<int64_t>(sink.handle())))
                ++posted;
    });
    runUntil([] { return false; }, 500ms);
    const auto duringFlood = takeBill();
    stop = true;
    flooder.join();
    EXPECT_GT(posted.load(), 1000u);
    // Served in about its normal time (generous against a loaded machine), not after the flood.
    EXPECT_LT(duringFlood, normal + 2s) << "normal " << std::chrono::duration_cast<std::chrono::milliseconds>(normal).count()
                                        << " ms, " << posted.load() << " state requests posted";
}

TEST_F(MessageChannel, TheHookOutsideTheChannel) {
    // a close command becomes a minimise command, whatever the configuration
    for (bool use : {true, false}) {
        config().useMessages = use;
        MSG close{WM_SYSCOMMAND, SC_CLOSE, 0};
        bool handled = true;
        held->onWindowMessage(close, handled);
        EXPECT_EQ(close.wParam, SC_MINIMIZE);
        EXPECT_FALSE(handled);
    }
    // another listener type: the registered message is left alone
    config().useMessages = true;
    config().listenerType = 1;
    MSG registration{held->messageId(), 0, 12345};
    bool handled = true;
    held->onWindowMessage(registration, handled);
    EXPECT_FALSE(handled);
    config().listenerType = 0;
    MSG other{0x0400, 0, 0};
    held->onWindowMessage(other, handled);
    EXPECT_FALSE(handled);
    config().debug = false;
    held->onWindowMessage(registration, handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(folder.exists("debug_msg.txt"));

    // a name that cannot be registered: -1004 for each message that reaches the channel
    config().idMessage.clear();
    EXPECT_EQ(held->registerWindowMessage(), 0u);
    for (int i = 0; i < 2; ++i) {
        try {
            held->onWindowMessage(other, handled);
            ADD_FAILURE() << "registered";
        } catch (const FmException& error) {
            EXPECT_EQ(error.code(), -1004);
            EXPECT_STREQ(error.what(), "Nepodarilo sa zaregistrovať aplikáciu");
        }
    }
}

TEST_F(MessageChannel, BillsTakenOnRequest) {
    Sender sender(loop);
    request(0, sender.handle(), sender, 1);
    // no input file: the worker finds no text
    request(1, 0, sender, 2);
    EXPECT_EQ(sender.answers.back().wParam, 1u);
    EXPECT_EQ(sender.answers.back().lParam, 3);
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));

    dropBill("\x1B!v\x1B" "e");
    request(1, 0, sender, 3);
    EXPECT_EQ(pairs({sender.answers.back()}), (std::vector<std::pair<uint64_t, int64_t>>{{1, 0}}));
    EXPECT_EQ(folder.read("Fm_sts.bin"), "1300");
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));

    // a bill that fails: the printer state, never (1, 0)
    dropBill("no escape here\r\n");
    request(1, 0, sender, 4);
    EXPECT_EQ(pairs({sender.answers.back()}), (std::vector<std::pair<uint64_t, int64_t>>{{3, 1}}));
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
    loop.processEvents(100ms);
    EXPECT_EQ(sender.answers.size(), 4u);

    // a request while the bill in hand is still running: busy, the main thread never waits
    std::atomic<bool> release{false};
    ui.onStart = [&] {
        while (!release) std::this_thread::sleep_for(5ms);
    };
    dropBill("\x1B!v\x1B" "e");
    request(1, 0, sender, 4);
    EXPECT_FALSE(held->workerDone());
    request(1, 0, sender, 5);
    EXPECT_EQ(pairs({sender.answers.back()}), (std::vector<std::pair<uint64_t, int64_t>>{{1, 2}}));
    release = true;
    ASSERT_TRUE(runUntil([&] { return sender.answers.size() == 6 && held->workerDone(); }));
    EXPECT_EQ(pairs({sender.answers.back()}), (std::vector<std::pair<uint64_t, int64_t>>{{1, 0}}));
    EXPECT_EQ(messageLog().find("MSG_RE 1, 3"), std::string::npos);  // (1, 3) has no entry

    // once a close is asked no bill starts: the no-bill answer, the bill left in its file
    held->requestClose();
    dropBill("\x1B!v\x1B" "e");
    request(1, 0, sender, 7);
    EXPECT_EQ(pairs({sender.answers.back()}), (std::vector<std::pair<uint64_t, int64_t>>{{1, 3}}));
    EXPECT_TRUE(held->workerDone());
    EXPECT_TRUE(folder.exists("in/bill.txt"));
}

}  // namespace
}  // namespace modeltest
