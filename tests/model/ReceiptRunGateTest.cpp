// The gate a receipt's run holds: what the windows ask while it owns a receipt waits for its end, one
// per item, asks again when it runs, and runs no more once a close is asked.

#include <gtest/gtest.h>

#include <optional>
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
