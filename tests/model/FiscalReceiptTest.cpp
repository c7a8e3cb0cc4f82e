// Fiscal bills from the input folder and the TCP bill server into the simulated module: each is
// registered once, its input file gone as soon as the module has answered the closing, and its
// sale stored and made final.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "adapter/InputProcessor.h"
#include "common/Utilities.h"
#include "db/Database.h"
#include "db/SummaryService.h"
#include "adapter/Wrapper.h"
#include "tests/fmsim/RawClient.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/model/SalesTestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LibraryWait.h"
#include "tests/support/SilentServer.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/Unprivileged.h"

namespace modeltest {
namespace {

constexpr std::uint8_t kParagonBegin = 0x20;
constexpr std::uint8_t kSale = 0x24;
constexpr std::uint8_t kPayment = 0x30;
constexpr std::uint8_t kParagonEnd = 0x22;
constexpr std::uint8_t kCancel = 0x2B;
constexpr std::uint8_t kRepeatParagon = 0x2A;
constexpr std::uint8_t kCorrection = 0x95;
constexpr std::uint8_t kLastParagon = 0x93;

const std::string kWithdrawal = "\x1Bv\r\n\x1Bk20\r\n\x1B" "e";
const std::string kDeposit = "\x1BV\r\n\x1Bk10\r\n\x1B" "e";
const std::string kInvoicePayment = "\x1B" "9ANN\x1B" "B^t\r\nc. ^Iinv1^k \r\n\x1Bk120.50\r\n\x1B" "e";
const std::string kInvoiceSettlement = "\x1B" "B^Iinv1^k\x1B" "0Uhrada\r\n\x1Bk120.50\r\n\x1B" "e";
const std::string kInvoiceReversal = "\x1B" "B^Iinv1^k\x1B" "9Storno\r\n\x1Bk5.00\r\n\x1B" "e";
const std::string kParagonSale =
    "\x1B" "b\r\n^P20240131120000123^k\r\n^DRohlik^k^Q1^k^J100.00^k\x1B" "1NNN 100.00\r\n\x1Bk100.00\r\n\x1B" "e";

struct FiscalBills : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }

    TolmarModel& openWithSales() {
        TolmarModel& model = openModel();
        model.openSalesDatabase();
        return model;
    }

    std::vector<StoredRow> sales() { return storedSales(folder.file("Sales/sales.db")); }

    // The last sale row; a failure (and an empty row) when there is none.
    StoredRow lastSale() {
        const std::vector<StoredRow> rows = sales();
        if (rows.empty()) {
            ADD_FAILURE() << "no sale row";
            return StoredRow();
        }
        return rows.back();
    }

    // The registered receipt's data as the module holds it.
    fmsim::Document lastRegistered() {
        fmsim::Document last;
        for (const fmsim::Document& d : sim->closedDocuments())
            if (!d.cancelled) last = d;
        return last;
    }

    // Hands a sale to the model and scripts `fault` while fmsim holds the closing's answer: the
    // fault meets the reads that follow the closing.
    void faultAfterTheClosing(const std::function<void()>& fault) {
        sim->clearFrames();
        sim->delay(600ms, kParagonEnd, 1);
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] {
            for (const fmsim::Frame& frame : sim->frames())
                if (frame.command == kParagonEnd) return true;
            return false;
        }));
        fault();
    }

    // "info.txt" and the answer of `ESC !I` show the receipt: state 1, its uid and its number.
    void expectReceiptShown(const fmsim::Document& receipt, int number) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%011d", number);
        const std::string info = folder.read("info.txt");
        EXPECT_EQ(info.rfind("1\r\n" + receipt.uid + "\r\n", 0), 0u) << info;
        EXPECT_NE(info.find("\r\n" + std::string(digits) + "\r\n"), std::string::npos) << info;
        dropBill("\x1b!I\x1b" "e");
        ASSERT_TRUE(runBill());
        const std::string answer = folder.read("Fm_sts.bin");
        EXPECT_NE(answer.find("\"billNumber\":" + std::to_string(number) + ","), std::string::npos) << answer;
        EXPECT_NE(answer.find("\"errCode\":1,"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\"uid\":\"" + receipt.uid + "\""), std::string::npos) << answer;
    }

    // Log entries of `code`, from entry `from` on.
    std::size_t loggedCount(int code, std::size_t from = 0) const {
        std::size_t n = 0;
        const auto entries = log.entries();
        for (std::size_t i = from; i < entries.size(); ++i) n += entries[i].first == code ? 1 : 0;
        return n;
    }

    // Log entries that hold `text`, from entry `from` on.
    std::size_t loggedWith(const std::string& text, std::size_t from = 0) const {
        std::size_t n = 0;
        const auto entries = log.entries();
        for (std::size_t i = from; i < entries.size(); ++i) n += entries[i].second.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    // At least `times` frames of `command` came (not waiting for their answers).
    bool sawFrame(std::uint8_t command, std::size_t times = 1) {
        std::size_t seen = 0;
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.command == command && ++seen == times) return true;
        return false;
    }

    // The requests of one clean run of `bill`, from its drop to its end.
    std::size_t requestsOfABill(const std::string& bill) {
        EXPECT_TRUE(sim->waitIdle(2s));
        const std::size_t start = sim->frameCount();
        dropBill(bill);
        EXPECT_TRUE(runBill());
        EXPECT_TRUE(sim->waitIdle(2s));
        return sim->frameCount() - start;
    }

    // After a fault inside `bill`: told registered, the module holds it once with its sale's uid; told
    // otherwise, the module holds nothing of it, and the bill sent again once intake is on registers
    // once. `recorded` and `rows`: the module's number and the sale rows before the bill.
    void expectRegisteredOnceOrSentAgain(const std::string& bill, int recorded, std::size_t rows) {
        if (sales().size() == rows + 1 && lastSale().errCode == 1) {
            EXPECT_EQ(sim->receiptNumber(), recorded + 1);
            EXPECT_EQ(lastSale().uid, lastRegistered().uid);
            return;
        }
        EXPECT_EQ(sim->receiptNumber(), recorded) << "registered, told otherwise";
        ASSERT_TRUE(runUntil([&] { return held->isAccepting(); }));
        dropBill(bill);
        ASSERT_TRUE(runBill());
        EXPECT_EQ(sim->receiptNumber(), recorded + 1);
        EXPECT_EQ(lastSale().errCode, 1);
        EXPECT_EQ(lastSale().uid, lastRegistered().uid);
    }

    // The bill's receipt, `number` (0: the one after `recorded`), is finished as registered: its sale
    // final with the module's uid, its journal entry alone, its record gone, "info.txt" and `ESC !I`
    // show it.
    void expectFinishedAsRegistered(int recorded, int number = 0) {
        if (number == 0) number = recorded + 1;
        const fmsim::Document registered = lastRegistered();
        EXPECT_EQ(sim->receiptNumber(), number);
        EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
        EXPECT_EQ(lastSale().errCode, 1);
        EXPECT_EQ(lastSale().uid, registered.uid);
        EXPECT_EQ(folder.read("journal.txt"), registered.text);
        expectReceiptShown(registered, number);
        EXPECT_EQ(sim->receiptNumber(), number);
    }

    // The first receipt of the month after the one of `recorded`.
    static int nextMonthsFirst(int recorded) { return (recorded / 100000 + 1) * 100000 + 1; }

    // The bill's receipt is reported as the module holds it: registered (the one after `recorded`) and
    // finished as such, or not registered with an error in "info.txt" and `ESC !I` and no sale left
    // (never "1" with uid "NONE").
    void expectReportedAsTheModuleHolds(int recorded, std::size_t salesBefore) {
        ASSERT_FALSE(sim->documentOpen());
        if (sim->receiptNumber() == recorded + 1) {
            ASSERT_EQ(sales().size(), salesBefore + 1);
            expectFinishedAsRegistered(recorded);
            return;
        }
        EXPECT_EQ(sim->receiptNumber(), recorded);
        EXPECT_EQ(sales().size(), salesBefore);
        EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
        EXPECT_NE(infoState(), "1") << folder.read("info.txt");
        dropBill("\x1b!I\x1b" "e");
        ASSERT_TRUE(runBill());
        const std::string answer = folder.read("Fm_sts.bin");
        EXPECT_EQ(answer.find("\"errCode\":1,"), std::string::npos) << answer;
    }

    // Another till on the module, its opening refused for this receipt: it cancels this receipt (unless
    // not `cancels`) and opens its own, and registers it unless `keepsItOpen`.
    void anotherTillCancelsThisReceipt(bool keepsItOpen, bool cancels = true) {
        fmsim::test::RawClient otherTill(sim->port());
        const auto sent = [&](std::uint8_t command, const std::vector<std::string>& fields) {
            otherTill.send(fmsim::buildFrame(1, command, fields));
            return otherTill.read(1);
        };
        if (cancels) {
            ASSERT_EQ(sent(kCancel, {"1", "Storno"}), "\x06");
        }
        ASSERT_EQ(sent(kParagonBegin, {"1", "0", "0", "0", "0", "0"}), "\x06");
        if (keepsItOpen) return;
        ASSERT_EQ(sent(kSale, {"1", "Rozok", "1.00", "A", "1.000", "1.00", "ks "}), "\x06");
        ASSERT_EQ(sent(kPayment, {"2", "16", "1.00", "0", "0", "Hotovost  "}), "\x06");
        ASSERT_EQ(sent(kParagonEnd, {"1", "0"}), "\x06");
    }

    // The shipped language file of `code` in the program folder, switched to.
    void useLanguage(const std::string& code) {
        std::filesystem::copy_file(std::filesystem::path(ZR_SOURCE_DIR) / "app/lang" / (code + ".lang"),
                                   folder.file(code + ".lang"), std::filesystem::copy_options::overwrite_existing);
        Lang::setLanguage(code);
        ASSERT_EQ(Lang::currentLanguage(), code);
    }

    // A new model taking bills, no journal, no frames seen: the module's last receipt number.
    int freshModelForARow() {
        held.reset();
        std::filesystem::remove(folder.file("undeleted_inputs.txt"));  // files the rows before set aside
        openWithSales();
        held->setAccepting(true);
        std::filesystem::remove(folder.file("journal.txt"));
        sim->clearFrames();
        return sim->receiptNumber();
    }

    // A module slow or frozen for `span` from a frame of each road that decides a receipt's outcome:
    // each bill is reported as the module holds it, and the next bill registers once.
    void slowModuleTable(const fmsim::Span& span) {
        const LibraryWait waits(300ms);
        config().saveToJournal = true;
        const struct {
            const char* name;
            std::uint8_t command;  // the span starts at its frame
            bool afterItsAnswer;   // at the frame after the closing's answer instead
        } roads[] = {
            {"the opening", kParagonBegin, false},   {"an item", kSale, false},
            {"the payment", kPayment, false},         {"the closing", kParagonEnd, false},
            {"the first read after the closing's answer", kParagonEnd, true},
            {"the journal read", kLastParagon, false},
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(road.name);
            const int recorded = freshModelForARow();
            const std::size_t salesBefore = sales().size();
            if (road.afterItsAnswer) {
                sim->delay(200ms, kParagonEnd, 1);
            } else {
                sim->spanAtCommand(road.command, span);
            }
            dropBill(saleBill("100.00"));
            if (road.afterItsAnswer) {
                ASSERT_TRUE(runUntil([&] { return sawFrame(kParagonEnd); }));
                for (const fmsim::Frame& frame : sim->frames())
                    if (frame.command == kParagonEnd) sim->spanAtFrame(frame.index + 1, span);
            }
            ASSERT_TRUE(runUntil([&] { return held->workerDone() && !folder.exists("in/bill.txt"); }, 30s));
            sim->clearFaults();
            expectReportedAsTheModuleHolds(recorded, salesBefore);

            // the next bill registers once
            held->setAccepting(true);
            const int before = sim->receiptNumber();
            std::filesystem::remove(folder.file("journal.txt"));
            dropBill(saleBill("100.00"));
            ASSERT_TRUE(runBill());
            expectFinishedAsRegistered(before);
        }
    }

    // A restart while a bill is held: intake stays off, the hold's box (the `boxes`-th, holding
    // `told`) is shown again from the record, and nothing goes to the module.
    void restartDuringTheHold(std::size_t boxes, const std::string& told) {
        held.reset();
        sim->clearFrames();
        openWithSales();
        EXPECT_FALSE(held->isAccepting());
        EXPECT_TRUE(sim->frames().empty());
        ASSERT_EQ(ui.callsOf("error:").size(), boxes);
        EXPECT_NE(ui.callsOf("error:").back().find(told), std::string::npos) << ui.callsOf("error:").back();
    }

    // "info.txt" shows receipt `number` as registered, its uid not yet read, with this bill's amounts.
    void expectShownWithoutUid(int number) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%011d", number);
        // "info.txt" is written before the worker's callback runs: the callback is waited for.
        runUntil([&] {
            const std::vector<FullInfo> shown = snapshots();
            return !shown.empty() && shown.back().receiptNumber == digits;
        });
        const std::string info = folder.read("info.txt");
        EXPECT_EQ(info.rfind("1\r\nNONE\r\nNONE\r\n" + std::string(digits) + "\r\n" + std::string(digits).substr(6) +
                                 "\r\n100.00\r\n",
                             0),
                  0u)
            << info;
        ASSERT_FALSE(snapshots().empty());
        EXPECT_EQ(snapshots().back().receiptId, "NONE");
        EXPECT_EQ(snapshots().back().receiptNumber, digits);
    }
};


TEST_F(FiscalBills, EachKindIsRegisteredOnceStoredAndMadeFinal) {
    // The final amount is the stored one, sign included, with the receipt's rounding on top.
    const struct {
        std::string bill;
        char type;
        const char* rounding;
        double amount;
        int items;
    } cases[] = {
        {saleBill("100.00"), 'b', "0.02", 100.02, 1},
        {kParagonSale, 'b', "0.00", 100.00, 1},
        {kWithdrawal, 'v', "0.00", -20.00, 0},
        {kDeposit, 'V', "0.00", 10.00, 0},
        {kInvoiceSettlement, 'B', "-0.01", 120.49, 0},
        {kInvoicePayment, 'B', "0.00", -120.50, 0},  // ESC 9: the reversal form
        {kInvoiceReversal, 'B', "0.00", -5.00, 0},
    };
    openWithSales();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill);
        sim->setVariable("212", std::string("0;0;") + c.rounding);
        const int before = sim->receiptNumber();
        dropBill(c.bill);
        ASSERT_TRUE(runBill());
        EXPECT_EQ(sim->receiptNumber(), before + 1);
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_TRUE(ui.callsOf("error:").empty());
        const fmsim::Document registered = lastRegistered();
        EXPECT_FALSE(registered.cancelled);
        // an invoice payment's printout carries its invoice number
        EXPECT_EQ(registered.text.find("inv1") != std::string::npos, c.type == 'B');
        const StoredRow sale = lastSale();
        EXPECT_EQ(sale.type, c.type);
        EXPECT_DOUBLE_EQ(sale.amount, c.amount);
        EXPECT_EQ(sale.items, c.items);
        EXPECT_EQ(sale.errCode, 1);
        EXPECT_EQ(sale.uid, registered.uid);
        EXPECT_EQ(sale.okp, registered.okp);
        EXPECT_EQ(sale.uniqueNumber.size(), 11u);
        ASSERT_FALSE(snapshots().empty());
        EXPECT_EQ(snapshots().back().receiptId, registered.uid);
        EXPECT_EQ(infoState(), "1");
    }
    EXPECT_EQ(sales().size(), std::size(cases));
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(FiscalBills, TheTcpBillServerRoadRegistersToo) {
    sockaddr_in address = useTcpBillServer();
    openWithSales();

    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_TRUE(runUntil([&] { return ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; }, 5s));
    const std::string bill = saleBill("100.00");
    ASSERT_EQ(::send(client, bill.data(), bill.size(), 0), static_cast<ssize_t>(bill.size()));
    ASSERT_TRUE(runUntil([&] { return !snapshots().empty() && held->workerDone(); }));
    ::close(client);
    EXPECT_EQ(sim->receiptNumber(), 1);
    ASSERT_EQ(sales().size(), 1u);
    EXPECT_EQ(sales()[0].errCode, 1);
    EXPECT_EQ(sales()[0].uid, lastRegistered().uid);
}

TEST_F(FiscalBills, TheInputFileIsGoneBeforeAnyStepAfterTheClosing) {
    // A later step fails (the copy is refused): the receipt stays registered once, its file is gone
    // by the time the snapshot is reported, and the bill does not run again.
    config().billCopy = true;
    bool presentAtReport = true;
    held = std::make_unique<TolmarModel>([&](const FullInfo&) { presentAtReport = folder.exists("in/bill.txt"); });
    held->ensureOpen();
    held->openSalesDatabase();
    held->setAccepting(true);
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    EXPECT_FALSE(presentAtReport);
    EXPECT_TRUE(ui.callsOf("error:").empty());

    config().billCopy = true;
    sim->refuse(0x4A, kRepeatParagon);
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    EXPECT_EQ(ui.callsOf("error:").size(), 1u);
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    loop.processEvents(300ms);
    EXPECT_EQ(sim->receiptNumber(), 2);
    EXPECT_EQ(framesOf(kParagonEnd).size(), 2u);
    EXPECT_EQ(lastSale().errCode, 1);  // the refresh wrote it before the copy failed
}

// A document correction asked by another caller (a window) while a receipt's run owns its receipt
// goes only once the run has ended: nothing but the run acts on its receipt.
TEST_F(FiscalBills, AnotherCallersCorrectionWaitsForTheRunsEnd) {
    openWithSales();
    bool kept = false;
    std::optional<std::size_t> framesBefore;  // the frames the module had when the correction went
    faultAfterTheClosing([&] {
        kept = held->afterReceiptRun("correction", [&] {
            framesBefore = sim->frames().size();
            try {
                held->opravaDokladu("");
            } catch (const std::exception&) {
                // nothing to correct
            }
        }) == tolmar::pn8100::bll::ReceiptRunGate::Admission::kept;
    });
    EXPECT_TRUE(kept);
    EXPECT_FALSE(framesBefore);
    ASSERT_TRUE(runBill());
    ASSERT_TRUE(runUntil([&] { return framesBefore.has_value(); }));
    EXPECT_FALSE(held->receiptRunOwned());
    const auto frames = sim->frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].command == kCorrection) {
            EXPECT_GE(i, *framesBefore);
        }
    }
    EXPECT_EQ(sim->receiptNumber(), 1);
    EXPECT_EQ(lastSale().errCode, 1);
}

TEST_F(FiscalBills, APendingSaleWithoutARecordWaitsForTheSynchronisation) {
    // Once the snapshot of the bill in hand was written into it: the next bill's amount and the
    // previous receipt's ids.
    TolmarModel& model = openWithSales();
    sim->setVariable("212", "0;0;0.02");
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    const fmsim::Document first = lastRegistered();
    // as if the program had stopped before it wrote the registration into the sale
    {
        Database database(folder.file("Sales/sales.db"));
        database.exec("UPDATE Receipt SET errCode = -999, uid = NULL, okp = NULL, amount = 100.00");
    }
    ASSERT_EQ(model.lastSaleId(), 1);
    dropBill(kDeposit);
    ASSERT_TRUE(runBill());
    auto stored = sales();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].errCode, -999);
    EXPECT_EQ(stored[0].uid, "");
    EXPECT_DOUBLE_EQ(stored[0].amount, 100.00);
    EXPECT_EQ(stored[1].errCode, 1);
    EXPECT_EQ(stored[1].uid, lastRegistered().uid);
    EXPECT_DOUBLE_EQ(stored[1].amount, 10.02);

    model.synchronizeDatabase();
    stored = sales();
    EXPECT_EQ(stored[0].errCode, 1);
    EXPECT_EQ(stored[0].uid, first.uid);
    EXPECT_DOUBLE_EQ(stored[0].amount, 100.02);
}

TEST_F(FiscalBills, AReceiptTheAdapterCancelledEndsAsAFailedBill) {
    // The link lost right after a frame took effect: the adapter cancels the receipt. Nothing is
    // registered, so nothing is corrected and the sale goes.
    for (const std::uint8_t command : {kSale, kPayment}) {
        SCOPED_TRACE(static_cast<int>(command));
        held.reset();
        std::filesystem::remove_all(folder.file("Sales"));
        sim->clearFrames();
        const std::size_t errorsBefore = ui.callsOf("error:").size();
        const int before = sim->receiptNumber();
        openWithSales();
        sim->dropAfterNext(command);
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runBill());
        EXPECT_EQ(sim->receiptNumber(), before);
        EXPECT_FALSE(sim->documentOpen());
        EXPECT_TRUE(sim->closedDocuments().back().cancelled);
        EXPECT_TRUE(framesOf(kCorrection).empty());
        EXPECT_TRUE(sales().empty());
        EXPECT_EQ(infoState(), "-10290");
        EXPECT_TRUE(logged(-10290));
        ASSERT_EQ(ui.callsOf("error:").size(), errorsBefore + 1);
        EXPECT_EQ(ui.callsOf("error:").back().rfind("error:-10290:", 0), 0u) << ui.callsOf("error:").back();
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
    }
}

TEST_F(FiscalBills, TheCorrectionAfterARefusedClosing) {
    const struct {
        const char* name;
        bool correctionRefused;
        const char* detailCode;
        std::size_t salesLeft;
        int errCode;    // of the sale left
        double amount;  // of the sale left: the rounding only goes on a registered receipt
        std::uint8_t refusal = 0x4B;  // of the correction
        bool cancelNumbered = false;  // after a receipt registered first (its uid known)
        bool takenFirst = false;      // the module registered the receipt, then refused its closing
        bool tornCorrection = false;  // the correction's answer not read whole
    } cases[] = {
        // The module's state decides after a correction: its receipt still open is cancelled.
        {"corrected, the receipt left open", false, "0;0", 0, 0, 0},
        {"nothing pending", true, "0;46", 0, 0, 0},
        // the closing may have gone: the reads decide, whatever the correction's answer
        {"still pending", true, "0;7", 0, 0, 0},
        // refused for the receipt left open: nothing cancels it unmarked and sends the correction
        // again; the reads cancel it, and its number is not taken for a registration
        {"refused for the state, the cancel numbered", true, "0;0", 0, 0, 0, 52, true},
        // a module that registers the receipt and then fails to print it: registered, as it holds it
        {"the closing taken then refused, the correction refused", true, "0;7", 1, 1, 100.02, 0x4B, false, true},
        {"the closing taken then refused, the correction's answer torn", false, "0;7", 1, 1, 100.02, 0x4B, false, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        held.reset();
        std::filesystem::remove_all(folder.file("Sales"));
        if (sim->documentOpen()) Qorv::Wrapper::instance().cancelParagon();  // left open by the refusal
        sim->clearFrames();
        {
            std::lock_guard<std::mutex> lock(infoMutex);
            infos.clear();
        }
        const std::size_t errorsBefore = ui.callsOf("error:").size();
        openWithSales();
        if (c.cancelNumbered) {
            dropBill(saleBill("100.00"));
            ASSERT_TRUE(runBill());
            held.reset();
            std::filesystem::remove_all(folder.file("Sales"));
            openWithSales();
        }
        const int before = sim->receiptNumber();
        sim->setVariable("212", "0;0;0.02");
        sim->setVariable("B51", c.detailCode);
        sim->setNumberCancelled(c.cancelNumbered);
        if (c.takenFirst)
            sim->refuseAfterNext(0x4A, kParagonEnd);
        else
            sim->refuse(0x4A, kParagonEnd);
        if (c.correctionRefused)
            sim->refuse(c.refusal, kCorrection);
        else
            sim->setCorrectionPending(true);
        if (c.tornCorrection) sim->tearAnswer(0, "\x07", 0ms, kCorrection);
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runBill());
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_EQ(framesOf(kCorrection).size(), 1u);  // no previous sale: one correction
        const auto stored = sales();
        ASSERT_EQ(stored.size(), c.salesLeft);
        if (c.salesLeft == 1) {
            EXPECT_DOUBLE_EQ(stored[0].amount, c.amount);
        }
        if (c.salesLeft == 0) {
            EXPECT_FALSE(sim->documentOpen());
        }
        EXPECT_EQ(sim->receiptNumber(), before + (c.cancelNumbered ? 1 : 0) + (c.takenFirst ? 1 : 0));
        if (c.takenFirst) {
            // told registered with the module's uid, no error
            EXPECT_EQ(ui.callsOf("error:").size(), errorsBefore);
            EXPECT_EQ(stored.at(0).uid, lastRegistered().uid);
            EXPECT_EQ(infoState(), "1");
            continue;
        }
        {
            // the registration's error, not the correction's
            ASSERT_EQ(ui.callsOf("error:").size(), errorsBefore + 1);
            EXPECT_EQ(ui.callsOf("error:").back().rfind("error:74:", 0), 0u) << ui.callsOf("error:").back();
            EXPECT_TRUE(snapshots().empty() || snapshots().back().stateCode == 74);
            if (c.salesLeft == 1) {
                EXPECT_EQ(stored[0].errCode, c.errCode);
                EXPECT_EQ(stored[0].uid, "");
            }
        }
    }
    sim->setNumberCancelled(false);
}

// An item refused for the receipt's state and the cancel that follows it refused too: the error log
// tells the cancel's refusal as such, not as a refused receipt, before the correction; nothing is
// registered.
TEST_F(FiscalBills, ARefusedCancelIsLoggedAsTheCancelsRefusal) {
    openWithSales();
    const int before = sim->receiptNumber();
    const std::size_t logBefore = log.entries().size();
    sim->refuse(52, kSale);
    sim->refuse(0x4A, kCancel);
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    ASSERT_EQ(framesOf(kCancel).size(), 1u);
    EXPECT_EQ(loggedWith("The fiscal module refused the receipt's cancel; its document correction follows: "
                         "skarn invalid response code: 74 on request: destroyParagon(",
                         logBefore),
              1u);
    EXPECT_EQ(loggedWith("refused the receipt;", logBefore), 0u);
    EXPECT_EQ(sim->receiptNumber(), before);
    EXPECT_NE(infoState(), "1");
}

// The closing refused, and the refusal's detail in no form the module gives: whether the module holds
// the receipt is not read here, and a sale whose closing went out is never deleted.
TEST_F(FiscalBills, AClosingRefusalThatCannotBeReadKeepsItsSale) {
    openWithSales();
    sim->setVariable("B51", "0;x");
    sim->refuse(253, kParagonEnd);
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    ASSERT_EQ(sales().size(), 1u);
    EXPECT_EQ(sales()[0].errCode, -999);
    ASSERT_EQ(ui.callsOf("error:").size(), 1u);
    EXPECT_NE(infoState(), "1");
}

TEST_F(FiscalBills, AnInfoFileThatCannotBeWrittenFailsTheBillAfterItsSaleAndJournal) {
    config().saveToJournal = true;
    config().billCopy = true;
    config().paths.infoPath = folder.file("info");
    std::filesystem::create_directories(folder.file("info/info.txt"));  // nothing can replace it
    openWithSales();
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    const fmsim::Document registered = lastRegistered();
    EXPECT_EQ(sim->receiptNumber(), 1);
    ASSERT_EQ(sales().size(), 1u);
    EXPECT_EQ(sales()[0].errCode, 1);
    EXPECT_EQ(sales()[0].uid, registered.uid);
    EXPECT_EQ(folder.read("journal.txt"), registered.text);
    ASSERT_EQ(ui.callsOf("error:").size(), 1u);
    EXPECT_EQ(ui.callsOf("error:")[0].rfind("error:-1105:", 0), 0u) << ui.callsOf("error:")[0];
    // the copy and the report stay skipped; the failure's snapshot keeps the receipt, so that
    // `ESC !I` does not have it sent again
    EXPECT_TRUE(framesOf(kRepeatParagon).empty());
    for (const FullInfo& info : snapshots()) EXPECT_NE(info.stateCode, 1);
    std::filesystem::remove(folder.file("info/info.txt"));  // the folder takes files again
    dropBill("\x1b!I\x1b" "e");
    ASSERT_TRUE(runBill());
    const std::string answer = folder.read("info/Fm_sts.bin");
    EXPECT_NE(answer.find("\"errCode\":-1105"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"uid\":\"" + registered.uid + "\""), std::string::npos) << answer;
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
}

TEST_F(FiscalBills, ASaleTheDatabaseRefusesKeepsItsRecordAndHoldsIntakeUntilSwitchedOn) {
    config().saveToJournal = true;
    TolmarModel& model = openWithSales();
    {
        Database database(folder.file("Sales/sales.db"));
        database.exec("CREATE TRIGGER refused BEFORE UPDATE ON Receipt WHEN NEW.errCode = 1 "
                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    ui.afterError = [&] { model.setAcceptingAfterError(true); };  // as the main window after an error
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    const fmsim::Document registered = lastRegistered();
    EXPECT_EQ(sim->receiptNumber(), 1);
    EXPECT_EQ(sales().at(0).errCode, -999);
    EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
    const auto errors = ui.callsOf("error:");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("error:-999:The registered receipt ", 0), 0u) << errors[0];
    // registered: "info.txt" shows it, so the sender does not send it again
    const std::string info = folder.read("info.txt");
    EXPECT_EQ(info.rfind("1\r\n" + registered.uid + "\r\n", 0), 0u) << info;
    EXPECT_EQ(folder.read("journal.txt"), registered.text);  // written before the sale, once

    // a later bill waits
    EXPECT_FALSE(model.isAccepting());
    dropBill(saleBill("100.00"));
    loop.processEvents(300ms);
    EXPECT_TRUE(model.workerDone());
    EXPECT_TRUE(folder.exists("in/bill.txt"));

    // switched on with the database refusing still: nothing changes, the user is told again
    model.setAccepting(true);
    EXPECT_FALSE(model.isAccepting());
    EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
    EXPECT_EQ(ui.callsOf("error:").size(), 2u);
    EXPECT_EQ(folder.read("journal.txt"), registered.text);

    {
        Database database(folder.file("Sales/sales.db"));
        database.exec("DROP TRIGGER refused");
    }
    // an error report's switch (another error box) does not end the hold; the user's does
    model.setAcceptingAfterError(true);
    EXPECT_FALSE(model.isAccepting());
    EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
    EXPECT_EQ(sales().at(0).errCode, -999);
    model.setAccepting(true);
    EXPECT_TRUE(model.isAccepting());
    EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
    EXPECT_EQ(sales().at(0).errCode, 1);
    EXPECT_EQ(sales().at(0).uid, registered.uid);
    EXPECT_EQ(folder.read("journal.txt"), registered.text);
    // the waiting bill runs now, as a sale of its own
    ASSERT_TRUE(runBill());

    EXPECT_EQ(sim->receiptNumber(), 2);
    ASSERT_EQ(sales().size(), 2u);
    EXPECT_EQ(sales()[0].uid, registered.uid);
    EXPECT_EQ(sales()[1].uid, lastRegistered().uid);
}

// The module answers the closing, then fails the read that follows: the read is repeated over a
// new link until it succeeds, and the bill ends as a registered one.
TEST_F(FiscalBills, AReadFailingAfterTheClosingIsRepeatedUntilTheReceiptIsFinished) {
    const struct {
        const char* name;
        std::function<void()> fault;
        int16_t logged;
    } cases[] = {
        // the library asks three times, each for twice its protocol wait of 3 s
        {"held longer than a link time-out", [&] { sim->delay(19s, kVariable, 1); }, -10202},
        {"refused with 52", [&] { sim->refuse(52, kVariable); }, 52},
        {"refused with 0x4A", [&] { sim->refuse(0x4A, kVariable); }, 0x4A},
        {"the link dropped twice", [&] { sim->dropNext(kVariable, 2); }, -10201},
        {"the journal text refused", [&] { sim->refuse(0x4A, kLastParagon); }, 0x4A},
        {"refused again at each repeat", [&] { sim->refuse(0x4A, kVariable, 4); }, 0x4A},
    };
    config().saveToJournal = true;
    openWithSales();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.file("journal.txt"));
        const int recorded = sim->receiptNumber();
        const std::size_t logBefore = log.entries().size();
        faultAfterTheClosing(c.fault);
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 30s));
        EXPECT_TRUE(ui.callsOf("error:").empty());
        EXPECT_EQ(loggedCount(c.logged, logBefore), 1u);
        // the error log keeps that the closing was answered, and the first failed read's code
        EXPECT_EQ(loggedWith("answered the receipt's closing", logBefore), 1u);
        EXPECT_EQ(loggedWith(", code " + std::to_string(c.logged) + ")", logBefore), 1u);
        expectFinishedAsRegistered(recorded);
    }
    EXPECT_EQ(sales().size(), std::size(cases));
}

// A receipt open before this receipt (another till's, or one a bill of this program told -10290 left
// open) is cancelled after the bill's readiness probe, the error log naming the module's last receipt
// number before and after the cancel, and the bill registers once with its own lines; on a module that
// numbers its cancels the receipt is recorded after the cancel's. An opening whose answer is lost then
// never takes that receipt for its own.
TEST_F(FiscalBills, AReceiptOpenAtTheOpeningIsCancelledAndLoggedWithTheModulesNumber) {
    const LibraryWait waits(300ms);
    config().saveToJournal = true;
    const std::string twoItems = "\x1B" "b^DRohlik^k^Q1^k^J1.00^k\x1B" "1NNN 1.00\r\n^DChlieb^k^Q1^k^J2.00^k\x1B"
                                 "1NNN 2.00\r\n\x1Bk3.00\r\n\x1B" "e";
    const struct {
        const char* name;
        bool numbered;
        std::function<void()> leaveOpen;
        bool openingLost = false;
    } cases[] = {
        {"another till's, the cancel not numbered", false,
         [] {
             Qorv::Wrapper::instance().openFM();
             Qorv::Wrapper::instance().paragonBegin(1, 1);
         }},
        {"another till's, the cancel numbered", true,
         [] {
             Qorv::Wrapper::instance().openFM();
             Qorv::Wrapper::instance().paragonBegin(1, 1);
         }},
        // its first item taken, its answer and the state read after it lost: told -10290 with its
        // receipt left open; sent again, its opening's answer lost
        {"this bill's own, told -10290, sent again with its opening lost", false,
         [&] {
             sim->delay(2500ms, kSale, 1);
             dropBill(twoItems);
             ASSERT_TRUE(runUntil([&] { return sawFrame(kSale); }));
             sim->silenceVariable("F11", 3);  // each attempt of the state read after it
             ASSERT_TRUE(runUntil([&] { return held->workerDone() && !folder.exists("in/bill.txt"); }, 20s));
             ASSERT_EQ(infoState(), "-10290");
             ASSERT_TRUE(sim->documentOpen());
             ASSERT_TRUE(sim->waitIdle(5s));
             sim->clearFaults();
             sim->silence(kParagonBegin, 1);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int recorded = freshModelForARow();
        sim->setNumberCancelled(c.numbered);
        c.leaveOpen();
        const std::size_t logBefore = log.entries().size();
        const std::size_t errorsBefore = ui.callsOf("error:").size();
        dropBill(twoItems);
        ASSERT_TRUE(runBill());
        const int after = recorded + (c.numbered ? 1 : 0);
        EXPECT_EQ(loggedWith("before this receipt's opening is cancelled; the module's last receipt is " +
                                 std::to_string(recorded) + ", " + std::to_string(after) + " after the cancel",
                             logBefore),
                  1u);
        EXPECT_EQ(ui.callsOf("error:").size(), errorsBefore);
        // the other receipt's opening, then this one's (the lost one sent again)
        EXPECT_EQ(framesOf(kParagonBegin).size(), c.openingLost ? 3u : 2u);
        const fmsim::Document registered = lastRegistered();
        EXPECT_EQ(registered.lines.size(), 2u);
        EXPECT_DOUBLE_EQ(registered.total, 3.00);
        expectFinishedAsRegistered(after);
    }
    sim->setNumberCancelled(false);
}

// The roads after a closing that decide its receipt's outcome from what the module holds, read on
// fresh links: a closing the module never took (the open receipt cancelled), a module that still
// holds the recorded number after an answered closing (failed, never held as registered), and a
// module that numbers anew while the journal entry is read (that entry is not this receipt's).
// The table runs in two halves, each a test of its own (each row meets a module that answers late).
struct ReceiptsOutcome : FiscalBills {
    void rows(bool firstHalf);
};

TEST_F(ReceiptsOutcome, TheReceiptsOutcomeIsWhatTheModuleHolds) { rows(true); }
TEST_F(ReceiptsOutcome, TheReceiptsOutcomeIsWhatTheModuleHoldsToo) { rows(false); }

void ReceiptsOutcome::rows(bool firstHalf) {
    const LibraryWait waits(300ms);
    const struct AnswerWindow {
        AnswerWindow() { tolmar::pn8100::bll::ReceiptRun::setClosingAnswerWindowForTests(5s); }
        ~AnswerWindow() { tolmar::pn8100::bll::ReceiptRun::setClosingAnswerWindowForTests(0ms); }
    } window;
    config().saveToJournal = true;
    enum class Outcome { notRegistered, registered, heldUnread, heldUnknown };
    // The first closing, not taken by the module, completes late: the first read after closing `nth`
    // is held until the module has closed the receipt; `meanwhile` then runs (`openAndPaid`: the
    // state's answer before the closing) and the read is answered.
    const auto firstClosingCompletesWhileTheReadIsHeld =
        [&](std::size_t nth, const std::function<void(const std::string& openAndPaid)>& meanwhile) {
            ASSERT_TRUE(runUntil([&] { return framesOf(kParagonEnd).size() >= nth; }));
            const std::string openAndPaid = sim->variable("F11") + "\r\n";
            const std::vector<fmsim::Frame> closings = framesOf(kParagonEnd);
            const std::size_t after = closings.at(nth - 1).index;
            sim->busy(kVariable);
            ASSERT_TRUE(runUntil([&] {
                for (const fmsim::Frame& frame : sim->frames())
                    if (frame.command == kVariable && frame.index > after) return true;
                return false;
            }));
            fmsim::test::RawClient late(sim->port());
            late.send(closings.front().raw);
            ASSERT_TRUE(runUntil([&] { return !sim->documentOpen(); }));
            meanwhile(openAndPaid);
            sim->stopBusy();
        };
    // ... and that read answers as before it ("open and paid").
    const auto firstClosingCompletesLate = [&](std::size_t nth) {
        firstClosingCompletesWhileTheReadIsHeld(nth, [&](const std::string& openAndPaid) {
            sim->scriptAnswer(kVariable, openAndPaid);
        });
    };
    // Another till opens a receipt on the module once this receipt's closing was taken.
    const auto anotherTillOpensAReceipt = [&] {
        ASSERT_TRUE(runUntil([&] { return !sim->documentOpen(); }));
        fmsim::test::RawClient otherTill(sim->port());
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.command == kParagonBegin) {
                otherTill.send(frame.raw);
                break;
            }
        ASSERT_TRUE(runUntil([&] { return sim->documentOpen(); }));
    };
    // The closing never taken, nor the one sent again: the reads of their outcome cannot read the
    // module's number (the question goes unanswered), so nothing is decided or cancelled, and with
    // the receipt still open another caller's `request` is refused for the state. It fails, and
    // nothing but the run (after its mark, once the number reads again) cancels the receipt.
    const auto refusedDuringTheOutcomeReads = [&](const std::function<void()>& request) {
        ASSERT_TRUE(runUntil([&] { return framesOf(kParagonEnd).size() >= 2; }));
        const std::size_t after = framesOf(kParagonEnd).back().index;
        sim->silenceVariable("E21", -1);
        ASSERT_TRUE(runUntil([&] {
            for (const fmsim::Frame& frame : framesOf(kVariable))
                if (frame.index > after && frame.field(0) == "E21") return true;
            return false;
        }));
        EXPECT_THROW(request(), std::exception);
        EXPECT_TRUE(framesOf(kCancel).empty());
        EXPECT_TRUE(sim->documentOpen());
        sim->clearFaults();
    };
    struct Case {
        const char* name;
        std::function<void(int recorded)> fault;  // once the closing was sent
        int silencedClosings;  // the closing frames not taken (-1: every one), else its answer held
        Outcome outcome;
        const char* told;  // in the box
        std::chrono::milliseconds closingAnswerHeld = 300ms;  // past the library's waits: its answer lost
        bool anotherTillsReceiptOpen = false;
        bool nextMonth = false;  // registered as the first receipt of the next month
        bool billBefore = false;  // a receipt registered by the same model first (its uid known)
        std::function<void()> before = {};  // faults set before the bill
        std::uint8_t faultAt = kParagonEnd;  // the fault once this frame was sent
        std::size_t cancels = 0;  // sent by this bill's reads
        std::size_t closings = 0;  // closing frames (0, registered: those sent and the late one; else unchecked)
        bool fileKept = false;  // its input file kept aside when held, a closing answered or not
        bool offlineBefore = false;  // the receipt registered first (billBefore) is an offline one
    };
    const std::string receiptData = sim->variableTemplate("B41");
    // the last receipt's data with an id of no form the module gives, read into the snapshot: the
    // record learns no uid
    const auto learnNoUid = [&] {
        sim->setVariable("B41", "0;{receiptNumber};unknown;{lastOkp};{lastTotal};{lastOffline};{lastTransaction}");
        held->refreshInfo(true);
    };
    const Case cases[] = {
        {"the closing never taken", [](int) {}, -1, Outcome::notRegistered, "error:-10290:"},
        {"a copy of the last receipt asked during the outcome's reads",
         [&](int) {
             refusedDuringTheOutcomeReads([&] {
                 sim->refuse(52, kRepeatParagon);
                 held->repeatParagon();
             });
         },
         -1, Outcome::notRegistered, "error:-10290:"},
        {"the configuration dialog's connection test during the outcome's reads",
         [&](int) {
             refusedDuringTheOutcomeReads([&] {
                 const uint32_t timeout = Qorv::Config::instance().connTimeout;
                 held->setConnection(sim->address(), static_cast<int32_t>(timeout), false);
                 held->setPCHDU("/dev/ttyUSB0", 115200);
                 held->setPrinterType(0);  // refused while a receipt is open
                 held->setSMTP();
                 held->getFmInfo();
             });
         },
         -1, Outcome::notRegistered, "error:-10290:"},
        // the module's first receipt: the recorded receipt's uid is not known, and the next number after
        // the acknowledged cancel may be this receipt
        {"the closing never taken, its cancel numbered by the module",
         [&](int) { sim->setNumberCancelled(true); }, -1, Outcome::heldUnknown, "is registered is not known"},
        // the recorded receipt's uid still not known (no receipt data of the module's form for it)
        {"the closing's answer lost, the recorded receipt's uid not known, no cancel sent", [](int) {}, 0,
         Outcome::registered, "", 4s},
        {"the closing never taken, its cancel numbered and acknowledged late, the recorded receipt's uid not known",
         [&](int) {
             sim->setNumberCancelled(true);
             sim->delay(4s, kCancel, 1);
         },
         -1, Outcome::heldUnknown, "is registered is not known"},
        // the number read again after the acknowledged cancel is the next one, with the recorded
        // receipt's uid repeated: the cancel's number, not registered, no hold
        {"the closing never taken, its cancel numbered by the module, the recorded receipt's uid known",
         [&](int) { sim->setNumberCancelled(true); }, -1, Outcome::notRegistered, "error:-10290:", 300ms, false, false,
         true},
        // an answered closing is registered only once the number moved past the recorded one; with
        // nothing open its outcome is not known
        {"the recorded number after an answered closing",
         [&](int recorded) {
             sim->dropNext(kVariable, 2);
             sim->setReceiptNumber(recorded);
         },
         0, Outcome::heldUnknown, "is registered is not known"},
        // an acknowledgement the module did not mean (a refusal the line changed): our receipt stays
        // open at the recorded number past the closing's answer window; the closing goes once more,
        // and the module takes it
        {"an acknowledgement of a closing not taken, the closing taken when sent once more", [](int) {}, 0,
         Outcome::registered, "", 0ms, false, false, false, [&] { sim->garbage("\x06", kParagonEnd, 1); },
         kParagonEnd, 0, 2},
        // ... or not taken again: the receipt left open is cancelled after its mark, nothing registered
        {"an acknowledgement of a closing not taken, twice", [](int) {}, 0, Outcome::notRegistered, "error:-10290:",
         0ms, false, false, false, [&] { sim->garbage("\x06", kParagonEnd, 2); }, kParagonEnd, 0, 2},
        // a module that finishes the closing it acknowledged later (it prints first): waited for,
        // registered once, nothing cancelled or sent again
        {"an acknowledged closing whose receipt stays open at the recorded number for 3 s", [](int) {}, 0,
         Outcome::registered, "", 0ms, false, false, false, [&] { sim->acknowledgeBeforeEffect(3s, kParagonEnd); }},
        // the closing sent again after its answer was lost is acknowledged before the module finishes it:
        // waited for as the first one, registered once, nothing cancelled or sent a third time
        {"the closing sent again after a lost answer, acknowledged before its effect", [](int) {}, 1,
         Outcome::registered, "", 0ms, false, false, false, [&] { sim->acknowledgeBeforeEffect(3s, kParagonEnd); }},
        // once a cancel of ours went, the closing's acknowledgement proves nothing: the cancel, numbered
        // by the module and its answer lost, repeats the offline receipt before it (another till's, its
        // OKP stored with no sale), and is never read as this receipt (judged as after a closing
        // unanswered: not known)
        {"a closing acknowledged but not taken, our numbered cancel's answer lost, after an offline receipt", [](int) {},
         0, Outcome::heldUnknown, "is registered is not known", 0ms, false, false, false,
         [&] {
             sim->setOffline(true);
             anotherTillCancelsThisReceipt(false, false);
             sim->setOffline(false);
             sim->clearFrames();
             sim->garbage("\x06", kParagonEnd, 2);
             sim->setNumberCancelled(true);
             sim->delay(4s, kCancel, 1);
         }},
        // an offline receipt read back with the OKP of the sale before: not this bill's
        {"an offline receipt read back with another sale's OKP", [](int) {}, 0, Outcome::heldUnknown,
         "is registered is not known", 0ms, false, false, true,
         [&] {
             std::filesystem::remove(folder.file("undeleted_inputs.txt"));
             sim->setVariable("B41", "0;{receiptNumber};null;" + lastRegistered().okp +
                                         ";{lastTotal};1;{lastTransaction}");
         },
         kParagonEnd, 0, 0, false, true},
        {"numbered anew while the journal entry is read",
         [&](int recorded) {
             sim->refuse(0x4A, kLastParagon);
             ASSERT_TRUE(runUntil([&] { return sawFrame(kLastParagon); }));
             sim->setReceiptNumber(recorded + 5);
         },
         0, Outcome::heldUnread, "is now " },
        // the read-back meets the number of another receipt: not this receipt's to take
        // another till registers while the journal entry is read (answered slowly, in time): the
        // entry is checked against the module's number, and none is written
        {"another till's receipt registered while the journal entry is read",
         [&](int) { anotherTillCancelsThisReceipt(false, false); }, 0, Outcome::heldUnread, "is now ", 0ms, false,
         false, false, [&] { sim->delay(400ms, kLastParagon, 1); }, kLastParagon},
        {"another receipt registered before the read-back",
         [&](int recorded) { sim->setReceiptNumber(recorded + 5); }, 0, Outcome::heldUnread,
         "Compare the module's receipts with the "},
        // the receipt read back carries the uid of the sale before: not this bill's receipt
        {"the receipt read back with another sale's uid", [](int) {}, 0, Outcome::heldUnknown,
         "is registered is not known", 0ms, false, false, true,
         [&] {
             std::filesystem::remove(folder.file("undeleted_inputs.txt"));  // files of the rows before
             sim->setVariable("B41", "0;{receiptNumber};" + lastRegistered().uid +
                                         ";{lastOkp};{lastTotal};{lastOffline};{lastTransaction}");
         }},
        // the closing sent again by the adapter is refused (nothing open)
        // the state read after it still shows the receipt open: the next number is read first, and
        // nothing is sent again or cancelled
        {"the first closing completing after the state read", [&](int) { firstClosingCompletesLate(1); }, 1,
         Outcome::registered, ""},
        {"the first closing completing after the outcome's state read", [&](int) { firstClosingCompletesLate(2); }, 2,
         Outcome::registered, ""},
        // the state and number read after the lost answer show our receipt open at the recorded number;
        // the first closing completes before it is sent again, which is refused for the state: that
        // refusal marks nothing, and the reads find the receipt registered
        {"the first closing completing after the number read, before it is sent again",
         [&](int recorded) {
             firstClosingCompletesWhileTheReadIsHeld(1, [&](const std::string& openAndPaid) {
                 char digits[16];
                 std::snprintf(digits, sizeof digits, "%011d", recorded);
                 sim->scriptAnswer(kVariable, openAndPaid);
                 sim->scriptAnswer(kVariable, "0;0;" + std::string(digits) + "\r\n");
             });
         },
         1, Outcome::registered, "", 300ms, false, false, false, {}, kParagonEnd, 0, 3},
        // the first read answers as before the closing ("nothing open", the recorded number), and the
        // first closing completes before the second read
        {"the first closing completing between the outcome's two reads",
         [&](int recorded) {
             firstClosingCompletesWhileTheReadIsHeld(2, [&](const std::string&) {
                 char digits[16];
                 std::snprintf(digits, sizeof digits, "%011d", recorded);
                 sim->scriptAnswer(kVariable, "0;1;0;0;0;0;0;121\r\n");
                 sim->scriptAnswer(kVariable, "0;0;" + std::string(digits) + "\r\n");
             });
         },
         2, Outcome::registered, ""},
        // the reads find a receipt open at the recorded number; the first closing completes late and
        // another till opens a receipt before the cancel, which hits that receipt: the number read
        // again after the cancel, the next one with another uid than the recorded receipt's, is this
        // receipt
        {"the first closing completing before the cancel, which hits another till's receipt",
         [&](int recorded) {
             firstClosingCompletesWhileTheReadIsHeld(2, [&](const std::string&) {
                 fmsim::test::RawClient otherTill(sim->port());
                 otherTill.send(fmsim::buildFrame(1, kParagonBegin, {"1", "0", "0", "0", "0", "0"}));
                 ASSERT_EQ(otherTill.read(1), "\x06");
                 char digits[16];
                 std::snprintf(digits, sizeof digits, "%011d", recorded);
                 sim->scriptAnswer(kVariable, sim->variable("F11") + "\r\n");
                 sim->scriptAnswer(kVariable, "0;0;" + std::string(digits) + "\r\n");
             });
         },
         2, Outcome::registered, "", 300ms, false, false, true, {}, kParagonEnd, 1},
        // this closing lost; another till cancels this receipt (the cancel numbered) and keeps its own
        // open: the next number repeats the recorded receipt's uid, never taken for this receipt
        {"the closing never taken, another till cancels this receipt, the cancel numbered, and keeps its own open",
         [&](int) {
             sim->setNumberCancelled(true);
             anotherTillCancelsThisReceipt(true);
         },
         1, Outcome::heldUnknown, "is registered is not known", 300ms, true, false, true},
        {"another till's receipt opened after the closing was answered, its first read failed",
         [&](int) {
             sim->dropNext(kVariable, 2);
             anotherTillOpensAReceipt();
         },
         0, Outcome::registered, "", 300ms, true},
        {"another till's receipt opened after the closing was taken, its answer lost",
         [&](int) { anotherTillOpensAReceipt(); }, 0, Outcome::registered, "", 4s, true},
        {"the first receipt of the next month after the closing's answer was lost",
         [&](int recorded) {
             ASSERT_TRUE(runUntil([&] { return !sim->documentOpen(); }));
             sim->setReceiptNumber(nextMonthsFirst(recorded));
             sim->dropNext(kVariable, 2);  // the state read after it fails: the outcome's reads decide
         },
         0, Outcome::registered, "", 4s, false, true},
        {"an answer of no form the module gives after the closing's answer was lost",
         [&](int) {
             sim->dropNext(kVariable, 2);
             sim->scriptAnswer(kVariable, "0;odd\r\n", 2);
         },
         0, Outcome::heldUnknown, "in no form it gives (F11 '0;odd' twice)", 4s},
        // the cancel is carried out, its answer comes too late; the receipt data then repeat the uid
        // of the receipt before this one
        {"the closing never taken, its cancel numbered by the module and acknowledged late",
         [&](int) {
             sim->setNumberCancelled(true);
             sim->delay(4s, kCancel, 1);
             // the uid of the receipt before this one, kept in the record
             EXPECT_NE(folder.read("receipt_in_progress.txt").find(" u" + lastRegistered().uid + " "),
                       std::string::npos);
         },
         -1, Outcome::heldUnknown, "is registered is not known", 300ms, false, false, true},
        // the recorded receipt's uid unknown to the record (its data in no form the module gives when
        // the record was written) while later receipts' data are readable: after a cancel of ours, the
        // next number is never taken for this receipt, numbered by the module as the cancel's or not
        {"the closing never taken, its cancel numbered and acknowledged late, the recorded uid unknown to the record",
         [&](int) { sim->setVariable("B41", receiptData); }, -1, Outcome::heldUnknown, "is registered is not known",
         300ms, false, false, true,
         [&] {
             learnNoUid();
             sim->setNumberCancelled(true);
             sim->delay(4s, kCancel, 1);
         }},
        {"the closing never taken, its cancel numbered, the recorded uid unknown to the record",
         [&](int) { sim->setVariable("B41", receiptData); }, -1, Outcome::heldUnknown, "is registered is not known",
         300ms, false, false, true,
         [&] {
             learnNoUid();
             sim->setNumberCancelled(true);
         }},
        // other receipts registered once our cancel is taken (its answer in time): a later number than
        // the next one is never this receipt, nor proof that it is not registered
        {"the closing never taken, the module's number two past the recorded one after our cancel",
         [&](int recorded) { sim->setReceiptNumber(recorded + 2); }, -1, Outcome::heldUnknown,
         "is registered is not known", 300ms, false, false, true, [&] { sim->delay(250ms, kCancel, 1); }, kCancel},
        // over TCP the closing refused for its state did not close the receipt: the receipt cancelled
        // after it, its cancel numbered and acknowledged late, is not registered
        {"the closing refused for its state, its cancel numbered by the module and acknowledged late", [](int) {}, 0,
         Outcome::notRegistered, "error:-10290:", 300ms, false, false, true,
         [&] {
             sim->refuse(52, kParagonEnd);
             sim->setNumberCancelled(true);
             sim->delay(4s, kCancel, 1);
         }},
        // an answer not read whole is no refusal: no document correction, the module's state decides
        {"a stray byte before the closing's acknowledgement", [](int) {}, 0, Outcome::registered, "", 0ms, false,
         false, false, [&] { sim->tearAnswer(0, "\x07", 0ms, kParagonEnd); }},
        // the module registers the closing, then refuses it for the state: the number moved by a new uid
        {"the closing registered, then refused for the state", [](int) {}, 0, Outcome::heldUnknown,
         "is registered is not known", 0ms, false, false, true, [&] { sim->refuseAfterNext(52, kParagonEnd); },
         kParagonEnd, 0, 0, true},
        // over TCP a closing refused for the state (its only frame) did not close this receipt: another
        // till cancelled it (this payment answered slowly, in time) and registered its own, or keeps
        // its own open (the cancel numbered): never taken for this receipt, never cancelled for it
        // ... the number moved by another uid after a refused closing: a module may register a closing
        // and then refuse it, so it is held, never told -10290
        {"another till cancelled this receipt and registered its own, this closing refused",
         [&](int) { anotherTillCancelsThisReceipt(false); }, 0, Outcome::heldUnknown, "is registered is not known", 0ms,
         false, false, false, [&] { sim->delay(400ms, kPayment, 1); }, kPayment, 0, 0, true},
        {"another till cancelled this receipt and keeps its own open, this closing refused",
         [&](int) {
             sim->setNumberCancelled(true);
             anotherTillCancelsThisReceipt(true);
             sim->refuse(52, kParagonEnd);  // as a module that closes no receipt without its payment
         },
         0, Outcome::notRegistered, "error:-10290:", 0ms, true, false, false, [&] { sim->delay(400ms, kPayment, 1); },
         kPayment},
    };
    const std::size_t half = std::size(cases) / 2;
    for (std::size_t row = firstHalf ? 0 : half; row < (firstHalf ? half : std::size(cases)); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        sim->setVariable("B41", receiptData);
        int recorded = freshModelForARow();
        if (c.billBefore) {
            sim->setOffline(c.offlineBefore);
            dropBill(saleBill("100.00"));
            ASSERT_TRUE(runBill());
            sim->setOffline(false);
            std::filesystem::remove(folder.file("journal.txt"));
            sim->clearFrames();
            recorded = sim->receiptNumber();
        }
        const std::size_t salesBefore = sales().size();
        const std::size_t errorsBefore = ui.callsOf("error:").size();
        sim->setNumberCancelled(false);
        if (c.before) c.before();
        if (c.silencedClosings != 0)
            sim->silence(kParagonEnd, c.silencedClosings);
        else
            sim->delay(c.closingAnswerHeld, kParagonEnd, 1);
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] { return sawFrame(c.faultAt); }));
        c.fault(recorded);
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 20s));
        sim->clearFaults();
        EXPECT_TRUE(sim->waitIdle(5s));  // a closing's answer held past the library's waits
        // another till's receipt is never closed nor cancelled for this one
        EXPECT_EQ(sim->documentOpen(), c.anotherTillsReceiptOpen);
        // kept aside when held, unless its file went with the closing's answer
        const bool fileKept = c.silencedClosings != 0 || c.closingAnswerHeld > 1s || c.fileKept;
        EXPECT_EQ(folder.exists("in/bill.txt"), c.outcome == Outcome::heldUnknown && fileKept);
        const bool heldOutcome = c.outcome == Outcome::heldUnread || c.outcome == Outcome::heldUnknown;
        // a held bill's record stays until the user ends the hold
        EXPECT_EQ(folder.exists("receipt_in_progress.txt"), heldOutcome);
        if (c.outcome == Outcome::registered) {
            EXPECT_EQ(ui.callsOf("error:").size(), errorsBefore);
            EXPECT_EQ(framesOf(kParagonEnd).size(),
                      c.closings ? c.closings : static_cast<std::size_t>(std::max(c.silencedClosings, 0)) + 1)
                << "the ones sent, and the late one";
            EXPECT_EQ(framesOf(kCancel).size(), c.cancels);
            EXPECT_TRUE(framesOf(kCorrection).empty());
            ASSERT_EQ(sales().size(), salesBefore + 1);
            if (c.nextMonth) {
                EXPECT_EQ(lastSale().errCode, 1);
                EXPECT_EQ(lastSale().uid, lastRegistered().uid);
                expectReceiptShown(lastRegistered(), nextMonthsFirst(recorded));
            } else {
                expectFinishedAsRegistered(recorded);
            }
            if (c.anotherTillsReceiptOpen) Qorv::Wrapper::instance().cancelParagon();
            continue;
        }
        if (c.closings) {
            EXPECT_EQ(framesOf(kParagonEnd).size(), c.closings);
        }
        ASSERT_EQ(ui.callsOf("error:").size(), errorsBefore + 1);
        EXPECT_NE(ui.callsOf("error:").back().find(c.told), std::string::npos) << ui.callsOf("error:").back();
        if (c.outcome == Outcome::heldUnread || c.outcome == Outcome::heldUnknown) {
            // registered, but the entry read may be another receipt's: none is written
            ASSERT_EQ(sales().size(), salesBefore + 1);
            EXPECT_EQ(lastSale().errCode, -999);
            EXPECT_FALSE(folder.exists("journal.txt"));
            if (c.outcome == Outcome::heldUnknown) {
                // never shown as registered, its file aside and never run
                EXPECT_EQ(infoState(), "-999");
                EXPECT_EQ(folder.read("undeleted_inputs.txt").find(folder.file("in/bill.txt")) != std::string::npos,
                          fileKept);
                std::filesystem::remove(folder.file("in/bill.txt"));
                std::filesystem::remove(folder.file("undeleted_inputs.txt"));
            }
            const std::string shown = folder.read("info.txt");
            // a restart during the hold holds again from the record: the same status, intake off, a
            // box, and nothing sent to the module
            restartDuringTheHold(errorsBefore + 2, "is still held");
            // its state, uid, OKP and number (the amounts are the bill's, gone with it)
            const auto head = [](const std::string& info) {
                std::size_t at = 0;
                for (int line = 0; line < 4 && at != std::string::npos; ++line) at = info.find("\r\n", at + 1);
                return info.substr(0, at);
            };
            EXPECT_EQ(head(folder.read("info.txt")), head(shown));
            // ended as the menu item does: no read takes the module's last receipt for this bill's
            held->refreshInfo(true);
            held->setAccepting(true);
            EXPECT_TRUE(held->isAccepting());
            EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
            EXPECT_EQ(head(folder.read("info.txt")), head(shown));
            if (const std::string uid = lastRegistered().uid; !uid.empty()) {
                EXPECT_EQ(shown.find(uid), std::string::npos) << shown;
            }
            EXPECT_EQ(lastSale().errCode, -999);
            sim->setNumberCancelled(false);
            if (c.anotherTillsReceiptOpen) Qorv::Wrapper::instance().cancelParagon();
        } else {
            if (c.silencedClosings != 0) {
                EXPECT_TRUE(sim->closedDocuments().back().cancelled);
            }
            EXPECT_EQ(sales().size(), salesBefore);
            EXPECT_NE(infoState(), "1");
            EXPECT_TRUE(framesOf(kCorrection).empty());
            sim->setNumberCancelled(false);
            if (c.anotherTillsReceiptOpen) Qorv::Wrapper::instance().cancelParagon();
        }
    }
    sim->setNumberCancelled(false);
}

// A closing whose answer is lost while the module's number moves past this receipt's: whether it is
// registered is not known. The bill is held: its sale stays, intake stays off, "info.txt" and
// `ESC !I` never show a receipt as registered, not even once the user ends the hold as the menu
// item does. Its own input file stays aside and is never run again, also after a restart; a bill
// the point-of-sale program writes under the same name during the hold (its file released when
// read) is never set aside, and runs once intake is on. A bill without a file is named by its
// amount and how it came, in the box's language.
TEST_F(FiscalBills, AClosingWhoseOutcomeIsNotKnownKeepsItsFileAsideAndHolds) {
    const LibraryWait waits(300ms);
    const std::string question = "\x1b!I\x1b" "e";
    const struct {
        const char* name;
        bool released;  // "billRelease": the file goes when it is read
        bool overTcp;
        const char* told;  // how the box names the bill
    } cases[] = {
        {"its file kept", false, false, "the bill 'IN'"},
        {"its file released, the next bill under its name", true, false, "the bill 'IN'"},
        {"over TCP", false, true, "This bill came over TCP; its amount is 100.00.\nWhether the receipt of this bill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.file("undeleted_inputs.txt"));
        config().billRelease = c.released;
        std::optional<sockaddr_in> server;
        if (c.overTcp) {
            server = useTcpBillServer();
            useLanguage("SK");
        }
        const int recorded = freshModelForARow();
        const std::size_t errorsBefore = ui.callsOf("error:").size();
        const std::size_t salesBefore = sales().size();
        sim->delay(4s, kParagonEnd, 1);  // taken, its answer held past the library's waits
        // over TCP the program is closed while the hold's box is open
        if (c.overTcp) ui.afterError = [&] { held->requestClose(); };
        int client = -1;
        if (c.overTcp) {
            client = ::socket(AF_INET, SOCK_STREAM, 0);
            ASSERT_TRUE(runUntil(
                [&] { return ::connect(client, reinterpret_cast<sockaddr*>(&*server), sizeof *server) == 0; }, 5s));
            const std::string bill = saleBill("100.00");
            ASSERT_EQ(::send(client, bill.data(), bill.size(), 0), static_cast<ssize_t>(bill.size()));
        } else {
            dropBill(saleBill("100.00"));
        }
        ASSERT_TRUE(runUntil([&] { return sawFrame(kParagonEnd); }));
        if (c.released) {
            ASSERT_FALSE(folder.exists("in/bill.txt"));
            dropBill(question);
        }
        sim->setReceiptNumber(recorded + 3);
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 20s));
        if (client >= 0) ::close(client);
        ui.afterError = nullptr;
        EXPECT_EQ(lastSale().errCode, -999);
        EXPECT_EQ(infoState(), "-999");
        // the windows see the held state with the link up: the module's answers decided the hold
        ASSERT_FALSE(snapshots().empty());
        EXPECT_EQ(snapshots().back().stateCode, -999);
        EXPECT_EQ(snapshots().back().connectionState, 1);
        // kept for the hold: a start holds again
        EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
        held->setAcceptingAfterError(true);  // as the main window after its error box
        EXPECT_FALSE(held->isAccepting());
        ASSERT_EQ(ui.callsOf("error:").size(), errorsBefore + 1);
        const std::string box = ui.callsOf("error:").back();
        std::string told = c.told;
        if (const auto at = told.find("IN"); at != std::string::npos) told.replace(at, 2, folder.file("in/bill.txt"));
        EXPECT_NE(box.find(c.overTcp ? told + " is registered is not known"
                                     : "receipt of " + told + " is registered is not known"),
                  std::string::npos)
            << box;
        EXPECT_NE(box.find("was " + std::to_string(recorded) + " before it and is " + std::to_string(recorded + 3)),
                  std::string::npos)
            << box;
        const std::string setAside = folder.exists("undeleted_inputs.txt") ? folder.read("undeleted_inputs.txt") : "";
        if (c.overTcp) {
            EXPECT_EQ(box.find("input file"), std::string::npos) << box;
            const std::string shown = ui.boxes().back();
            EXPECT_EQ(shown.rfind("Táto tlač prišla cez TCP; jej suma je 100,00.\nNie je známe, či sa doklad tejto "
                                  "tlače zaregistroval",
                                  0),
                      0u)
                << shown;
            EXPECT_EQ(shown.find("vstupný súbor"), std::string::npos) << shown;
            EXPECT_TRUE(setAside.empty()) << setAside;
            // the next start holds again, sends nothing, and keeps "info.txt" and `ESC !I` at -999
            useLanguage("EN");
            const std::string info = folder.read("info.txt");
            restartDuringTheHold(errorsBefore + 2, "is still held: whether its receipt is registered is not known "
                                                   "(amount 100.00; the fiscal module's last receipt was " +
                                                       std::to_string(recorded) + " before it)");
            EXPECT_EQ(folder.read("info.txt"), info);
            // a record that cannot be removed: the switch-on says why, and intake stays off
            if (setAppendOnly(folder.file("receipt_in_progress.txt"), true)) {
                held->setAccepting(true);
                setAppendOnly(folder.file("receipt_in_progress.txt"), false);
                EXPECT_FALSE(held->isAccepting());
                ASSERT_EQ(ui.callsOf("error:").size(), errorsBefore + 3);
                EXPECT_NE(ui.callsOf("error:").back().find("cannot be removed (Operation not permitted): the next "
                                                           "start holds its bill again"),
                          std::string::npos)
                    << ui.callsOf("error:").back();
                restartDuringTheHold(errorsBefore + 4, "is still held");
                // never taken for a bill told not registered: its sale row stays as stored
                EXPECT_EQ(lastSale().errCode, -999);
            }
            // the user ends the hold: the record goes, intake is on, the status stays the held one
            held->setAccepting(true);
            EXPECT_TRUE(held->isAccepting());
            EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
            EXPECT_EQ(infoState(), "-999");
            config().listenerType = 0;
            continue;
        }
        // only the bill's own file is set aside
        EXPECT_TRUE(folder.exists("in/bill.txt"));
        EXPECT_EQ(setAside.find(folder.file("in/bill.txt")) != std::string::npos, !c.released) << setAside;
        if (!c.released) {
            // a restart holds again, and never runs the held bill, also once the user ends the hold
            held.reset();
            openWithSales();
            EXPECT_FALSE(held->isAccepting());
            EXPECT_EQ(infoState(), "-999");
            held->setAccepting(true);
            runUntil([&] { return !folder.exists("in/bill.txt"); }, 3s);
            runUntil([] { return false; }, 500ms);
            EXPECT_EQ(sim->receiptNumber(), recorded + 3);
            EXPECT_EQ(sales().size(), salesBefore + 1);
            EXPECT_FALSE(folder.exists("in/bill.txt"));
            continue;
        }
        // the next bill waits for the user, who ends the hold as the menu item does: no bill in
        // hand, the held bill's -999 stays, with no uid
        runUntil([] { return false; }, 500ms);
        EXPECT_TRUE(folder.exists("in/bill.txt"));
        // the windows are shown the held state, not the module's last receipt
        const FullInfo shown = held->refreshShownInfo(true);
        EXPECT_EQ(shown.stateCode, -999);
        EXPECT_EQ(shown.toText(), folder.read("info.txt"));
        EXPECT_EQ(shown.connectionState, 1);
        held->setAccepting(true);
        EXPECT_EQ(folder.read("info.txt").rfind("-999\r\nNONE\r\n", 0), 0u) << folder.read("info.txt");
        ASSERT_TRUE(runBill());
        const std::string answer = folder.read("Fm_sts.bin");
        EXPECT_NE(answer.find("\"errCode\":-999,"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\"uid\":\"NONE\""), std::string::npos) << answer;
        EXPECT_EQ(sim->receiptNumber(), recorded + 3);
        EXPECT_EQ(sales().size(), salesBefore + 1);
        // the next bills write their own status, not the held bill's: a location bill, then a sale
        dropBill(kLocationBill);
        ASSERT_TRUE(runBill());
        EXPECT_EQ(folder.read("info.txt").rfind("1\r\nGPS\r\n", 0), 0u) << folder.read("info.txt");
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runBill());
        EXPECT_EQ(sim->receiptNumber(), recorded + 4);
        EXPECT_EQ(folder.read("info.txt").rfind("1\r\n" + lastRegistered().uid + "\r\n", 0), 0u)
            << folder.read("info.txt");
    }
    config().billRelease = false;
}

// On a serial line a request the module leaves unanswered ends in 64 (the line's silence): inside a
// receipt it is no answer, as on TCP, and the module's state decides. A closing the module took is
// found registered, with no document correction and no refusal told; an item it took cancels the
// receipt (its answer comes before the state read, which the line then answers). A closing refused for
// the state goes once, as over TCP: judged as not sent, the receipt left open is cancelled. A refusal
// the line changed into an acknowledgement (06 34), or a stray byte before the acknowledgement (58 06),
// is never taken for registered while our receipt stays open at the recorded number. A refusal the line
// puts before the acknowledgement of a closing the module took (15 34 06) is judged as one: the number
// moved by a new uid holds the bill, never told -10290.
TEST_F(FiscalBills, OnASerialLineASilenceInsideAReceiptIsNoAnswer) {
    const LibraryWait waits(300ms);
    const struct AnswerWindow {
        AnswerWindow() { tolmar::pn8100::bll::ReceiptRun::setClosingAnswerWindowForTests(1s); }
        ~AnswerWindow() { tolmar::pn8100::bll::ReceiptRun::setClosingAnswerWindowForTests(0ms); }
    } window;
    config().saveToJournal = true;
    sim.reset();
    options.pty = true;
    startDevice();
    const struct {
        const char* name;
        std::uint8_t command;
        std::chrono::milliseconds late;
        bool registered;
        bool refused = false;  // refused for the state instead: judged as a refusal, the receipt cancelled
        const char* answer = nullptr;  // the closing's every answer, as the line changed it
        const char* stray = nullptr;  // bytes the line puts before the acknowledgement of a closing taken
    } cases[] = {
        {"the closing", kParagonEnd, 4s, true},
        {"an item", kSale, 2300ms, false},
        {"the closing refused for the state", kParagonEnd, 0ms, false, true},
        {"the closing's refusal changed into 06 34", kParagonEnd, 0ms, false, false, "\x06\x34"},
        {"a stray byte before the closing's acknowledgement", kParagonEnd, 0ms, false, false, "\x58\x06"},
        {"a refusal written before the acknowledgement of a closing taken", kParagonEnd, 0ms, false, false, nullptr,
         "\x15\x34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int recorded = freshModelForARow();
        const std::size_t salesBefore = sales().size();
        const std::size_t logBefore = log.entries().size();
        const std::size_t errorsBefore = ui.callsOf("error:").size();
        if (c.stray)
            sim->tearAnswer(0, c.stray, 0ms, c.command);
        else if (c.answer)
            sim->garbage(c.answer, c.command, -1);  // never taken
        else if (c.refused)
            sim->refuse(52, c.command);
        else
            sim->delay(c.late, c.command, 1);  // taken, its answer held past the library's waits
        dropBill(saleBill("100.00"));
        // a held bill keeps its file aside: its end is the worker's after the closing
        ASSERT_TRUE(runUntil(
            [&] { return held->workerDone() && (c.stray ? sawFrame(kParagonEnd) : !folder.exists("in/bill.txt")); },
            30s));
        sim->clearFaults();
        EXPECT_EQ(loggedWith("its document correction follows", logBefore), 0u);
        EXPECT_TRUE(framesOf(kCorrection).empty());
        if (c.stray) {
            // held as not known: its sale kept, its file aside, the hold ended as the menu item does
            EXPECT_EQ(sim->receiptNumber(), recorded + 1);
            ASSERT_EQ(ui.callsOf("error:").size(), errorsBefore + 1);
            EXPECT_NE(ui.callsOf("error:").back().find("is registered is not known"), std::string::npos);
            EXPECT_EQ(infoState(), "-999");
            ASSERT_EQ(sales().size(), salesBefore + 1);
            EXPECT_EQ(lastSale().errCode, -999);
            held->setAccepting(true);
            EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
            std::filesystem::remove(folder.file("in/bill.txt"));
        } else if (c.registered) {
            EXPECT_EQ(ui.callsOf("error:").size(), errorsBefore);
            ASSERT_EQ(sales().size(), salesBefore + 1);
            expectFinishedAsRegistered(recorded);
        } else {
            EXPECT_EQ(sim->receiptNumber(), recorded);
            EXPECT_TRUE(sim->closedDocuments().back().cancelled);
            EXPECT_EQ(sales().size(), salesBefore);
            EXPECT_EQ(infoState(), "-10290");
        }
    }
}

// On a serial line, while a receipt's record is kept, each command frame goes once, those sent after
// the run's own frames included: a stray 0x15 before the module's 06 reads as a refusal with error
// byte 6, and the library would send the frame again. The document correction after an item so
// refused goes once (its refusal, nothing to correct, is its answer), and so does the cancel of the
// reads after a closing refused for the state; nothing is registered either way, and the bill is told so.
TEST_F(FiscalBills, OnASerialLineEachFrameAfterTheRunGoesOnceWhileItsRecordIsKept) {
    const LibraryWait waits(300ms);
    sim.reset();
    options.pty = true;
    startDevice();
    const struct {
        const char* name;
        std::uint8_t once;  // the frame sent once
        std::function<void()> fault;
    } cases[] = {
        // the module took the item; it holds nothing to correct, and refuses the correction
        {"the correction after an item's 15 06", kCorrection, [&] { sim->tearAnswer(0, "\x15", 0ms, kSale); }},
        // the receipt left open is cancelled by the reads that follow the run
        {"the reads' cancel, its 06 as 15 06, after the closing refused for the state", kCancel,
         [&] {
             sim->refuse(52, kParagonEnd);
             sim->tearAnswer(0, "\x15", 0ms, kCancel);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int recorded = freshModelForARow();
        const std::size_t salesBefore = sales().size();
        c.fault();
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] { return held->workerDone() && !folder.exists("in/bill.txt"); }, 30s));
        sim->clearFaults();
        EXPECT_EQ(framesOf(c.once).size(), 1u);
        EXPECT_EQ(framesOf(kSale).size(), 1u);
        EXPECT_EQ(sim->receiptNumber(), recorded);
        EXPECT_EQ(sales().size(), salesBefore);
        EXPECT_NE(infoState(), "1");  // told not registered
        held.reset();
        if (sim->documentOpen()) Qorv::Wrapper::instance().cancelParagon();
    }
}

// Every answer late by more than the library's waits for a span, nothing dropped.
TEST_F(FiscalBills, AModuleSlowForASpanHasEachReceiptReportedAsItHoldsIt) {
    slowModuleTable(fmsim::Span::slow(1500ms, 700ms, 1000ms));
}

// Frozen for a span, then answering everything it queued.
TEST_F(FiscalBills, AModuleFrozenForASpanHasEachReceiptReportedAsItHoldsIt) {
    slowModuleTable(fmsim::Span::freeze(1500ms));
}

// While the reads after an answered closing are repeated, "info.txt" shows the receipt as registered
// without its uid only once the module's number was read moved past the recorded one: before that
// (every read failing) it keeps the receipt before. Once the module answers the receipt is finished.
TEST_F(FiscalBills, WhileTheReadsAfterTheClosingAreRepeatedTheReceiptIsShownWithoutUid) {
    const LibraryWait waits(300ms);
    config().saveToJournal = true;
    openWithSales();
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    for (const bool numberRead : {false, true}) {
        SCOPED_TRACE(numberRead ? "the number read, the receipt's data not" : "no read answered");
        const std::string previousUid = lastRegistered().uid;
        const int recorded = sim->receiptNumber();
        std::filesystem::remove(folder.file("journal.txt"));
        const std::size_t logBefore = log.entries().size();
        // the closing answered in time (its answer held within the library's wait), then the fault
        sim->clearFrames();
        sim->delay(150ms, kParagonEnd, 1);
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] { return sawFrame(kParagonEnd); }));
        if (numberRead)
            sim->silenceVariable("B41", -1);
        else
            sim->dropNext(kVariable, -1);
        ASSERT_TRUE(runUntil([&] { return loggedWith("answered the receipt's closing", logBefore) > 0; }, 10s));
        EXPECT_FALSE(held->workerDone());
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        if (numberRead) {
            ASSERT_TRUE(runUntil([&] { return folder.read("info.txt").find(previousUid) == std::string::npos; }, 5s))
                << folder.read("info.txt");
            expectShownWithoutUid(recorded + 1);
        } else {
            runUntil([] { return false; }, 2s);  // reads repeated meanwhile
            EXPECT_NE(folder.read("info.txt").find(previousUid), std::string::npos) << folder.read("info.txt");
        }
        sim->clearFaults();
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 20s));
        expectFinishedAsRegistered(recorded);
    }
}

// A close asked after the closing's answer, the module silent or answering slowly, or during the journal
// read of a receipt whose closing's answer was lost and whose number the module's then told (the first
// of the next month): the reads after the closing stop before their next request, the receipt's record
// stays, "info.txt" shows the receipt by the module's number once it was read (never before), and the
// next start finishes the receipt.
TEST_F(FiscalBills, ACloseDuringTheReadsAfterTheClosingLeavesTheReceiptToTheNextStart) {
    config().saveToJournal = true;
    const std::string leftUnread = "A close was asked after the receipt's closing was answered, before the module's "
                                   "number moved: its record '" + folder.file("receipt_in_progress.txt") +
                                   "' stays and the next start reads its outcome";
    const std::string leftRegistered = "The registered receipt is finished by the next start: its record '" +
                                       folder.file("receipt_in_progress.txt") + "' stays";
    const struct {
        const char* name;
        bool slow;  // each answer late, in time; else no answer at all
        bool nextMonth = false;
        bool finishedLater = false;  // the closing answered at once, the receipt still open at the close
    } cases[] = {
        {"silent", false},
        {"slow", true},
        {"the closing's answer lost, the first receipt of the next month, at the journal read", false, true},
        {"the closing answered before the module finished it, the close in its answer window", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int recorded = freshModelForARow();
        const int number = c.nextMonth ? nextMonthsFirst(recorded) : recorded + 1;
        const std::size_t salesBefore = sales().size();
        const std::size_t errorsBefore = ui.callsOf("error:").size();
        const std::size_t logBefore = log.entries().size();
        {
            std::lock_guard<std::mutex> lock(infoMutex);
            infos.clear();
        }
        const std::string infoBefore = folder.read("info.txt");
        std::optional<LibraryWait> waits;
        if (c.nextMonth) {
            waits.emplace(300ms);
            sim->delay(4s, kParagonEnd, 1);  // taken, its answer held past the library's waits
            sim->busy(kLastParagon);
            dropBill(saleBill("100.00"));
            ASSERT_TRUE(runUntil([&] { return sawFrame(kParagonEnd) && !sim->documentOpen(); }));
            sim->setReceiptNumber(number);
            ASSERT_TRUE(runUntil([&] { return sawFrame(kLastParagon); }, 20s));
        } else if (c.finishedLater) {
            sim->acknowledgeBeforeEffect(4s, kParagonEnd, 1);
            dropBill(saleBill("100.00"));
        } else {
            faultAfterTheClosing([&] {
                if (!c.slow) {
                    sim->dropNext(kVariable, -1);
                    return;
                }
                for (const fmsim::Frame& frame : sim->frames())
                    if (frame.command == kParagonEnd)
                        sim->spanAtFrame(frame.index + 1, fmsim::Span::slow(60s, 1200ms));
            });
        }
        if (c.slow) {
            ASSERT_TRUE(runUntil([&] { return !folder.exists("in/bill.txt"); }));
            // the number read (slowly) as moved: the receipt's data are asked for next
            ASSERT_TRUE(runUntil([&] {
                bool closed = false;
                for (const fmsim::Frame& frame : sim->frames()) {
                    closed = closed || frame.command == kParagonEnd;
                    if (closed && frame.command == kVariable && frame.field(0) == "B41") return true;
                }
                return false;
            }, 20s));
        } else if (!c.nextMonth) {
            ASSERT_TRUE(runUntil([&] { return loggedWith("answered the receipt's closing", logBefore) == 1; }));
        }
        const std::size_t framesAtTheClose = sim->frames().size();
        held->requestClose();
        sim->stopBusy();
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 20s));
        waits.reset();
        // at most the request under way
        EXPECT_LE(sim->frames().size(), framesAtTheClose + 1);
        // the receipt is told registered only once its number was read moved
        const bool numberRead = c.slow || c.nextMonth;
        EXPECT_EQ(loggedWith(leftRegistered, logBefore), numberRead ? 1u : 0u);
        EXPECT_EQ(loggedWith(leftUnread, logBefore), numberRead ? 0u : 1u);
        if (c.finishedLater) {
            // the module finishes the closing at the first frame after its wait: the next start's
            std::this_thread::sleep_for(4s);
        } else {
            EXPECT_EQ(sim->receiptNumber(), number);
        }
        EXPECT_EQ(ui.callsOf("error:").size(), errorsBefore);
        EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_FALSE(folder.exists("journal.txt"));
        EXPECT_EQ(lastSale().errCode, -999);
        // no error beside "NONE" for the registered receipt, and never the previous receipt's uid; a
        // receipt whose number was never read is not shown as registered at all
        for (const FullInfo& info : snapshots()) EXPECT_EQ(info.stateCode, 1);
        if (numberRead) {
            expectShownWithoutUid(number);
        } else {
            EXPECT_TRUE(snapshots().empty());
            EXPECT_EQ(folder.read("info.txt"), infoBefore);
        }

        sim->clearFaults();
        held.reset();
        makeModel().openSalesDatabase();
        held->setAccepting(true);
        EXPECT_TRUE(held->isAccepting());
        ASSERT_EQ(sales().size(), salesBefore + 1);
        expectFinishedAsRegistered(recorded, number);
    }
}

// The module takes the closing, then answers nothing on any link for longer than the closing's
// read and the state read after it, then answers again: the receipt is found registered and
// finished as one. A close during the silence leaves the bill and its record as they are, and the
// next start finishes the receipt.
TEST_F(FiscalBills, AClosingWhoseOutcomeCannotBeReadIsReadAgainUntilTheModuleAnswers) {
    const LibraryWait waits(300ms);
    config().saveToJournal = true;
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed during the silence" : "running on");
        held.reset();
        openWithSales();
        std::filesystem::remove(folder.file("journal.txt"));
        const int recorded = sim->receiptNumber();
        const std::size_t logBefore = log.entries().size();
        const std::string infoBefore = folder.read("info.txt");
        sim->clearFrames();
        sim->delay(4s, kParagonEnd, 1);  // taken, and its answer held past the library's waits
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] { return sawFrame(kParagonEnd); }));
        sim->silence(std::nullopt, -1);
        // the closing's read and the state read after it have failed, and the repeats go on
        ASSERT_TRUE(runUntil([&] { return loggedWith("whether the module carried it out", logBefore) == 1; }, 20s));
        runUntil([] { return false; }, 4s);
        ASSERT_FALSE(held->workerDone());
        if (close) {
            held->requestClose();
            ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 5s));
            EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
            EXPECT_TRUE(folder.exists("in/bill.txt"));
            EXPECT_EQ(lastSale().errCode, -999);
            EXPECT_EQ(folder.read("info.txt"), infoBefore);
            sim->clearFaults();
            held.reset();
            makeModel().openSalesDatabase();
            held->setAccepting(true);
            EXPECT_TRUE(held->isAccepting());
        } else {
            sim->clearFaults();
            ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 20s));
        }
        EXPECT_TRUE(ui.callsOf("error:").empty());
        EXPECT_EQ(loggedCount(-10202, logBefore), 1u);  // the first failure alone
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        expectFinishedAsRegistered(recorded);
    }
    EXPECT_EQ(sales().size(), 2u);
}

// A module silent from the receipt's opening, or from an item, on: the bill fails, and its sale,
// never registered, goes with its record. Silent from the number read before the receipt on: nothing
// of the receipt went out, so no read decides its outcome, and the bill ends with the read's failure.
TEST_F(FiscalBills, ABillFailingBeforeItsClosingWasSentLeavesNoSale) {
    // Whatever the module answers afterwards (nothing, or nothing at all reached): without its
    // closing it holds no receipt for the bill, which ends -10290, "can be sent again".
    const LibraryWait waits(300ms);
    openWithSales();
    // a receipt registered first: its closing sent counts for its own receipt alone
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    const int registered = sim->receiptNumber();
    ASSERT_EQ(sales().size(), 1u);
    const struct {
        const char* name;
        std::uint8_t command;
        bool moduleGone;  // the module ends at the frame, and cannot be reached again
        const char* variable = nullptr;  // the question for this variable, silent from its first
        int told = -10290;
    } rows[] = {
        {"the opening unanswered", kParagonBegin, false},
        {"an item unanswered", kSale, false},
        {"the number read before the receipt unanswered", kVariable, false, "E21", -10202},
        {"the module gone at an item", kSale, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim->clearFrames();
        if (row.moduleGone)
            sim->delay(2s, row.command, 1);
        else if (row.variable)
            sim->silenceVariable(row.variable, -1);
        else
            sim->silence(row.command, 1);
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] {
            for (const fmsim::Frame& frame : sim->frames())
                if (frame.command == row.command && (!row.variable || frame.field(0) == row.variable)) return true;
            return false;
        }));
        if (row.moduleGone)
            sim->stop();
        else
            sim->silence(std::nullopt, -1);
        ASSERT_TRUE(runUntil([&] { return held->workerDone() && !folder.exists("in/bill.txt"); }, 30s));
        sim->clearFaults();
        EXPECT_EQ(sales().size(), 1u);
        EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
        EXPECT_EQ(sim->receiptNumber(), registered);
        EXPECT_EQ(infoState(), std::to_string(row.told));
        EXPECT_EQ(ui.callsOf("error:").back().rfind("error:" + std::to_string(row.told) + ":", 0), 0u)
            << ui.callsOf("error:").back();
        held->setAccepting(true);
    }
    EXPECT_EQ(ui.callsOf("error:").size(), std::size(rows));
}

// A close asked while the module is silent inside a receipt: nothing more goes to the module after
// the request under way, and the bill's failure changes nothing (sale, record, input file,
// "info.txt", no box). The next start settles the receipt: registered once.
TEST_F(FiscalBills, ACloseInsideAReceiptSendsNothingMoreAndLeavesTheBillToTheNextStart) {
    const LibraryWait waits(300ms);
    const struct {
        const char* name;
        std::uint8_t command;
        bool takenByTheModule;
        bool refusedForItsState;  // the close asked during the state read that follows the refusal
        bool answeredInTime = false;  // each answer late, in time: the close asked while one is awaited
        bool anotherTillFirst = false;  // it cancels this receipt and registers its own before the closing
    } cases[] = {
        {"at an item", kSale, false, false},
        {"at the closing", kParagonEnd, true, false},
        {"at the state read after an item refused for its state", kSale, false, true},
        {"answered slowly, in time", kSale, false, false, true},
        // the closing's refusal is written down as it is read, a close asked or not: the next start
        // never takes the other till's receipt for this one, and holds the bill as not known (a module may
        // register a closing and then refuse it)
        {"at the closing refused after another till cancelled this receipt and registered its own", kParagonEnd,
         false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        held.reset();
        openWithSales();
        const int recorded = sim->receiptNumber();
        const std::string infoBefore = folder.read("info.txt");
        sim->clearFrames();
        if (c.refusedForItsState || c.answeredInTime) {
            if (c.refusedForItsState) sim->refuse(52, c.command);
            if (c.anotherTillFirst) sim->delay(400ms, kPayment, 1);
            sim->spanAtCommand(c.command, fmsim::Span::slow(1s, 300ms));  // each answer late, in time
        } else if (c.takenByTheModule) {
            sim->delay(3s, c.command, 1);
        } else {
            sim->silence(c.command, 1);
        }
        dropBill(saleBill("100.00"));
        if (c.anotherTillFirst) {
            ASSERT_TRUE(runUntil([&] { return sawFrame(kPayment); }));
            anotherTillCancelsThisReceipt(false);
            sim->refuse(52, c.command);
        }
        // this bill's own frame (after the other till's closing)
        ASSERT_TRUE(runUntil([&] { return sawFrame(c.command, c.anotherTillFirst ? 2 : 1); }));
        if (c.refusedForItsState) {
            ASSERT_TRUE(runUntil([&] { return sim->frames().back().command == kVariable; }));
        }
        held->requestClose();
        // within the wait of the request under way (six protocol waits)
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 4s));
        runUntil([] { return false; }, 300ms);
        const std::vector<fmsim::Frame> frames = sim->frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().command, c.refusedForItsState ? kVariable : c.command)
            << "a frame after the request under way";
        EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
        EXPECT_TRUE(folder.exists("in/bill.txt"));
        EXPECT_EQ(lastSale().errCode, -999);
        EXPECT_EQ(folder.read("info.txt"), infoBefore);
        EXPECT_TRUE(ui.callsOf("error:").empty());

        sim->clearFaults();
        held.reset();
        makeModel().openSalesDatabase();
        held->setAccepting(true);
        if (c.anotherTillFirst) {
            // held: its file aside and never run, its sale kept, until the user switches intake on
            EXPECT_FALSE(held->isAccepting());
            ASSERT_EQ(ui.callsOf("error:").size(), 1u);
            EXPECT_NE(ui.callsOf("error:").back().find("is registered is not known"), std::string::npos);
            EXPECT_EQ(sim->receiptNumber(), recorded + 1);
            EXPECT_EQ(lastSale().errCode, -999);
            held->setAccepting(true);
            EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
            std::filesystem::remove(folder.file("in/bill.txt"));
            std::filesystem::remove(folder.file("undeleted_inputs.txt"));
            continue;  // the last row: its box stays counted
        }
        if (!c.takenByTheModule) {
            ASSERT_TRUE(runBill());  // the open receipt cancelled, the bill runs again
        }
        EXPECT_EQ(sim->receiptNumber(), recorded + 1);
        const fmsim::Document registered = lastRegistered();
        EXPECT_EQ(lastSale().errCode, 1);
        EXPECT_EQ(lastSale().uid, registered.uid);
        EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_TRUE(ui.callsOf("error:").empty());
    }
    EXPECT_EQ(sales().size(), std::size(cases));
}

// A close asked while each request of a bill is awaited (its answer late, in time), from the reads
// before the receipt to its copy: nothing goes after that request (no copy either), and after the
// next start the bill's receipt is registered once, its sale final with the module's uid, its record
// and input file gone, no box.
TEST_F(FiscalBills, ACloseAtEveryRequestOfABillLeavesItRegisteredOnceAfterTheNextStart) {
    config().billCopy = true;  // the copy is the bill's last request
    const std::string bill = saleBill("100.00");
    openWithSales();
    const std::size_t requests = requestsOfABill(bill);
    ASSERT_GT(requests, 5u);
    for (std::size_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE("the close while request " + std::to_string(k) + " of " + std::to_string(requests) +
                     " is awaited");
        held.reset();
        openWithSales();
        ASSERT_TRUE(sim->waitIdle(2s));
        const int recorded = sim->receiptNumber();
        const std::size_t start = sim->frameCount();
        sim->delayAtFrame(start + k, 300ms);
        dropBill(bill);
        ASSERT_TRUE(runUntil([&] { return sim->frameCount() >= start + k || !folder.exists("in/bill.txt"); }));
        held->requestClose();
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 4s));
        ASSERT_TRUE(sim->waitIdle(2s));
        EXPECT_LE(sim->frameCount(), start + k) << "a request after the one under way";
        sim->clearFaults();
        held.reset();
        makeModel().openSalesDatabase();
        held->setAccepting(true);
        if (folder.exists("in/bill.txt")) {
            ASSERT_TRUE(runBill());
        }
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
        EXPECT_EQ(sim->receiptNumber(), recorded + 1);
        EXPECT_FALSE(sim->documentOpen());
        EXPECT_EQ(lastSale().errCode, 1);
        EXPECT_EQ(lastSale().uid, lastRegistered().uid);
        EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_TRUE(ui.callsOf("error:").empty()) << ui.callsOf("error:").front();
    }
}

// The module's link lost at each request of a bill, before the module takes it or after it acted,
// and back at once: a bill told registered is registered once with its sale's uid; one told not
// registered left nothing registered or open, and sent again registers once.
TEST_F(FiscalBills, ALinkLostAtEveryRequestOfABillNeverRegistersItTwice) {
    const std::string bill = saleBill("100.00");
    openWithSales();
    const std::size_t requests = requestsOfABill(bill);
    for (const bool acted : {false, true}) {
        for (std::size_t k = 1; k <= requests; ++k) {
            SCOPED_TRACE(std::string(acted ? "lost after request " : "lost before request ") + std::to_string(k));
            ASSERT_TRUE(sim->waitIdle(2s));
            const int recorded = sim->receiptNumber();
            const std::size_t rows = sales().size();
            const std::size_t start = sim->frameCount();
            if (acted)
                sim->dropAfterFrame(start + k);
            else
                sim->dropAtFrame(start + k);
            dropBill(bill);
            ASSERT_TRUE(runBill());
            sim->clearFaults();
            EXPECT_FALSE(sim->documentOpen());
            EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
            EXPECT_TRUE(held->isAccepting());
            expectRegisteredOnceOrSentAgain(bill, recorded, rows);
        }
    }
}

// The module lost while each request of a bill is under way (taken, its answer never sent) and back a
// moment later with its protected storage (a receipt left open is gone, as after the module's own
// restart): a bill told registered is registered once with its sale's uid; one told otherwise left
// nothing registered, and sent again once intake is on registers once.
TEST_F(FiscalBills, AModuleLostAtEveryRequestOfABillAndBackNeverRegistersItTwice) {
    TolmarModel::setModuleWaitForTests(100ms);
    const struct ModuleWait {
        ~ModuleWait() { TolmarModel::setModuleWaitForTests(0ms); }
    } moduleWait;
    sim->stop();
    options.port = sim->port();
    options.stateFile = folder.file("module-storage");
    const auto startTheModule = [&] {
        sim = std::make_unique<fmsim::Simulator>(options);
        sim->start();
    };
    startTheModule();
    const std::string bill = saleBill("100.00");
    openWithSales();
    const std::size_t requests = requestsOfABill(bill);
    for (std::size_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE("the module lost at request " + std::to_string(k));
        ASSERT_TRUE(runUntil([&] { return held->isAccepting(); }));
        ASSERT_TRUE(sim->waitIdle(2s));
        const int recorded = sim->receiptNumber();
        const std::size_t rows = sales().size();
        const std::size_t start = sim->frameCount();
        sim->delayAtFrame(start + k, 10s);
        dropBill(bill);
        const auto billDone = [&] { return held->workerDone() && !folder.exists("in/bill.txt"); };
        // A bill whose reads found more of the module's answers kept may end before request k.
        ASSERT_TRUE(runUntil([&] { return sim->frameCount() >= start + k || billDone(); }));
        if (sim->frameCount() >= start + k) {
            sim->stop();
            runUntil([] { return false; }, 500ms);
            startTheModule();
        }
        ASSERT_TRUE(runUntil(billDone));
        EXPECT_FALSE(sim->documentOpen());
        EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
        expectRegisteredOnceOrSentAgain(bill, recorded, rows);
    }
}

// A close asked during the correction after a refused closing, the module silent to it or answering
// it (a sale before it, whose correction would follow): the detail code is not read, nothing more goes
// to the module, and the bill stays for the next start, which tells it as not registered (its input
// file was removed before the correction).
TEST_F(FiscalBills, ACloseDuringTheCorrectionAsksTheModuleNothingMore) {
    const LibraryWait waits(300ms);
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "the correction answered" : "the correction unanswered");
        held.reset();
        std::filesystem::remove(folder.file("receipt_in_progress.txt"));
        std::filesystem::remove(folder.file("in/bill.txt"));
        openWithSales();
        if (answered) {
            // a sale before it: a second correction would be sent for it
            dropBill(saleBill("100.00"));
            ASSERT_TRUE(runBill());
        }
        const std::size_t logBefore = log.entries().size();
        const std::size_t boxesBefore = ui.callsOf("error:").size();
        sim->clearFrames();
        sim->refuse(0x4A, kParagonEnd);
        if (answered)
            sim->delay(300ms, kCorrection, 1);  // late, in time
        else
            sim->silence(kCorrection, 1);
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] { return sawFrame(kCorrection); }));
        held->requestClose();
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 4s));
        runUntil([] { return false; }, 300ms);
        EXPECT_EQ(sim->frames().back().command, kCorrection) << "a frame after the request under way";
        EXPECT_EQ(framesOf(kCorrection).size(), 1u);
        EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));
        EXPECT_EQ(lastSale().errCode, -999);
        EXPECT_EQ(ui.callsOf("error:").size(), boxesBefore);
        // the refusal is told, although the close ends the bill without its error
        EXPECT_EQ(loggedWith("refused the receipt; its document correction follows", logBefore), 1u);

        // the next start: the receipt is not registered, and its input file, removed before the
        // correction, is never looked for: the bill is told to be sent again
        sim->clearFaults();
        const int recorded = sim->receiptNumber();
        held.reset();
        // the input folder away at the start (answered): its file is not looked for either
        if (answered) std::filesystem::rename(folder.file("in"), folder.file("in-away"));
        makeModel().openSalesDatabase();
        held->setAccepting(true);
        if (answered) std::filesystem::rename(folder.file("in-away"), folder.file("in"));
        EXPECT_TRUE(held->isAccepting());
        EXPECT_FALSE(sim->documentOpen());
        EXPECT_EQ(sim->receiptNumber(), recorded);
        EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
        EXPECT_EQ(sales().size(), answered ? 1u : 0u);
        EXPECT_EQ(folder.read("info.txt").rfind("-10290\r\nNONE\r\n", 0), 0u) << folder.read("info.txt");
        ASSERT_EQ(ui.callsOf("error:").size(), boxesBefore + 1);
        EXPECT_NE(ui.callsOf("error:").back().find("send the bill again"), std::string::npos)
            << ui.callsOf("error:").back();
        EXPECT_EQ(loggedWith("runs again", logBefore), 0u);
    }
}

// After an answered closing and a failed read the module's last receipt is neither this receipt nor
// the one before it (a module that numbers anew after a restart, another till): the receipt is
// registered, but its data cannot be read back. Its sale stays as stored, no other receipt's data or
// journal entry is taken for it, its input file is gone, the user is told both numbers, and intake
// waits for the user.
TEST_F(FiscalBills, ARegisteredReceiptWhoseDataCannotBeReadAfterARepeatHoldsIntakeUntilSwitchedOn) {
    config().saveToJournal = true;
    openWithSales();
    const int recorded = sim->receiptNumber();
    faultAfterTheClosing([&] {
        sim->dropNext(kVariable, 2);  // one drop the adapter mends by itself
        sim->setReceiptNumber(recorded + 5);
    });
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 20s));
    EXPECT_EQ(lastSale().errCode, -999);
    EXPECT_TRUE(lastSale().uid.empty());
    EXPECT_FALSE(folder.exists("journal.txt"));
    EXPECT_TRUE(folder.exists("receipt_in_progress.txt"));  // until the user ends the hold
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    const std::string told = "The receipt " + std::to_string(recorded + 1) +
                             " is registered, but its data cannot be read back: the module's last receipt is now " +
                             std::to_string(recorded + 5);
    ASSERT_EQ(ui.callsOf("error:").size(), 1u);
    const std::string box = ui.callsOf("error:").back();
    EXPECT_NE(box.find(told), std::string::npos) << box;
    EXPECT_EQ(loggedWith(told), 1u);

    // held: a bill waits until the user switches intake on
    EXPECT_FALSE(held->isAccepting());
    dropBill("\x1b!I\x1b" "e");
    runUntil([] { return false; }, 500ms);
    EXPECT_TRUE(folder.exists("in/bill.txt"));
    held->setAccepting(true);
    EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
    ASSERT_TRUE(runBill());
    const std::string answer = folder.read("Fm_sts.bin");
    EXPECT_EQ(answer.find("\"uid\":\"O-"), std::string::npos) << answer;
    EXPECT_EQ(ui.callsOf("error:").size(), 1u);
    EXPECT_TRUE(held->isAccepting());
}

// A question's own failure after a registered sale, from the input folder and over TCP: its status
// files cannot be written, or the module does not answer the readiness check before it. The question
// gets no answer and its error is logged and shown, but the status stays the sale's: "info.txt" as it
// was, and the next `ESC !I` answers the sale registered with its uid and number, so the sender does
// not send the sale again. After the failed readiness check intake comes back by itself.
TEST_F(FiscalBills, AQuestionsOwnFailureLeavesTheStatusOfTheSaleBefore) {
    const LibraryWait waits(300ms);
    TolmarModel::setModuleWaitForTests(100ms);
    const struct ModuleWait {
        ~ModuleWait() { TolmarModel::setModuleWaitForTests(0ms); }
    } moduleWait;
    config().paths.infoPath = folder.file("info");
    std::filesystem::create_directory(folder.file("info"));
    const std::string status = folder.file("info/Fm_sts.bin");
    const std::string question = "\x1b!I\x1b" "e";
    const struct {
        const char* name;
        int16_t code;
        std::function<void()> block;
        std::function<void()> unblock;
        bool asRoot = false;
    } cases[] = {
        {"a full info folder", -1105, [] {}, [] {}},
        {"another user's link at Fm_sts.bin", -1108,
         [&] {
             folder.write("target", "root only");
             std::filesystem::create_symlink(folder.file("target"), status);
             ASSERT_EQ(::lchown(status.c_str(), unprivilegedId, unprivilegedId), 0);
         },
         [&] {
             std::filesystem::remove(status);
             EXPECT_EQ(folder.read("target"), "root only");
         },
         true},
        {"the module silent at the readiness check", -1008, [&] { sim->silence(kVariable, -1); },
         [&] {
             sim->clearFaults();
             EXPECT_TRUE(runUntil([&] { return held->isAccepting(); }));  // by itself
         }},
    };
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "input folder");
        held.reset();
        config().listenerType = 0;
        config().tcpListener.welcome = false;
        std::optional<sockaddr_in> address;
        if (tcp) address = useTcpBillServer();
        openWithSales();
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        const struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{client};
        if (tcp) {
            ASSERT_TRUE(runUntil(
                [&] { return ::connect(client, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0; },
                5s));
        }
        // What the client got within `within`, up to the end of an answer; the loop runs meanwhile.
        const auto received = [&](std::chrono::milliseconds within) {
            std::string bytes;
            runUntil(
                [&] {
                    pollfd entry{client, POLLIN, 0};
                    while (::poll(&entry, 1, 0) > 0) {
                        char buffer[4096];
                        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                        if (got <= 0) return true;
                        bytes.append(buffer, static_cast<std::size_t>(got));
                    }
                    return !bytes.empty() && bytes.back() == '}';
                },
                within);
            return bytes;
        };
        // Hands the bill over on the road and waits for its end.
        const auto run = [&](const std::string& bill) {
            const std::size_t bills = ui.callsOf("end").size();
            if (tcp) {
                EXPECT_EQ(::send(client, bill.data(), bill.size(), 0), static_cast<ssize_t>(bill.size()));
            } else {
                dropBill(bill);
            }
            EXPECT_TRUE(runUntil([&] { return ui.callsOf("end").size() > bills && held->workerDone(); }, 20s));
        };
        // The answer the question got: sent back, or written into its own file.
        const auto answered = [&](std::chrono::milliseconds within) {
            if (tcp) return received(within);
            return std::filesystem::exists(status) && !std::filesystem::is_symlink(status) ? folder.read("info/Fm_sts.bin")
                                                                                         : std::string();
        };
        const int before = sim->receiptNumber();
        run(saleBill("100.00"));
        ASSERT_EQ(sim->receiptNumber(), before + 1);
        const fmsim::Document registered = lastRegistered();
        const std::string info = folder.read("info/info.txt");
        ASSERT_EQ(info.rfind("1\r\n" + registered.uid + "\r\n", 0), 0u) << info;

        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.asRoot && ::geteuid() != 0) continue;  // links of another user are made as root
            const std::size_t boxes = ui.callsOf("error:").size();
            const std::size_t shown = snapshots().size();
            const std::size_t logBefore = log.entries().size();
            std::filesystem::remove(status);
            c.block();
            {
                std::optional<FileSizeLimit> full;
                if (c.code == -1105) full.emplace(16);
                run(question);
                EXPECT_EQ(answered(300ms), "");
            }
            EXPECT_TRUE(logged(c.code, logBefore));
            const auto errors = ui.callsOf("error:");
            ASSERT_EQ(errors.size(), boxes + 1);
            EXPECT_EQ(errors.back().find("registered"), std::string::npos) << errors.back();
            EXPECT_EQ(folder.read("info/info.txt"), info);
            EXPECT_EQ(snapshots().size(), shown);
            c.unblock();
            held->setAccepting(true);
            run(question);
            const std::string answer = answered(5s);
            EXPECT_NE(answer.find("\"errCode\":1,"), std::string::npos) << answer;
            EXPECT_NE(answer.find("\"uid\":\"" + registered.uid + "\""), std::string::npos) << answer;
            EXPECT_NE(answer.find("\"billNumber\":" + std::to_string(before + 1) + ","), std::string::npos) << answer;
            EXPECT_EQ(folder.read("info/info.txt"), info);
        }
    }
}

TEST_F(FiscalBills, ASaleTheDatabaseDoesNotTakeIsToldAndTheDatabaseIsOpenedAgainBeforeEachReceipt) {
    // Each receipt is registered and reported as any other (no record kept, intake not held); the
    // error log and standard error name it, one box tells the user. The database is opened again
    // before each receipt, so the first one after the cause has gone is stored; one whose file failed
    // after it had stored a sale (spoiled in place, or replaced) is closed and opened again too. A
    // folder "Sales" another account could write (SQLite makes its journal there by name), a linked
    // "sales.db" and anything but the program user's regular file at its journal's name (a pipe there
    // would hold the open for good) are not opened at all.
    const std::string salesFolder = folder.file("Sales");
    const std::string salesFile = folder.file("Sales/sales.db");
    const auto makeSalesFolder = [&] {
        std::filesystem::create_directory(salesFolder);
        std::filesystem::permissions(salesFolder, std::filesystem::perms(0755));
    };
    const auto own = [](const std::string& path, uid_t uid) { ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path; };
    const uid_t me = ::geteuid();
    // the database as the program opens it: no link on the way
    const auto realSalesFile = [&] { return (std::filesystem::canonical(salesFolder) / "sales.db").string(); };
    const std::string journal = salesFile + "-journal";
    // a database with its tables, whose journal SQLite looks at when it opens
    const auto makeDatabase = [&] {
        makeSalesFolder();
        SummaryService schema(salesFile.c_str());
    };
    const auto makePipe = [&](uid_t uid) {
        ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
        own(journal, uid);
    };
    const struct {
        const char* name;
        bool needsRoot;         // another user's folder or link
        bool opensNothing;      // nothing is made in or through the folder
        const char* reason;     // in the error log
        std::function<void()> spoil;
        std::function<void()> mend;
        bool afterAStoredSale = false;  // spoiled once the open database has stored a sale
        const char* fix = "end a program that holds it, free disk space";  // in the box: what puts the cause right
    } cases[] = {
        {"not a database", false, false, "file is not a database",
         [&] {
             makeSalesFolder();
             folder.write("Sales/sales.db", std::string(600, 'x'));
         },
         [&] { std::filesystem::remove(salesFile); }},
        {"not a database after a stored sale", false, false, "file is not a database",
         [&] { folder.write("Sales/sales.db", std::string(600, 'x')); },
         [&] { std::filesystem::remove(salesFile); }, true,
         "A damaged 'Sales/sales.db' (\"not a database\" or \"malformed\" in the error log): close the program, "
         "then put back its last good copy, or move it aside and the program makes a new, empty one."},
        {"replaced after a stored sale", false, false, "attempt to write a readonly database",
         [&] {
             folder.write("garbage", std::string(600, 'x'));
             std::filesystem::rename(folder.file("garbage"), salesFile);
         },
         [&] { std::filesystem::remove(salesFile); }, true},
        {"journal a pipe", false, false, "sales.db-journal' is not a regular file of the program's user",
         [&] {
             makeDatabase();
             makePipe(me);
         },
         [&] { std::filesystem::remove(journal); }},
        {"journal a pipe of another user", true, false, "sales.db-journal' is not a regular file of the program's user",
         [&] {
             makeDatabase();
             makePipe(unprivilegedId);
         },
         [&] { std::filesystem::remove(journal); }},
        {"journal a link of another user", true, false,
         "sales.db-journal' is not a regular file of the program's user",
         [&] {
             makeDatabase();
             folder.write("elsewhere.db", "kept");
             std::filesystem::create_symlink(folder.file("elsewhere.db"), journal);
             own(journal, unprivilegedId);
         },
         [&] {
             std::filesystem::remove(journal);
             EXPECT_EQ(folder.read("elsewhere.db"), "kept");
         }},
        {"journal with a second name", false, false, "sales.db-journal' is not a regular file of the program's user",
         [&] {
             makeDatabase();
             folder.write("elsewhere.db", "kept");
             ASSERT_EQ(::link(folder.file("elsewhere.db").c_str(), journal.c_str()), 0);
         },
         [&] {
             std::filesystem::remove(journal);
             EXPECT_EQ(folder.read("elsewhere.db"), "kept");
         }},
        {"refuses the insert", false, false, "disk full",
         [&] {
             makeSalesFolder();
             SummaryService schema(salesFile.c_str());
             Database(salesFile).exec(
                 "CREATE TRIGGER refused BEFORE INSERT ON Receipt BEGIN SELECT RAISE(ABORT, 'disk full'); END");
         },
         [&] { Database(salesFile).exec("DROP TRIGGER refused"); }},
        {"sales.db a link", false, true, "unable to open database file",
         [&] {
             makeSalesFolder();
             std::filesystem::create_symlink(folder.file("elsewhere.db"), salesFile);
         },
         [&] { std::filesystem::remove(salesFile); }},
        {"Sales of another user", true, true, "must belong to the program's user",
         [&] {
             makeSalesFolder();
             own(salesFolder, unprivilegedId);
         },
         [&] { own(salesFolder, me); }, false, "belongs to another user: give it back to the program's user root"},
        {"Sales the group can write", true, true, "no other account may write it",
         [&] {
             makeSalesFolder();
             std::filesystem::permissions(salesFolder, std::filesystem::perms(0775));
         },
         [&] { std::filesystem::permissions(salesFolder, std::filesystem::perms(0755)); }, false,
         "Other accounts can write the folder '%': take their right to write it away"},
        {"Sales others can write", true, true, "no other account may write it",
         [&] {
             makeSalesFolder();
             std::filesystem::permissions(salesFolder, std::filesystem::perms(01777));
         },
         [&] { std::filesystem::permissions(salesFolder, std::filesystem::perms(0755)); }, false,
         "Other accounts can write the folder '%': take their right to write it away"},
        {"Sales a link of another user", true, true, "must belong to the program's user",
         [&] {
             std::filesystem::create_directory(folder.file("own"));
             std::filesystem::permissions(folder.file("own"), std::filesystem::perms(0755));
             std::filesystem::create_directory_symlink(folder.file("own"), salesFolder);
             own(salesFolder, unprivilegedId);
         },
         [&] { own(salesFolder, me); }, false, "(or a link on the way to it) belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && me != 0) continue;  // only root gives a folder away
        held.reset();
        std::filesystem::remove_all(salesFolder);
        std::filesystem::remove_all(folder.file("own"));
        std::filesystem::remove(folder.file("elsewhere.db"));
        if (!c.afterAStoredSale) c.spoil();
        const std::size_t boxesBefore = ui.callsOf("error:").size();
        const auto opening = std::chrono::steady_clock::now();
        TolmarModel& model = openWithSales();
        EXPECT_LT(std::chrono::steady_clock::now() - opening, 5s);
        if (c.afterAStoredSale) {
            dropBill(saleBill("100.00"));
            ASSERT_TRUE(runBill());
            ASSERT_EQ(sales().size(), 1u);
            c.spoil();
        }
        const std::size_t logBefore = log.entries().size();

        std::vector<std::string> uids;
        testing::internal::CaptureStderr();
        for (int i = 0; i < 2; ++i) {
            dropBill(saleBill("100.00"));
            EXPECT_TRUE(runBill());
            uids.push_back(lastRegistered().uid);
            const std::string info = folder.read("info.txt");
            EXPECT_EQ(info.rfind("1\r\n" + uids.back() + "\r\n", 0), 0u) << info;
            EXPECT_FALSE(folder.exists("receipt_in_progress.txt"));
            EXPECT_TRUE(model.isAccepting());
        }
        const std::string errorOutput = testing::internal::GetCapturedStderr();
        const auto boxes = ui.callsOf("error:");
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        EXPECT_EQ(boxes.back().rfind("error:-999:The registered receipt ", 0), 0u) << boxes.back();
        std::string fix = c.fix;
        if (const auto at = fix.find('%'); at != std::string::npos) fix.replace(at, 1, salesFolder);
        EXPECT_NE(boxes.back().find(fix), std::string::npos) << boxes.back();
        std::vector<std::string> named;
        bool reasonLogged = false;
        const auto entries = log.entries();
        for (std::size_t i = logBefore; i < entries.size(); ++i) {
            if (entries[i].second.find("is not stored in the sales database") != std::string::npos)
                named.push_back(entries[i].second);
            reasonLogged = reasonLogged || entries[i].second.find(c.reason) != std::string::npos;
        }
        EXPECT_TRUE(reasonLogged);
        ASSERT_EQ(named.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NE(named[i].find("(uid " + uids[i] + ")"), std::string::npos) << named[i];
            EXPECT_NE(errorOutput.find("(uid " + uids[i] + ")"), std::string::npos) << errorOutput;
        }
        if (c.opensNothing) {
            EXPECT_FALSE(std::filesystem::exists(salesFile));  // through a link too
            EXPECT_FALSE(std::filesystem::exists(salesFile + "-journal"));
        }

        // the cause gone, the next receipt is stored, with no box
        c.mend();
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runBill());
        ASSERT_TRUE(std::filesystem::exists(realSalesFile())) << "opened again, a removed one made anew";
        const auto stored = storedSales(realSalesFile());
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].errCode, 1);
        EXPECT_EQ(stored[0].uid, lastRegistered().uid);
        EXPECT_EQ(ui.callsOf("error:").size(), boxesBefore + 1);
    }

    // once the database has stored a sale, the next receipt it does not take is told again
    Database(realSalesFile()).exec(
        "CREATE TRIGGER refused BEFORE INSERT ON Receipt BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const std::size_t boxesBefore = ui.callsOf("error:").size();
    for (int i = 0; i < 2; ++i) {
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runBill());
    }
    EXPECT_EQ(ui.callsOf("error:").size(), boxesBefore + 1);
}

TEST_F(FiscalBills, TestModeRegistersSalesAsInvalidDocumentsAndStoresNothing) {
    TolmarModel& model = openWithSales();
    model.setConfigFlag(true);
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    const auto begins = framesOf(kParagonBegin);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(lastRegistered().saleType, Qorv::openingTypes(2).first);
    EXPECT_EQ(sim->receiptNumber(), 1);
    EXPECT_TRUE(sales().empty());

    for (const std::string& bill : {kWithdrawal, kDeposit, kInvoicePayment, kParagonSale}) {
        SCOPED_TRACE(bill);
        sim->clearFrames();
        dropBill(bill);
        ASSERT_TRUE(runBill());
        EXPECT_EQ(ui.callsOf("error:").back(), "error:-504:Tento typ bločku nie je možné tlačiť v TEST móde");
        EXPECT_TRUE(framesOf(kParagonBegin).empty());
    }
    EXPECT_TRUE(sales().empty());
}

TEST_F(FiscalBills, JournalAndCopy) {
    config().saveToJournal = true;
    config().billCopy = true;
    openWithSales();
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    EXPECT_EQ(framesOf(kRepeatParagon).size(), 1u);
    EXPECT_EQ(folder.read("journal.txt"), lastRegistered().text);
    EXPECT_FALSE(folder.read("journal.txt").empty());

    // a journal that cannot be opened drops the text; the receipt counts as registered
    config().paths.outPath = folder.file("missing/journal.txt");
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    EXPECT_EQ(sim->receiptNumber(), 2);
    EXPECT_EQ(infoState(), "1");
    EXPECT_EQ(lastSale().errCode, 1);
}

TEST_F(FiscalBills, TheDocumentPictureIsMailedAndFiledAway) {
    ASSERT_EQ(smtptest::makeCertificate(folder, "127.0.0.1", "IP:127.0.0.1"), 0);
    smtptest::SmtpServer server("tls", folder);
    config().emailHost = "127.0.0.1";
    config().emailPort = server.port();
    config().emailUser = "kasa@example.com";
    config().emailPass = "secret";
    config().emailTimeout = 3000;
    config().emailCaFile = folder.file("cert.pem");
    openWithSales();
    const auto mailed = [](const std::string& address) {
        return "\x1B" "b\r\n^e" + address + "^k\r\n^DRohlik^k^Q1^k^J100.00^k\x1B" "1NNN 100.00\r\n\x1Bk100.00\r\n\x1B" "e";
    };
    const struct {
        std::string picture;
        const char* filedInto;
        bool sent;
    } cases[] = {
        {"zakaznik@example.com_1.png", "ok", true},
        {"bad@example.com_2.png", "fail", false},  // the server refuses the recipient
        {"zakaznik.png", "fail", false},            // no address in the name
    };
    std::filesystem::create_directories(folder.file("EMAIL"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        const std::size_t messagesBefore = server.messages().size();
        folder.write("EMAIL/" + c.picture, "png");
        dropBill(mailed("zakaznik@example.com"));
        ASSERT_TRUE(runBill());
        EXPECT_EQ(infoState(), "1");  // registered whatever the mail did
        EXPECT_TRUE(folder.exists("EMAIL/" + std::string(c.filedInto) + "/" + c.picture));
        EXPECT_FALSE(folder.exists("EMAIL/" + c.picture));
        EXPECT_EQ(server.messages().size(), messagesBefore + (c.sent ? 1 : 0));
        if (c.sent) {
            const std::string message = server.messages().back();
            EXPECT_NE(message.find("zakaznik@example.com"), std::string::npos);
            EXPECT_NE(message.find("Fiskalny doklad: "), std::string::npos);
        }
    }
    // the refused one: logged with the sender's text and told to the user
    const auto notes = ui.callsOf("asyncNotify:");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "asyncNotify:email sa nepodarilo odoslat");
    ASSERT_TRUE(logged(-1005));

    // a receipt without an address leaves the waiting picture alone
    folder.write("EMAIL/zakaznik@example.com_3.png", "png");
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    EXPECT_TRUE(folder.exists("EMAIL/zakaznik@example.com_3.png"));

    // a mail server that takes the connection and never answers: a close ends the send at once,
    // not after the send's own limit
    const SilentServer silent;
    held.reset();
    config().emailPort = silent.port();
    config().emailTimeout = 60000;
    openWithSales();
    std::filesystem::remove(folder.file("EMAIL/zakaznik@example.com_3.png"));
    folder.write("EMAIL/zakaznik@example.com_4.png", "png");
    dropBill(mailed("zakaznik@example.com"));
    ASSERT_TRUE(runUntil([&] { return silent.connected(); }));  // the send has connected
    const auto asked = std::chrono::steady_clock::now();
    held->requestClose();
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_TRUE(folder.exists("EMAIL/fail/zakaznik@example.com_4.png"));
}

}  // namespace
}  // namespace modeltest
