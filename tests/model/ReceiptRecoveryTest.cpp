// A program stopped dead while the module had its receipt (a kill or a power cut): the next start
// registers nothing twice, loses no bill and finishes the sale of a receipt the module took.
//
// The moment of the crash: fmsim holds its answer to one frame of the receipt while the test saves
// the program folder's disk state (the receipt's record, the sales database, the journal and the
// input file by a hard link, so its identity stays); the first model then ends its bill and the
// disk is put back as the crash left it before a second model starts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <fstream>
#include <optional>
#include <regex>

#include "adapter/Wrapper.h"
#include "common/Utilities.h"
#include "db/Database.h"
#include "model/InputFileRecord.h"
#include "model/ReceiptRecord.h"
#include "common/Lang.h"
#include "tests/fmsim/RawClient.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/model/SalesTestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LibraryWait.h"
#include "tests/support/LoopMount.h"
#include "tests/support/TmpfsMount.h"

namespace modeltest {
namespace {

constexpr std::uint8_t kParagonBegin = 0x20;
constexpr std::uint8_t kSale = 0x24;
constexpr std::uint8_t kParagonEnd = 0x22;
constexpr std::uint8_t kCancel = 0x2B;
constexpr std::uint8_t kRepeatParagon = 0x2A;
constexpr std::uint8_t kLastReceiptText = 0x93;
constexpr std::uint8_t kVariable = 0x92;

const char* const kRecord = "receipt_in_progress.txt";
const char* const kSaved = "crash";

struct ReceiptRecovery : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        config().saveToJournal = true;
        startDevice();
        std::filesystem::create_directory(folder.file(kSaved));
    }

    std::vector<StoredRow> sales() { return storedSales(folder.file("Sales/sales.db")); }

    fmsim::Document lastRegistered() {
        fmsim::Document last;
        for (const fmsim::Document& d : sim->closedDocuments())
            if (!d.cancelled) last = d;
        return last;
    }

    std::vector<fmsim::Frame> framesOfNow(std::uint8_t command) {
        std::vector<fmsim::Frame> found;
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.command == command) found.push_back(frame);
        return found;
    }

    int closings() {
        int n = 0;
        for (const fmsim::Document& d : sim->closedDocuments()) n += d.cancelled ? 0 : 1;
        return n;
    }

    /// Hands the bill to a fresh model (from the input folder, or over TCP) and saves the disk
    /// while fmsim holds its answer to the first `command` frame; the bill then ends. With
    /// `closingUnanswered` the closing's answer is lost first and the outcome read after it.
    /// With `after`, the frame held is the first `command` frame once one of `after` came, and
    /// `meanwhile` runs when that one came (its answer must be late enough for both).
    void crashWhileHeld(const std::string& bill, std::uint8_t command, bool overTcp = false,
                        bool closingUnanswered = false, std::optional<std::uint8_t> after = std::nullopt,
                        const std::function<void()>& meanwhile = {}) {
        if (overTcp) useTcpListener();
        held.reset();
        openModel().openSalesDatabase();
        sim->clearFrames();
        std::optional<LibraryWait> waits;
        if (closingUnanswered) {
            waits.emplace(300ms);
            sim->delay(4s, kParagonEnd, 1);  // taken, and its answer held past the library's waits
        } else if (!after) {
            sim->delay(600ms, command, 1);
        }
        const std::size_t logBefore = log.entries().size();
        if (overTcp) {
            sendOverTcp(bill);
        } else {
            dropBill(bill);
        }
        if (after) {
            ASSERT_TRUE(runUntil([&] { return !framesOfNow(*after).empty(); }));
            if (meanwhile) meanwhile();
            sim->delay(600ms, command, 1);
        }
        if (closingUnanswered) {
            ASSERT_TRUE(runUntil([&] {
                for (const fmsim::Frame& frame : sim->frames())
                    if (frame.command == kParagonEnd) return true;
                return false;
            }));
            sim->silence(std::nullopt, -1);
            ASSERT_TRUE(runUntil([&] { return loggedSince(logBefore, "whether the module carried it out") == 1; }, 20s));
            sim->clearFaults();
            sim->delay(600ms, command, 1);
        }
        ASSERT_TRUE(runUntil([&] {
            for (const fmsim::Frame& frame : sim->frames())
                if (frame.command == command && (!after || frame.index > framesOfNow(*after).front().index))
                    return true;
            return false;
        }));
        // The input file as the crash leaves it, the same file: a second name made once the bill
        // holds it (a file with two names is not taken as a bill); none once the closing was answered.
        if (!overTcp && folder.exists("in/bill.txt")) std::filesystem::create_hard_link(folder.file("in/bill.txt"), folder.file("in/kept-bill"));
        ASSERT_TRUE(folder.exists(kRecord)) << "written before the receipt's first frame";
        for (const char* name : {kRecord, "Sales/sales.db", "journal.txt"})
            if (folder.exists(name))
                std::filesystem::copy_file(folder.file(name), folder.file(std::string(kSaved) + "/" + baseName(name)),
                                           std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
        ASSERT_TRUE(sim->waitIdle(2s));
        EXPECT_TRUE(!folder.exists(kRecord) || held->receiptHeld()) << "removed when the bill is finished, unless held";
        held.reset();
        restoreDisk(!overTcp);
    }

    /// A case of a table from no model, no sales, no journal and no saved input file.
    void startAfresh() {
        held.reset();
        std::filesystem::remove_all(folder.file("Sales"));
        std::filesystem::remove(folder.file("journal.txt"));
        std::filesystem::remove(folder.file("in/kept-bill"));
    }

    /// The disk as the crash left it.
    void restoreDisk(bool withInputFile) {
        for (const char* name : {kRecord, "Sales/sales.db", "journal.txt"}) {
            const std::string saved = folder.file(std::string(kSaved) + "/" + baseName(name));
            std::filesystem::remove(folder.file(name));
            if (std::filesystem::exists(saved)) std::filesystem::copy_file(saved, folder.file(name));
        }
        std::filesystem::remove(folder.file("info.txt"));
        if (withInputFile && folder.exists("in/kept-bill")) {
            std::filesystem::remove(folder.file("in/bill.txt"));
            std::filesystem::rename(folder.file("in/kept-bill"), folder.file("in/bill.txt"));
        }
    }

    /// The next start, up to switching intake on.
    bool restart() {
        held.reset();
        {
            std::lock_guard<std::mutex> lock(infoMutex);
            infos.clear();
        }
        makeModel();
        held->openSalesDatabase();
        held->setAccepting(true);
        return held->isAccepting();
    }

    /// Intake comes back by itself once the input folder takes a file; the remembered file of the
    /// one registered bill never runs again: it is removed once it can be.
    void expectTheKeptFileGoesUnrun() {
        ASSERT_TRUE(runUntil([&] { return held->isAccepting(); }));
        ASSERT_TRUE(runUntil([&] { return !folder.exists("in/bill.txt"); }));
        loop.processEvents(300ms);
        EXPECT_TRUE(held->workerDone());
        EXPECT_EQ(sim->receiptNumber(), 1);
        EXPECT_EQ(closings(), 1);
    }

    void useTcpListener() { tcpAddress = useTcpBillServer(); }

    /// Another till on the module, its opening refused as this receipt is open: it cancels this
    /// receipt and registers its own.
    void anotherTillRegisters() {
        Qorv::Wrapper& otherTill = Qorv::Wrapper::instance();
        otherTill.openFM();
        otherTill.cancelParagon();
        otherTill.paragonBegin(0, 1);
        otherTill.itemSale("Rozok", FormattedAmount(1.0), 'A', FormattedAmount(1.0), FormattedAmount(1.0), "");
        otherTill.payment(1, 0.0, 0.0, 0);
        otherTill.paragonEnd();
    }

    /// The same while this model's request is under way: over a connection of its own.
    void anotherTillCancelsThisReceiptAndRegisters() {
        fmsim::test::RawClient otherTill(sim->port());
        for (const auto& [command, fields] : std::vector<std::pair<std::uint8_t, std::vector<std::string>>>{
                 {kCancel, {"1", "Storno"}},
                 {kParagonBegin, {"1", "0", "0", "0", "0", "0"}},
                 {kSale, {"1", "Rozok", "1.00", "A", "1.000", "1.00", "ks "}},
                 {0x30, {"2", "16", "1.00", "0", "0", "Hotovost  "}},
                 {kParagonEnd, {"1", "0"}}}) {
            otherTill.send(fmsim::buildFrame(1, command, fields));
            ASSERT_EQ(otherTill.read(1), "\x06");
        }
    }

    /// During a hold the bill in the input folder waits (intake switched on by the error's own
    /// report does not end the hold); the user's switch-on runs it. `before`: the receipt number.
    void expectTheBillWaitsForTheUser(int before) {
        loop.processEvents(300ms);
        EXPECT_TRUE(held->workerDone());
        EXPECT_TRUE(folder.exists("in/bill.txt"));
        EXPECT_EQ(sim->receiptNumber(), before);
        held->ensureOpen();
        held->setAccepting(true);
        EXPECT_TRUE(held->isAccepting());
        ASSERT_TRUE(runBill());
        EXPECT_EQ(sim->receiptNumber(), before + 1);
    }

    void sendOverTcp(const std::string& bill) {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_TRUE(runUntil(
            [&] { return ::connect(client, reinterpret_cast<sockaddr*>(&tcpAddress), sizeof tcpAddress) == 0; }, 5s));
        ASSERT_EQ(::send(client, bill.data(), bill.size(), 0), static_cast<ssize_t>(bill.size()));
        tcpClients.push_back(client);
    }

    void TearDown() override {
        for (int client : tcpClients) ::close(client);
        ModelTest::TearDown();
    }

    static std::string baseName(const std::string& name) { return name.substr(name.rfind('/') + 1); }

    /// Log entries from entry `from` on whose text holds `part`.
    std::size_t loggedSince(std::size_t from, const std::string& part) {
        std::size_t found = 0;
        const auto entries = log.entries();
        for (std::size_t i = from; i < entries.size(); ++i) found += entries[i].second.find(part) != std::string::npos;
        return found;
    }

    sockaddr_in tcpAddress{};
    std::vector<int> tcpClients;
};

TEST_F(ReceiptRecovery, KilledWhileTheModuleHeldTheClosingsAnswerTheBillCountsAsRegisteredOnce) {
    crashWhileHeld(saleBill("100.00"), kParagonEnd);
    const fmsim::Document registered = lastRegistered();
    ASSERT_EQ(sim->receiptNumber(), 1);
    ASSERT_EQ(sales().at(0).errCode, -999);  // as the crash left it
    const std::string receiptText = registered.text;

    sim->setVariable("212", "0;0;0.02");
    sim->clearFrames();
    const std::size_t logBefore = log.entries().size();
    ASSERT_TRUE(restart());
    EXPECT_EQ(loggedSince(logBefore, "before the start is registered: receipt 00000000001, uid " + registered.uid), 1u);
    loop.processEvents(300ms);  // the listener would hand the file out now
    EXPECT_TRUE(sim->waitIdle(2s));
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    EXPECT_FALSE(folder.exists(kRecord));
    EXPECT_EQ(sim->receiptNumber(), 1);
    EXPECT_EQ(closings(), 1);
    EXPECT_EQ(framesOf(kParagonBegin).size(), 0u);
    ASSERT_EQ(sales().size(), 1u);
    const StoredRow sale = sales()[0];
    EXPECT_EQ(sale.errCode, 1);
    EXPECT_EQ(sale.uid, registered.uid);
    EXPECT_EQ(sale.okp, registered.okp);
    EXPECT_EQ(sale.uniqueNumber, "00000000001");
    EXPECT_DOUBLE_EQ(sale.amount, 100.02);  // its own amount and the receipt's rounding
    EXPECT_EQ(folder.read("journal.txt"), receiptText);
    EXPECT_EQ(infoState(), "1");
    const std::string info = folder.read("info.txt");
    EXPECT_NE(info.find("\r\n" + registered.uid + "\r\n"), std::string::npos) << info;
    ASSERT_FALSE(snapshots().empty());
    EXPECT_EQ(snapshots().back().receiptId, registered.uid);
    EXPECT_TRUE(ui.callsOf("error:").empty());

    // the record met a second time (the start died before removing it) writes nothing twice
    std::filesystem::copy_file(folder.file(std::string(kSaved) + "/" + kRecord), folder.file(kRecord));
    ASSERT_TRUE(restart());
    EXPECT_FALSE(folder.exists(kRecord));
    EXPECT_EQ(folder.read("journal.txt"), receiptText);
    ASSERT_EQ(sales().size(), 1u);
    EXPECT_DOUBLE_EQ(sales()[0].amount, 100.02);

    // the next bill gets its own row; the first keeps its amount
    sim->setVariable("212", "0;0;0.00");
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    ASSERT_EQ(sales().size(), 2u);
    EXPECT_DOUBLE_EQ(sales()[0].amount, 100.02);
    EXPECT_EQ(sales()[0].uid, registered.uid);
    EXPECT_EQ(sales()[1].errCode, 1);
    EXPECT_EQ(sales()[1].uid, lastRegistered().uid);
    EXPECT_EQ(sim->receiptNumber(), 2);
}

TEST_F(ReceiptRecovery, ATcpBillsRecordFinishesItsSaleAndJournal) {
    crashWhileHeld(saleBill("100.00"), kParagonEnd, true);
    const fmsim::Document registered = lastRegistered();
    ASSERT_EQ(sales().at(0).errCode, -999);
    ASSERT_TRUE(restart());
    EXPECT_EQ(sim->receiptNumber(), 1);
    ASSERT_EQ(sales().size(), 1u);
    EXPECT_EQ(sales()[0].errCode, 1);
    EXPECT_EQ(sales()[0].uid, registered.uid);
    EXPECT_EQ(folder.read("journal.txt"), registered.text);
    EXPECT_EQ(infoState(), "1");
    EXPECT_FALSE(folder.exists(kRecord));
}

TEST_F(ReceiptRecovery, AReceiptTheModuleNeverRegisteredRunsAgainAndItsSaleGoes) {
    // The first model's frame is refused while its answer is held: nothing of the crash's
    // receipt is registered. Refused at the opening, no receipt is open at the restart; refused
    // at the item, the receipt stays open and the restart cancels it (not registered also where the
    // module gives the cancelled receipt a number). Offline, such a sale once became a final copy of
    // the previous one.
    const struct {
        const char* name;
        std::uint8_t command;
        bool offline;
        bool cancelNumbered = false;
        bool anotherTillRegisters = false;  // after the kill: it cancels this receipt and registers its own
        bool folderAway = false;  // the input folder away at the start: its file runs once it is back
    } cases[] = {
        {"no receipt open", kParagonBegin, false},
        {"receipt left open", kSale, false},
        {"receipt left open, offline", kSale, true},
        {"receipt left open, its cancel numbered", kSale, false, true},
        {"receipt left open, another till registers", kSale, false, false, true},
        {"receipt left open, its input folder away", kSale, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        if (sim->documentOpen()) Qorv::Wrapper::instance().cancelParagon();
        sim->clearFaults();
        sim->setOffline(c.offline);
        sim->setNumberCancelled(c.cancelNumbered);
        const int before = sim->receiptNumber();
        // a sale registered earlier, final
        openModel().openSalesDatabase();
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runBill());
        const StoredRow earlier = sales().at(0);
        ASSERT_EQ(earlier.errCode, 1);

        sim->refuse(0x4A, c.command);
        crashWhileHeld(saleBill("100.00"), c.command);
        sim->clearFaults();
        ASSERT_EQ(sim->documentOpen(), c.command == kSale);
        ASSERT_EQ(sales().size(), 2u);  // the crash's sale, pending
        if (c.anotherTillRegisters) anotherTillRegisters();

        sim->clearFrames();
        const std::size_t logBefore = log.entries().size();
        if (c.folderAway) std::filesystem::rename(folder.file("in"), folder.file("in-away"));
        ASSERT_TRUE(restart());
        EXPECT_EQ(loggedSince(logBefore, "before the start is not registered: its sale (amount 100.00) goes and its bill "
                                         "runs again from '" + folder.file("in/bill.txt") + "'"),
                  c.folderAway ? 0u : 1u);
        // not told to be sent again: it waits for its file
        EXPECT_EQ(loggedSince(logBefore, "(amount 100.00) was not registered by the fiscal module. Its input file '" +
                                             folder.file("in/bill.txt") + "' is not in the folder its path leads to now"),
                  c.folderAway ? 1u : 0u);
        EXPECT_FALSE(logged(-10290, logBefore));
        if (c.folderAway) std::filesystem::rename(folder.file("in-away"), folder.file("in"));
        EXPECT_FALSE(sim->documentOpen());
        EXPECT_EQ(framesOf(kCancel).size(), c.command == kSale && !c.anotherTillRegisters ? 1u : 0u);
        EXPECT_FALSE(folder.exists(kRecord));
        ASSERT_EQ(sales().size(), 1u);
        EXPECT_EQ(sales()[0].uid, earlier.uid);
        // the bill runs normally, once
        ASSERT_TRUE(runBill());
        EXPECT_EQ(sim->receiptNumber(),
                  before + (c.cancelNumbered || c.anotherTillRegisters ? 3 : 2));
        const auto stored = sales();
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[0].uid, earlier.uid);
        EXPECT_EQ(stored[1].errCode, 1);
        EXPECT_EQ(stored[1].uid, c.offline ? "OFFLINE" : lastRegistered().uid);
    }
    sim->setNumberCancelled(false);
}

// A move the phases do not allow is a fault of the program: from every phase, each such move holds the
// receipt as not known, with its box, in every build. Its record is marked held, "info.txt" shows
// -999, and intake is held until the user's switch-on; nothing is told registered or not registered.
TEST_F(ReceiptRecovery, EveryMoveThePhasesForbidHoldsTheReceipt) {
    using tolmar::pn8100::bll::ModelInternals;
    using tolmar::pn8100::bll::ReceiptInProgress;
    using tolmar::pn8100::bll::ReceiptPhase;
    using tolmar::pn8100::bll::ReceiptRun;
    using tolmar::pn8100::bll::RecordHold;
    using P = ReceiptPhase;
    // Each phase, reached from the start of a bill's receipt by moves the phases allow.
    const std::vector<P> toClosing = {P::recorded, P::open, P::closing};
    const auto after = [&](std::vector<P> road, std::initializer_list<P> more) {
        road.insert(road.end(), more);
        return road;
    };
    const std::vector<std::vector<P>> roads = {
        {},
        {P::recorded},
        {P::recorded, P::open},
        toClosing,
        after(toClosing, {P::answered}),
        after(toClosing, {P::refused}),
        after(toClosing, {P::unanswered}),
        after(toClosing, {P::registered}),
        after(toClosing, {P::registered, P::unstored}),
        {P::recorded, P::held},
        {P::recorded, P::heldUnread},
        {P::recorded, P::kept},
        {P::told},
        {P::recorded, P::left},
    };
    const std::vector<P> phases = {P::stored,     P::recorded, P::open,       P::closing, P::answered,
                                   P::refused,    P::unanswered, P::registered, P::unstored, P::held,
                                   P::heldUnread, P::kept,     P::told,       P::left,    P::damaged};
    TolmarModel& model = makeModel();
    ReceiptRun& run = ModelInternals::receiptRun(model);
    std::size_t moves = 0;
    for (std::size_t road = 0; road <= roads.size(); ++road) {
        for (const P to : phases) {
            ReceiptInProgress record;
            record.saleId = 7;
            record.lastNumber = 41;
            record.marksClosing = true;
            ASSERT_TRUE(run.writeRecord(record));
            const ReceiptRun::Live live(run);
            if (road == roads.size())
                run.resumeDamaged();  // the record found at a start, damaged
            else
                for (const P phase : roads[road]) run.enter(phase);
            const P from = run.phase();
            if (tolmar::pn8100::bll::mayMove(from, to)) continue;
            SCOPED_TRACE(std::string(tolmar::pn8100::bll::phaseName(from)) + " to " +
                         tolmar::pn8100::bll::phaseName(to));
            ++moves;
            const std::size_t boxes = ui.callsOf("error:").size();
            EXPECT_ANY_THROW(run.enter(to));  // the held bill ends there
            EXPECT_EQ(run.phase(), P::held);
            EXPECT_EQ(run.hold(), RecordHold::user);
            EXPECT_TRUE(model.receiptHeld());
            const std::optional<ReceiptInProgress> kept = run.record();
            ASSERT_TRUE(kept.has_value());
            EXPECT_TRUE(kept->held);
            EXPECT_EQ(infoState(), "-999");
            ASSERT_EQ(ui.callsOf("error:").size(), boxes + 1);
            EXPECT_NE(ui.callsOf("error:").back().find("is registered is not known"), std::string::npos)
                << ui.callsOf("error:").back();
        }
    }
    EXPECT_GT(moves, 150u);

    // Inside the frames, the adapter's lock held: held once the lock is let go (the box shown from
    // another thread's view of a free adapter).
    ReceiptInProgress record;
    record.saleId = 7;
    record.marksClosing = true;
    ASSERT_TRUE(run.writeRecord(record));
    model.ensureOpen();
    bool adapterFree = false;
    ui.afterError = [&] {
        adapterFree = std::async(std::launch::async, [] {
                          return Qorv::Wrapper::instance().lock(std::try_to_lock).owns_lock();
                      }).get();
    };
    const ReceiptRun::Live live(run);
    ReceiptRun::Steps steps;
    steps.record = [&](int64_t) { run.enter(P::told); };  // the move to "recorded" then is forbidden
    std::vector<Qorv::ReceiptFrame> frames;
    EXPECT_ANY_THROW(run.send(Qorv::Wrapper::instance(), frames, steps));
    EXPECT_EQ(run.phase(), P::held);
    EXPECT_TRUE(adapterFree);
    ui.afterError = nullptr;
}

// The module's last receipt at the start tells nothing of the recorded receipt: another till's
// receipt came after it (recorded + 2). A receipt whose closing the module answered (the record
// marks it) while the module shows a number past recorded + 1 (also when its answer was lost, or it
// was refused once taken, and the module's number then read it as registered), is registered but its
// data cannot be read back: held the same way, never as not known. At the recorded number with nothing
// open an answered closing is not known: it never counts as registered before the number moved.
// Nothing is deleted, the bill never runs, the record stays; a kill in the hold holds again; the user's
// switch-on ends it. A new bill the sender wrote into the bill's file meanwhile is not set aside: it runs
// after the switch-on.
TEST_F(ReceiptRecovery, AReceiptWhoseOutcomeIsNotKnownIsHeldAndItsBillNeverRunsAgain) {
    const struct {
        const char* name;
        std::uint8_t heldCommand;
        int moduleAfterRecorded;  // the module's last receipt at the start, from the recorded one
        bool rewritten;
        bool folderAway;  // the input folder renamed away during the starts, then back
        bool closingUnanswered = false;  // and the receipt then read as registered
        bool closingRefusedOnceTaken = false;  // refused with a device error byte: the correction's reads find it
        // refused for the state once another till cancelled this receipt and registered its own (the kill
        // after the refusal was read): the number moved by another uid, which a module that registers a
        // closing and then refuses it would show too
        bool closingRefusedAfterAnotherTill = false;
    } cases[] = {
        {"closing unanswered, recorded + 2", kParagonEnd, 2, false, false},
        {"closing answered, recorded + 2", kLastReceiptText, 2, false, false},
        {"closing answered, the recorded number", kLastReceiptText, 0, false, false},
        {"closing unanswered, recorded + 2, a new bill in its file", kParagonEnd, 2, true, false},
        {"closing unanswered, recorded + 2, its folder away", kParagonEnd, 2, false, true},
        {"closing unanswered then read as registered, the recorded number", kLastReceiptText, 0, false, false, true},
        {"closing taken and refused, the correction's reads find it registered, recorded + 2", kLastReceiptText, 2,
         false, false, false, true},
        {"closing refused after another till cancelled this receipt and registered its own, recorded + 1",
         kParagonEnd, 1, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        std::filesystem::remove(folder.file("in/bill.txt"));
        std::filesystem::remove(folder.file("undeleted_inputs.txt"));
        ui.afterError = nullptr;
        const int recorded = sim->receiptNumber();
        if (c.closingRefusedOnceTaken) sim->refuseAfterNext(0x4A, kParagonEnd);
        if (c.closingRefusedAfterAnotherTill) {
            sim->refuse(52, kParagonEnd);
            sim->delay(300ms, kParagonEnd, 1);  // time for the other till, and for holding the state read
            crashWhileHeld(saleBill("100.00"), kVariable, false, false, kParagonEnd,
                           [&] { anotherTillCancelsThisReceiptAndRegisters(); });
        } else {
            crashWhileHeld(saleBill("100.00"), c.heldCommand, false, c.closingUnanswered);
        }
        ASSERT_EQ(sim->receiptNumber(), recorded + 1);
        const bool fileLeft = c.heldCommand == kParagonEnd;  // removed once the outcome was known
        const bool notKnown = fileLeft || c.moduleAfterRecorded == 0;
        ASSERT_EQ(folder.exists("in/bill.txt"), fileLeft);
        const std::string record = folder.read(kRecord);
        EXPECT_EQ(record.substr(record.rfind('\n')).find('c') != std::string::npos, !fileLeft)
            << "the closing's answer is marked";
        if (c.rewritten) {
            std::ofstream rewrite(folder.file("in/bill.txt"), std::ios::binary | std::ios::trunc);
            rewrite << "\x1BV\r\n\x1Bk10\r\n\x1B" "e";
        }
        sim->setReceiptNumber(recorded + c.moduleAfterRecorded);
        sim->clearFrames();
        if (c.folderAway) std::filesystem::rename(folder.file("in"), folder.file("in-away"));

        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            if (start == 2) sim->clearFrames();
            const std::size_t logBefore = log.entries().size();
            const std::size_t boxesBefore = ui.callsOf("error:").size();
            EXPECT_FALSE(restart());
            ui.afterError = [&] { held->setAcceptingAfterError(true); };  // as the main window after an error
            loop.processEvents(300ms);  // the listener would hand the file out now
            EXPECT_TRUE(held->workerDone());
            EXPECT_FALSE(held->isAccepting());
            EXPECT_TRUE(folder.exists(kRecord));
            EXPECT_EQ(folder.exists(c.folderAway ? "in-away/bill.txt" : "in/bill.txt"), fileLeft);
            ASSERT_EQ(sales().size(), 1u);
            EXPECT_EQ(sales()[0].errCode, -999);
            EXPECT_TRUE(framesOf(kParagonBegin).empty());
            EXPECT_TRUE(framesOf(kCancel).empty());
            EXPECT_EQ(sim->receiptNumber(), recorded + c.moduleAfterRecorded);
            const auto boxes = ui.callsOf("error:");
            ASSERT_EQ(boxes.size(), boxesBefore + 1);
            if (start == 2) {
                // held by the first: shown again from the record, nothing asked of the module
                EXPECT_TRUE(sim->frames().empty());
                EXPECT_NE(boxes.back().find(notKnown ? "is still held: whether its receipt is registered is not known"
                                                     : "is still held: its receipt " + std::to_string(recorded + 1) +
                                                           " is registered"),
                          std::string::npos)
                    << boxes.back();
                EXPECT_EQ(infoState(), notKnown ? "-999" : "1");
            } else if (notKnown) {
                EXPECT_NE(infoState(), "1");
                EXPECT_NE(boxes.back().find("was " + std::to_string(recorded) + " before it and is " +
                                            std::to_string(recorded + c.moduleAfterRecorded) + " now"),
                          std::string::npos)
                    << boxes.back();
                // a new bill in its file is not named for it: the held bill goes by its amount
                if (c.rewritten) {
                    EXPECT_NE(boxes.back().find("This bill was under way before the start; its amount is 100.00."),
                              std::string::npos)
                        << boxes.back();
                }
                EXPECT_GE(loggedSince(logBefore, "not known"), 1u);
            } else {
                // registered: shown without its uid, never with another receipt's data
                EXPECT_EQ(folder.read("info.txt").rfind("1\r\nNONE\r\n", 0), 0u) << folder.read("info.txt");
                EXPECT_NE(boxes.back().find("is registered, but its data cannot be read back: the module's last "
                                            "receipt is now " +
                                            std::to_string(recorded + c.moduleAfterRecorded)),
                          std::string::npos)
                    << boxes.back();
                EXPECT_EQ(loggedSince(logBefore, "not known"), 0u);
            }
        }

        // compared by the user: the switch-on takes bills again, and this one never runs
        if (c.folderAway) std::filesystem::rename(folder.file("in-away"), folder.file("in"));
        held->setAccepting(true);
        EXPECT_TRUE(held->isAccepting());
        EXPECT_FALSE(folder.exists(kRecord));
        if (c.rewritten) {
            ASSERT_TRUE(runBill());
        } else {
            loop.processEvents(300ms);
        }
        EXPECT_TRUE(held->workerDone());
        EXPECT_EQ(sim->receiptNumber(), recorded + c.moduleAfterRecorded + (c.rewritten ? 1 : 0));
        EXPECT_EQ(sales().size(), c.rewritten ? 2u : 1u);
        EXPECT_EQ(framesOf(kParagonBegin).size(), c.rewritten ? 1u : 0u);
    }
}

// Another till's receipt is open at the start after a closing the module answered: it is not this
// receipt, it is never cancelled and never waited for; this one is finished as registered.
TEST_F(ReceiptRecovery, AnotherTillsOpenReceiptIsNotCancelledForAnAnsweredClosing) {
    crashWhileHeld(saleBill("100.00"), kLastReceiptText);
    const fmsim::Document registered = lastRegistered();
    Qorv::Wrapper::instance().openFM();
    Qorv::Wrapper::instance().paragonBegin(1, 1);
    sim->clearFrames();
    EXPECT_TRUE(restart());
    EXPECT_TRUE(framesOf(kCancel).empty());
    EXPECT_TRUE(sim->documentOpen());
    EXPECT_FALSE(folder.exists(kRecord));
    ASSERT_EQ(sales().size(), 1u);
    EXPECT_EQ(sales()[0].errCode, 1);
    EXPECT_EQ(sales()[0].uid, registered.uid);
    EXPECT_TRUE(ui.callsOf("error:").empty());
    Qorv::Wrapper::instance().cancelParagon();  // that till ends its receipt
}

// Killed while the module held the closing's answer; the record as the version before the closing's
// mark wrote it (no marks: its closing may have been sent), or the receipt registered as the first
// of the next month: the start finds it registered by the module's number and finishes it once,
// with that number.
TEST_F(ReceiptRecovery, AReceiptTheStartFindsRegisteredIsFinishedOnceWithTheModulesNumber) {
    const struct {
        const char* name;
        bool earlierVersion;
        bool nextMonth;
        bool anotherSalesUid = false;  // another sale row holds the receipt's uid: not this sale's
    } cases[] = {
        {"a record of the version before the closing's mark", true, false},
        {"the first receipt of the next month", false, true},
        {"the receipt's uid held by another sale", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        const int recorded = sim->receiptNumber();
        crashWhileHeld(saleBill("100.00"), kParagonEnd);
        const fmsim::Document registered = lastRegistered();
        const std::size_t closed = closings();
        if (c.earlierVersion) {
            std::string record = folder.read(kRecord);
            record.erase(record.rfind('\n') + 1);  // no appended marks
            record = std::regex_replace(record, std::regex("^([0-9]+ [0-9]+ a[0-9]+ )(f[0-9]+ )?(d[^ ]+ )?(v[^ ]+ )?(b[0-9]+ [0-9]+ )?o (u[^ ]+ )?"), "$1");
            std::ofstream(folder.file(kRecord), std::ios::binary | std::ios::trunc) << record;
        }
        const int number = c.nextMonth ? (recorded / 100000 + 1) * 100000 + 1 : recorded + 1;
        sim->setReceiptNumber(number);
        sim->clearFrames();
        if (c.anotherSalesUid) {
            Database database(folder.file("Sales/sales.db"));
            database.exec("CREATE TEMP TABLE Other AS SELECT * FROM Receipt");
            database.exec("UPDATE Other SET id = id + 100, errCode = 1, uid = '" + registered.uid + "'");
            database.exec("INSERT INTO Receipt SELECT * FROM Other");
        }
        ASSERT_EQ(restart(), !c.anotherSalesUid);
        loop.processEvents(300ms);  // the listener would hand the file out now
        EXPECT_TRUE(framesOf(kParagonBegin).empty());
        EXPECT_EQ(closings(), static_cast<int>(closed));
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        if (c.anotherSalesUid) {
            // held as not known: the sale stays as stored, no entry, nothing shown as registered,
            // also at the next start
            ASSERT_EQ(ui.callsOf("error:").size(), 1u);
            EXPECT_NE(ui.callsOf("error:")[0].find("is registered is not known"), std::string::npos);
            ASSERT_EQ(sales().size(), 2u);
            EXPECT_EQ(sales()[0].errCode, -999);
            EXPECT_EQ(sales()[0].uid, "");
            EXPECT_EQ(sales()[1].uid, registered.uid);
            EXPECT_FALSE(folder.exists("journal.txt"));
            EXPECT_EQ(infoState(), "-999");
            ASSERT_TRUE(folder.exists(kRecord));
            EXPECT_FALSE(restart());
            ASSERT_EQ(ui.callsOf("error:").size(), 2u);
            EXPECT_NE(ui.callsOf("error:")[1].find("is registered is not known"), std::string::npos);
            EXPECT_EQ(infoState(), "-999");
            EXPECT_EQ(sales()[0].errCode, -999);
            EXPECT_TRUE(framesOf(kParagonBegin).empty());
            continue;
        }
        EXPECT_FALSE(folder.exists(kRecord));
        ASSERT_EQ(sales().size(), 1u);
        EXPECT_EQ(sales()[0].errCode, 1);
        EXPECT_EQ(sales()[0].uid, registered.uid);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%011d", number);
        EXPECT_EQ(sales()[0].uniqueNumber, digits);
        EXPECT_EQ(folder.read("journal.txt"), registered.text);
        EXPECT_TRUE(ui.callsOf("error:").empty());
    }
}

// A mark that cannot be made durable (the record has a second name, so nothing is appended to it): the
// step that needs it does not happen.
// - Before the closing: the closing is not sent. Nor can the cancel's mark be made: no cancel goes
//   without it (a module that numbers cancels would show the next number), so the bill is held: its
//   sale stays, its file is set aside, intake stays off.
// - Before an item's cancel: nothing is cancelled. Its closing never went, so nothing is registered:
//   the bill is told -10290, and the next bill's readiness probe finds the receipt left open and
//   cancels it before that bill's receipt.
TEST_F(ReceiptRecovery, AStepWhoseMarkCannotBeMadeDurableIsNotTaken) {
    const LibraryWait waits(300ms);
    const struct {
        const char* name;
        std::uint8_t linkedAt;  // the record gets its second name while this frame's answer is held (busy)
        std::function<void()> fault;
        bool held;  // else told -10290
    } cases[] = {
        {"the closing's mark", kSale, [] {}, true},
        {"an item's cancel's mark", kParagonBegin, [&] { sim->silence(kSale, 1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        std::filesystem::remove(folder.file("record-second-name"));
        std::filesystem::remove(folder.file("undeleted_inputs.txt"));
        openModel().openSalesDatabase();
        sim->clearFrames();
        const std::size_t boxesBefore = ui.callsOf("error:").size();
        const int before = sim->receiptNumber();
        c.fault();
        sim->busy(c.linkedAt);
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] { return !framesOfNow(c.linkedAt).empty(); }));
        std::filesystem::create_hard_link(folder.file(kRecord), folder.file("record-second-name"));
        sim->stopBusy();
        ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 10s));
        ASSERT_FALSE(framesOf(kSale).empty());
        EXPECT_TRUE(framesOf(kCancel).empty());
        EXPECT_TRUE(framesOf(kParagonEnd).empty());
        EXPECT_TRUE(sim->documentOpen());
        EXPECT_EQ(sim->receiptNumber(), before);
        if (c.held) {
            ASSERT_EQ(sales().size(), 1u);
            EXPECT_EQ(sales()[0].errCode, -999);
            EXPECT_FALSE(held->isAccepting());
            const auto boxes = ui.callsOf("error:");
            ASSERT_EQ(boxes.size(), boxesBefore + 1);
            EXPECT_NE(boxes.back().find("is registered is not known"), std::string::npos) << boxes.back();
            EXPECT_EQ(infoState(), "-999");
            held.reset();
            Qorv::Wrapper::instance().cancelParagon();
            continue;
        }
        EXPECT_TRUE(sales().empty());
        EXPECT_EQ(infoState(), "-10290");
        // the next bill: the receipt left open is cancelled first, and the bill registers once
        std::filesystem::remove(folder.file("record-second-name"));
        sim->clearFrames();
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runBill());
        EXPECT_EQ(framesOf(kCancel).size(), 1u);
        EXPECT_EQ(sim->receiptNumber(), before + 1);
        ASSERT_EQ(sales().size(), 1u);
        EXPECT_EQ(sales()[0].uid, lastRegistered().uid);
        EXPECT_DOUBLE_EQ(lastRegistered().total, 100.00);
    }
}

// A live hold whose own mark cannot be made (the record given a second name): the next start reads
// the outcome again. Found not registered, the bill runs again from its file once: the entry the hold
// made for that file is forgotten first, so the file is not removed unread.
TEST_F(ReceiptRecovery, AHoldWhoseMarkCannotBeMadeLosesNoBill) {
    const LibraryWait waits(300ms);
    openModel().openSalesDatabase();
    const int recorded = sim->receiptNumber();
    sim->silence(kParagonEnd, 1);  // never taken
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runUntil([&] { return !framesOfNow(kParagonEnd).empty(); }));
    sim->setReceiptNumber(recorded + 2);  // the reads then find another number: not known
    std::filesystem::create_hard_link(folder.file(kRecord), folder.file("record-second-name"));
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 20s));
    ASSERT_NE(ui.callsOf("error:").back().find("is registered is not known"), std::string::npos);
    ASSERT_TRUE(folder.exists("in/bill.txt"));
    ASSERT_NE(folder.read("undeleted_inputs.txt").find(folder.file("in/bill.txt")), std::string::npos);
    const std::string record = folder.read(kRecord);
    ASSERT_EQ(record.substr(record.rfind('\n')).find('h'), std::string::npos) << "no hold mark";

    // killed; the module then holds nothing for it
    held.reset();
    std::filesystem::remove(folder.file("record-second-name"));
    Qorv::Wrapper::instance().openFM();
    Qorv::Wrapper::instance().cancelParagon();
    sim->setReceiptNumber(recorded);
    const std::size_t logBefore = log.entries().size();
    ASSERT_TRUE(restart());
    EXPECT_EQ(loggedSince(logBefore, "its bill runs again from '" + folder.file("in/bill.txt") + "'"), 1u);
    ASSERT_TRUE(runBill());
    EXPECT_EQ(sim->receiptNumber(), recorded + 1);
    EXPECT_EQ(closings(), 1);
    ASSERT_EQ(sales().size(), 1u);
    EXPECT_EQ(sales()[0].errCode, 1);
    EXPECT_EQ(sales()[0].uid, lastRegistered().uid);
    EXPECT_FALSE(folder.exists("in/bill.txt"));
}

// Killed after its sale was made final (while the module held the copy's answer): the record goes
// at the start without a hold, whatever number the module shows now, and nothing is cancelled.
TEST_F(ReceiptRecovery, ARecordWhoseSaleIsFinalGoesWithoutAHoldWhateverTheModulesNumber) {
    config().billCopy = true;
    crashWhileHeld(saleBill("100.00"), kRepeatParagon);
    const fmsim::Document registered = lastRegistered();
    ASSERT_EQ(sales().at(0).errCode, 1);
    for (const int number : {5, 0}) {  // another till's later receipt; a module that numbers anew
        SCOPED_TRACE(number);
        restoreDisk(false);
        sim->setReceiptNumber(number);
        sim->clearFrames();
        const std::size_t logBefore = log.entries().size();
        EXPECT_TRUE(restart());
        EXPECT_FALSE(folder.exists(kRecord));
        EXPECT_TRUE(ui.callsOf("error:").empty());
        EXPECT_TRUE(framesOf(kCancel).empty());
        ASSERT_EQ(sales().size(), 1u);
        EXPECT_EQ(sales()[0].errCode, 1);
        EXPECT_EQ(sales()[0].uid, registered.uid);
        EXPECT_EQ(loggedSince(logBefore, "before the start is registered: its sale 1 is final already"), 1u);
    }
}

// A bill sent over TCP, or taken from the input folder under "billRelease", has no file to run
// again: the start that finds its receipt not registered (left open by a kill or a close) tells it
// as a receipt cancelled under way.
TEST_F(ReceiptRecovery, ABillWithoutAnInputFileThatTheStartFindsNotRegisteredIsToldToBeSentAgain) {
    const struct {
        const char* name;
        bool overTcp;
        bool closed;
        bool anotherTillRegisters = false;
        bool fileGone = false;  // a bill with an input file, gone from its folder before the start
    } cases[] = {
        {"from the input folder, killed, its file gone", false, false, false, true},
        {"billRelease, killed", false, false},
        {"over TCP, killed", true, false},
        {"over TCP, closed", true, true},
        {"over TCP, killed, another till registers", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        config().billRelease = !c.overTcp && !c.fileGone;
        const int before = sim->receiptNumber();
        if (c.closed) {
            std::optional<LibraryWait> waits(std::in_place, 300ms);
            useTcpListener();
            openModel().openSalesDatabase();
            sim->clearFrames();
            sim->silence(kSale, 1);
            const std::size_t logBefore = log.entries().size();
            sendOverTcp(saleBill("100.00"));
            ASSERT_TRUE(runUntil([&] { return !framesOf(kSale).empty(); }));
            held->requestClose();
            ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 4s));
            waits.reset();
            EXPECT_EQ(loggedSince(logBefore, "A close was asked during the receipt: its record '" + folder.file(kRecord) +
                                                 "' stays for the next start"),
                      1u);
            held.reset();
        } else {
            sim->refuse(0x4A, kSale);  // the receipt stays open
            crashWhileHeld(saleBill("100.00"), kSale, c.overTcp);
        }
        sim->clearFaults();
        ASSERT_TRUE(sim->documentOpen());
        std::string goneBytes;
        std::filesystem::file_time_type goneTime;
        if (c.fileGone) {
            goneBytes = folder.read("in/bill.txt");
            goneTime = std::filesystem::last_write_time(folder.file("in/bill.txt"));
            ASSERT_TRUE(std::filesystem::remove(folder.file("in/bill.txt")));
        }
        ASSERT_FALSE(folder.exists("in/bill.txt"));
        ASSERT_EQ(sales().size(), 1u);
        if (c.anotherTillRegisters) anotherTillRegisters();

        const std::size_t logBefore = log.entries().size();
        const std::size_t boxesBefore = ui.callsOf("error:").size();
        EXPECT_TRUE(restart());
        EXPECT_FALSE(sim->documentOpen());
        EXPECT_EQ(sim->receiptNumber(), before + (c.anotherTillRegisters ? 1 : 0));
        EXPECT_FALSE(folder.exists(kRecord));
        EXPECT_TRUE(sales().empty());
        const std::string info = folder.read("info.txt");
        EXPECT_EQ(info.rfind("-10290\r\nNONE\r\n", 0), 0u) << info;
        ASSERT_FALSE(snapshots().empty());
        EXPECT_EQ(snapshots().back().stateCode, -10290);
        EXPECT_EQ(snapshots().back().receiptId, "NONE");
        const auto boxes = ui.callsOf("error:");
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        EXPECT_EQ(boxes.back().rfind("error:-10290:", 0), 0u) << boxes.back();
        EXPECT_NE(boxes.back().find("(amount 100.00)"), std::string::npos) << boxes.back();
        EXPECT_NE(boxes.back().find("send the bill again"), std::string::npos) << boxes.back();
        std::size_t told = 0;
        const auto entries = log.entries();
        for (std::size_t i = logBefore; i < entries.size(); ++i)
            told += entries[i].first == -10290 && entries[i].second.find("send the bill again") != std::string::npos;
        EXPECT_EQ(told, 1u);
        if (c.fileGone) {
            // told to be sent again: its file, back later as it was, is set aside and never runs
            folder.write("in/bill.txt", goneBytes);
            std::filesystem::last_write_time(folder.file("in/bill.txt"), goneTime);
            ASSERT_TRUE(runUntil([&] { return !folder.exists("in/bill.txt"); }));
            loop.processEvents(300ms);
            EXPECT_TRUE(held->workerDone());
            EXPECT_EQ(sim->receiptNumber(), before);
        }
    }
}

// A TCP bill told -10290 live whose record cannot be removed: the next start tells it no more. A
// record that takes appended bytes is marked told; one made immutable once the bill's status was
// written (its sale row deleted before) takes no mark, and the start reads the row's absence as the
// telling.
TEST_F(ReceiptRecovery, ABillToldLiveIsNotToldAgainByAStartThatFindsItsRecord) {
    const struct {
        const char* name;
        int flag;
        bool atTheStatus;  // set once the bill's status is written, else at the item
        const char* settled;  // the start's log
    } cases[] = {
        {"append-only from the item on", FS_APPEND_FL, false, "was told already"},
        {"immutable once the status is written", FS_IMMUTABLE_FL, true, "went when its bill was told so"},
    };
    const std::string record = folder.file(kRecord);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        std::filesystem::remove(record);
        std::atomic<bool> flagged{false};
        const struct Cleared {
            std::function<void()> clear;
            ~Cleared() { clear(); }
        } cleared{[&] {
            setFileFlag(record, c.flag, false);
            std::lock_guard<std::mutex> lock(infoMutex);
            onInfo = nullptr;
        }};
        {
            const LibraryWait waits(300ms);
            useTcpListener();
            openModel().openSalesDatabase();
            sim->clearFrames();
            sim->silence(kSale, 1);  // the item unanswered: the receipt is cancelled live
            if (c.atTheStatus) {
                std::lock_guard<std::mutex> lock(infoMutex);
                onInfo = [&](const FullInfo& info) {
                    if (info.stateCode == -10290 && !flagged) flagged = setFileFlag(record, c.flag, true);
                };
            }
            sendOverTcp(saleBill("100.00"));
            ASSERT_TRUE(runUntil([&] { return !framesOf(kSale).empty(); }));
            if (!c.atTheStatus) flagged = setFileFlag(record, c.flag, true);
            ASSERT_TRUE(runUntil([&] { return held->workerDone(); }, 10s));
        }
        if (!flagged) GTEST_SKIP() << "no such file flag here";
        sim->clearFaults();
        ASSERT_EQ(infoState(), "-10290");
        ASSERT_TRUE(folder.exists(kRecord));
        EXPECT_TRUE(sales().empty());
        const std::size_t boxesBefore = ui.callsOf("error:").size();
        const std::size_t logBefore = log.entries().size();
        std::filesystem::remove(folder.file("info.txt"));
        EXPECT_TRUE(restart());
        EXPECT_EQ(ui.callsOf("error:").size(), boxesBefore);
        EXPECT_EQ(loggedSince(logBefore, "send the bill again"), 0u);
        EXPECT_EQ(loggedSince(logBefore, c.settled), 1u);
        EXPECT_FALSE(folder.exists("info.txt"));
    }
}

// The start's settling reads as the live road does. While the module does not answer its reads (no
// link, or one torn first answer) the record and the input file stay, no bill is taken, and a box says
// once that the bill from before the start waits for the module; the reads go on over a new link each
// second, and once the module answers the receipt is settled (registered once) and intake comes back
// by itself, with no switch-on. The same answer of no known form twice holds the bill with its box;
// a close ends the reads, the record staying for the next start.
TEST_F(ReceiptRecovery, WhileTheModuleCannotBeReachedTheRecordStaysAndIntakeComesBackOnceItAnswers) {
    enum class End { Settled, Held, Closed };
    const struct {
        const char* name;
        std::function<void()> fault;  // from the start's first read on
        bool cleared;                 // the module answers again after a while
        End end;
    } rows[] = {
        {"no link, then the module answers", [&] { sim->dropNext(std::nullopt, -1); }, true, End::Settled},
        {"one torn first read", [&] { sim->garbage("\x06", kVariable, 1); }, false, End::Settled},
        {"answers of no known form", [&] { sim->setVariable("F11", "0;1;0"); }, false, End::Held},
        {"a close during the reads", [&] { sim->dropNext(std::nullopt, -1); }, false, End::Closed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        startAfresh();
        std::filesystem::remove(folder.file(kRecord));  // the rows before left theirs
        std::filesystem::remove(folder.file("undeleted_inputs.txt"));
        sim->clearFaults();
        sim->setVariable("F11", "0;1;0;0;0;{receiptState};0;121");
        const int receipts = closings();
        crashWhileHeld(saleBill("100.00"), kParagonEnd);
        const fmsim::Document registered = lastRegistered();
        const std::size_t logBefore = log.entries().size();
        row.fault();
        const std::string waits = "notify:The bill under way before the start waits for the fiscal module";
        const int connections = sim->connectionCount();
        const std::size_t boxesBefore = ui.callsOf(waits).size();
        const std::size_t errorsBefore = ui.callsOf("error:-999:").size();
        EXPECT_FALSE(restart());
        const auto serveFor = [&](std::chrono::milliseconds span) {
            const auto until = std::chrono::steady_clock::now() + span;
            runUntil([&] { return std::chrono::steady_clock::now() >= until; }, span + 1s);
        };
        if (row.end != End::Held) {
            ASSERT_TRUE(runUntil([&] { return ui.callsOf(waits).size() > boxesBefore; }, 5s));
            EXPECT_EQ(loggedSince(logBefore, "waits for the fiscal module"), 1u);
        }
        if (row.cleared) {
            // read again over a new link each second meanwhile; the bill waits
            EXPECT_TRUE(runUntil([&] { return sim->connectionCount() - connections >= 6; }, 10s));
            EXPECT_FALSE(held->isAccepting());
            EXPECT_TRUE(folder.exists(kRecord));
            EXPECT_TRUE(folder.exists("in/bill.txt"));
            EXPECT_EQ(sales().at(0).errCode, -999);
            sim->clearFaults();
        }
        if (row.end == End::Closed) {
            held->requestClose();
            ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
            const std::size_t frames = sim->frameCount();
            serveFor(1500ms);
            EXPECT_EQ(sim->frameCount(), frames);  // no read after the close
            EXPECT_TRUE(folder.exists(kRecord));
            EXPECT_TRUE(folder.exists("in/bill.txt"));
            EXPECT_FALSE(held->isAccepting());
            continue;
        }
        if (row.end == End::Held) {
            ASSERT_TRUE(runUntil([&] { return ui.callsOf("error:-999:").size() > errorsBefore; }, 10s));
            EXPECT_NE(ui.callsOf("error:-999:").back().find("F11 '0;1;0' twice"), std::string::npos)
                << ui.callsOf("error:-999:").back();
            const std::size_t frames = sim->frameCount();
            serveFor(1500ms);
            EXPECT_EQ(sim->frameCount(), frames);  // not read again
            EXPECT_FALSE(held->isAccepting());
            EXPECT_TRUE(folder.exists(kRecord));  // held, until the user's switch-on
            EXPECT_EQ(sales().at(0).errCode, -999);
            EXPECT_EQ(closings(), receipts + 1);
            continue;
        }
        // Settled by the reads: intake back with no switch-on, the receipt registered once.
        ASSERT_TRUE(runUntil([&] { return held->isAccepting(); }, 10s));
        EXPECT_FALSE(folder.exists(kRecord));
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_EQ(sales().at(0).errCode, 1);
        EXPECT_EQ(sales().at(0).uid, registered.uid);
        EXPECT_EQ(closings(), receipts + 1);
        EXPECT_EQ(ui.callsOf(waits).size(), boxesBefore + 1);
        EXPECT_EQ(loggedSince(logBefore, "waits for the fiscal module"), 1u);
    }
}

TEST_F(ReceiptRecovery, AnInputFileThatCannotBeRemovedTakesTheUndeletableRoad) {
    crashWhileHeld(saleBill("100.00"), kParagonEnd);
    const fmsim::Document registered = lastRegistered();
    // a writer holds the file locked
    const int holder = ::open(folder.file("in/bill.txt").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_FALSE(restart());
    EXPECT_TRUE(logged(-1104));
    // registered: "info.txt" keeps the receipt, so the sender does not send it again
    const std::string info = folder.read("info.txt");
    EXPECT_EQ(info.substr(0, info.find("\r\n\r\n")).rfind("-1104\r\n" + registered.uid + "\r\n", 0), 0u) << info;
    ASSERT_EQ(ui.callsOf("error:-1104").size(), 1u);
    EXPECT_EQ(sales().at(0).errCode, 1);
    EXPECT_FALSE(folder.exists(kRecord));
    ::close(holder);

    expectTheKeptFileGoesUnrun();
}

// The input path does not lead to the bill's own folder when the start settles a registered
// receipt: the folder away, another folder in its place, a tmpfs mounted over it (as a share
// mounted at last over the empty mount point). The record is settled as usual; the file is told as
// not in its folder and listed, and once its own folder is back it goes without running; a next
// bill under the same name, in the folder at the path meanwhile, runs once and leaves the first's
// entry. A file system that numbers its files anew at a mount (FAT, emulated by a tmpfs mounted
// anew) gives the file back under another inode: it is the registered bill's, removed at the start,
// never run. A file missing from a folder proven its own (moved out while the program was down, or
// a whole copy of its stick in its place) is listed untold, and goes without running once it is
// back. A file the program removed before the kill (the record marks it) is not looked for: a
// folder that cannot be proven then gives no box and no entry.
TEST_F(ReceiptRecovery, AnInputFileWhoseOwnFolderIsNotReachedAtTheStartNeverRunsAgain) {
    std::unique_ptr<TmpfsMount> over;
    std::unique_ptr<LoopMount> stick;
    const std::string stickImage = folder.file("stick.img");
    const std::string stickCopy = folder.file("stick-copy.img");
    const auto mountStick = [&](const std::string& image) {
        if (stick) {
            ASSERT_EQ(stick->unmount(), 0);
        }
        stick = std::make_unique<LoopMount>(image, folder.file("in"));
    };
    const auto renameIn = [&](const char* from, const char* to) {
        std::filesystem::rename(folder.file(from), folder.file(to));
    };
    const auto anotherFolderInItsPlace = [&] {
        renameIn("in", "in.away");
        std::filesystem::create_directory(folder.file("in"));
    };
    const auto itsFolderBack = [&] {
        std::filesystem::remove_all(folder.file("in"));
        renameIn("in.away", "in");
    };
    const struct {
        const char* name;
        std::function<void()> away;
        std::function<void()> back;
        bool nextBill = false;          // the next bill under the same name runs while it is away
        std::function<void()> before = nullptr;  // the input folder before the bill
        bool toldElsewhere = true;
        bool listed = true;  // after the start, "undeleted_inputs.txt" names it
        std::uint8_t killedAt = kParagonEnd;  // the frame whose answer the kill came before
    } cases[] = {
        {"renamed away", [&] { renameIn("in", "in.away"); }, [&] { renameIn("in.away", "in"); }},
        {"another folder in its place", anotherFolderInItsPlace, itsFolderBack},
        {"another folder in its place, the next bill under its name", anotherFolderInItsPlace, itsFolderBack, true},
        {"a tmpfs mounted over it", [&] { over = std::make_unique<TmpfsMount>(folder.file("in")); },
         [&] { EXPECT_EQ(over->unmount(), 0); }},
        {"its tmpfs mounted anew, the file back under another inode",
         [&] {
             const std::string bytes = folder.read("in/bill.txt");
             const auto time = std::filesystem::last_write_time(folder.file("in/bill.txt"));
             ASSERT_EQ(over->unmount(), 0);
             over = std::make_unique<TmpfsMount>(folder.file("in"));
             folder.write("in/first.txt", "first");  // the new image numbers its files otherwise
             folder.write("in/bill.txt", bytes);
             std::filesystem::last_write_time(folder.file("in/bill.txt"), time);
         },
         [&] { EXPECT_EQ(over->unmount(), 0); }, false,
         [&] { over = std::make_unique<TmpfsMount>(folder.file("in")); }, false, false},
        {"moved out while the program was down, back after the start",
         [&] { renameIn("in/bill.txt", "moved.txt"); }, [&] { renameIn("moved.txt", "in/bill.txt"); }, false, nullptr,
         false},
        {"removed before the kill, its tmpfs mounted anew",
         [&] {
             ASSERT_EQ(over->unmount(), 0);
             over = std::make_unique<TmpfsMount>(folder.file("in"));
         },
         [&] { EXPECT_EQ(over->unmount(), 0); }, false,
         [&] { over = std::make_unique<TmpfsMount>(folder.file("in")); }, false, false, kLastReceiptText},
        // last: its stick stays mounted
        {"a copy of its stick in its place (the same UUID, folder inode and birth)",
         [&] { mountStick(stickCopy); }, [&] { mountStick(stickImage); }, false,
         [&] {
             // copied whole before the bill was written
             if (makeExt4Image(stickImage)) std::filesystem::copy_file(stickImage, stickCopy);
             mountStick(stickImage);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        over.reset();
        if (c.before) c.before();
        if (over && !over->mounted()) GTEST_SKIP() << "a tmpfs is mounted as root";
        if (stick && !stick->mounted()) GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
        const int before = sim->receiptNumber();
        const int closingsBefore = closings();
        crashWhileHeld(saleBill("100.00"), c.killedAt);
        c.away();
        if (over && !over->mounted()) GTEST_SKIP() << "a tmpfs is mounted as root";
        if (stick && !stick->mounted()) GTEST_SKIP() << "needs root and loop devices";
        const std::size_t logBefore = log.entries().size();
        const std::size_t boxesBefore = ui.callsOf("error:").size();
        // the box in the program's language (Slovak here): the bill is registered, never send it again
        std::filesystem::copy_file(std::filesystem::path(ZR_SOURCE_DIR) / "app/lang/SK.lang", folder.file("SK.lang"),
                                   std::filesystem::copy_options::overwrite_existing);
        Lang::setLanguage("SK");
        EXPECT_EQ(restart(), !c.toldElsewhere);
        EXPECT_EQ(loggedSince(logBefore, "Input file: '" + folder.file("in/bill.txt") +
                                             "' is not in the folder its path leads to now"),
                  c.toldElsewhere ? 1u : 0u);
        if (c.toldElsewhere) {
            ASSERT_FALSE(ui.boxes().empty());
            const std::string box = ui.boxes().back();
            EXPECT_EQ(box.rfind("Vstupný súbor '" + folder.file("in/bill.txt") + "' nie je v priečinku", 0), 0u)
                << box;
            EXPECT_NE(box.find("jeho tlač je zaregistrovaná a nesmie sa poslať znova."), std::string::npos) << box;
        }
        folder.write("SK.lang", "");  // the start's state: no texts
        Lang::setLanguage("SK");
        EXPECT_EQ(ui.callsOf("error:").size(), boxesBefore + (c.toldElsewhere ? 1 : 0));
        const auto listed = [&] {
            return folder.read("undeleted_inputs.txt").find(" " + folder.file("in/bill.txt") + "\n") != std::string::npos;
        };
        EXPECT_EQ(listed(), c.listed);
        EXPECT_FALSE(folder.exists(kRecord));
        EXPECT_EQ(sales().at(0).errCode, 1);
        if (c.nextBill) {
            ASSERT_TRUE(runUntil([&] { return held->isAccepting(); }));
            dropBill(saleBill("100.00"));  // the same bytes, written anew
            ASSERT_TRUE(runBill());
            EXPECT_FALSE(folder.exists("in/bill.txt"));
        }
        const int registered = c.nextBill ? 2 : 1;
        EXPECT_EQ(sim->receiptNumber(), before + registered);
        c.back();
        ASSERT_TRUE(runUntil([&] { return held->isAccepting(); }));
        ASSERT_TRUE(runUntil([&] { return !folder.exists("in/bill.txt"); }));
        loop.processEvents(300ms);
        EXPECT_TRUE(held->workerDone());
        EXPECT_EQ(sim->receiptNumber(), before + registered);
        EXPECT_EQ(closings(), closingsBefore + registered);
        EXPECT_FALSE(listed());  // met and removed
    }
}

// The record names the input file as the loader read it: a folder away for a moment while the
// record is written leaves it named, so a start after a kill never runs the bill again.
TEST_F(ReceiptRecovery, TheRecordNamesTheInputFileReadAlsoWhileItsFolderIsAway) {
    held.reset();
    openModel().openSalesDatabase();
    sim->clearFrames();
    sim->delay(600ms, kVariable, -1);
    dropBill(saleBill("100.00"));
    const auto sent = [&](std::uint8_t command) {
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.command == command) return true;
        return false;
    };
    ASSERT_TRUE(runUntil([&] { return sent(kVariable); }));  // the bill is read: its receipt begins
    struct stat in {};
    ASSERT_EQ(::stat(folder.file("in").c_str(), &in), 0);
    std::filesystem::rename(folder.file("in"), folder.file("in.away"));
    ASSERT_TRUE(runUntil([&] { return sent(kParagonBegin); }));
    const std::string record = folder.read(kRecord);
    std::filesystem::rename(folder.file("in.away"), folder.file("in"));
    EXPECT_NE(record.find(folder.file("in/bill.txt")), std::string::npos) << record;
    EXPECT_NE(record.find(" f" + std::to_string(in.st_ino) + " "), std::string::npos) << record;  // its folder
    sim->clearFaults();
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
}

TEST_F(ReceiptRecovery, ANewBillWrittenIntoTheRecordedFileIsNotRemovedUnread) {
    crashWhileHeld(saleBill("100.00"), kParagonEnd);
    const fmsim::Document registered = lastRegistered();
    // after the crash the sender wrote its next bill into the same file
    {
        std::ofstream rewrite(folder.file("in/bill.txt"), std::ios::binary | std::ios::trunc);
        rewrite << "\x1BV\r\n\x1Bk10\r\n\x1B" "e";
    }
    ASSERT_TRUE(restart());
    EXPECT_EQ(sales().at(0).uid, registered.uid);
    ASSERT_TRUE(runBill());
    EXPECT_EQ(sim->receiptNumber(), 2);
    ASSERT_EQ(sales().size(), 2u);
    EXPECT_EQ(sales()[1].type, 'V');
    EXPECT_EQ(sales()[1].errCode, 1);
}

TEST_F(ReceiptRecovery, ASaleOfAReceiptNotRegisteredThatAFullDiskKeepsGoesWhenItsRecordIsSettled) {
    // The link is lost at an item: the receipt is cancelled and told -10290, but the sale's delete is
    // refused, or its status ("info.txt") cannot be written. The record stays (intake off) until it is
    // settled: by the switch-on, or by the next start. A bill whose status was written is told: the
    // record says so when it could mark it (the database refusing the delete), and the settling
    // deletes the row and tells nothing. A bill whose status was not written (a full disk, "info.txt"
    // in the way) is not told yet: the settling tells it once it can write, its row deleted then or
    // before.
    enum class Fault { fullDisk, refusedDelete, infoInTheWay, infoInTheWayAndRefusedDelete };
    const struct {
        const char* name;
        bool restarting;
        Fault fault;
    } cases[] = {
        {"a full disk, settled by the switch-on", false, Fault::fullDisk},
        {"a full disk, settled at the next start", true, Fault::fullDisk},
        {"the database refusing the delete, settled by the switch-on", false, Fault::refusedDelete},
        {"the database refusing the delete, settled at the next start", true, Fault::refusedDelete},
        {"info.txt in the way, settled by the switch-on", false, Fault::infoInTheWay},
        {"info.txt in the way, settled at the next start", true, Fault::infoInTheWay},
        {"info.txt in the way and the delete refused, settled at the next start", true,
         Fault::infoInTheWayAndRefusedDelete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        std::filesystem::remove(folder.file("info.txt"));
        openModel().openSalesDatabase();
        sim->clearFrames();
        sim->delay(600ms, kParagonBegin, 1);
        sim->dropNext(kSale);
        const std::size_t boxesBefore = ui.callsOf("error:-10290").size();
        const auto refuseDeletes = [&](bool refused) {
            Database database(folder.file("Sales/sales.db"));
            database.exec(refused ? "CREATE TRIGGER refused BEFORE DELETE ON Receipt BEGIN SELECT RAISE(ABORT, "
                                    "'disk full'); END"
                                  : "DROP TRIGGER refused");
        };
        const bool refusedDelete = c.fault == Fault::refusedDelete || c.fault == Fault::infoInTheWayAndRefusedDelete;
        const bool infoInTheWay = c.fault == Fault::infoInTheWay || c.fault == Fault::infoInTheWayAndRefusedDelete;
        const bool statusWritten = c.fault == Fault::refusedDelete;
        if (refusedDelete) refuseDeletes(true);
        if (infoInTheWay) std::filesystem::create_directory(folder.file("info.txt"));
        dropBill(saleBill("100.00"));
        ASSERT_TRUE(runUntil([&] { return !framesOfNow(kParagonBegin).empty(); }));
        {
            std::optional<FileSizeLimit> full;
            if (c.fault == Fault::fullDisk) full.emplace(16);
            ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
        }
        EXPECT_EQ(ui.callsOf("error:-10290").size(), boxesBefore + 1);
        EXPECT_FALSE(folder.exists("in/bill.txt"));
        EXPECT_EQ(sales().size(), c.fault == Fault::infoInTheWay ? 0u : 1u);
        for (const StoredRow& sale : sales()) EXPECT_EQ(sale.errCode, -999);
        EXPECT_TRUE(folder.exists(kRecord));
        EXPECT_FALSE(held->isAccepting());
        if (statusWritten) {
            EXPECT_EQ(infoState(), "-10290");
        } else {
            EXPECT_FALSE(std::filesystem::is_regular_file(folder.file("info.txt")));
        }
        if (refusedDelete) refuseDeletes(false);
        if (infoInTheWay) std::filesystem::remove(folder.file("info.txt"));
        if (c.restarting) {
            EXPECT_TRUE(restart());
        } else {
            held->setAccepting(true);
            EXPECT_TRUE(held->isAccepting());
        }
        EXPECT_TRUE(sales().empty());
        EXPECT_FALSE(folder.exists(kRecord));
        EXPECT_EQ(infoState(), "-10290");
        EXPECT_EQ(ui.callsOf("error:-10290").size(), boxesBefore + (statusWritten ? 1 : 2));
        EXPECT_EQ(closings(), 0);
    }
}

// A registered receipt whose sale the database refuses keeps its record at each start, until the
// user's switch-on (on the worker's thread) writes the sale once the database takes it.
TEST_F(ReceiptRecovery, ASaleTheDatabaseRefusesKeepsTheRecordUntilItIsWritten) {
    crashWhileHeld(saleBill("100.00"), kParagonEnd);
    const fmsim::Document registered = lastRegistered();
    {
        Database database(folder.file("Sales/sales.db"));
        database.exec("CREATE TRIGGER refused BEFORE UPDATE ON Receipt BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    ui.afterError = [&] { held->setAcceptingAfterError(true); };  // as the main window after an error
    // each start meets the refusal again; the first one finds the disk full for the journal: the
    // entry the disk refused is written by the next start, and the one written is not written again
    const std::string earlier(1 << 20, 'j');  // the journal so far, larger than any other file written
    {
        std::ofstream journal(folder.file("journal.txt"), std::ios::binary | std::ios::trunc);
        journal << earlier;
    }
    for (int start = 0; start <= 2; ++start) {
        SCOPED_TRACE(start);
        {
            std::optional<FileSizeLimit> full;
            if (start == 0) full.emplace(earlier.size());
            EXPECT_FALSE(restart());
        }
        EXPECT_TRUE(folder.exists(kRecord));
        EXPECT_FALSE(folder.exists("in/bill.txt"));  // registered: its bill is done
        EXPECT_EQ(sales().at(0).errCode, -999);
        const std::string info = folder.read("info.txt");
        EXPECT_EQ(info.rfind("1\r\n" + registered.uid + "\r\n", 0), 0u) << info;
        ASSERT_EQ(ui.callsOf("error:-999:").size(), static_cast<std::size_t>(start + 1));
        // before the sale, and not again
        EXPECT_EQ(folder.read("journal.txt"), earlier + (start == 0 ? std::string() : registered.text));
    }

    {
        Database database(folder.file("Sales/sales.db"));
        database.exec("DROP TRIGGER refused");
    }
    // the user's switch-on settles on the worker's thread: the main loop goes on meanwhile (here its
    // first read answered late), and intake stays off until the settling decides
    sim->delay(1500ms, kVariable, 1);
    const auto switched = std::chrono::steady_clock::now();
    held->switchOnByUser();
    EXPECT_LT(std::chrono::steady_clock::now() - switched, 1000ms);
    bool served = false;
    loop.post([&] { served = true; });
    ASSERT_TRUE(runUntil([&] { return served; }, 1s));
    EXPECT_FALSE(held->workerDone());
    EXPECT_FALSE(held->isAccepting());
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
    EXPECT_TRUE(held->isAccepting());
    EXPECT_FALSE(folder.exists(kRecord));
    EXPECT_EQ(sales().at(0).errCode, 1);
    EXPECT_EQ(sales().at(0).uid, registered.uid);
    EXPECT_EQ(folder.read("journal.txt"), earlier + registered.text);
    EXPECT_EQ(closings(), 1);
}

TEST_F(ReceiptRecovery, ASaleWhoseStateCannotBeReadKeepsTheRecordUntilTheDatabaseAnswers) {
    // At the restart the database cannot be opened, or its read fails: whether the registered
    // receipt's sale is final is not known, so the record stays and bills wait, as for a refused
    // update; a switch-on once the database answers settles it.
    const std::string salesFile = folder.file("Sales/sales.db");
    const struct {
        const char* name;
        bool spoiledBeforeOpen;
        std::function<void()> spoil;
        std::function<void()> mend;
    } cases[] = {
        {"not a database", true,
         [&] {
             std::filesystem::rename(salesFile, salesFile + ".kept");
             folder.write("Sales/sales.db", std::string(600, 'x'));
         },
         [&] { std::filesystem::rename(salesFile + ".kept", salesFile); }},
        {"its read fails", false, [&] { Database(salesFile).exec("ALTER TABLE Receipt RENAME TO Hidden"); },
         [&] { Database(salesFile).exec("ALTER TABLE Hidden RENAME TO Receipt"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        const int closingsBefore = closings();
        crashWhileHeld(saleBill("100.00"), kParagonEnd);
        const fmsim::Document registered = lastRegistered();
        ASSERT_EQ(sales().at(0).errCode, -999);

        const std::size_t boxesBefore = ui.callsOf("error:").size();
        if (c.spoiledBeforeOpen) c.spoil();
        makeModel();
        held->openSalesDatabase();
        if (!c.spoiledBeforeOpen) c.spoil();
        held->setAccepting(true);
        EXPECT_FALSE(held->isAccepting());
        EXPECT_TRUE(folder.exists(kRecord));
        EXPECT_FALSE(folder.exists("in/bill.txt"));  // registered: its bill is done
        EXPECT_FALSE(folder.exists("journal.txt"));
        const std::string info = folder.read("info.txt");
        EXPECT_EQ(info.rfind("1\r\n" + registered.uid + "\r\n", 0), 0u) << info;
        const auto boxes = ui.callsOf("error:");
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        EXPECT_EQ(boxes.back().rfind("error:-999:The registered receipt ", 0), 0u) << boxes.back();

        c.mend();
        held->setAccepting(true);
        EXPECT_TRUE(held->isAccepting());
        EXPECT_FALSE(folder.exists(kRecord));
        ASSERT_EQ(sales().size(), 1u);
        EXPECT_EQ(sales()[0].errCode, 1);
        EXPECT_EQ(sales()[0].uid, registered.uid);
        EXPECT_EQ(folder.read("journal.txt"), registered.text);
        EXPECT_EQ(closings(), closingsBefore + 1);
    }
}

TEST_F(ReceiptRecovery, AReceiptWhoseSaleWasNotStoredIsNamedWhenItsRecordIsSettled) {
    // The database took no sale when the bill ran; the crash came before the receipt was reported.
    std::filesystem::create_directory(folder.file("Sales"));
    folder.write("Sales/sales.db", std::string(600, 'x'));
    crashWhileHeld(saleBill("100.00"), kParagonEnd);
    const fmsim::Document registered = lastRegistered();
    const std::size_t logBefore = log.entries().size();
    testing::internal::CaptureStderr();
    const bool accepting = restart();
    const std::string errorOutput = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(accepting);  // nothing waits to be written
    EXPECT_FALSE(folder.exists(kRecord));
    EXPECT_EQ(folder.read("journal.txt"), registered.text);
    EXPECT_EQ(infoState(), "1");
    std::size_t named = 0;
    const auto entries = log.entries();
    for (std::size_t i = logBefore; i < entries.size(); ++i)
        if (entries[i].second.find("(uid " + registered.uid + ") is not stored in the sales database") !=
            std::string::npos)
            ++named;
    EXPECT_EQ(named, 1u);
    EXPECT_NE(errorOutput.find("(uid " + registered.uid + ")"), std::string::npos) << errorOutput;
}

TEST_F(ReceiptRecovery, ARegisteredReceiptWhoseSaleRowIsMissingIsToldAndNoRowIsMadeAnew) {
    // The record outlived its sale row: "sales.db" was removed, or an older copy was put back. The
    // receipt is named as not stored (number, uid and amount) before its record goes; its journal
    // entry is written; intake goes on.
    const std::string salesFile = folder.file("Sales/sales.db");
    for (const bool olderCopy : {false, true}) {
        SCOPED_TRACE(olderCopy ? "an older copy put back" : "sales.db removed");
        startAfresh();
        std::vector<StoredRow> older;
        if (olderCopy) {
            openModel().openSalesDatabase();
            dropBill(saleBill("100.00"));
            ASSERT_TRUE(runBill());
            held.reset();
            older = sales();
            ASSERT_EQ(older.size(), 1u);
            std::filesystem::copy_file(salesFile, folder.file("older.db"), std::filesystem::copy_options::overwrite_existing);
            std::filesystem::remove(folder.file("journal.txt"));
        }
        crashWhileHeld(saleBill("100.00"), kParagonEnd);
        const fmsim::Document registered = lastRegistered();
        std::filesystem::remove(salesFile);
        if (olderCopy) std::filesystem::copy_file(folder.file("older.db"), salesFile);

        bool recordAtTheBox = false;
        ui.afterError = [&] { recordAtTheBox = folder.exists(kRecord); };
        const std::size_t logBefore = log.entries().size();
        const std::size_t boxesBefore = ui.callsOf("error:").size();
        testing::internal::CaptureStderr();
        const bool accepting = restart();
        const std::string errorOutput = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(accepting);
        EXPECT_FALSE(folder.exists(kRecord));
        EXPECT_FALSE(folder.exists("in/bill.txt"));  // registered: its bill is done
        EXPECT_EQ(folder.read("journal.txt"), registered.text);
        EXPECT_EQ(infoState(), "1");

        std::string number = std::to_string(sim->receiptNumber());
        number.insert(0, 11 - number.size(), '0');
        const std::string named = "The registered receipt " + number + " (uid " + registered.uid +
                                  ", amount 100.00) is not stored in the sales database";
        const auto boxes = ui.callsOf("error:");
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        EXPECT_EQ(boxes.back().rfind("error:-999:" + named, 0), 0u) << boxes.back();
        EXPECT_TRUE(recordAtTheBox) << "the record goes only once the receipt is told";
        std::size_t logged = 0;
        const auto entries = log.entries();
        for (std::size_t i = logBefore; i < entries.size(); ++i)
            if (entries[i].first == -999 && entries[i].second.rfind(named, 0) == 0) ++logged;
        EXPECT_EQ(logged, 1u);
        EXPECT_NE(errorOutput.find(named), std::string::npos) << errorOutput;
        // no row made anew
        const auto stored = sales();
        ASSERT_EQ(stored.size(), older.size());
        if (olderCopy) {
            EXPECT_EQ(stored[0].uid, older[0].uid);
        }
    }
}

TEST_F(ReceiptRecovery, ASaleStoredBeforeItsRecordWasWrittenGoesAtTheNextReceipt) {
    // A sale registered earlier whose final write was lost: pending with no record, it may have
    // been registered and stays.
    openModel().openSalesDatabase();
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    {
        Database database(folder.file("Sales/sales.db"));
        // as the program leaves it: no number either
        database.exec("UPDATE Receipt SET errCode = -999, uid = NULL, okp = NULL, uniqueNumber = ''");
    }
    // The crash: after the next sale is stored, before its record is written. fmsim holds each
    // variable read the receipt makes in between.
    sim->delay(500ms, kVariable);
    sim->clearFrames();
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runUntil([&] { return sales().size() == 2u; }));
    std::filesystem::copy_file(folder.file("Sales/sales.db"), folder.file(std::string(kSaved) + "/sales.db"));
    ASSERT_FALSE(folder.exists(kRecord)) << "saved before the record was written";
    for (const fmsim::Frame& frame : sim->frames()) ASSERT_NE(frame.command, kParagonBegin);
    sim->clearFaults();
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
    ASSERT_TRUE(sim->waitIdle(2s));
    held.reset();
    restoreDisk(false);
    dropBill(saleBill("100.00"));  // its input file, still there after the crash

    ASSERT_TRUE(restart());
    held->ensureOpen();
    ASSERT_TRUE(runBill());
    const auto stored = sales();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].id, 1);
    EXPECT_EQ(stored[0].errCode, -999);
    EXPECT_EQ(stored[1].errCode, 1);
    EXPECT_EQ(stored[1].uid, lastRegistered().uid);
}

// Killed after the closing, while the module held the answer of the journal text's read or of the
// copy: the next start leaves the receipt's journal entry there once.
TEST_F(ReceiptRecovery, AKillAfterTheClosingNeverLosesTheJournalEntry) {
    config().billCopy = true;
    for (const std::uint8_t command : {kLastReceiptText, kRepeatParagon}) {
        SCOPED_TRACE(static_cast<int>(command));
        std::filesystem::remove(folder.file("journal.txt"));
        std::filesystem::remove(folder.file("in/kept-bill"));
        std::filesystem::remove_all(folder.file(kSaved));
        std::filesystem::create_directory(folder.file(kSaved));
        crashWhileHeld(saleBill("100.00"), command);
        const fmsim::Document registered = lastRegistered();
        ASSERT_TRUE(restart());
        EXPECT_FALSE(folder.exists(kRecord));
        EXPECT_EQ(folder.read("journal.txt"), registered.text);
        EXPECT_EQ(sales().back().errCode, 1);
        EXPECT_EQ(sales().back().uid, registered.uid);
    }
}

// The sale cannot be marked as sent before the receipt: nothing goes to the module, and the sale
// goes with the next receipt.
TEST_F(ReceiptRecovery, ASaleThatCannotBeMarkedSentSendsNoReceipt) {
    openModel().openSalesDatabase();
    {
        Database database(folder.file("Sales/sales.db"));
        database.exec("CREATE TRIGGER refused BEFORE UPDATE ON Receipt WHEN NEW.errCode = -999 "
                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    sim->clearFrames();
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    EXPECT_TRUE(framesOf(kParagonBegin).empty());
    EXPECT_EQ(sim->receiptNumber(), 0);
    EXPECT_EQ(infoState(), "-999");
    EXPECT_EQ(ui.callsOf("error:-999:"), std::vector<std::string>{"error:-999:Zapis predaja do db zlyhal"});
    EXPECT_FALSE(folder.exists(kRecord));

    {
        Database database(folder.file("Sales/sales.db"));
        database.exec("DROP TRIGGER refused");
    }
    held->setAccepting(true);
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    ASSERT_EQ(sales().size(), 1u);
    EXPECT_EQ(sales()[0].errCode, 1);
    EXPECT_EQ(sales()[0].uid, lastRegistered().uid);
    EXPECT_EQ(sim->receiptNumber(), 1);
}

TEST_F(ReceiptRecovery, ADamagedRecordIsSetAsideAndHoldsIntakeUntilTheUserSwitchesItOn) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut", "0 1 2049 131"},
        {"garbage", "\x01\x7F not a record\n"},
    };
    const auto keptCopies = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind(std::string(kRecord) + ".damaged-", 0) == 0)
                names.push_back(entry.path().string());
        return names;
    };
    std::size_t kept = 0;
    ui.afterError = [&] { held->setAcceptingAfterError(true); };  // as the main window after an error
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(kRecord, c.text);
        dropBill(saleBill("100.00"));
        const int before = sim->receiptNumber();
        const std::size_t errorsBefore = ui.callsOf("error:").size();
        EXPECT_FALSE(restart());
        EXPECT_FALSE(folder.exists(kRecord));
        // kept beside the earlier copies, none overwritten
        const auto copies = keptCopies();
        ASSERT_EQ(copies.size(), ++kept);
        EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [&](const std::string& copy) {
            std::ifstream in(copy, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {}) == c.text;
        }));
        EXPECT_TRUE(logged(-999));
        const auto errors = ui.callsOf("error:-999:");
        ASSERT_EQ(ui.callsOf("error:").size(), errorsBefore + 1);
        EXPECT_NE(errors.back().find(folder.file(kRecord)), std::string::npos) << errors.back();
        EXPECT_NE(errors.back().find("compare the fiscal module's last receipt with the bill"), std::string::npos);
        expectTheBillWaitsForTheUser(before);
    }
    // the copies are never read again
    ASSERT_TRUE(restart());
    EXPECT_EQ(keptCopies().size(), kept);
}

// The list of undeleted input files is there but cannot be read (here a pipe in its place): the
// files it names would run again, so intake waits for the user as after a damaged record. The box
// says what to do with the list too: once it is deleted as told, a start holds no more.
TEST_F(ReceiptRecovery, AListOfUndeletedInputsThatCannotBeReadHoldsIntakeUntilTheUserSwitchesItOn) {
    const std::string list = folder.file("undeleted_inputs.txt");
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    ui.afterError = [&] { held->setAcceptingAfterError(true); };  // as the main window after an error
    dropBill(saleBill("100.00"));
    const int before = sim->receiptNumber();
    EXPECT_FALSE(restart());
    const auto errors = ui.callsOf("error:-999:");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'" + list + "' cannot be read: input files whose bills ran already would run again"),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find("then delete the record or make it the program user's readable file again: until then "
                             "every start holds intake"),
              std::string::npos)
        << errors[0];
    expectTheBillWaitsForTheUser(before);
    EXPECT_TRUE(std::filesystem::is_fifo(list));
    ASSERT_FALSE(restart());

    std::filesystem::remove(list);
    EXPECT_TRUE(restart());
    EXPECT_EQ(ui.callsOf("error:").size(), 2u);
}

}  // namespace
}  // namespace modeltest
