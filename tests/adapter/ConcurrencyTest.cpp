/*
 * Checks that a receipt sent by process() on one thread keeps the shared adapter to itself until
 * it is closed. The simulator's delay on item lines stretches the receipt, so another thread can
 * try to get in while the document is open. One test sends a competing document and judges the
 * order of the frames; the other keeps trying the lock.
 */
#include "ReceiptTestSupport.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace adaptertest;
using namespace Qorv;

class SharedAdapter : public ReceiptTest {};

TEST_F(SharedAdapter, anotherThreadCannotCancelAReceiptInProgress)
{
    startAtLevel("121");
    Wrapper& wrapper = Wrapper::instance();
    wrapper.openFM();
    sim->delay(150ms, kItemSale);
    auto receipt = bill(
        "\033b^DA^k^Q1^k^J1^k\0331NNN 1\r\n^DB^k^Q1^k^J2^k\0331NNN 2\r\n\033k3\r\n\033P1 3\r\n");

    std::thread worker([&] { process(*receipt); });
    // Without this wait the main thread could open its document first, and the test would prove
    // nothing.
    ASSERT_TRUE(sim->waitUntil(
        [](const fmsim::Simulator& s) {
            for (const fmsim::Frame& f : s.frames())
                if (f.command == kParagonBegin)
                    return true;
            return false;
        },
        2s));
    // Another thread opens a document of its own: it waits for the receipt instead of cancelling it.
    wrapper.paragonBegin(3, 1);
    wrapper.cancelParagon();
    worker.join();

    const auto closed = sim->closedDocuments();
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_FALSE(closed[0].cancelled);
    EXPECT_EQ(closed[0].lines.size(), 2u);
    EXPECT_TRUE(closed[1].cancelled);
    const auto sent = requests();
    // Up to the first closing there must be one opening and no cancellation: the second document
    // waited its turn.
    const auto end = std::find(sent.begin(), sent.end(), kParagonEnd);
    EXPECT_EQ(std::count(sent.begin(), end, kParagonBegin), 1);
    EXPECT_EQ(std::count(sent.begin(), end, kDestroyParagon), 0);
}

TEST_F(SharedAdapter, receiptHoldsTheLockBetweenItsRequests)
{
    startAtLevel("121");
    Wrapper& wrapper = Wrapper::instance();
    wrapper.openFM();
    sim->delay(20ms, kItemSale);
    std::string text = "\033b";
    for (int i = 0; i < 10; ++i)
        text += "^DA^k^Q1^k^J1^k\0331NNN 1\r\n";
    auto receipt = bill(text + "\033k10\r\n\033P1 10\r\n");

    std::atomic<bool> done{false};
    bool gotInDuringReceipt = false;
    std::thread watcher([&] {
        while (!done) {
            auto held = wrapper.lock(std::try_to_lock);
            // Gaining the lock with a document open would mean the receipt let go between two
            // requests.
            if (held.owns_lock() && sim->documentOpen())
                gotInDuringReceipt = true;
        }
    });
    process(*receipt);
    done = true;
    watcher.join();
    EXPECT_FALSE(gotInDuringReceipt);
    EXPECT_FALSE(sim->closedDocuments().back().cancelled);
}
