// A receipt's run against a module whose link fails or refuses at each of the receipt's frames:
// nothing is ever registered twice, a reported success is exactly the bill, a failure leaves nothing
// registered, and the bill sent again afterwards is registered once.
#include "tests/adapter/ReceiptTestSupport.h"
#include "model/ReceiptRun.h"
#include "tests/support/LibraryWait.h"

#include <thread>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

using namespace adaptertest;
using namespace Qorv;

using tolmar::pn8100::bll::ReceiptRun;
using tolmar::pn8100::bll::ReceiptRunGate;

namespace {

// The receipt sent by its run, with a record that takes every mark.
void runReceipt(EKasa::Receipt& receipt)
{
    Wrapper& adapter = Wrapper::instance();
    std::vector<ReceiptFrame> frames = InputProcessor(&adapter, 40).frames(receipt, "", "");
    ReceiptRunGate gate;
    ReceiptRun run(gate);
    ReceiptRun::Steps steps;
    steps.record = [](int64_t) {};
    steps.beforeClosing = [] {};
    steps.markCancel = [] { return true; };
    steps.closing = [] { return false; };
    run.send(adapter, frames, steps);
}

const char kTwoTenders[] =
    "\033b^DRohlik^k^Q3^k^J0.50^k\0331NNN 0\r\n\033k1.50\r\n\033P3 0.50\r\n\033P1 1\r\n";

std::string matrixBill()
{
    std::string text = "\033b";
    for (int i = 1; i <= 20; ++i)
        text += "^DPolozka " + std::to_string(i) + "^k^Q1^k^J1^k\0331NNN 1\r\n";
    text += "^DZlava^k\0334BNN 1\r\n";
    text += "\033k19.00\r\n\033P3 5\r\n\033P1 14\r\n";
    return text;
}

struct Registered {
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    std::vector<std::vector<std::string>> payments;
    bool operator==(const Registered&) const = default;
};

Registered registered(const fmsim::Document& document)
{
    Registered r;
    for (const fmsim::Line& line : document.lines)
        r.lines.emplace_back(line.command, line.fields);
    for (const fmsim::Payment& payment : document.payments)
        r.payments.push_back({std::to_string(payment.number), std::to_string(payment.total)});
    return r;
}

enum class Cell { DropBefore, DropAfter, LateAck, Refuse4A, Refuse52 };

const char* cellName(Cell cell)
{
    switch (cell) {
        case Cell::DropBefore: return "(a) dropped before";
        case Cell::DropAfter: return "(b) dropped after";
        case Cell::LateAck: return "(c) acknowledged late";
        case Cell::Refuse4A: return "(d) refused 4A";
        case Cell::Refuse52: return "(e) refused 52";
    }
    return "";
}


// Cell (c): the library gives up after twice its wait; the acknowledgement comes well after that.
constexpr auto kShortLibraryWait = 300ms;
constexpr auto kLateAcknowledgement = 1500ms;

}  // namespace

class LinkFaultMatrix : public ReceiptTest {
protected:
    void SetUp() override
    {
        ReceiptTest::SetUp();
        startAtLevel("121");
        // The reference: the frames and the registered document of a clean run (the second: the
        // first one reads what later ones find cached).
        ASSERT_TRUE(send()) << lastFailure;
        const std::size_t before = sim->frameCount();
        ASSERT_TRUE(send()) << lastFailure;
        ASSERT_TRUE(sim->waitIdle(2s));
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.index > before)
                sequence.push_back(frame.command);
        reference = registered(sim->closedDocuments().back());
        ASSERT_EQ(reference.lines.size(), 21u);
        ASSERT_EQ(reference.payments.size(), 2u);
    }

    /// Processes the bill; true when `process` reported success.
    bool send()
    {
        auto receipt = bill(matrixBill());
        lastUnconfirmed = false;
        try {
            runReceipt(*receipt);
            return true;
        } catch (const Qorv::ClosingUnconfirmedError& e) {
            // the outcome is the reads' (the model's) to tell
            lastFailure = e.what();
            lastUnconfirmed = true;
            return false;
        } catch (const Qorv::Error& e) {
            lastFailure = e.what();
            return false;
        }
    }

    std::vector<fmsim::Document> registeredSince(std::size_t count)
    {
        std::vector<fmsim::Document> found;
        const auto closed = sim->closedDocuments();
        for (std::size_t i = count; i < closed.size(); ++i)
            if (!closed[i].cancelled)
                found.push_back(closed[i]);
        return found;
    }

    void runCell(Cell cell, std::size_t k)
    {
        SCOPED_TRACE(std::string(cellName(cell)) + " at frame " + std::to_string(k) + " (command " +
                     std::to_string(sequence[k - 1]) + ")");
        ASSERT_TRUE(sim->waitIdle(3s));
        const std::size_t index = sim->frameCount() + k;
        const std::size_t closedBefore = sim->closedDocuments().size();
        const int connectionsBefore = sim->connectionCount();
        switch (cell) {
            case Cell::DropBefore: sim->dropAtFrame(index); break;
            case Cell::DropAfter: sim->dropAfterFrame(index); break;
            case Cell::LateAck: sim->delayAtFrame(index, kLateAcknowledgement); break;
            case Cell::Refuse4A: sim->refuseAtFrame(index, 0x4A); break;
            case Cell::Refuse52: sim->refuseAtFrame(index, 52); break;
        }
        lastFailure.clear();
        const bool ok = send();
        sim->clearFaults();
        const auto first = registeredSince(closedBefore);
        if (ok) {
            ASSERT_EQ(first.size(), 1u);
            EXPECT_TRUE(registered(first[0]) == reference);
        } else if (!lastUnconfirmed) {
            EXPECT_EQ(first.size(), 0u) << lastFailure;
        }
        // Sent again (or the next receipt after a success): registered exactly once, link in step.
        const std::size_t closedAfter = sim->closedDocuments().size();
        ASSERT_TRUE(send()) << lastFailure;
        const auto again = registeredSince(closedAfter);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_TRUE(registered(again[0]) == reference);
        EXPECT_FALSE(sim->documentOpen());
        // A late acknowledgement of a command: the library gave up before it came, and the next
        // request went out on a new link. A question is asked again and its late answer taken.
        const int command = sequence[k - 1];
        if (cell == Cell::LateAck && command != kVariable && command != kParagonIds) {
            EXPECT_GT(sim->connectionCount(), connectionsBefore);
        }
    }

    bool receiptOpenAt(std::size_t k) const
    {
        bool open = false;
        for (std::size_t i = 0; i < k; ++i) {
            if (sequence[i] == kParagonBegin)
                open = true;
            if (open && i + 1 == k)
                return sequence[i] != kParagonBegin;
        }
        return false;
    }

    // CI's share of cells (c) and (e): the first item, the first tender and the closing frame.
    void runAtFirstItemATenderAndTheClose(Cell cell)
    {
        std::vector<std::size_t> frames;
        bool item = false, tender = false;
        for (std::size_t k = 1; k <= sequence.size(); ++k) {
            const int command = sequence[k - 1];
            if ((command == kItemSale && !std::exchange(item, true)) ||
                (command == kPayment && !std::exchange(tender, true)) || command == kParagonEnd)
                frames.push_back(k);
        }
        ASSERT_EQ(frames.size(), 3u);
        for (std::size_t k : frames)
            runCell(cell, k);
    }

    std::vector<int> sequence;
    Registered reference;
    std::string lastFailure;
    bool lastUnconfirmed = false;
};

TEST_F(LinkFaultMatrix, droppedAndRefusedAtEveryFrame)
{
    for (Cell cell : {Cell::DropBefore, Cell::DropAfter, Cell::Refuse4A})
        for (std::size_t k = 1; k <= sequence.size(); ++k)
            runCell(cell, k);
}

TEST_F(LinkFaultMatrix, refusedWithOpenReceiptAtFirstItemATenderAndTheClose)
{
    runAtFirstItemATenderAndTheClose(Cell::Refuse52);
}

TEST_F(LinkFaultMatrix, acknowledgedLateAtFirstItemATenderAndTheClose)
{
    LibraryWait wait(kShortLibraryWait);
    runAtFirstItemATenderAndTheClose(Cell::LateAck);
}

TEST_F(LinkFaultMatrix, DISABLED_acknowledgedLateAtEveryFrame)
{
    LibraryWait wait(kShortLibraryWait);
    for (std::size_t k = 1; k <= sequence.size(); ++k)
        runCell(Cell::LateAck, k);
}

TEST_F(LinkFaultMatrix, DISABLED_refusedWithOpenReceiptAtEveryFrame)
{
    for (std::size_t k = 1; k <= sequence.size(); ++k)
        if (receiptOpenAt(k))
            runCell(Cell::Refuse52, k);
}

// What the run sends after a lost acknowledgement inside a receipt: the receipt state and number
// only, then one of going on, sending once more, or cancelling.
class ReceiptReconciliation : public ReceiptTest {
protected:
    void SetUp() override
    {
        ReceiptTest::SetUp();
        startAtLevel("121");
    }

    /// Frames after the first one of `command` (that one included), as command bytes and variable codes.
    std::vector<std::string> from(std::uint8_t command)
    {
        std::vector<std::string> seen;
        bool started = false;
        for (const fmsim::Frame& frame : frames()) {
            started = started || frame.command == command;
            // Payment names are read for the payment texts, once per slot.
            const bool paymentName = frame.command == kVariable && frame.field(0).rfind("E7", 0) == 0;
            if (started && !paymentName)
                seen.push_back(frame.command == kVariable ? frame.field(0) : std::to_string(frame.command));
        }
        return seen;
    }
};

TEST_F(ReceiptReconciliation, eachRequestKind)
{
    const auto n = [](int command) { return std::to_string(command); };
    struct Case {
        const char* what;
        std::uint8_t command;
        bool dropAfter;
        bool registered;
        std::vector<std::string> sent;  // from the faulty frame on
        bool leftToTheReads = false;  // registered, told by the receipt's outcome reader
    };
    const Case cases[] = {
        // the barcode settings go with each opening
        {"opening lost", kParagonBegin, false, true,
         {n(kParagonBegin), "F11", n(kBarcodeParams), n(kParagonBegin), n(kItemSale), n(kPayment), n(kPayment),
          n(kParagonEnd)}},
        {"opening done", kParagonBegin, true, true,
         {n(kParagonBegin), "F11", n(kItemSale), n(kPayment), n(kPayment), n(kParagonEnd)}},
        {"item done", kItemSale, true, false, {n(kItemSale), "F11", n(kDestroyParagon)}},
        {"closing lost", kParagonEnd, false, true, {n(kParagonEnd), "F11", "E21", n(kParagonEnd)}},
        // the next number may be a cancel's: its uid is the model's to compare
        {"closing done", kParagonEnd, true, true, {n(kParagonEnd), "F11", "E21"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->clearFrames();
        const std::size_t closedBefore = sim->closedDocuments().size();
        if (c.dropAfter)
            sim->dropAfterNext(c.command);
        else
            sim->dropNext(c.command);
        auto receipt = bill(kTwoTenders);
        if (c.leftToTheReads) {
            EXPECT_THROW(runReceipt(*receipt), ClosingUnconfirmedError);
        } else if (c.registered) {
            runReceipt(*receipt);
        } else {
            try {
                runReceipt(*receipt);
                ADD_FAILURE() << "no failure";
            } catch (const ReceiptCancelledError& e) {
                EXPECT_EQ(e.code(), ReceiptCancelledError::kCode);
                EXPECT_EQ(e.cause(), -10201);
                EXPECT_EQ(std::string(e.what()).rfind("Receipt cancelled, nothing registered", 0), 0u) << e.what();
            }
        }
        EXPECT_EQ(from(c.command), c.sent);
        const auto closed = sim->closedDocuments();
        ASSERT_EQ(closed.size(), closedBefore + 1);
        EXPECT_EQ(closed.back().cancelled, !c.registered);
        EXPECT_FALSE(sim->documentOpen());
    }
}

// A closing sent again after a lost one that fails (refused as nothing is open: the first may have
// completed late) decides nothing here: the outcome is left to the reads on fresh links, and nothing
// is cancelled.
TEST_F(ReceiptReconciliation, aClosingSentAgainThatFailsLeavesTheOutcomeToTheReads)
{
    const auto n = [](int command) { return std::to_string(command); };
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::vector<std::string> sent;  // from the closing on
    };
    const Case cases[] = {
        {"the closing sent again refused",
         [&] {
             sim->dropNext(kParagonEnd);
             sim->refuse(52, kParagonEnd);
         },
         // the refusal's state read
         {n(kParagonEnd), "F11", "E21", n(kParagonEnd), "F11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->clearFrames();
        auto receipt = bill(kTwoTenders);
        c.fault();
        try {
            runReceipt(*receipt);
            ADD_FAILURE() << "no failure";
        } catch (const ClosingUnconfirmedError& e) {
            EXPECT_NE(std::string(e.what()).find("whether the module carried it out is not known: "), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(from(kParagonEnd), c.sent);
        sim->clearFaults();
        EXPECT_TRUE(sim->documentOpen());  // nothing cancelled
        Wrapper::instance().cancelParagon();
    }
}

// A lost closing after which the module's last receipt is a later one than the next: not taken as
// this receipt's; the outcome is left to the reads on fresh links.
TEST_F(ReceiptReconciliation, aLaterNumberAfterALostClosingIsNotThisReceipts)
{
    LibraryWait wait(kShortLibraryWait);
    const int base = sim->receiptNumber();
    sim->delay(2500ms, kParagonEnd, 1);  // taken, its answer held past the library's waits
    auto receipt = bill(kTwoTenders);
    bool unconfirmed = false;
    std::thread sequence([&] {
        try {
            runReceipt(*receipt);
        } catch (const ClosingUnconfirmedError&) {
            unconfirmed = true;
        }
    });
    const bool closingSeen = sim->waitUntil(
        [](const fmsim::Simulator& s) {
            for (const fmsim::Frame& frame : s.frames())
                if (frame.command == kParagonEnd)
                    return true;
            return false;
        },
        5s);
    sim->setReceiptNumber(base + 3);
    sequence.join();
    ASSERT_TRUE(closingSeen);
    EXPECT_TRUE(unconfirmed);
}

TEST_F(ReceiptReconciliation, refusedForTheStateInsideTheReceiptCancelsWithoutRepeat)
{
    sim->refuse(52, kItemSale);
    auto receipt = bill(kTwoTenders);
    try {
        runReceipt(*receipt);
        ADD_FAILURE() << "no failure";
    } catch (const ReceiptCancelledError& e) {
        EXPECT_EQ(e.cause(), 52);
    }
    EXPECT_EQ(from(kItemSale), (std::vector<std::string>{std::to_string(kItemSale), "F11", std::to_string(kDestroyParagon)}));
    EXPECT_TRUE(sim->closedDocuments().back().cancelled);
}

// On a serial line the opening's answer lost once: the run's next request goes out on a link opened
// anew, where its frames still go once. An item acknowledged as 15 06 (a stray 0x15 before the module's
// 06) is the run's refusal to judge, never sent again: the module holds that line once at most.
TEST_F(ReceiptReconciliation, onASerialLineALinkOpenedAnewInsideAReceiptSendsItsFramesOnce)
{
    LibraryWait wait(kShortLibraryWait);
    sim.reset();
    options.pty = true;
    startAtLevel("121");
    Wrapper::instance().resetForTests();
    sim->silence(kParagonBegin);
    sim->tearAnswer(0, "\x15", 0ms, kItemSale);
    auto receipt = bill(kTwoTenders);
    try {
        runReceipt(*receipt);
    } catch (const Qorv::Error&) {
    }
    EXPECT_EQ(framesOf(kParagonBegin).size(), 2u);
    EXPECT_EQ(framesOf(kItemSale).size(), 1u);
    for (const fmsim::Document& document : sim->closedDocuments())
        EXPECT_LE(document.lines.size(), 1u);
    if (sim->documentOpen())
        Wrapper::instance().cancelParagon();
}
