// What a long-running simulator keeps: the newest frames, documents and journal lines, whole counters,
// and no thread of a connection that has ended.
#include "tests/fmsim/Program.h"
#include "tests/fmsim/RawClient.h"
#include "tools/fmsim/CodePage.h"
#include "tools/fmsim/FmSim.h"

#include <gtest/gtest.h>

#include <string>

namespace fmsim::test {
namespace {

using namespace std::chrono_literals;

std::string ack(RawClient& client, std::uint8_t command, const std::vector<std::string>& fields)
{
    client.send(buildFrame(1, command, fields));
    return client.read(1);
}

void receipt(RawClient& client, const std::string& text)
{
    ASSERT_EQ(ack(client, 0x20, {"1", "0", "0", "0", "0", "0"}), "\x06");
    ASSERT_EQ(ack(client, 0x24, {"1", text, "1.00", "A", "1.000", "1.00", "ks "}), "\x06");
    ASSERT_EQ(ack(client, 0x30, {"2", "16", "1.00", "0", "0", "Hotovost  "}), "\x06");
    ASSERT_EQ(ack(client, 0x22, {"1", "0"}), "\x06");
}

std::string ask(RawClient& client, std::uint8_t command, const std::vector<std::string>& fields)
{
    client.send(buildFrame(1, command, fields));
    bool ok = false;
    std::string answer = client.readAnswer(ok);
    EXPECT_TRUE(ok);
    return answer;
}

TEST(FmSimRecords, OnlyTheNewestAreKeptAndCountersStayWhole)
{
    Options options;
    options.keepFrames = 3;
    options.keepDocuments = 2;
    options.journalBytes = 100;
    Simulator sim(options);
    sim.start();
    RawClient client(sim.port());
    for (int i = 1; i <= 4; ++i)
        receipt(client, "Item " + std::to_string(i));
    ASSERT_TRUE(sim.waitIdle(2s));

    std::vector<Frame> frames = sim.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].index, 14u);
    EXPECT_EQ(frames[2].index, 16u);
    EXPECT_EQ(sim.frameCount(), 16u);
    EXPECT_TRUE(sim.waitForFrames(16, 0ms));

    std::vector<Document> documents = sim.closedDocuments();
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].number, 3);
    EXPECT_EQ(documents[1].number, 4);
    EXPECT_EQ(sim.receiptNumber(), 4);
    EXPECT_EQ(ask(client, 0x9C, {"1", "01012026", "31122026"}), "1;01012026;31122026;4;4.00");
    EXPECT_EQ(ask(client, 0x99, {"1"}), "");  // no longer kept
    EXPECT_EQ(ask(client, 0x99, {"4"}), cp1250ToCp852(documents[1].text));
    EXPECT_EQ(ask(client, 0x93, {}), cp1250ToCp852(documents[1].text));

    std::string journal = sim.journal();
    EXPECT_LE(journal.size(), 100u);
    EXPECT_EQ(journal.find("Item 1"), std::string::npos);
    EXPECT_NE(journal.find("UID: "), std::string::npos);
    EXPECT_EQ(journal.back(), '\n');
    // cut at a line start: its first line is a whole line of a receipt
    const std::string firstLine = journal.substr(0, journal.find('\n') + 1);
    EXPECT_NE((documents[0].text + documents[1].text).find(firstLine), std::string::npos) << firstLine;
    EXPECT_NE(journal.find("OKP: " + documents[1].okp), std::string::npos);

    // nothing kept at all still answers from the state
    options.keepFrames = 0;
    options.keepDocuments = 0;
    Simulator bare(options);
    bare.start();
    RawClient other(bare.port());
    receipt(other, "Item");
    EXPECT_TRUE(bare.waitForFrames(4, 2s));
    EXPECT_TRUE(bare.frames().empty());
    EXPECT_TRUE(bare.closedDocuments().empty());
    EXPECT_NE(ask(other, 0x93, {}), "");
}

TEST(FmSimRecords, UploadOfAFrameOutsideTheRecord)
{
    Options options;
    options.keepFrames = 0;
    Simulator sim(options);
    sim.start();
    RawClient client(sim.port());
    ASSERT_EQ(ack(client, 0xED, {}), "\x06");
    client.send(buildBlock("QR", kBlockEnd));
    EXPECT_EQ(client.read(1), "\x06");
    client.send(buildBlock("CODE", kLastBlockEnd));
    EXPECT_EQ(client.read(1), "\x06");
    EXPECT_EQ(sim.qrText(), "QRCODE");
}

TEST(FmSimRecords, EndedConnectionsLeaveNoThreadBehind)
{
    Simulator sim;
    sim.start();
    auto serveOne = [&] {
        RawClient client(sim.port());
        ASSERT_EQ(ack(client, 0xE0, {}), "\x06");
    };
    // Threads alive in this process: the accept thread's included, no session's.
    const long threads = statusKb("self", "Threads:");
    for (int i = 0; i < 40; ++i) {
        serveOne();
        // the session saw the end of its connection and its thread ended
        ASSERT_TRUE(sim.waitUntil([&](const Simulator&) { return statusKb("self", "Threads:") <= threads; }, 2s));
    }
    // An ended thread leaves the kernel's count but holds its stack until joined: the next
    // connection joined each, only the last one's is left.
    EXPECT_LE(sim.sessionThreads(), 1u);
}

}  // namespace
}  // namespace fmsim::test
