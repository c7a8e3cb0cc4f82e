// The model's device operations against the simulated module: the rule around adapter errors and
// what each operation reads or sends.

#include "common/Utilities.h"
#include "platform/Clock.h"
#include "skarn/skarn.h"
#include "adapter/Wrapper.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/TestTime.h"

namespace modeltest {
namespace {

// Scripts faults and answers on the simulated fiscal module, calls one operation of the model and
// checks both ends: the frames that reached the module and the entries left in the error log. A
// scripted fault waits for the next frame of its command, so it is set just before the call it is
// meant for. Frames and log entries pile up during a test, so a check either clears them first or
// compares with a count taken before the call.
constexpr std::uint8_t kCancel = 0x2B;
constexpr std::uint8_t kSetV48 = 0xA4;
constexpr std::uint8_t kEscapeSequence = 0xC7;

using DeviceOperations = ScriptedStateTest;

TEST_F(DeviceOperations, AnInvalidStateIsCancelledAndRepeatedOnceOnlyWithAReceiptOpen) {
    const struct {
        int state;
        int refusals;  // of the request, each answered 52
        bool fails;
        // Totals for one setV48 call. With two refusals the first request and the adapter's repeat
        // are each refused and followed by a cancel, and the third request passes: 3 requests, 2
        // cancels. With four, the model's repeat is refused, cancelled and repeated once more by
        // the adapter: 4 requests, 3 cancels.
        std::size_t requests, cancels;
    } cases[] = {
        {0, 1, true, 1, 0},
        {1, 1, true, 1, 0},
        {2, 2, false, 3, 2},  // the adapter's own cancel and repeat, then the model's
        {2, 4, true, 4, 3},   // the model's repeat fails again: no second log, no further cancel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.refusals));
        setReceiptState(c.state);
        sim->clearFrames();
        sim->refuse(52, kSetV48, c.refusals);
        const std::size_t entriesBefore = log.entries().size();
        if (c.fails)
            EXPECT_THROW(held->setV48(true), Qorv::InvalidStateError);
        else
            EXPECT_NO_THROW(held->setV48(true));
        EXPECT_EQ(framesOf(kSetV48).size(), c.requests);
        EXPECT_EQ(framesOf(kCancel).size(), c.cancels);
        const auto entries = log.entries();
        // One entry per call whatever the number of refusals, and also in the third row, where the
        // call succeeds in the end.
        ASSERT_EQ(entries.size(), entriesBefore + 1);
        EXPECT_EQ(entries.back().first, 52);
        sim->clearFaults();
    }
}

TEST_F(DeviceOperations, OtherAdapterErrorsAreLoggedOnceWithTheirCode) {
    sim->refuse(0x4A, kSetV48);
    EXPECT_THROW(held->setV48(true), Qorv::InvalidResponseError);
    sim->refuse(253, kSetV48);
    EXPECT_THROW(held->setV48(true), Qorv::PPEKSpecificError);
    sim->dropNext(kSetV48, 2);  // lost, and lost again after reconnecting
    EXPECT_THROW(held->setV48(true), Qorv::TcpError);
    const auto entries = log.entries();
    // One entry per failed call: the request lost twice still adds only one.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, 0x4A);
    EXPECT_EQ(entries[1].first, 253);
    EXPECT_EQ(entries[2].first, -10201);
}

TEST_F(DeviceOperations, ReadsAndRequests) {
    // The value starts after the first semicolon, so the count below reads 7 and the expiry
    // 24122030.
    sim->setVariable("B21", "0;7");
    sim->setVariable("B31", "0;24122030");
    EXPECT_EQ(held->getChduInfo()[0], "E");
    EXPECT_EQ(held->getChduVersion(), "1.0");
    EXPECT_EQ(held->getFmInfo().serialNumber, "1234567890123456");
    EXPECT_EQ(held->getVatRates(), (std::array<uint16_t, 5>{20, 10, 0, 0, 0}));
    EXPECT_EQ(held->getOfflineCount(), 7);
    EXPECT_EQ(held->getCertificateExpiry(), "24122030");
    EXPECT_EQ(held->getFirmwareLevel(), "121");
    EXPECT_TRUE(held->isVatPayer());
    EXPECT_TRUE(held->isPrinterOnline());

    // the module's receipt text and journal come back in the program's code page
    std::string bill = saleBill("100.00");
    // The new name has letters outside ASCII, so a missed code page conversion would break the
    // comparisons below.
    bill.replace(bill.find("Rohlik"), 6, "Chlieb polotučné");
    held->onBillText(bill);
    // The bill runs on a worker; until it is done and the simulator idle, the list of closed
    // documents may still lack this receipt.
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
    sim->waitIdle(2s);
    const fmsim::Document receipt = sim->closedDocuments().back();
    EXPECT_NE(receipt.text.find("Chlieb polotučné"), std::string::npos);
    EXPECT_EQ(held->getLastParagon(), receipt.text);
    EXPECT_EQ(held->getJournal(std::to_string(receipt.number)), receipt.text);

    sim->clearFrames();
    held->openDrawer();
    const auto drawer = framesOf(kEscapeSequence);
    ASSERT_EQ(drawer.size(), 2u);
    // One call sends two sequences that must differ; the same one sent twice would pass the count
    // alone.
    EXPECT_NE(drawer[0].raw, drawer[1].raw);
}

TEST_F(DeviceOperations, CertificateValidityCountsWholeDaysToMidnight) {
    // Midnight is local time, so both the zone and the clock are pinned.
    ZoneGuard zone("Europe/Bratislava");
    platform::FixedClock clock(localInstant(2025, 6, 17, 12, 0, 0));
    const struct {
        const char* expiry;
        // From noon on 17 June, midnight of 19 June is 36 hours away, which gives 1 day and state
        // 1; 18 June is 12 hours away, which gives 0 and state 2, as past dates do. State 1 lasts
        // up to 31 days, 32 gives state 0, and a text not eight characters long gives state 3.
        int32_t days, state;
    } cases[] = {
        {"1706202", 0, 3},  {"170620250", 0, 3}, {"16062025", 0, 2}, {"17062025", 0, 2},
        {"18062025", 0, 2}, {"19062025", 1, 1}, {"27062025", 9, 1},  {"19072025", 31, 1}, {"20072025", 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiry);
        sim->setVariable("B31", std::string("0;") + c.expiry);
        const auto validity = held->getCertificateValidity();
        EXPECT_EQ(validity.daysLeft, c.days);
        EXPECT_EQ(validity.state, c.state);
    }
    sim->setVariable("B31", "0;1706abcd");
    // Eight characters pass the length check, so letters among them throw instead of giving state
    // 3.
    EXPECT_THROW(held->getCertificateValidity(), std::invalid_argument);
}

// The module sends its texts in code page 852: over TCP the model converts them, on a serial link
// the library has converted them already.
using ModuleTexts = ModelTest;

TEST_F(ModuleTexts, ReachTheProgramInItsCodePageOverBothLinks) {
    constexpr std::uint8_t kLastReceiptText = 0x93;
    constexpr std::uint8_t kReceiptJournal = 0x99;
    const std::string sent = "\xA7\x9F\xA6 \x93";  // "žčŽ ô" in code page 852
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "TCP");
        options.pty = serial;
        startDevice();
        // The first pass has no model yet and opens one; the second keeps it and points the shared
        // adapter at the device just started.
        if (held)
            Qorv::Wrapper::instance().reopen(sim->address());
        else
            openModel();
        sim->scriptAnswer(kLastReceiptText, sent);
        EXPECT_EQ(held->getLastParagon(), "žčŽ ô");
        sim->scriptAnswer(kReceiptJournal, sent);
        EXPECT_EQ(held->getJournal("7"), "žčŽ ô");
    }
}

TEST_F(DeviceOperations, WithoutALink) {
    held.reset();
    sim->stop();
    makeModel();
    EXPECT_EQ(held->getLibraryVersion(), std::to_string(::getVersion()));
    EXPECT_TRUE(log.entries().empty());
    // A missing link is reported as false, not thrown, but it leaves one log entry.
    EXPECT_FALSE(held->isPrinterOnline());
    EXPECT_EQ(log.entries().size(), 1u);
}

}  // namespace
}  // namespace modeltest
