#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/ListenerConfig.h"
#include "intake/TcpBillListener.h"
#include "IntakeTestSupport.h"
#include "platform/MainLoop.h"

using namespace tolmar::pn8100::dal;
using namespace std::chrono_literals;
using intaketest::Client;

namespace {

// CPU time of the whole process (every thread) so far.
std::chrono::microseconds processCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto time = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return time(usage.ru_utime) + time(usage.ru_stime);
}

const std::string welcome = "ZR8800 1";
const std::string busy = "ZR8800 -1";
const std::string refused = "ZR7700 Pristup zamietnuty";
const std::string idle = "Client odpojeny z dovodu neaktivity";

// The bill server with the test thread as its main thread; bills handed over are recorded and,
// like the model does, answered and followed by resume().
class TcpBillListenerTest : public ::testing::Test {
protected:
    TcpBillListenerTest() {
        config.setPort(0);
        config.setReadTimeout(2000);
        config.setDisconnectTime(300);
        config.welcome = true;
    }

    void start() {
        listener = std::make_unique<TcpBillListener>(config);
        listener->billCallback = [this](std::unique_ptr<IBillLoader> loader) {
            bills.push_back(loader->text());
            if (!answer.empty()) listener->reply(answer);
            if (autoResume) listener->resume();
            return true;
        };
    }
    bool waitForBills(std::size_t count, std::chrono::milliseconds within = 3000ms) {
        return loop.processUntil([&] { return bills.size() >= count; }, within);
    }
    void runFor(std::chrono::milliseconds time) { loop.processUntil([] { return false; }, time); }
    // Pumps the main loop while a blocking client call runs on another thread.

    platform::EventLoop loop;
    platform::CurrentLoopScope scope{loop};
    TcpListenerConfig config;
    std::unique_ptr<TcpBillListener> listener;
    std::vector<std::string> bills;
    std::string answer;
    bool autoResume = true;
};

}  // namespace

TEST_F(TcpBillListenerTest, billEndsAtEscEAndTheAnswerGoesBack) {
    answer = "ANSWER";
    start();
    Client client(listener->port());
    EXPECT_EQ(client.receive(welcome.size()), welcome);
    client.send(std::string("\x1B!Q\x1B" "e") + "junk behind");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(bills[0], "\x1B!Q\x1B" "e");
    EXPECT_EQ(client.receive(answer.size()), answer);

    // Raw blocks are opaque up to their ETX, and an 'e' right after the ETX ends nothing.
    const std::string raw = "\x1B" "FA\x1B" "eB\x03" "eZ\x1B" "e";
    client.send(raw);
    ASSERT_TRUE(waitForBills(2));
    EXPECT_EQ(bills[1], raw);
    EXPECT_EQ(client.receive(answer.size()), answer);

    // A single byte is not read until a second one arrives.
    client.send("\x1B");
    runFor(100ms);
    EXPECT_EQ(bills.size(), 2u);
    client.send("o\x1B" "e");
    ASSERT_TRUE(waitForBills(3));
    EXPECT_EQ(bills[2], "\x1Bo\x1B" "e");
}

// What follows a bill's ESC 'e' in the bytes read with it is not a bill: it is dropped, and the
// connection's dropped bytes are counted in one entry when it ends.
TEST_F(TcpBillListenerTest, bytesDroppedAfterABillAreLoggedOncePerConnection) {
    RecordingLog log;
    answer = "A";
    start();
    const std::string bill = "\x1Bo\x1B" "e";
    {
        Client client(listener->port());
        ASSERT_EQ(client.receive(welcome.size()), welcome);
        client.send(bill + "junk behind");
        ASSERT_TRUE(waitForBills(1));
        EXPECT_EQ(client.receive(1), "A");
        client.send(bill + bill);  // pipelined: the second is dropped
        ASSERT_TRUE(waitForBills(2));
        EXPECT_EQ(client.receive(1), "A");
        runFor(100ms);
        EXPECT_EQ(bills, (std::vector<std::string>{bill, bill}));
        EXPECT_TRUE(log.entries().empty());  // logged when the connection ends
    }
    ASSERT_TRUE(loop.processUntil([&] { return !log.entries().empty(); }, 3000ms));
    const std::string count = std::to_string(std::string("junk behind").size() + bill.size());
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Client 127.0.0.1: " + count + " bytes after the end of a bill were dropped"}}));

    // A client that waits for each answer loses nothing and leaves no entry.
    {
        Client client(listener->port());
        ASSERT_EQ(client.receive(welcome.size()), welcome);
        client.send(bill);
        ASSERT_TRUE(waitForBills(3));
        EXPECT_EQ(client.receive(1), "A");
    }
    runFor(300ms);
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(TcpBillListenerTest, secondClientGetsTheBusyAnswerAndTheFirstStays) {
    RecordingLog log;
    start();
    Client first(listener->port());
    ASSERT_EQ(first.receive(welcome.size()), welcome);
    Client second(listener->port());
    EXPECT_EQ(second.receive(busy.size()), busy);
    EXPECT_TRUE(second.closedWithin(2000ms));
    first.send("\x1Bo\x1B" "e");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(bills[0], "\x1Bo\x1B" "e");
    runFor(100ms);
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Client 127.0.0.1 refused: another client is served"}}));
}

// A client that has closed its side with nothing of it left to read is not the current client: the
// next one is taken at once, and its bill waits for intake. An answer still due goes to the client
// that left. A client whose bill waits unread keeps the next one out.
TEST_F(TcpBillListenerTest, aClientThatHasLeftIsNotTheCurrentOne) {
    const std::string first = "\x1Bo\x1B" "e";
    const std::string second = "\x1B" "d\x1B" "e";
    const struct {
        const char* name;
        bool resumed;     // intake back on after the first bill (else a hold)
        bool halfClosed;  // the first client waits for its answer, sent after the next one came
        bool unread;      // the first bill is sent while intake is off
    } cases[] = {
        {"answered, closed", true, false, false},
        {"closed during a hold", false, false, false},
        {"half-closed, answer due", false, true, false},
        {"its bill unread", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        bills.clear();
        answer = c.resumed ? "A" : "";
        autoResume = c.resumed;
        start();
        auto leaving = std::make_unique<Client>(listener->port());
        ASSERT_EQ(leaving->receive(welcome.size()), welcome);
        if (c.unread) listener->pause();
        leaving->send(first);
        if (!c.unread) {
            ASSERT_TRUE(waitForBills(1));
            if (c.resumed) {
                EXPECT_EQ(leaving->receive(1), "A");
            }
        }
        if (c.halfClosed)
            leaving->finishSending();
        else
            leaving.reset();
        Client next(listener->port());  // at once
        EXPECT_EQ(next.receive(c.unread ? busy.size() : welcome.size()), c.unread ? busy : welcome);
        if (c.halfClosed) {
            listener->reply("late");
            EXPECT_EQ(leaving->receive(4), "late");
        }
        if (!c.unread) next.send(second);
        runFor(100ms);
        EXPECT_EQ(bills.size(), c.resumed ? 2u : c.unread ? 0u : 1u);
        listener->resume();
        ASSERT_TRUE(waitForBills(c.unread ? 1 : 2));
        EXPECT_EQ(bills.back(), c.unread ? first : second);
        if (c.halfClosed) {
            EXPECT_TRUE(leaving->closedWithin(2000ms));
        }
        EXPECT_EQ(log.entries().size(), c.unread ? 1u : 0u);
        listener.reset();
    }
}

// A client taken while intake is off and dropped for inactivity before its bill was read: the
// bill is lost, and the error log says so.
TEST_F(TcpBillListenerTest, aBillLeftUnreadByTheInactivityDropIsLogged) {
    RecordingLog log;
    config.setDisconnectTime(1);
    start();
    listener->pause();
    Client client(listener->port());
    ASSERT_EQ(client.receive(welcome.size()), welcome);
    const std::string bill = "\x1Bo\x1B" "e";
    client.send(bill);
    EXPECT_EQ(client.receive(idle.size(), 3000ms), idle);
    EXPECT_TRUE(client.closedWithin(1000ms));
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Client 127.0.0.1 dropped for inactivity: its bill (" +
                                            std::to_string(bill.size()) + " bytes) was not read"}}));
    listener->resume();
    runFor(100ms);
    EXPECT_TRUE(bills.empty());
}

// A bill still waiting when the server stops (the program's close) is lost: the error log says so,
// whether it was not read yet (intake off), read but refused by the model, or read while the main
// loop no longer served the hand-over. A client with nothing waiting leaves no entry.
TEST_F(TcpBillListenerTest, aBillLeftWaitingAtTheStopIsLogged) {
    const std::string bill = "\x1Bo\x1B" "e";
    const std::string left = "Client 127.0.0.1 disconnected as the bill server stops: its bill (" +
                             std::to_string(bill.size()) + " bytes) was not ";
    const struct {
        const char* name;
        bool paused;      // intake off: the bill stays unread
        bool refused;     // the model refuses the bill: it is held
        bool loopServed;  // the main loop serves the hand-over before the stop
        std::string entry;
    } cases[] = {
        {"unread while intake is off", true, false, true, left + "read"},
        {"held after the model refused it", false, true, true, left + "run"},
        {"hand-over never served", false, false, false, left + "run"},
        {"answered", false, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        bills.clear();
        start();
        if (c.refused) listener->billCallback = [](std::unique_ptr<IBillLoader>) { return false; };
        if (c.paused) listener->pause();
        Client client(listener->port());
        ASSERT_EQ(client.receive(welcome.size()), welcome);
        client.send(bill);
        if (c.loopServed)
            runFor(200ms);
        else
            std::this_thread::sleep_for(200ms);
        EXPECT_EQ(bills.size(), c.paused || c.refused || !c.loopServed ? 0u : 1u);
        listener.reset();
        std::vector<std::pair<int16_t, std::string>> expected;
        if (!c.entry.empty()) expected.emplace_back(-999, c.entry);
        EXPECT_EQ(log.entries(), expected);
    }
}

TEST_F(TcpBillListenerTest, withoutWelcomeNothingIsSentOnConnect) {
    config.welcome = false;
    answer = "A";
    start();
    Client first(listener->port());
    first.send("\x1Bo\x1B" "e");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(first.receive(1), "A");  // no welcome in front of the answer
    Client second(listener->port());
    EXPECT_EQ(second.receive(1, 2000ms), "");
}

TEST_F(TcpBillListenerTest, peerFilter) {
    config.peers()["127.0.0.10"] = true;
    config.peers()["127.0.0.11"] = false;
    const struct {
        bool filtering;
        const char* address;
        const std::string* greeting;
    } cases[] = {
        {true, "127.0.0.11", &refused},  {true, "127.0.0.12", &refused}, {true, "127.0.0.10", &welcome},
        {false, "127.0.0.11", &refused}, {false, "127.0.0.12", &welcome},
    };
    for (const auto& c : cases) {
        config.setFiltering(c.filtering);
        start();
        Client client(listener->port(), c.address);
        EXPECT_EQ(client.receive(c.greeting->size()), *c.greeting) << c.address;
        if (c.greeting == &refused) {
            EXPECT_TRUE(client.closedWithin(2000ms)) << c.address;
        }
        listener.reset();
    }
}

TEST_F(TcpBillListenerTest, idleClientIsDroppedOnlyWithADisconnectTime) {
    config.setDisconnectTime(1);
    start();
    Client client(listener->port());
    EXPECT_EQ(client.receive(welcome.size() + idle.size(), 3000ms), welcome + idle);
    EXPECT_TRUE(client.closedWithin(1000ms));
    listener.reset();

    config.setDisconnectTime(0);
    start();
    Client kept(listener->port());
    EXPECT_EQ(kept.receive(welcome.size()), welcome);
    EXPECT_FALSE(kept.closedWithin(1500ms));
}

TEST_F(TcpBillListenerTest, readTimeOutDropsThePartialBillAndKeepsTheClient) {
    RecordingLog log;
    config.setReadTimeout(300);
    start();
    Client client(listener->port());
    ASSERT_EQ(client.receive(welcome.size()), welcome);
    client.send("\x1B!");
    runFor(700ms);
    EXPECT_TRUE(bills.empty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, -999);
    // The client and the bill are named.
    EXPECT_EQ(log.entries()[0].second,
              "Client 127.0.0.1: its bill (2 bytes, \"<ESC>!\") was dropped before its end: Read timed out");
    client.send("\x1Bo\x1B" "e");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(bills[0], "\x1Bo\x1B" "e");
}

TEST_F(TcpBillListenerTest, connectionLostInsideABillIsLoggedAndForgotten) {
    RecordingLog log;
    start();
    {
        Client client(listener->port());
        ASSERT_EQ(client.receive(welcome.size()), welcome);
        client.send("\x1B!");
        runFor(100ms);  // the bill is being read
    }
    ASSERT_TRUE(loop.processUntil([&] { return !log.entries().empty(); }, 3000ms));
    EXPECT_EQ(log.entries()[0].first, -999);
    EXPECT_TRUE(bills.empty());
    runFor(100ms);
    Client next(listener->port());  // not busy: the lost client is no longer the current one
    EXPECT_EQ(next.receive(welcome.size()), welcome);
}

TEST_F(TcpBillListenerTest, pausedListenerReadsNothingUntilResumed) {
    autoResume = false;
    start();
    Client client(listener->port());
    ASSERT_EQ(client.receive(welcome.size()), welcome);
    client.send("\x1Bo\x1B" "e");
    ASSERT_TRUE(waitForBills(1));
    client.send("\x1B" "d\x1B" "e");
    runFor(150ms);
    EXPECT_EQ(bills.size(), 1u);  // paused by the hand-over
    listener->resume();
    ASSERT_TRUE(waitForBills(2));
    EXPECT_EQ(bills[1], "\x1B" "d\x1B" "e");

    listener->pause();
    client.send("\x1Bx\x1B" "e");
    runFor(150ms);
    EXPECT_EQ(bills.size(), 2u);
    listener->resume();
    ASSERT_TRUE(waitForBills(3));
}

TEST_F(TcpBillListenerTest, anAnswerGoesOnlyToTheClientOfTheBill) {
    RecordingLog log;
    config.welcome = false;
    autoResume = false;
    start();
    const std::string dropped = "Answer dropped: the client of the bill is gone";
    listener->reply("before any bill");
    Client client(listener->port());
    runFor(100ms);
    listener->reply("");
    listener->reply("not asked for");
    EXPECT_EQ(client.receive(1, 300ms), "");
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{{-999, dropped}, {-999, dropped}}));

    client.send("\x1Bo\x1B" "e");
    ASSERT_TRUE(waitForBills(1));
    listener->reply("X");
    EXPECT_EQ(client.receive(1), "X");
    EXPECT_EQ(log.entries().size(), 2u);
}

TEST_F(TcpBillListenerTest, portTakenOrUnusable) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    config.setPort(port);
    EXPECT_FM_ERROR(TcpBillListener{config}, -1110, "Port " + std::to_string(port) + " je obsadený inou aplikáciou");
    // the box shows it in the program's language; the error log keeps the text above
    try {
        TcpBillListener taken{config};
        ADD_FAILURE();
    } catch (const FmException& error) {
        ASSERT_NE(error.texts(), nullptr);
        ASSERT_EQ(error.texts()->size(), 1u);
        EXPECT_EQ(error.texts()->at(0).key, "portTaken");
        EXPECT_EQ(error.texts()->at(0).values, std::vector<std::string>{std::to_string(port)});
    }
    ::close(holder);

    config.setPort(70000);
    EXPECT_FM_ERROR(TcpBillListener{config}, -1110, "Port 70000: Invalid argument");
}

TEST_F(TcpBillListenerTest, oversizedBillIsDroppedAndTheServerKeepsServing) {
    // Only the size may end this bill: a sender held up on a loaded machine must not run into the
    // read time-out first (that drops the part read and takes the rest, under 16 MiB, as a new bill).
    config.setReadTimeout(60000);
    RecordingLog log;
    start();
    {
        Client flood(listener->port());
        ASSERT_EQ(flood.receive(welcome.size()), welcome);
        std::thread sender([&flood] {
            const std::string chunk(1 << 20, 'x');
            try {
                flood.send("\x1B" "F");
                for (int i = 0; i < 18; ++i) flood.send(chunk);
            } catch (const std::exception&) {
                // the server hung up
            }
        });
        // Under a second on a quiet machine; a loaded one wakes each side for every few reads late.
        EXPECT_TRUE(flood.closedWithin(60000ms));
        sender.join();
    }
    EXPECT_TRUE(bills.empty());
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries()[0].first, -999);
    EXPECT_NE(log.entries()[0].second.find("larger than 16 MiB"), std::string::npos) << log.entries()[0].second;

    Client next(listener->port());
    ASSERT_EQ(next.receive(welcome.size(), 30000ms), welcome);
    next.send("\x1Bo\x1B" "e");
    ASSERT_TRUE(waitForBills(1, 30000ms));
}

TEST_F(TcpBillListenerTest, stoppingDoesNotWaitForAMainLoopThatIsNotServed) {
    start();
    Client client(listener->port());
    ASSERT_EQ(client.receive(welcome.size()), welcome);
    client.send("\x1Bo\x1B" "e");
    std::this_thread::sleep_for(200ms);  // the connection thread now waits for the hand-over
    const auto begin = std::chrono::steady_clock::now();
    listener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2000ms);
    runFor(50ms);  // the abandoned hand-over does nothing
    EXPECT_TRUE(bills.empty());
}

TEST_F(TcpBillListenerTest, stoppingWhileTheHandOverRunsWaitsForIt) {
    start();
    std::thread stopper;
    std::atomic<bool> stopped{false};
    bool handOverDone = false;
    bool stoppedBeforeTheEnd = true;
    listener->billCallback = [&](std::unique_ptr<IBillLoader>) {
        stopper = std::thread([&] {
            listener.reset();
            stopped = true;
        });
        std::this_thread::sleep_for(300ms);
        stoppedBeforeTheEnd = stopped;
        handOverDone = true;
        return true;
    };
    Client client(listener->port());
    ASSERT_EQ(client.receive(welcome.size()), welcome);
    client.send("\x1Bo\x1B" "e");
    ASSERT_TRUE(loop.processUntil([&] { return handOverDone; }, 3000ms));
    stopper.join();
    EXPECT_FALSE(stoppedBeforeTheEnd);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(client.closedWithin(1000ms));
}

TEST_F(TcpBillListenerTest, replyRacesWithClientsComingAndGoing) {
    // A client leaves while its bill is processed; answers of that bill keep coming while other
    // clients connect, and none of them may get one.
    RecordingLog log;
    autoResume = false;
    start();
    {
        Client leaving(listener->port());
        ASSERT_EQ(leaving.receive(welcome.size()), welcome);
        leaving.send("\x1Bo\x1B" "e");
        ASSERT_TRUE(waitForBills(1));
    }
    listener->resume();  // the bill is finished: the connection that ended its input goes
    std::atomic<bool> stop{false};
    std::thread replier([&] {
        while (!stop) listener->reply("r");
    });
    // A client is served once the server has let go of the one before: the first dropped answer
    // shows the leaving connection gone (until then a client is busy), and each client below
    // leaves with a half-close that the server answers with its close. A connection that comes
    // while two connection threads are still ending is closed at once: it tries again.
    const auto greeted = [&] {
        for (int attempt = 0;; ++attempt) {
            auto client = std::make_unique<Client>(listener->port());
            const std::string greeting = client->receive(welcome.size());
            if (greeting == welcome || attempt == 100) {
                EXPECT_EQ(greeting, welcome);
                return client;
            }
            EXPECT_EQ(greeting, "");
            EXPECT_TRUE(client->closedWithin(1000ms));
            std::this_thread::sleep_for(10ms);
        }
    };
    const bool gone = loop.processUntil([&] { return !log.entries().empty(); }, 3000ms);
    EXPECT_TRUE(gone);
    for (int i = 0; gone && i < 40; ++i) {
        SCOPED_TRACE(i);
        const auto client = greeted();
        EXPECT_EQ(client->receive(1, 10ms), "");
        client->finishSending();
        EXPECT_EQ(client->receive(1), "");  // nothing came before the close
        EXPECT_TRUE(client->closedWithin(1000ms));
    }
    stop = true;
    replier.join();
    const auto entries = log.entries();
    for (const auto& entry : entries)
        EXPECT_EQ(entry, (std::pair<int16_t, std::string>{-999, "Answer dropped: the client of the bill is gone"}));

    // The next client's own bill is answered.
    const auto next = greeted();
    next->send("\x1Bn\x1B" "e");
    ASSERT_TRUE(waitForBills(2));
    listener->reply("mine");
    EXPECT_EQ(next->receive(4), "mine");
}

TEST_F(TcpBillListenerTest, aRefusedBillIsKeptAndHandedOverAgainOnceResumed) {
    // The model refuses a bill while its previous worker is still ending; the bill must not be lost.
    for (const bool clientLeaves : {false, true}) {
        SCOPED_TRACE(clientLeaves);
        RecordingLog log;
        bills.clear();
        start();
        int offers = 0;
        listener->billCallback = [&](std::unique_ptr<IBillLoader> loader) {
            if (++offers == 1) return false;
            bills.push_back(loader->text());
            listener->reply("A");
            return true;
        };
        auto client = std::make_unique<Client>(listener->port());
        ASSERT_EQ(client->receive(welcome.size()), welcome);
        client->send("\x1Bo\x1B" "e");
        ASSERT_TRUE(loop.processUntil([&] { return offers == 1; }, 3000ms));
        runFor(100ms);  // paused by the hand-over: not offered again yet
        EXPECT_EQ(offers, 1);
        if (clientLeaves) {
            client.reset();
            runFor(100ms);
        }
        listener->resume();
        ASSERT_TRUE(waitForBills(1));
        EXPECT_EQ(bills, std::vector<std::string>{"\x1Bo\x1B" "e"});
        EXPECT_EQ(offers, 2);
        if (!clientLeaves) {
            EXPECT_EQ(client->receive(1), "A");  // the answer goes to the bill's own client
        }
        EXPECT_TRUE(log.entries().empty());
        listener.reset();
    }
}

TEST_F(TcpBillListenerTest, aBillFollowedByTheClientsHalfCloseIsAnsweredBeforeTheConnectionEnds) {
    const struct {
        const char* name;
        std::string sent;
        bool paused;  // the half-close comes while the listener is paused
        bool handed;
        std::string logged = {};
    } cases[] = {
        {"complete", "\x1B!Q\x1B" "e", false, true},
        {"complete, while paused", "\x1B!Q\x1B" "e", true, true},
        {"complete, large", "\x1B" "F" + std::string(600 * 1024, 'x') + "\x03\x1B" "e", false, true},
        {"partial", "\x1B!Q", false, false, "3 bytes, \"<ESC>!Q\""},
        {"one byte", "\x1B", false, false, "1 bytes, \"<ESC>\""},
        {"long", "\x1B" "b^DChlieb\r\n" + std::string(30, 'x'), false, false,
         "42 bytes, \"<ESC>b^DChlieb  " + std::string(12, 'x') + "...\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        bills.clear();
        answer = "ANSWER";
        start();
        Client client(listener->port());
        ASSERT_EQ(client.receive(welcome.size()), welcome);
        if (c.paused) listener->pause();
        std::thread sender([&] {
            client.send(c.sent);
            client.finishSending();
        });
        runFor(100ms);
        sender.join();
        if (c.paused) {
            runFor(100ms);
            EXPECT_TRUE(bills.empty());
            listener->resume();
        }
        if (c.handed) {
            ASSERT_TRUE(waitForBills(1));
            EXPECT_EQ(bills[0], c.sent);
            EXPECT_EQ(client.receive(answer.size()), answer);
            EXPECT_TRUE(log.entries().empty());
        } else {
            ASSERT_TRUE(loop.processUntil([&] { return !log.entries().empty(); }, 3000ms));
            EXPECT_EQ(log.entries(),
                      (std::vector<std::pair<int16_t, std::string>>{
                          {-999, "Client 127.0.0.1: its bill (" + c.logged +
                                     ") was dropped before its end: Connection closed gracefully"}}));
            EXPECT_TRUE(bills.empty());
        }
        EXPECT_TRUE(client.closedWithin(2000ms));
        listener.reset();
    }
}

TEST_F(TcpBillListenerTest, aClientThatReadsNothingIsDisconnectedAfterTheSendTimeOut) {
    // Answers far larger than the socket buffers; the client never reads.
    const std::string large(8 * 1024 * 1024, 'j');
    for (const int readTimeout : {300, 0}) {
        SCOPED_TRACE(readTimeout);
        RecordingLog log;
        bills.clear();
        config.setReadTimeout(readTimeout);
        autoResume = false;
        start();
        Client client(listener->port());
        ASSERT_EQ(client.receive(welcome.size()), welcome);
        client.send("\x1Bj\x1B" "e");
        ASSERT_TRUE(waitForBills(1));
        const auto begin = std::chrono::steady_clock::now();
        listener->reply(large);
        const auto took = std::chrono::steady_clock::now() - begin;
        const auto limit = std::chrono::milliseconds(readTimeout > 0 ? readTimeout : 5000);
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + 2000ms);
        EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                     {-999, "Client 127.0.0.1 did not take an answer within " +
                                                std::to_string(limit.count()) + " ms: disconnected"}}));
        EXPECT_TRUE(client.closedWithin(3000ms));
        listener.reset();
    }
}

TEST_F(TcpBillListenerTest, stoppingEndsASendBlockedOnAClientThatReadsNothing) {
    config.setReadTimeout(0);  // the send waits up to 5 s
    autoResume = false;
    start();
    auto client = std::make_unique<Client>(listener->port());
    ASSERT_EQ(client->receive(welcome.size()), welcome);
    client->send("\x1Bj\x1B" "e");
    ASSERT_TRUE(waitForBills(1));
    std::atomic<bool> replied{false};
    std::thread replier([&] {
        listener->reply(std::string(8 * 1024 * 1024, 'j'));
        replied = true;
    });
    ASSERT_TRUE(client->readableWithin(3000ms));  // the answer is being sent
    std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(replied);
    std::atomic<bool> stopped{false};
    const auto begin = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        listener->stop();
        stopped = true;
    });
    const auto deadline = begin + 3000ms;
    while (!(stopped && replied) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(replied);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2000ms);
    client.reset();  // a server that did not stop is set free by the client's reset
    stopper.join();
    replier.join();
    EXPECT_EQ(bills.size(), 1u);
}

// A connection beyond the two open ones is refused as a second client is: the busy answer when the
// welcome line is on, nothing when it is off, then closed at once, with one entry in the error log.
TEST_F(TcpBillListenerTest, aThirdConnectionGetsTheBusyAnswerAndIsClosedAtOnce) {
    // Holds every connection in its connect step until opened, so two stay counted.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        bool open = false;
    };
    for (const bool welcomeLine : {true, false}) {
        SCOPED_TRACE(welcomeLine ? "welcome line on" : "welcome line off");
        RecordingLog log;
        config.welcome = welcomeLine;
        const auto gate = std::make_shared<Gate>();
        struct OpenOnExit {
            std::shared_ptr<Gate> gate;
            ~OpenOnExit() {
                std::lock_guard<std::mutex> lock(gate->mutex);
                gate->open = true;
                gate->changed.notify_all();
            }
        } openOnExit{gate};
        start();
        listener->setConnectHookForTests([gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ++gate->held;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        });

        Client first(listener->port());
        Client second(listener->port());
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ASSERT_TRUE(gate->changed.wait_for(lock, 3s, [&] { return gate->held == 2; }));
        }
        Client third(listener->port());
        EXPECT_EQ(third.receive(busy.size() + 1, 2000ms), welcomeLine ? busy : "");
        EXPECT_TRUE(third.closedWithin(100ms));
        EXPECT_EQ(gate->held, 2);
        EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                     {-999, "Client 127.0.0.1 refused: 2 connections are open"}}));

        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->open = true;
            gate->changed.notify_all();
        }
        // The two held ones go on: one is served, the other gets the busy answer.
        if (welcomeLine) {
            const std::string a = first.receive(busy.size(), 500ms);
            const std::string b = second.receive(busy.size(), 500ms);
            EXPECT_TRUE((a == welcome && b == busy) || (a == busy && b == welcome)) << a << " / " << b;
        } else {
            EXPECT_NE(first.closedWithin(500ms), second.closedWithin(500ms));
        }
        listener.reset();
    }
}

TEST_F(TcpBillListenerTest, handOverRunsOnTheMainThreadWhileTheConnectionWaits) {
    config.setDisconnectTime(1);
    start();
    bool onMainThread = false;
    listener->billCallback = [this, &onMainThread](std::unique_ptr<IBillLoader> loader) {
        onMainThread = loop.isMainThread();
        // Longer than the idle limit: a connection thread that did not wait would drop the client.
        std::this_thread::sleep_for(1500ms);
        bills.push_back(loader->text());
        listener->reply("R");
        listener->resume();
        return true;
    };
    Client client(listener->port());
    ASSERT_EQ(client.receive(welcome.size()), welcome);
    client.send("\x1Bo\x1B" "e");
    ASSERT_TRUE(waitForBills(1, 5000ms));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(client.receive(1), "R");
    EXPECT_FALSE(client.closedWithin(400ms));  // idle time counts from the end of the hand-over
}

TEST_F(TcpBillListenerTest, aClientWithOneByteSentWaitsWithoutSpinning) {
    config.setDisconnectTime(0);
    start();
    Client client(listener->port());
    ASSERT_EQ(client.receive(welcome.size()), welcome);
    client.send("\x1B");
    std::this_thread::sleep_for(100ms);
    const auto before = processCpuTime();
    std::this_thread::sleep_for(500ms);
    // Passes 25 ms apart cost next to nothing; a pass loop that does not wait costs the whole time.
    EXPECT_LT(processCpuTime() - before, 250ms);
    client.send("o\x1B" "e");
    ASSERT_TRUE(waitForBills(1));
    EXPECT_EQ(bills[0], "\x1Bo\x1B" "e");
}

TEST(PeerAddress, mappedIPv4IsComparedInItsDottedForm) {
    const struct {
        const char* address;
        const char* normalized;
    } cases[] = {
        {"::ffff:127.0.0.10", "127.0.0.10"}, {"127.0.0.10", "127.0.0.10"}, {"::1", "::1"},
        {"::ffff:7f00:a", "::ffff:7f00:a"},  {"::ffff:", "::ffff:"},        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizePeerAddress(c.address), c.normalized) << c.address;
}

TEST_F(TcpBillListenerTest, noDescriptorLeftForAConnectionMeansAWaitNotASpin) {
    start();
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    // Use up every descriptor (under a limit close above those in use), so the server cannot
    // accept the connection made next.
    struct Limit {
        rlimit old{};
        Limit(int client) {
            ::getrlimit(RLIMIT_NOFILE, &old);
            rlimit tight = old;
            tight.rlim_cur = std::min<rlim_t>(old.rlim_cur, static_cast<rlim_t>(client) + 64);
            ::setrlimit(RLIMIT_NOFILE, &tight);
        }
        ~Limit() { ::setrlimit(RLIMIT_NOFILE, &old); }
    };
    std::vector<int> fillers;
    auto limit = std::make_unique<Limit>(client);
    for (int fd; (fd = ::dup(client)) >= 0;) fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(listener->port()));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    const auto before = processCpuTime();
    std::this_thread::sleep_for(400ms);
    const auto used = processCpuTime() - before;
    for (const int fd : fillers) ::close(fd);
    limit.reset();
    EXPECT_LT(used, 200ms);

    // Accepted once descriptors are free again.
    std::string greeting(welcome.size(), '\0');
    timeval wait{3, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(::recv(client, greeting.data(), greeting.size(), MSG_WAITALL), static_cast<ssize_t>(welcome.size()));
    EXPECT_EQ(greeting, welcome);
    ::close(client);
}
