// The gate a receipt's run holds: what the windows ask while it owns a receipt waits for its end, one
// per item, asks again when it runs, and runs no more once a close is asked.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/ReceiptRun.h"
#include "platform/MainLoop.h"

namespace {

using tolmar::pn8100::bll::ReceiptRunGate;
using Admission = ReceiptRunGate::Admission;

TEST(ReceiptRunGate, AKeptActionRunsOncePerItemAfterTheRunOnlyWhileNoRunOwnsAndNeverAfterAClose)
{
    platform::EventLoop loop;
    platform::CurrentLoopScope scope(loop);
    ReceiptRunGate gate;
    std::vector<std::string> ran;
    const auto action = [&](const char* name) { return [&ran, name] { ran.emplace_back(name); }; };

    // no run: the caller goes on itself, nothing is kept
    EXPECT_EQ(gate.admit("report", action("free")), Admission::now);
    std::optional<ReceiptRunGate::Owner> run(std::in_place, gate);
    EXPECT_EQ(gate.admit("report", action("report")), Admission::kept);
    EXPECT_EQ(gate.admit("report", action("report pressed again")), Admission::kept);
    EXPECT_EQ(gate.admit("copy", action("copy")), Admission::kept);
    run.reset();
    // posted at the run's end; a run begun before they run keeps them until its own end
    run.emplace(gate);
    while (loop.processEvents() > 0) {
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(gate.admit("report", action("report pressed during the second run")), Admission::kept);
    run.reset();
    while (loop.processEvents() > 0) {
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"report", "copy"}));

    // a close drops what is kept, also what its run's end posted already, and keeps nothing more
    ran.clear();
    run.emplace(gate);
    EXPECT_EQ(gate.admit("report", action("kept before the close")), Admission::kept);
    run.reset();
    run.emplace(gate);
    EXPECT_EQ(gate.admit("copy", action("kept before the close")), Admission::kept);
    gate.close();
    EXPECT_EQ(gate.admit("drawer", action("asked after the close")), Admission::closing);
    run.reset();
    while (loop.processEvents() > 0) {
    }
    EXPECT_TRUE(ran.empty());
}

}  // namespace

namespace {

using tolmar::pn8100::bll::ReceiptInProgress;
using tolmar::pn8100::bll::ReceiptPhase;
using tolmar::pn8100::bll::ReceiptRun;

// The phases a receipt's run moves through: a move the phases do not allow is refused (thrown by a
// run that only sends frames; the model's run holds its receipt instead), an end is final, and a
// record found at a start resumes at the phase its marks tell (a record of a version before the marks
// as one whose closing may have gone).
TEST(ReceiptRunPhases, MovesAreCheckedAndARecordsMarksTellWhereARunResumes)
{
    const struct {
        std::vector<ReceiptPhase> moves;
        bool allowed;
    } roads[] = {
        {{ReceiptPhase::recorded, ReceiptPhase::open, ReceiptPhase::closing, ReceiptPhase::answered,
          ReceiptPhase::registered, ReceiptPhase::told},
         true},
        {{ReceiptPhase::recorded, ReceiptPhase::open, ReceiptPhase::closing, ReceiptPhase::answered,
          ReceiptPhase::unanswered, ReceiptPhase::held},
         true},
        {{ReceiptPhase::recorded, ReceiptPhase::open, ReceiptPhase::closing, ReceiptPhase::refused,
          ReceiptPhase::told},
         true},
        {{ReceiptPhase::recorded, ReceiptPhase::recorded, ReceiptPhase::open, ReceiptPhase::left}, true},
        // a refused closing never ends registered; nothing opens before its record; nothing after an end
        {{ReceiptPhase::recorded, ReceiptPhase::open, ReceiptPhase::closing, ReceiptPhase::refused,
          ReceiptPhase::registered},
         false},
        {{ReceiptPhase::open}, false},
        {{ReceiptPhase::told, ReceiptPhase::held}, false},
        {{ReceiptPhase::recorded, ReceiptPhase::answered}, false},
    };
    tolmar::pn8100::bll::ReceiptRunGate gate;
    for (const auto& road : roads) {
        ReceiptRun run(gate);
        bool refused = false;
        try {
            for (const ReceiptPhase phase : road.moves) run.enter(phase);
        } catch (const std::logic_error&) {
            refused = true;
        }
        EXPECT_EQ(refused, !road.allowed) << tolmar::pn8100::bll::phaseName(run.phase());
    }

    const auto resumed = [&](const std::function<void(ReceiptInProgress&)>& marks) {
        ReceiptInProgress record;
        record.marksClosing = true;
        marks(record);
        ReceiptRun run(gate);
        run.resume(record);
        return run.phase();
    };
    EXPECT_EQ(resumed([](ReceiptInProgress&) {}), ReceiptPhase::open);
    EXPECT_EQ(resumed([](ReceiptInProgress& r) { r.closingSent = true; }), ReceiptPhase::unanswered);
    EXPECT_EQ(resumed([](ReceiptInProgress& r) { r.marksClosing = false; }), ReceiptPhase::unanswered);
    EXPECT_EQ(resumed([](ReceiptInProgress& r) { r.closingSent = r.closingAnswered = true; }), ReceiptPhase::answered);
    EXPECT_EQ(resumed([](ReceiptInProgress& r) { r.closingSent = r.closingRefused = true; }), ReceiptPhase::refused);
    EXPECT_EQ(resumed([](ReceiptInProgress& r) { r.closingSent = r.held = true; }), ReceiptPhase::held);
    EXPECT_EQ(resumed([](ReceiptInProgress& r) { r.toldNotRegistered = true; }), ReceiptPhase::told);
}

// The module's receipt after `recorded`: the following number, or the first of a later month; and
// the number as the module gives it, read whole or not at all.
TEST(ReceiptNumbers, TheNextIsTheFollowingNumberOrTheFirstOfALaterMonth)
{
    using tolmar::pn8100::bll::isNextReceipt;
    using tolmar::pn8100::bll::receiptNumberOf;
    EXPECT_TRUE(isNextReceipt(0, 1));
    EXPECT_TRUE(isNextReceipt(202401000122, 202401000123));
    EXPECT_TRUE(isNextReceipt(20240100122, 20240200001));
    EXPECT_TRUE(isNextReceipt(20240100122, 20240500001));
    EXPECT_FALSE(isNextReceipt(7, 7));
    EXPECT_FALSE(isNextReceipt(7, 9));
    EXPECT_FALSE(isNextReceipt(20240100122, 20240200002));
    EXPECT_FALSE(isNextReceipt(20240200122, 20240100001));
    EXPECT_EQ(receiptNumberOf("00000000007"), 7);
    for (const char* unread : {"", "NONE", "7 ", "-7", "99999999999999999999"}) EXPECT_EQ(receiptNumberOf(unread), -1) << unread;
}

}  // namespace
