// Point-of-sale clients of the TCP bill server coming and going around the model's bills: a client
// that has left is not the one being served, so the next one is taken at once and its bill runs
// after the bill in hand (or after a hold).

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "db/Database.h"
#include "intake/TcpBillListener.h"
#include "tests/intake/IntakeTestSupport.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/LibraryWait.h"

namespace modeltest {
namespace {

using intaketest::Client;

constexpr std::uint8_t kParagonEnd = 0x22;
const std::string kWelcome = "ZR8800 1";
const std::string kStatusQuestion = "\x1B!I\x1B" "e";

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The answer of a status question: its length in two bytes after 0x06, then the document.
std::string statusAnswer(const Client& client) {
    const std::string head = client.receive(3);
    if (head.size() < 3 || head[0] != '\x06') return head;
    return client.receive(static_cast<unsigned char>(head[1]) * 256u + static_cast<unsigned char>(head[2]));
}

struct TcpClients : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        config().listenerType = 1;
        config().tcpListener.setPort(0);
        config().tcpListener.setDisconnectTime(300);
        startDevice();
    }

    // The model ready for bills from the TCP bill server; its port.
    int openServer(bool welcome) {
        config().tcpListener.welcome = welcome;
        openModel();
        auto* server = dynamic_cast<tolmar::pn8100::dal::TcpBillListener*>(held->listener());
        EXPECT_NE(server, nullptr);
        return server ? server->port() : 0;
    }

    // Runs the clients on a thread of their own while this thread serves the main loop.
    void withClients(const std::function<void()>& clients) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            clients();
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done.load(); }, 120s));
        thread.join();
    }

    std::string lastUid() {
        const auto closed = sim->closedDocuments();
        return closed.empty() ? std::string() : closed.back().uid;
    }
};

// Each round: a client asks, reads the answer and closes; at once another sends a receipt and
// closes once it is registered; at once the next round's client asks, and is answered after it.
TEST_F(TcpClients, ANewClientRightAfterTheLastOneLeftIsServed) {
    for (const bool welcome : {false, true}) {
        SCOPED_TRACE(welcome ? "welcome line on" : "welcome line off");
        const int port = openServer(welcome);
        const int before = sim->receiptNumber();
        withClients([&] {
            for (int round = 0; round < 20; ++round) {
                SCOPED_TRACE(round);
                {
                    Client asking(port);
                    if (welcome) {
                        EXPECT_EQ(asking.receive(kWelcome.size()), kWelcome);
                    }
                    asking.send(kStatusQuestion);
                    const std::string answer = statusAnswer(asking);
                    EXPECT_NE(answer.find("\"errCode\":1,"), std::string::npos) << answer;
                    if (round > 0) {
                        EXPECT_NE(answer.find("\"uid\":\"" + lastUid() + "\""), std::string::npos) << answer;
                    }
                }
                Client selling(port);
                if (welcome) {
                    EXPECT_EQ(selling.receive(kWelcome.size()), kWelcome);
                }
                selling.send(saleBill("100.00"));
                if (!waitFor([&] { return sim->receiptNumber() == before + round + 1; })) {
                    ADD_FAILURE() << "the receipt was not registered";
                    return;
                }
            }
        });
        EXPECT_EQ(sim->receiptNumber(), before + 20);
        EXPECT_EQ(sim->closedDocuments().size(), static_cast<std::size_t>(before + 20));
        held.reset();
    }
}

// A client that half-closes after its question still gets the answer, also when the next client
// has been taken meanwhile; that client's receipt runs after the question.
TEST_F(TcpClients, AQuestionSentAndHalfClosedIsAnsweredAndTheNextClientWaitsForIt) {
    const int port = openServer(true);
    std::atomic<bool> nextTaken{false};
    std::atomic<int> started{0};
    ui.onStart = [&] {
        // the question's worker: it goes on once the next client has been taken
        if (++started == 1) waitFor([&] { return nextTaken.load(); }, 10s);
    };
    withClients([&] {
        Client asking(port);
        ASSERT_EQ(asking.receive(kWelcome.size()), kWelcome);
        asking.send(kStatusQuestion);
        asking.finishSending();
        ASSERT_TRUE(waitFor([&] { return started.load() == 1; }));
        Client selling(port);
        EXPECT_EQ(selling.receive(kWelcome.size()), kWelcome);
        selling.send(saleBill("100.00"));
        nextTaken = true;
        const std::string answer = statusAnswer(asking);
        EXPECT_NE(answer.find("\"errCode\":"), std::string::npos) << answer;
        EXPECT_TRUE(asking.closedWithin(3000ms));
        EXPECT_TRUE(waitFor([&] { return sim->receiptNumber() == 1; }));
    });
    EXPECT_EQ(started.load(), 2);
    EXPECT_EQ(sim->closedDocuments().size(), 1u);
}

// A close while the readiness check of the bill in hand waits for the module, over TCP, after a
// registered sale, with an `ESC !I` its client sent behind the bill. A sale has nothing the next start
// could run it from: it is told now as not run, -1008 (not registered: send it again) in the error
// log, "info.txt" and a box, and the question behind it is answered with that when the bill server
// stops. A question speaks for no bill: `ESC !I` is answered from the status as it stands (the sale
// before, registered), any other question gets nothing, and neither changes "info.txt", logs -1008 or
// shows a box. The log never says that the bill stays.
TEST_F(TcpClients, ACloseDuringTheReadinessCheckTellsOnlyASaleAsNotRun) {
    const struct {
        const char* name;
        std::string bill;
        bool sale;
        bool answered;  // the bill itself gets an answer, from the status as it stands
        std::string behind = kStatusQuestion;  // sent behind it: a sale there is not run, and logged so
    } cases[] = {
        {"a sale", saleBill("100.00"), true, false},
        {"a status question", kStatusQuestion, false, true},
        {"another question", "\x1BQ\x1B" "e", false, false},
        {"a sale with another sale behind it", saleBill("100.00"), true, false, saleBill("5.00")},
    };
    const LibraryWait waits(300ms);  // the readiness check's question is given up soon
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        held.reset();
        sim->clearFaults();
        Client selling(openServer(false));
        const int registered = sim->receiptNumber() + 1;
        selling.send(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] { return sim->receiptNumber() == registered && held->workerDone(); }));
        const std::string uid = lastUid();
        const std::string info = folder.read("info.txt");
        const std::size_t logBefore = log.entries().size();
        const std::size_t boxes = ui.callsOf("error:").size();
        sim->clearFrames();
        sim->silence(kVariable, -1);  // the readiness check's question goes unanswered
        selling.send(c.bill);
        ASSERT_TRUE(runUntil([&] { return !held->workerDone() && !sim->frames().empty(); }));
        selling.send(c.behind);
        held->requestClose();
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
        const auto entries = log.entries();
        const std::vector<std::pair<int16_t, std::string>> since(entries.begin() + logBefore, entries.end());
        ASSERT_FALSE(since.empty());
        const auto notRun = std::count_if(since.begin(), since.end(), [](const auto& entry) {
            return entry.first == -1008 && entry.second.rfind("The bill was not run: the program was closing", 0) == 0;
        });
        for (const auto& entry : since) EXPECT_EQ(entry.second.find("stays"), std::string::npos) << entry.second;
        EXPECT_EQ(notRun, c.sale ? 1 : 0);
        EXPECT_EQ(ui.callsOf("error:").size(), boxes + (c.sale ? 1 : 0));
        if (c.sale) {
            EXPECT_EQ(infoState(), "-1008");
        } else {
            EXPECT_EQ(folder.read("info.txt"), info);
            EXPECT_FALSE(logged(-1008, logBefore));
        }
        if (c.answered) {
            const std::string answer = statusAnswer(selling);
            EXPECT_NE(answer.find("\"errCode\":1,"), std::string::npos) << answer;
            EXPECT_NE(answer.find("\"uid\":\"" + uid + "\""), std::string::npos) << answer;
        }
        const std::size_t stopLog = log.entries().size();
        held.reset();  // the bill server stops: the waiting question is answered
        if (c.behind != kStatusQuestion) {
            EXPECT_TRUE(selling.closedWithin(3000ms));
            const auto stopped = log.entries();
            const std::string notRead =
                "disconnected as the bill server stops: its bill (" + std::to_string(c.behind.size()) + " bytes) was not read";
            EXPECT_EQ(std::count_if(stopped.begin() + stopLog, stopped.end(),
                                    [&](const auto& entry) { return entry.second.find(notRead) != std::string::npos; }),
                      1);
            EXPECT_EQ(sim->receiptNumber(), registered);
            continue;
        }
        const std::string answer = statusAnswer(selling);
        EXPECT_NE(answer.find(c.sale ? "\"errCode\":-1008," : "\"errCode\":1,"), std::string::npos) << answer;
        EXPECT_TRUE(selling.closedWithin(3000ms));
        EXPECT_EQ(sim->receiptNumber(), registered);
    }
}

// A sale over TCP whose receipt a close leaves to the next start (its closing's answer late, or the
// closing answered before the module finished it), with an `ESC !I` its client sent 0.15 s after it.
// The status still shows the receipt before, which is no answer for that sale (taken for a dropped
// bill, it would be sent again): the question gets none, its connection is closed, and one -999 line
// names it. Asked again after the next start, which settles the receipt first, it gets the sale's own
// outcome: registered once, with its uid.
TEST_F(TcpClients, AQuestionBehindABillACloseLeftIsAnsweredAfterTheNextStart) {
    const LibraryWait waits(300ms);
    const struct {
        const char* name;
        std::function<void()> fault;
        bool closeInTheAnswerWindow;  // else while the closing's answer is awaited
    } cases[] = {
        {"the closing's answer late", [&] { sim->delay(3s, kParagonEnd, 1); }, false},
        {"the closing answered before the module finished it", [&] { sim->acknowledgeBeforeEffect(2s, kParagonEnd, 1); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        held.reset();
        sim->clearFaults();
        const int before = sim->receiptNumber();
        auto selling = std::make_unique<Client>(openServer(false));
        held->openSalesDatabase();
        const std::size_t logBefore = log.entries().size();
        c.fault();
        selling->send(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] {
            for (const fmsim::Frame& frame : sim->frames())
                if (frame.command == kParagonEnd) return true;
            return false;
        }));
        const auto closingSent = std::chrono::steady_clock::now();
        runUntil([] { return false; }, 150ms);
        selling->send(kStatusQuestion);
        if (c.closeInTheAnswerWindow) {
            ASSERT_TRUE(runUntil([&] {
                const auto entries = log.entries();
                return std::any_of(entries.begin() + logBefore, entries.end(), [](const auto& entry) {
                    return entry.second.find("The module answered the receipt's closing") != std::string::npos;
                });
            }));
        }
        held->requestClose();
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
        ASSERT_TRUE(folder.exists("receipt_in_progress.txt"));
        held.reset();  // the bill server stops
        EXPECT_EQ(selling->receive(1, 300ms), "");
        EXPECT_TRUE(selling->closedWithin(3000ms));
        const auto entries = log.entries();
        EXPECT_EQ(std::count_if(entries.begin() + logBefore, entries.end(),
                                [](const auto& entry) {
                                    return entry.first == -999 && entry.second.find("ESC !I") != std::string::npos;
                                }),
                  1);
        selling.reset();

        // the module has finished the receipt by the next start
        std::this_thread::sleep_until(closingSent + 2500ms);
        sim->clearFaults();
        makeModel().openSalesDatabase();
        held->setAccepting(true);  // settles the receipt first
        EXPECT_TRUE(held->isAccepting());
        EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
        Client asking(dynamic_cast<tolmar::pn8100::dal::TcpBillListener&>(*held->listener()).port());
        asking.send(kStatusQuestion);
        std::string answer;
        withClients([&] { answer = statusAnswer(asking); });
        EXPECT_NE(answer.find("\"errCode\":1,"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\"uid\":\"" + lastUid() + "\""), std::string::npos) << answer;
        EXPECT_NE(answer.find("\"billNumber\":" + std::to_string(before + 1) + ","), std::string::npos) << answer;
        EXPECT_EQ(sim->receiptNumber(), before + 1);
        EXPECT_EQ(sim->closedDocuments().size(), static_cast<std::size_t>(before + 1));
    }
}

// The sale of a registered receipt cannot be made final: its record is kept and intake is held
// until the user switches it on. A client that comes meanwhile is taken; its receipt waits for
// the hold and is registered after it.
TEST_F(TcpClients, AReceiptSentDuringAHoldIsRegisteredAfterIt) {
    const int port = openServer(true);
    held->openSalesDatabase();
    const auto refuseFinalSales = [&](bool on) {
        Database database(folder.file("Sales/sales.db"));
        database.exec(on ? "CREATE TRIGGER refused BEFORE UPDATE ON Receipt WHEN NEW.errCode = 1 "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END"
                         : "DROP TRIGGER refused");
    };
    refuseFinalSales(true);
    ui.afterError = [&] { held->setAcceptingAfterError(true); };  // as the main window after an error
    withClients([&] {
        {
            Client first(port);
            ASSERT_EQ(first.receive(kWelcome.size()), kWelcome);
            first.send(saleBill("100.00"));
            ASSERT_TRUE(waitFor([&] { return sim->receiptNumber() == 1 && !ui.callsOf("error:").empty(); }));
            ASSERT_TRUE(waitFor([&] { return held->workerDone(); }));
        }
        Client second(port);
        EXPECT_EQ(second.receive(kWelcome.size()), kWelcome);
        second.send(saleBill("100.00"));
    });
    runUntil([] { return false; }, 300ms);
    EXPECT_FALSE(held->isAccepting());
    EXPECT_EQ(sim->receiptNumber(), 1);  // the second waits

    refuseFinalSales(false);
    held->setAccepting(true);  // the user's switch
    EXPECT_TRUE(runUntil([&] { return sim->receiptNumber() == 2 && held->workerDone(); }));
    EXPECT_EQ(sim->closedDocuments().size(), 2u);
}

}  // namespace
}  // namespace modeltest
