// The module's storage kept in a state file: it survives a restart, its receipt ids are its own, and a
// simulator without one starts fresh each time.
#include "tests/fmsim/Program.h"
#include "tests/fmsim/RawClient.h"
#include "tests/support/TempFolder.h"
#include "tools/fmsim/CodePage.h"
#include "tools/fmsim/FmSim.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fmsim::test {
namespace {

// One simulator run and a client on it.
class SimRun {
public:
    // An empty path runs the simulator without a state file. start() comes before the client is
    // built because the client connects to the port that the running simulator reports.
    explicit SimRun(const std::string& stateFile)
    {
        Options options;
        options.stateFile = stateFile;
        sim = std::make_unique<Simulator>(options);
        sim->start();
        client = std::make_unique<RawClient>(sim->port());
    }

    // "" for an acknowledgement, else what came instead.
    std::string send(std::uint8_t cmd, const std::vector<std::string>& fields)
    {
        client->send(buildFrame(1, cmd, fields));
        const std::string reply = client->read(1);
        // The first byte is already stored in reply, so the second read fetches the byte after it,
        // which for a refusal is the error byte.
        return reply == "\x06" ? "" : "refused:" + reply + client->read(1);
    }

    // Sends a question and returns its answer text. A failed exchange is recorded with EXPECT
    // because ASSERT cannot be used in a function that returns a value, so the caller still gets
    // whatever arrived.
    std::string ask(std::uint8_t cmd, const std::vector<std::string>& fields)
    {
        client->send(buildFrame(1, cmd, fields));
        bool ok = false;
        std::string answer = client->readAnswer(ok);
        EXPECT_TRUE(ok);
        return answer;
    }

    // Registers a receipt of one item and gives it back as closed.
    Document sale(const std::string& name, const std::string& price)
    {
        // Opening, item, payment and closing must come in this order. With quantity 1.000 the
        // price serves as line total, unit price and tender, so the receipt is paid exactly and
        // the closing is accepted.
        EXPECT_EQ(send(0x20, {"1", "0", "0", "0", "0", "0"}), "");
        EXPECT_EQ(send(0x24, {"1", name, price, "A", "1.000", price, "ks "}), "");
        EXPECT_EQ(send(0x30, {"2", "1", price, "0", "0", "x         "}), "");
        EXPECT_EQ(send(0x22, {"1", "0"}), "");
        return sim->document();
    }

    // Members are destroyed in reverse order, so the client goes before the simulator it is
    // connected to.
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<RawClient> client;
};

TEST(FmSimStateFile, TheStorageSurvivesARestart)
{
    TempFolder folder;
    const std::string path = folder.file("fmsim.state");
    Document first, second;
    std::string journal, lastReceiptVariable;
    {
        // The inner scope ends this simulator before a second one is started on the same file.
        SimRun run(path);
        first = run.sale("Rohlik", "1.20");
        // The closure falls between the two sales, so the first belongs to closure 1 and 2.35 is
        // all that the next one may count.
        EXPECT_EQ(run.send(0x50, {"Z", "1"}), "");
        second = run.sale("Chlieb \x9eitn\xfd", "2.35");  // Windows-1250 bytes, a line end in no field
        run.sim->setCorrectionPending(true);  // kept with the next change
        EXPECT_EQ(run.send(0xB8, {"Karta", "2", "0.01", "0"}), "");
        EXPECT_EQ(run.send(0xBE, {"0000", "A", "23", "R"}), "");
        // Taken before the last receipt is opened, so the comparison after the restart also shows
        // that nothing of the abandoned receipt entered the journal.
        journal = run.sim->journal();
        lastReceiptVariable = run.sim->variable("B41");
        // a receipt left open at the stop is not kept
        EXPECT_EQ(run.send(0x20, {"1", "0", "0", "0", "0", "0"}), "");
        EXPECT_EQ(run.send(0x24, {"1", "Open", "9.99", "A", "1.000", "9.99", "ks "}), "");
    }
    SimRun run(path);
    EXPECT_FALSE(run.sim->documentOpen());
    // Two receipts were closed; the one left open did not use up number 3, which the sale at the
    // end receives.
    EXPECT_EQ(run.sim->receiptNumber(), 2);
    EXPECT_EQ(run.sim->closureNumber(), 1);
    EXPECT_EQ(run.sim->variable("B41"), lastReceiptVariable);
    EXPECT_EQ(run.ask(0x93, {}), cp1250ToCp852(second.text));  // these two texts come in code page 852
    EXPECT_EQ(run.ask(0xAF, {"4", "1"}), "1;" + first.okp + ";" + first.uid);
    EXPECT_EQ(run.ask(0x99, {"2"}), cp1250ToCp852(second.text));
    EXPECT_EQ(run.sim->journal(), journal);
    EXPECT_EQ(run.sim->paymentNames().at(2), "Karta");
    EXPECT_TRUE(run.sim->correctionPending());
    EXPECT_EQ(run.sim->vatRates().at('A').rate, 23);
    // the day's counters: one receipt since the closure
    EXPECT_EQ(run.send(0x50, {"Z", "1"}), "");
    // The answer holds closure number, receipt count and total: 1 and 2.35, without the 1.20
    // already counted in closure 1.
    EXPECT_EQ(run.ask(0x98, {"0002", "0002"}), "Z 2;1;2.35\n");

    const Document third = run.sale("Mlieko", "0.89");
    EXPECT_EQ(third.number, 3);
    EXPECT_NE(third.uid, first.uid);
    EXPECT_NE(third.uid, second.uid);
}

TEST(FmSimStateFile, OnlyAFrameThatChangesTheStorageWritesTheFile)
{
    TempFolder folder;
    const std::string path = folder.file("fmsim.state");
    SimRun run(path);
    struct Case {
        std::uint8_t command;
        std::vector<std::string> fields;
        bool writes;
    };
    // The cases run in order on one simulator and build on each other: A still has rate 20 in the
    // first case, and the later change to 23 is a real one.
    const Case cases[] = {
        {0xBE, {"0000", "A", "20", ""}, false},  // the rate it has
        {0xBB, {"1", "1.00", "0"}, false},
        {0x29, {"1"}, false},
        {0x24, {"1", "X", "1.0.0", "A", "1.000", "1.00", "ks "}, false},  // refused
        {0xBE, {"0000", "A", "23", ""}, true},
        {0xB8, {"Karta", "2", "0.01", "0"}, true},
        {0xB7, {"0000", "1234"}, true},
        {0x31, {"1", "Text"}, true},  // the journal
        {0x50, {"Z", "1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        // Removing the file before each frame makes its existence afterwards proof of a write by
        // that frame. remove() just returns false when the file is already absent.
        std::filesystem::remove(path);
        run.send(c.command, c.fields);  // the file is written before the reply
        EXPECT_EQ(std::filesystem::exists(path), c.writes);
    }
    // a change made between frames goes with the next frame, whatever that frame changes
    run.sim->setCorrectionPending(true);
    std::filesystem::remove(path);
    // This same command wrote nothing in the table above, so the file that appears now is due to
    // the pending flag.
    EXPECT_EQ(run.send(0xBB, {"1", "1.00", "0"}), "");
    EXPECT_NE(folder.read("fmsim.state").find("correctionPending 1\n1\n"), std::string::npos);
}

TEST(FmSimStateFile, EachStorageHasItsOwnReceiptIdsAndNoFileMeansAFreshStart)
{
    TempFolder folder;
    std::vector<std::string> stored, fresh;
    for (const char* name : {"a.state", "b.state"}) {
        SimRun run(folder.file(name));
        const Document d = run.sale("Rohlik", "1.20");
        // Both storages number their first receipt 1 and sell the same item, so the differing ids
        // come from the storage and not from the receipt.
        EXPECT_EQ(d.number, 1);
        stored.push_back(d.uid);
    }
    EXPECT_NE(stored[0], stored[1]);
    for (int i = 0; i < 2; ++i) {
        SimRun run("");
        const Document d = run.sale("Rohlik", "1.20");
        EXPECT_EQ(d.number, 1);
        fresh.push_back(d.uid);
    }
    // Without a file the ids repeat from run to run, which keeps such runs reproducible.
    EXPECT_EQ(fresh[0], fresh[1]);
    // rfind with position 0 can match at the very start alone, so this checks that the file begins
    // with its header line.
    EXPECT_EQ(folder.read("a.state").rfind("fmsim-state 1\n", 0), 0u);
}

TEST(FmSimStateFile, AFileThatIsNoStateIsRefused)
{
    TempFolder folder;
    folder.write("bad.state", "receipts: 7\n");
    Options options;
    options.stateFile = folder.file("bad.state");
    // Braces are needed: Simulator(options) as a statement would declare a new variable called
    // options instead of constructing from the existing one. The exception comes from the
    // constructor, before any start().
    EXPECT_THROW(Simulator{options}, std::runtime_error);
    folder.write("bad.state", "fmsim-state 1\nreceiptNumber 40\n7\n");  // cut short
    EXPECT_THROW(Simulator{options}, std::runtime_error);

    Program program(FMSIM_PROGRAM, {"--state", folder.file("bad.state")});
    EXPECT_EQ(program.wait(), 1);
    // A refused start leaves the file as it was, so its content is not replaced by a fresh state.
    EXPECT_EQ(folder.read("bad.state"), "fmsim-state 1\nreceiptNumber 40\n7\n");
}

TEST(FmSimStateFile, TheProgramKeepsItsStorageInTheFileItIsGiven)
{
    TempFolder folder;
    const std::string path = folder.file("PPEKK.state");
    // Each round expects the last receipt number left by the round before: 0 on a new file, then 1
    // after the first round's sale.
    for (const char* expected : {"0;0;00000000000\r\n", "0;0;00000000001\r\n"}) {
        Program program(FMSIM_PROGRAM, {"--state", path});
        const std::string portText = program.line();
        // The program's first output line is its port. ASSERT stops here because stoi would throw
        // on an empty line.
        ASSERT_FALSE(portText.empty());
        RawClient client(static_cast<std::uint16_t>(std::stoi(portText)));
        bool ok = false;
        client.send(buildFrame(1, 0x92, {"E21"}));
        EXPECT_EQ(client.readAnswer(ok), expected);
        for (const auto& [cmd, fields] : std::vector<std::pair<std::uint8_t, std::vector<std::string>>>{
                 {0x20, {"1", "0", "0", "0", "0", "0"}},
                 {0x24, {"1", "Rohlik", "1.20", "A", "1.000", "1.20", "ks "}},
                 {0x30, {"2", "1", "1.20", "0", "0", "x         "}},
                 {0x22, {"1", "0"}}}) {
            client.send(buildFrame(1, cmd, fields));
            EXPECT_EQ(client.read(1), "\x06");
        }
        // The program must end with code 0 on SIGTERM, and the next round then reads the file this
        // one leaves behind.
        EXPECT_EQ(program.stop(SIGTERM), 0);
    }
}

}  // namespace
}  // namespace fmsim::test
