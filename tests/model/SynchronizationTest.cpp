// The pending sales follow the receipt ids the simulated module holds.

#include "db/Database.h"
#include "adapter/Wrapper.h"
#include "model/ReceiptRecord.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/model/SalesTestSupport.h"

namespace modeltest {
namespace {

constexpr std::uint8_t kReceiptIds = 0xAF;
constexpr std::uint8_t kCorrection = 0x95;

/// The log entries but those of the correction the synchronisation tries first (the module
/// refuses it when nothing is pending, and the device operation logs the refusal).
template <typename Entries>
Entries otherThanCorrections(Entries entries) {
    std::erase_if(entries, [](const auto& entry) { return entry.second.find("opravaDokladu") != std::string::npos; });
    return entries;
}

struct Synchronization : ModelTest {
    // Three receipts registered through the bill road; their sales then put back to pending.
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
        prepare();
    }

    void prepare() {
        held.reset();
        std::filesystem::remove_all(folder.file("Sales"));
        uids.clear();
        sim->clearFaults();
        openModel().openSalesDatabase();
        for (int i = 0; i < 3; ++i) {
            dropBill(saleBill("100.00"));
            ASSERT_TRUE(runBill());
        }
        ASSERT_EQ(sales().size(), 3u);
        for (const StoredRow& row : sales()) uids.push_back(row.uid);
        makePending();
    }

    void makePending(const char* where = "1") {
        Database database(folder.file("Sales/sales.db"));
        database.exec(std::string("UPDATE Receipt SET errCode = -999, uid = NULL, okp = 'OKP' WHERE ") + where);
    }

    std::vector<StoredRow> sales() { return storedSales(folder.file("Sales/sales.db")); }

    /// The index of the frame asking for the ids of the second pending sale in a synchronisation
    /// as the next one will run (the adapter's caches are warm by then).
    std::size_t secondQuestionOfNextRun() {
        held->synchronizeDatabase();
        makePending();
        sim->clearFrames();
        const std::size_t before = sim->frameCount();
        held->synchronizeDatabase();
        makePending();
        std::vector<std::size_t> questions;
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.command == kReceiptIds) questions.push_back(frame.index - before);
        EXPECT_EQ(questions.size(), 3u);
        return sim->frameCount() + questions.at(1);
    }

    std::vector<std::string> uids;
};

TEST_F(Synchronization, PendingSalesBecomeFinalWithTheModulesIds) {
    sim->setVariable("212", "0;0;0.02");
    held->synchronizeDatabase();
    const auto stored = sales();
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].errCode, 1);
        EXPECT_EQ(stored[i].uid, uids[i]);
        EXPECT_EQ(stored[i].okp, "");
        EXPECT_DOUBLE_EQ(stored[i].amount, 100.02);  // raised by the rounding
    }
    EXPECT_TRUE(otherThanCorrections(log.entries()).empty());
}

TEST_F(Synchronization, AnErrorAnswerForOneSaleAndTheRowsAfterIt) {
    const struct {
        const char* name;
        std::uint8_t refusal;
        bool secondDeleted;
    } cases[] = {
        {"an error answer deletes it", 0x4A, true},
        {"a PPEKK answer deletes it", 253, true},
        {"an invalid state leaves it pending", 52, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        sim->refuseAtFrame(secondQuestionOfNextRun(), c.refusal);
        const std::size_t entriesBefore = otherThanCorrections(log.entries()).size();
        held->synchronizeDatabase();
        const auto stored = sales();
        ASSERT_EQ(stored.size(), c.secondDeleted ? 2u : 3u);
        EXPECT_EQ(stored.front().errCode, 1);
        EXPECT_EQ(stored.back().errCode, 1);  // the third is still synchronised
        EXPECT_EQ(stored.back().uid, uids[2]);
        if (!c.secondDeleted) {
            EXPECT_EQ(stored[1].errCode, -999);
            EXPECT_EQ(stored[1].uid, "");
        }
        const auto entries = otherThanCorrections(log.entries());
        ASSERT_EQ(entries.size(), entriesBefore + 1);
        EXPECT_EQ(entries.back().first, c.refusal == 253 ? 253 : c.refusal);
        EXPECT_EQ(entries.back().second.rfind("Error occured on database synchroniaztion: ", 0), 0u);
    }
}

TEST_F(Synchronization, ALostLinkEndsItAndTheRowsBeforeKeepTheirState) {
    makePending();
    const std::size_t second = secondQuestionOfNextRun();
    // the question and its one repeat after reconnecting both lose the link
    sim->dropAtFrame(second);
    sim->dropAtFrame(second + 1);
    EXPECT_THROW(held->synchronizeDatabase(), Qorv::TcpError);
    const auto stored = sales();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].errCode, 1);
    EXPECT_EQ(stored[1].errCode, -999);
    EXPECT_EQ(stored[2].errCode, -999);
}

TEST_F(Synchronization, OfflineUnknownAndDuplicateIds) {
    // the first sale's id is already held by a final sale: it goes; the module holds no id for the
    // second (closed offline) and no receipt of the third's number: both stay pending
    {
        Database database(folder.file("Sales/sales.db"));
        database.exec("UPDATE Receipt SET errCode = 1, uid = '" + uids[0] + "' WHERE id = 3");
        database.exec("UPDATE Receipt SET uniqueNumber = '99999999999' WHERE id = 2");
    }
    sim->setOffline(true);
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());  // registered offline: its sale is final with uid "OFFLINE"
    ASSERT_EQ(sales().back().uid, "OFFLINE");
    makePending("id = 4");
    held->synchronizeDatabase();
    const auto stored = sales();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].id, 2);
    EXPECT_EQ(stored[0].errCode, -999);
    EXPECT_EQ(stored[1].id, 3);
    EXPECT_EQ(stored[2].id, 4);
    EXPECT_EQ(stored[2].errCode, -999);
    const auto entries = log.entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& entry) {
                                return entry.first == -999 && entry.second.rfind("uid already exists: ", 0) == 0;
                            }),
              1);
}

TEST_F(Synchronization, PendingInvalidDocumentsStopIt) {
    const struct {
        const char* name;
        bool refused;
        const char* detailCode;
        bool stops;
    } cases[] = {
        {"corrected", false, "0;0", false},
        {"nothing to correct", true, "0;46", false},
        {"still pending", true, "0;7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makePending();
        sim->setVariable("B51", c.detailCode);
        if (c.refused)
            sim->refuse(0x4A, kCorrection);
        else
            sim->setCorrectionPending(true);
        EXPECT_EQ(held->tryCorrectReceipt(), c.stops);
        if (c.refused) sim->refuse(0x4A, kCorrection);
        if (c.stops) {
            try {
                held->synchronizeDatabase();
                ADD_FAILURE() << "synchronised";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Cant synchronize DB while there are invalid receipts pending in qorv system");
            }
            for (const StoredRow& row : sales()) EXPECT_EQ(row.errCode, -999);
        } else {
            held->synchronizeDatabase();
            for (const StoredRow& row : sales()) EXPECT_EQ(row.errCode, 1);
        }
    }
}

// The start's document correction says in words what it found: no failure line when nothing was
// pending, the refusal's own code and text when invalid documents stay pending; while a record from
// before the start is on disk it sends nothing (the settling comes first).
TEST_F(ModelTest, TheStartsCorrectionIsLoggedInWords) {
    const struct {
        const char* name;
        std::function<void()> module;
        bool recordLeft;
        bool pending;  // what correctAtStart answers
        std::vector<std::pair<int16_t, std::string>> logged;
    } rows[] = {
        {"nothing to correct", [] {}, false, false,
         {{-999, "The start's document correction found nothing to correct: the fiscal module holds no invalid "
                 "document"}}},
        {"corrected", [&] { sim->setCorrectionPending(true); }, false, false,
         {{-999, "The start's document correction corrected an invalid document the fiscal module held"}}},
        {"refused, documents pending",
         [&] {
             sim->setVariable("B51", "0;7");
             sim->refuse(0x4A, kCorrection);
         },
         false, true, {}},
        {"a record from before the start", [] {}, true, false, {}},
    };
    startDevice();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        held.reset();
        std::filesystem::remove(folder.file("receipt_in_progress.txt"));
        if (row.recordLeft) {
            ASSERT_TRUE(tolmar::pn8100::bll::ReceiptRecord(tolmar::pn8100::bll::ReceiptRecord::defaultPath())
                            .write({"", {}, 0, 0}));
        }
        makeModel();
        held->ensureOpen();
        sim->clearFaults();
        sim->setVariable("B51", "0;0");
        row.module();
        sim->clearFrames();
        const std::size_t logBefore = log.entries().size();
        EXPECT_EQ(held->correctAtStart(), row.pending);
        const auto entries = log.entries();
        const std::vector<std::pair<int16_t, std::string>> logged(entries.begin() + logBefore, entries.end());
        int corrections = 0;
        for (const fmsim::Frame& frame : sim->frames()) corrections += frame.command == kCorrection;
        EXPECT_EQ(corrections, row.recordLeft ? 0 : 1);
        if (row.pending) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].second.rfind("The start's document correction was refused: ", 0), 0u) << logged[0].second;
        } else {
            EXPECT_EQ(logged, row.logged);
        }
        for (const auto& entry : logged) EXPECT_EQ(entry.second.find("Translates to code: 46"), std::string::npos);
    }
}

}  // namespace
}  // namespace modeltest
