#include "AdapterTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "skarn/skarn.h"
#include "skarn/skarn_commands.h"

using namespace adaptertest;
using namespace Qorv;

class Executor : public AdapterTest {
protected:
    /// A prepared non-fiscal line, sent through the executor.
    struct Line {
        int16_t device = 1;
        int16_t row = 0;
        Action<int16_t&, int16_t&, const char*> call{"printAnnouncemetNF", &::printAnnouncementNF, device, row, "t"};
    };

    /// Runs the request through the executor; the error of type E it fails with (none when it
    /// succeeds; another error type leaves the test).
    template <typename E>
    static std::optional<E> failureOf(FunctionWrap& call)
    {
        try {
            Wrapper::instance().exec(call);
        } catch (const E& error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(Executor, successLeavesTheCallUntouched)
{
    startDevice();
    auto& wrapper = openWrapper();
    EXPECT_TRUE(wrapper.isOpen());
    Line line;
    wrapper.exec(line.call);
    EXPECT_EQ(line.call.lastCode, 0);
    EXPECT_EQ(line.call.attempts, 1);
    EXPECT_EQ(commands(), (std::vector<int>{kAnnouncementNF}));
}

TEST_F(Executor, invalidStateWithOpenReceiptCancelsAndRepeatsOnce)
{
    startDevice();
    auto& wrapper = openWrapper();
    wrapper.paragonBegin(0, 1);
    sim->clearFrames();
    sim->refuse(52, kAnnouncementNF);
    Line line;
    wrapper.exec(line.call);
    EXPECT_EQ(line.call.lastCode, 52);
    EXPECT_EQ(commands(), (std::vector<int>{kAnnouncementNF, kVariable, kDestroyParagon, kAnnouncementNF}));
    EXPECT_EQ(framesOf(kDestroyParagon).at(0).field(1), "Ukoncenie blocku");
    EXPECT_FALSE(sim->documentOpen());

    // A second opening while a receipt is open: the executor cancels the open one.
    wrapper.paragonBegin(0, 1);
    wrapper.paragonBegin(0, 1);
    EXPECT_TRUE(sim->documentOpen());
    EXPECT_EQ(sim->closedDocuments().back().cancelled, true);
}

TEST_F(Executor, invalidStateTwiceThrowsWithoutSecondCancel)
{
    startDevice();
    auto& wrapper = openWrapper();
    wrapper.paragonBegin(0, 1);
    sim->clearFrames();
    sim->refuse(52, kAnnouncementNF, 2);
    Line line;
    const auto e = failureOf<InvalidStateError>(line.call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state(), 0);
    EXPECT_EQ(e->code(), 52);
    EXPECT_NE(std::string(e->what()).find("Function call: printAnnouncemetNF(1,0,t)"), std::string::npos);
    EXPECT_EQ(commands(),
              (std::vector<int>{kAnnouncementNF, kVariable, kDestroyParagon, kAnnouncementNF, kVariable}));
}

TEST_F(Executor, invalidStateWithoutReceiptReadsTheStateTwice)
{
    startDevice();
    auto& wrapper = openWrapper();
    sim->refuse(52, kAnnouncementNF);
    Line line;
    const auto e = failureOf<InvalidStateError>(line.call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state(), 0);
    EXPECT_FALSE(wrapper.destroyParagon(*e));
    EXPECT_EQ(commands(), (std::vector<int>{kAnnouncementNF, kVariable, kVariable}));
    EXPECT_EQ(variablesAsked(), (std::vector<std::string>{"F11", "F11"}));
}

TEST_F(Executor, destroyParagonCancelsOnlyAnOpenReceipt)
{
    startDevice();
    auto& wrapper = openWrapper();
    EXPECT_FALSE(wrapper.destroyParagon(InvalidStateError("x()", 1)));
    EXPECT_TRUE(commands().empty());
    wrapper.paragonBegin(0, 1);
    EXPECT_TRUE(wrapper.destroyParagon(InvalidStateError("x()", 2)));
    EXPECT_FALSE(sim->documentOpen());
    EXPECT_EQ(commands().back(), kDestroyParagon);
}

TEST_F(Executor, ppekSpecificCodeIsReadOnce)
{
    options.variables["B51"] = "0;29";
    startDevice();
    openWrapper();
    sim->refuse(253, kAnnouncementNF);
    Line line;
    const auto e = failureOf<PPEKSpecificError>(line.call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ppekCode(), 29);
    EXPECT_NE(std::string(e->what()).find("Translates to code: 29 - zlé autentifikačné heslo"), std::string::npos);
    EXPECT_EQ(commands(), (std::vector<int>{kAnnouncementNF, kVariable}));
    EXPECT_EQ(variablesAsked(), (std::vector<std::string>{"B51"}));
}

TEST_F(Executor, codesWithoutRule)
{
    startDevice();
    auto& wrapper = openWrapper();
    struct Case {
        std::uint8_t code;
        bool ekasa;
    };
    for (const Case& c : {Case{143, false}, Case{144, true}, Case{181, true}, Case{182, false}, Case{53, false}}) {
        sim->clearFrames();
        sim->refuse(c.code, kAnnouncementNF);
        Line line;
        try {
            wrapper.exec(line.call);
            ADD_FAILURE() << int(c.code);
        } catch (const InvalidResponseError& e) {
            EXPECT_EQ(dynamic_cast<const EKasaSpecificError*>(&e) != nullptr, c.ekasa) << int(c.code);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.what()), "skarn invalid response code: " + std::to_string(c.code) +
                                                 " on request: printAnnouncemetNF(1,0,t)");
        }
        EXPECT_EQ(commands().size(), 1u) << int(c.code);
    }

    // An answer byte the library does not expect (-10002) has no rule either: no reconnection.
    sim->clearFrames();
    sim->garbage("\x07", kAnnouncementNF);
    Line line;
    const auto e = failureOf<InvalidResponseError>(line.call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), -10002);
    EXPECT_EQ(line.call.attempts, 1);
    EXPECT_EQ(sim->connectionCount(), 1);
}

TEST_F(Executor, droppedLinkReconnectsOnce)
{
    startDevice();
    auto& wrapper = openWrapper();
    sim->dropNext(kAnnouncementNF);
    Line line;
    wrapper.exec(line.call);
    EXPECT_EQ(line.call.lastCode, -10201);
    EXPECT_TRUE(wrapper.isOpen());
    EXPECT_EQ(sim->connectionCount(), 2);
    EXPECT_EQ(framesOf(kAnnouncementNF).back().connection, 2);

    sim->dropNext(kAnnouncementNF, 2);
    Line again;
    const auto e = failureOf<TcpError>(again.call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), -10201);
    EXPECT_NE(std::string(e->what()).find("Error Details(TCP): skarn invalid response code: -10201"),
              std::string::npos);
    EXPECT_EQ(again.call.attempts, 2);
}

TEST_F(Executor, lostDeviceWithoutLocalPpekk)
{
    startDevice();
    auto& wrapper = openWrapper();
    sim->stop();
    Line line;
    const auto e = failureOf<BatError>(line.call);
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Can't open QORV PPEKK bat");
    EXPECT_FALSE(wrapper.isOpen());
}

TEST_F(Executor, innerRequestsTakeNoCorrectiveSteps)
{
    startDevice();
    auto& wrapper = openWrapper();
    wrapper.paragonBegin(0, 1);
    // The cancellation itself refused with 52: an invalid-state error carrying the state read
    // once more, no second cancellation, no recursion.
    sim->clearFrames();
    sim->refuse(52, kAnnouncementNF);
    sim->refuse(52, kDestroyParagon, -1);
    Line line;
    const auto e = failureOf<InvalidStateError>(line.call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), 52);
    EXPECT_GE(e->state(), 2);
    EXPECT_EQ(e->request(), "destroyParagon(1,0,Ukoncenie blocku)");
    EXPECT_EQ(commands(), (std::vector<int>{kAnnouncementNF, kVariable, kDestroyParagon, kVariable}));

    // The state query itself refused with 52 or 253: no state to carry, so a plain response error.
    for (std::uint8_t code : {52, 253}) {
        sim->clearFaults();
        sim->clearFrames();
        sim->refuse(code, kAnnouncementNF);
        sim->refuse(code, kVariable, -1);
        Line again;
        try {
            wrapper.exec(again.call);
            ADD_FAILURE() << "no failure for " << int(code);
        } catch (const InvalidStateError& failure) {
            ADD_FAILURE() << failure.what();
        } catch (const InvalidResponseError& failure) {
            EXPECT_EQ(failure.code(), code);
            EXPECT_EQ(failure.request().rfind("getVariableResultObj(1,", 0), 0u) << failure.request();
        }
        EXPECT_EQ(commands().size(), 2u);
    }

    // The link lost during the state query: no reconnection from inside; the next request makes it
    // (the library connects anew before it: a link lost while an answer was owed is out of step).
    sim->clearFaults();
    sim->refuse(52, kAnnouncementNF);
    sim->dropNext(kVariable);
    Line dropped;
    const auto lost = failureOf<TcpError>(dropped.call);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->request().rfind("getVariableResultObj(1,", 0), 0u) << lost->request();
    EXPECT_EQ(sim->connectionCount(), 1);
    Line next;
    wrapper.exec(next.call);
    EXPECT_EQ(next.call.attempts, 1);
    EXPECT_EQ(sim->connectionCount(), 2);
}

TEST_F(Executor, alternatingFailuresEndAfterThreeAttempts)
{
    options.variables["F11"] = "0;1;0;0;0;2;0;121";  // a receipt seems open whatever is sent
    options.strictState = false;
    startDevice();
    auto& wrapper = openWrapper();
    // Frames 1, 3 and 5 of the request drop the link, the others refuse with 52.
    sim->refuse(52, kAnnouncementNF, -1);
    sim->dropAtFrame(1);
    sim->dropAtFrame(5);
    sim->dropAtFrame(9);
    Line line;
    EXPECT_THROW(wrapper.exec(line.call), TcpError);
    EXPECT_EQ(line.call.attempts, 3);
    EXPECT_EQ(framesOf(kAnnouncementNF).size(), 3u);
    EXPECT_EQ(framesOf(kDestroyParagon).size(), 1u);
}

TEST_F(Executor, connectionChange)
{
    startDevice();
    auto& wrapper = openWrapper();
    fmsim::Simulator other;
    other.start();
    wrapper.setConnection(other.address(), 2500);
    EXPECT_TRUE(wrapper.isOpen());
    EXPECT_EQ(wrapper.config->host, other.address());
    EXPECT_EQ(wrapper.config->connTimeout, 2500u);
    EXPECT_EQ(wrapper.getPPEKState(), 0);
    EXPECT_EQ(other.frameCount(), 1u);

    // A failed reopening keeps the new host and time-out; the link stays closed.
    const std::string gone = other.address();
    other.stop();
    fmsim::Simulator third;
    third.start();
    const std::string thirdAddress = third.address();
    third.stop();
    EXPECT_THROW(wrapper.setConnection(thirdAddress, 1000), BatError);
    EXPECT_FALSE(wrapper.isOpen());
    EXPECT_EQ(wrapper.config->host, thirdAddress);
    EXPECT_EQ(wrapper.config->connTimeout, 1000u);
    // The next save writes them to the settings file.
    wrapper.config->save();
    const std::string saved = folder.read("qorvcfg.ini");
    EXPECT_NE(saved.find("host=" + thirdAddress + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("connTimeout=1000\n"), std::string::npos) << saved;
}

TEST_F(Executor, silentDeviceIsAnErrorWithoutRule)
{
    startDevice();
    openWrapper();
    sim->silence(kAnnouncementNF, -1);
    Line line;
    const auto e = failureOf<InvalidResponseError>(line.call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), -10202);
    EXPECT_EQ(line.call.attempts, 1);
    EXPECT_EQ(framesOf(kAnnouncementNF).size(), 1u);
}

// The module may have done an unanswered request, and its answer may still come: the request is
// not repeated, and the next one goes out on a new link, opened before it is sent. The link counts
// as open meanwhile, so the readiness check does not stop the next bill, and the device is not
// opened anew: its call log goes on.
TEST_F(Executor, unansweredRequestIsNotRepeatedAndTheNextGoesOnANewLink)
{
    startDevice();
    auto& wrapper = openWrapper();
    sim->busy(kAnnouncementNF, -1, fmsim::kPoll);  // the poll answered with a poll: no answer at once
    Line line;
    const auto e = failureOf<InvalidResponseError>(line.call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), -10202);
    EXPECT_TRUE(wrapper.isOpen());
    sim->clearFaults();  // the held acknowledgement goes out late
    const std::string logBefore = folder.read("fmlog.txt");
    ASSERT_FALSE(logBefore.empty());
    Line next;
    wrapper.exec(next.call);
    EXPECT_EQ(folder.read("fmlog.txt").substr(0, logBefore.size()), logBefore);
    EXPECT_EQ(next.call.lastCode, 0);  // the first attempt went out on the new link
    EXPECT_EQ(next.call.attempts, 1);
    const auto sent = framesOf(kAnnouncementNF);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].connection, 1);
    EXPECT_EQ(sent[1].connection, 2);
    EXPECT_TRUE(wrapper.isOpen());
}

// The reads that decide a receipt renew the link again and again, as does a lost link, also while
// the module is away: the library's call log runs on through every renewal, and its host line is
// written for the first open only.
TEST_F(Executor, renewalsKeepTheCallLogRunningAndWriteTheHostLineOnce)
{
    startDevice();
    ::testing::internal::CaptureStdout();
    auto& wrapper = openWrapper();
    Line first;
    wrapper.exec(first.call);
    const std::string firstCalls = folder.read("fmlog.txt");
    EXPECT_NE(firstCalls.find("printAnnouncementNF"), std::string::npos) << firstCalls;
    const auto readOnNewLink = [&] {
        wrapper.renewLink();
        if (!wrapper.isOpen())
            wrapper.openFM();
        return wrapper.readReceiptState();
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readOnNewLink(), 0);
    sim->dropNext(kAnnouncementNF);
    Line dropped;
    wrapper.exec(dropped.call);
    EXPECT_EQ(dropped.call.lastCode, -10201);
    // The module away for one reading: its renewal fails, the next one opens the link.
    options.port = sim->port();
    sim->stop();
    EXPECT_ANY_THROW(readOnNewLink());
    EXPECT_FALSE(wrapper.isOpen());
    sim = std::make_unique<fmsim::Simulator>(options);
    sim->start();
    EXPECT_EQ(readOnNewLink(), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("host: "), out.rfind("host: ")) << out;
    EXPECT_NE(out.find("host: "), std::string::npos) << out;
    const std::string log = folder.read("fmlog.txt");
    EXPECT_EQ(log.substr(0, firstCalls.size()), firstCalls);
    EXPECT_GT(log.size(), firstCalls.size());
}

// The closing's refusal (52) inside a receipt is written down first: the run's mark is asked before
// the state read that follows it, also once a close is asked. Only a refusal written down is a
// ClosingRefusedError (judged as a closing not sent); one whose mark failed is a plain refusal for the
// state, and a close turns it into a plain error, the mark made all the same.
TEST_F(Executor, aClosingsRefusalIsWrittenDownBeforeAnythingElse)
{
    startDevice();
    auto& wrapper = openWrapper();
    const struct {
        const char* name;
        bool marked;
        bool closing;
    } cases[] = {
        {"marked", true, false},
        {"the mark not made", false, false},
        {"marked, a close asked", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wrapper.setCloseCheck([&] { return c.closing; });
        ReceiptUnderWay receipt;
        {
            Wrapper::ReceiptScope scope(wrapper, receipt);
            receipt.begun = true;
            wrapper.paragonBegin(0, 1);
            sim->clearFrames();
            sim->refuse(52, kParagonEnd);
            std::optional<std::vector<int>> atTheMark;
            receipt.closingRefused = [&] {
                atTheMark = commands();
                return c.marked;
            };
            bool refused = false;
            bool plain = false;
            try {
                wrapper.paragonEnd();
            } catch (const ClosingRefusedError&) {
                refused = true;
            } catch (const InvalidStateError&) {
            } catch (const InvalidResponseError&) {
                plain = true;
            }
            ASSERT_TRUE(atTheMark);
            EXPECT_EQ(*atTheMark, (std::vector<int>{kParagonEnd}));
            EXPECT_EQ(refused, c.marked && !c.closing);
            EXPECT_EQ(plain, c.closing);
            const std::vector<int> sent = c.closing ? std::vector<int>{kParagonEnd}
                                                    : std::vector<int>{kParagonEnd, kVariable};
            EXPECT_EQ(commands(), sent);
            EXPECT_FALSE(receipt.closingRefused) << "asked once";
            receipt.begun = false;
        }
        wrapper.setCloseCheck(nullptr);
        wrapper.cancelParagon();
    }
}

// Inside a receipt (its run's facts in scope, the opening sent) a request is reported, never acted
// on: a refusal with the receipt's state and no cancel or repeat; a dropped link with its code and
// no reconnect-and-resend (the next request goes on a new link).
TEST_F(Executor, insideAReceiptARequestIsReportedNeverCancelledOrRepeated)
{
    startDevice();
    auto& wrapper = openWrapper();
    ReceiptUnderWay receipt;
    Wrapper::ReceiptScope scope(wrapper, receipt);
    receipt.begun = true;
    wrapper.paragonBegin(0, 1);
    // the receipt's own lines, and questions asked inside it (the run's reads)
    const struct {
        const char* name;
        std::function<void()> send;
        int command;
    } requests[] = {
        {"a line", [] {
             Line line;
             Wrapper::instance().exec(line.call);
         }, kAnnouncementNF},
        {"a question", [&] { wrapper.readE21(); }, kVariable},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.name);
        sim->clearFrames();
        sim->refuse(52, static_cast<std::uint8_t>(request.command));
        try {
            request.send();
            ADD_FAILURE() << "not refused";
        } catch (const InvalidStateError& state) {
            EXPECT_EQ(state.state(), 2);
        }
        EXPECT_EQ(commands(), (std::vector<int>{request.command, kVariable}));

        sim->clearFrames();
        const int connections = sim->connectionCount();
        sim->dropNext(static_cast<std::uint8_t>(request.command));
        try {
            request.send();
            ADD_FAILURE() << "answered";
        } catch (const InvalidResponseError& lost) {
            EXPECT_TRUE(wrapper.unanswered(lost.code()));
        }
        EXPECT_EQ(commands(), (std::vector<int>{request.command}));
        EXPECT_EQ(sim->connectionCount(), connections);
        EXPECT_TRUE(sim->documentOpen());
        Line next;
        wrapper.exec(next.call);
        EXPECT_GT(sim->connectionCount(), connections);
    }
    receipt.begun = false;
    wrapper.cancelParagon();
}

// While the cancel check says no (a receipt's run owns the receipt, or its record is kept), a request
// refused for the state with a receipt open fails with its 52, and nothing cancels that receipt.
TEST_F(Executor, aCancelTheCheckWithholdsIsNeverSent)
{
    startDevice();
    auto& wrapper = openWrapper();
    wrapper.paragonBegin(0, 1);
    wrapper.setCancelCheck([] { return false; });
    sim->clearFrames();
    sim->refuse(52, kAnnouncementNF);
    Line line;
    const auto e = failureOf<InvalidStateError>(line.call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), 52);
    EXPECT_EQ(e->state(), 2);
    EXPECT_FALSE(wrapper.destroyParagon(*e));
    EXPECT_EQ(commands(), (std::vector<int>{kAnnouncementNF, kVariable, kVariable}));
    EXPECT_TRUE(sim->documentOpen());
    wrapper.setCancelCheck(nullptr);
    EXPECT_TRUE(wrapper.destroyParagon(*e));
    EXPECT_FALSE(sim->documentOpen());
}

// On a serial line a refused command frame goes once while a record of a receipt is kept, on every
// link the adapter opens meanwhile (a stray 0x15 before the module's 06 reads as a refusal); without
// one the library sends it again. A question keeps its repeat.
TEST_F(Executor, onASerialLineACommandGoesOnceWhileARecordIsKept)
{
    options.pty = true;
    startDevice();
    auto& wrapper = openWrapper();
    bool kept = false;
    wrapper.setRecordCheck([&] { return kept; });
    const struct {
        const char* name;
        bool kept;
        bool renewed;
        std::uint8_t command;
        std::size_t sends;
    } cases[] = {
        {"no record", false, false, kAnnouncementNF, 2},
        {"a record kept", true, false, kAnnouncementNF, 1},
        {"a record kept, on a link opened anew", true, true, kAnnouncementNF, 1},
        {"a question, a record kept", true, false, kVariable, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kept = c.kept;
        if (c.renewed)
            wrapper.renewLink();
        sim->clearFrames();
        sim->refuse(0x4A, c.command);
        try {
            if (c.command == kVariable)
                wrapper.readE21();
            else
                wrapper.printAnnouncementNF("t", 40);
        } catch (const Error&) {
        }
        EXPECT_EQ(framesOf(c.command).size(), c.sends);
        sim->clearFaults();
    }
    wrapper.setRecordCheck(nullptr);
}

// The adapter's close check is the library's too: on a serial line a close ends the wait for an
// answer at once, not at the end of the 15 s window.
TEST_F(Executor, onASerialLineACloseEndsTheLibrarysWait)
{
    options.pty = true;
    startDevice();
    auto& wrapper = openWrapper();
    std::atomic<bool> closing{false};
    wrapper.setCloseCheck([&] { return closing.load(); });
    sim->silence(kAnnouncementNF);
    const auto start = std::chrono::steady_clock::now();
    std::thread closer([&] {
        std::this_thread::sleep_for(200ms);
        closing = true;
    });
    Line line;
    const auto e = failureOf<InvalidResponseError>(line.call);
    const auto took = std::chrono::steady_clock::now() - start;
    closer.join();
    wrapper.setCloseCheck(nullptr);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), -10103);
    EXPECT_LT(took, 1s);
}
