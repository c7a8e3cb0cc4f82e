// The simulator's side of the link protocol, driven by hand-built bytes over a real socket.
#include "tests/fmsim/RawClient.h"
#include "tools/fmsim/FmSim.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <thread>

namespace fmsim::test {
namespace {

using namespace std::chrono_literals;

// Builds a string that may contain zero bytes, which a plain literal would be cut at; the cast
// keeps the low eight bits, so 0x92 and the like can be written as they are.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// Accepts a frame or an upload block; a refusal is 0x15 followed by one error byte.
const std::string kAckByte = "\x06";

// Gives each test its own simulator and one connected client, so frame numbers, faults and
// document state start afresh. The simulator has to be started first, because the client needs its
// port.
class FmSimProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.start();
        client = std::make_unique<RawClient>(sim.port());
    }

    // Sends a frame for device 1 and returns the first reply byte(s).
    std::string command(std::uint8_t cmd, const std::vector<std::string>& fields, std::size_t replyBytes = 1)
    {
        // Reads no more than replyBytes, so a test expecting a refusal asks for 2 to get the error
        // byte as well; with 1 that byte would be left for the next read.
        client->send(buildFrame(1, cmd, fields));
        return client->read(replyBytes);
    }

    // Members are destroyed in reverse order, so the client closes its connection before the
    // simulator goes away.
    Simulator sim;
    std::unique_ptr<RawClient> client;
};

TEST(FmSimBytes, CheckBytesAndBlocksOfTheWorkedExamples)
{
    // The check byte is the exclusive or of the bytes before it: 1C ^ 01 = 1D, 1D ^ 2A = 37, 37 ^
    // 04 = 33.
    EXPECT_EQ(checkByte(bytes({0x1C, 0x01, 0x2A, 0x04})), 0x33);
    EXPECT_EQ(checkByte(bytes({0x1C, 0x01, 0x31, 0x35, 0x00, 0x41, 0x42, 0x00, 0x04})), 0x1E);
    EXPECT_EQ(buildFrame(1, 0x2A, {}), bytes({0x1C, 0x01, 0x2A, 0x04, 0x33}));
    // A zero byte closes each field, so the empty second field still takes one byte. A frame
    // without fields has the end byte 04 straight after the command.
    EXPECT_EQ(buildFrame(1, 0x31, {"0", ""}), bytes({0x1C, 0x01, 0x31, 0x30, 0x00, 0x00, 0x04, 0x18}));
    // The byte after 3A is the data length less one, so "OK" gives 01. One byte thus covers 1 to
    // 256, which is why 0 and 257 bytes throw below.
    EXPECT_EQ(buildBlock("OK", 0x03), bytes({0x3A, 0x01, 0x4F, 0x4B, 0x03, 0x3C}));
    EXPECT_THROW(buildBlock("", 0x03), std::invalid_argument);
    EXPECT_THROW(buildBlock(std::string(257, 'x'), 0x03), std::invalid_argument);
}

TEST_F(FmSimProtocolTest, FieldlessFrameIsRecordedAndAnswered)
{
    // 1C 01 2A 04 33: repeating the last receipt before there is one is out of order
    client->send(bytes({0x1C, 0x01, 0x2A, 0x04, 0x33}));
    EXPECT_EQ(client->read(2), bytes({0x15, kErrState}));
    // The simulator works on its own thread, so the test waits for the record before reading it;
    // at(0) would throw if the list were still empty.
    ASSERT_TRUE(sim.waitForFrames(1, 2s));
    Frame f = sim.frames().at(0);
    // Frames and connections are both counted from 1, while the list of frames is indexed from 0.
    EXPECT_EQ(f.index, 1u);
    EXPECT_EQ(f.connection, 1);
    EXPECT_EQ(f.device, 0x01);
    EXPECT_EQ(f.command, 0x2A);
    EXPECT_TRUE(f.fields.empty());
    EXPECT_EQ(f.raw, bytes({0x1C, 0x01, 0x2A, 0x04, 0x33}));
    EXPECT_TRUE(f.checkOk);
}

TEST_F(FmSimProtocolTest, FrameArrivingInPiecesIsOneFrame)
{
    std::string frame = buildFrame(1, 0x31, {"5", "AB"});
    // A socket delivers a stream, so the simulator has to find the end of the frame from the bytes
    // themselves and not from how they were grouped on arrival.
    for (char c : frame) {
        client->send(std::string(1, c));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(client->read(1), kAckByte);
    ASSERT_TRUE(sim.waitForFrames(1, 2s));
    EXPECT_EQ(sim.frames().at(0).fields, (std::vector<std::string>{"5", "AB"}));
}

TEST_F(FmSimProtocolTest, FieldsMayBeEmptyOrBeginWithEndAndFrameStartBytes)
{
    struct Case {
        std::vector<std::string> fields;
    };
    // An end byte at the start of a field must not end the frame. The fields "1" and 04 travel as
    // 31 00 04 00 04 plus the check byte; stopping at the first 04 would take the zero after it
    // for the check byte.
    const Case cases[] = {
        {{"0", ""}},
        {{"1", "\x04"}},
        {{"1", "\x04\x04", "x"}},
        {{"\x1C\x04", "2"}},
        {{"", "", ""}},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        EXPECT_EQ(command(0x32, c.fields), kAckByte);
        // Frames add up over the cases, so the wait is for the running total and the newest frame
        // is at the back.
        ASSERT_TRUE(sim.waitForFrames(++n, 2s));
        Frame f = sim.frames().back();
        EXPECT_EQ(f.fields, c.fields);
        EXPECT_TRUE(f.checkOk);
    }
}

TEST_F(FmSimProtocolTest, BadCheckByteIsRefusedAndRecorded)
{
    std::string frame = buildFrame(1, 0x31, {"0", "text"});
    // Flipping one bit of the check byte leaves the content whole, so the fields can still be read
    // and recorded along with the failed check.
    frame.back() = static_cast<char>(frame.back() ^ 0x01);
    client->send(frame);
    EXPECT_EQ(client->read(2), bytes({0x15, kErrFrame}));
    ASSERT_TRUE(sim.waitForFrames(1, 2s));
    Frame f = sim.frames().at(0);
    EXPECT_FALSE(f.checkOk);
    EXPECT_EQ(f.raw, frame);
    EXPECT_EQ(f.fields, (std::vector<std::string>{"0", "text"}));
    // the link goes on: the next good frame is answered
    EXPECT_EQ(command(0x31, {"0", "next"}), kAckByte);
}

TEST_F(FmSimProtocolTest, StrayBytesAndPollsOutsideAFrameAreIgnored)
{
    // Nothing here may be answered: the next byte read has to be the acknowledgement of the frame.
    // The 0x11 is counted as a poll and so is missing from the stray bytes.
    client->send(bytes({0x06, 0x03, 0x11, 0x41}));
    EXPECT_EQ(command(0xE0, {}), kAckByte);
    EXPECT_EQ(sim.strayBytes(), bytes({0x06, 0x03, 0x41}));
    EXPECT_EQ(sim.pollCount(), 1u);
    EXPECT_EQ(sim.frames().size(), 1u);
}

TEST_F(FmSimProtocolTest, ShortAnswerComesInOneLastBlockAndTheLibraryReplyIsRead)
{
    sim.setVariable("ZZ1", "OK");
    client->send(buildFrame(1, 0x92, {"ZZ1"}));
    ASSERT_EQ(client->read(1), ":");
    // The ":" just read is the block's start byte 0x3A, so only the rest of the block is read
    // here. Terminator 03 marks the last block, and the client confirms it with 03.
    RawClient::Block b = client->readBlockAfterStart();
    EXPECT_TRUE(b.checkOk);
    EXPECT_EQ(b.term, 0x03);
    // The simulator adds CR LF to the variable's value; the test set only "OK".
    EXPECT_EQ(b.data, "OK\r\n");
    client->send("\x03");
    ASSERT_TRUE(sim.waitIdle(2s));
    EXPECT_EQ(sim.libraryReplies(), "\x03");
}

TEST_F(FmSimProtocolTest, EmptyAnswerIsEnd)
{
    // With nothing to send there is no block at all, just the end byte 04.
    EXPECT_EQ(command(0x92, {"NO_SUCH"}), "\x04");
    EXPECT_EQ(command(0x93, {}), "\x04");
}

TEST_F(FmSimProtocolTest, LongAnswerIsCutInBlocksOf256)
{
    // a backup page is 512 bytes with zero bytes among them
    client->send(buildFrame(1, 0x79, {"0000", "3"}));
    bool ok = false;
    std::string answer = client->readAnswer(ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(answer.size(), 512u);
    // The page starts with its number times 31: for page 3 that is 93, or 0x5D.
    EXPECT_EQ(static_cast<std::uint8_t>(answer[0]), (3 * 31) & 0xFF);
    EXPECT_NE(answer.find('\0'), std::string::npos);
    ASSERT_TRUE(sim.waitIdle(2s));
    // Two blocks of 256 bytes make up the 512: the first is confirmed with 06, the last with 03.
    EXPECT_EQ(sim.libraryReplies(), "\x06\x03");
}

TEST_F(FmSimProtocolTest, AnswerShapeChoosesBlockSizesAndEnding)
{
    sim.setVariable("ZZ2", "abcdefg");  // 9 bytes with CR LF
    AnswerShape shape;
    // The last size is repeated until the data runs out, so 9 bytes are cut into 2 + 3 + 3 + 1.
    shape.blockSizes = {2, 3};
    shape.endWithEot = true;
    sim.shapeAnswers(shape, 0x92, 1);
    client->send(buildFrame(1, 0x92, {"ZZ2"}));
    std::vector<std::string> blocks;
    std::string first = client->read(1);
    // When the answer ends with 04, each block carries terminator 17, even the last, and is
    // confirmed with 06. The end shows only in the byte that follows, so the loop reads that byte
    // to decide whether to go on.
    while (first == ":") {
        RawClient::Block b = client->readBlockAfterStart();
        ASSERT_TRUE(b.checkOk);
        EXPECT_EQ(b.term, 0x17);
        blocks.push_back(b.data);
        client->send("\x06");
        first = client->read(1);
    }
    EXPECT_EQ(first, "\x04");
    EXPECT_EQ(blocks, (std::vector<std::string>{"ab", "cde", "fg\r", "\n"}));
}

TEST_F(FmSimProtocolTest, BadBlockIsSentAgainAfterARefusal)
{
    sim.setVariable("ZZ3", "data");
    AnswerShape shape;
    // Only the check byte of a bad copy is wrong, its data is whole. Each 0x15 asks for the block
    // again, and the third copy is good.
    shape.badCopies = 2;
    sim.shapeAnswers(shape, 0x92, 1);
    client->send(buildFrame(1, 0x92, {"ZZ3"}));
    for (int copy = 0; copy < 2; ++copy) {
        ASSERT_EQ(client->read(1), ":");
        RawClient::Block b = client->readBlockAfterStart();
        EXPECT_FALSE(b.checkOk);
        EXPECT_EQ(b.data, "data\r\n");
        client->send("\x15");
    }
    ASSERT_EQ(client->read(1), ":");
    RawClient::Block good = client->readBlockAfterStart();
    EXPECT_TRUE(good.checkOk);
    EXPECT_EQ(good.term, 0x03);
    client->send("\x03");
    ASSERT_TRUE(sim.waitIdle(2s));
    EXPECT_EQ(sim.libraryReplies(), "\x15\x15\x03");
}

TEST_F(FmSimProtocolTest, ThirdRefusedCopyEndsTheAnswerWithABareBlockStart)
{
    sim.setVariable("ZZ4", "data");
    AnswerShape shape;
    // Five bad copies are ordered but only three are sent: the third refusal makes the simulator
    // give up, so the rest of the order is never used.
    shape.badCopies = 5;
    sim.shapeAnswers(shape, 0x92, 1);
    client->send(buildFrame(1, 0x92, {"ZZ4"}));
    for (int copy = 0; copy < 3; ++copy) {
        ASSERT_EQ(client->read(1), ":");
        EXPECT_FALSE(client->readBlockAfterStart().checkOk);
        client->send("\x15");
    }
    EXPECT_EQ(client->read(1), ":");
    EXPECT_EQ(client->read(1, 200ms), "");  // nothing follows it
    // the library sends the question again; the shape was used up, so a good answer comes
    client->send(buildFrame(1, 0x92, {"ZZ4"}));
    bool ok = false;
    EXPECT_EQ(client->readAnswer(ok), "data\r\n");
    EXPECT_TRUE(ok);
}

TEST_F(FmSimProtocolTest, WrongTerminatorWithGoodCheckByte)
{
    sim.setVariable("ZZ5", "x");
    AnswerShape shape;
    shape.badCopies = 1;
    // The check byte is computed over the wrong terminator and therefore matches. A reader that
    // looks only at the check byte would accept this block.
    shape.wrongTerminator = 0x05;
    sim.shapeAnswers(shape, 0x92, 1);
    client->send(buildFrame(1, 0x92, {"ZZ5"}));
    ASSERT_EQ(client->read(1), ":");
    RawClient::Block b = client->readBlockAfterStart();
    EXPECT_TRUE(b.checkOk);
    EXPECT_EQ(b.term, 0x05);
    client->send("\x15");
    ASSERT_EQ(client->read(1), ":");
    RawClient::Block good = client->readBlockAfterStart();
    EXPECT_EQ(good.term, 0x03);
    EXPECT_EQ(good.data, "x\r\n");
}

TEST_F(FmSimProtocolTest, NextFrameWhileWaitingForABlockReplyIsServed)
{
    sim.setVariable("ZZ6", "value");
    client->send(buildFrame(1, 0x92, {"ZZ6"}));
    ASSERT_EQ(client->read(1), ":");
    client->readBlockAfterStart();
    // no 03 reply: the library went on with another command
    EXPECT_EQ(command(0xE1, {}), kAckByte);
    ASSERT_TRUE(sim.waitForFrames(2, 2s));
}

TEST_F(FmSimProtocolTest, UploadBlocksAreAcknowledgedAndKept)
{
    std::string text(300, 'q');
    text[0] = 'Q';
    EXPECT_EQ(command(0xED, {}), kAckByte);
    // 300 bytes do not fit one block, so 256 go first with 17 for "more follows" and the other 44
    // with 03 for "last".
    client->send(buildBlock(text.substr(0, 256), 0x17));
    EXPECT_EQ(client->read(1), kAckByte);
    client->send(buildBlock(text.substr(256), 0x03));
    EXPECT_EQ(client->read(1), kAckByte);
    // The blocks are kept with the frame that announced them, so the frame count stays at 1 and
    // the test has to wait for the uploads inside it.
    ASSERT_TRUE(sim.waitUntil([](const Simulator& s) { return s.frames().at(0).uploads.size() == 2; }, 2s));
    Frame f = sim.frames().at(0);
    EXPECT_EQ(f.uploadData(), text);
    EXPECT_EQ(f.uploads[0].terminator, 0x17);
    EXPECT_EQ(f.uploads[1].terminator, 0x03);
    EXPECT_EQ(sim.qrText(), text);
}

TEST_F(FmSimProtocolTest, BadUploadBlockIsRefusedAndNotKept)
{
    EXPECT_EQ(command(0xDE, {"1", "2"}), kAckByte);
    std::string block = buildBlock("abc", 0x03);
    block.back() = static_cast<char>(block.back() ^ 0x10);
    client->send(block);
    EXPECT_EQ(client->read(2), bytes({0x15, kErrFrame}));
    ASSERT_TRUE(sim.waitUntil([](const Simulator& s) { return s.frames().at(0).uploads.size() == 1; }, 2s));
    EXPECT_FALSE(sim.frames().at(0).uploads[0].checkOk);
    // The refused block stays in the list of uploads, but uploadData leaves its content out.
    EXPECT_EQ(sim.frames().at(0).uploadData(), "");
    // The picture, filed under the command byte and the first field, exists although no data was
    // accepted; at would throw if it did not.
    EXPECT_EQ(sim.graphics().at({0xDE, "1"}), "");
}

TEST_F(FmSimProtocolTest, ScriptedUploadReplies)
{
    // The order names the reply, which block of the upload gets it, and the command. Here it is
    // the second block after 0xD0 and the first after 0xD2.
    sim.uploadReply("\x03", 2, 0xD0);
    sim.uploadReply("\x15\x4A", 1, 0xD2);
    EXPECT_EQ(command(0xD0, {"1", "0"}), kAckByte);
    client->send(buildBlock("one", 0x17));
    EXPECT_EQ(client->read(1), kAckByte);
    client->send(buildBlock("two", 0x17));
    EXPECT_EQ(client->read(1), "\x03");
    EXPECT_EQ(command(0xD2, {"1", "0"}), kAckByte);
    client->send(buildBlock("three", 0x03));
    EXPECT_EQ(client->read(2), "\x15\x4A");
    ASSERT_TRUE(sim.waitIdle(2s));
    auto graphics = sim.graphics();
    // The reply decides whether a block counts: the one answered with 03 is kept, giving "onetwo",
    // while the one refused with 0x15 is dropped despite its good check byte.
    EXPECT_EQ(graphics.at({0xD0, "1"}), "onetwo");
    EXPECT_EQ(graphics.at({0xD2, "1"}), "");
}

// ----- faults -----

TEST_F(FmSimProtocolTest, RefusalForOneCommandByteAndCount)
{
    sim.refuse(0x4A, 0xE0, 2);
    // A command that does not match goes through and leaves the count at 2.
    EXPECT_EQ(command(0xE1, {}), kAckByte);
    EXPECT_EQ(command(0xE0, {}, 2), "\x15\x4A");
    EXPECT_EQ(command(0xE0, {}, 2), "\x15\x4A");
    EXPECT_EQ(command(0xE0, {}), kAckByte);
}

TEST_F(FmSimProtocolTest, RefusalOfEveryCommandUntilCleared)
{
    // No command byte means that all commands are refused, and a count of -1 keeps the fault in
    // force until clearFaults.
    sim.refuse(0x90, std::nullopt, -1);
    for (std::uint8_t c : {0xE0, 0xE1, 0x92})
        EXPECT_EQ(command(c, {"x"}, 2), "\x15\x90");
    sim.clearFaults();
    EXPECT_EQ(command(0xE0, {}), kAckByte);
}

TEST_F(FmSimProtocolTest, SilenceSendsNothingThenTheFrameIsAnsweredAgain)
{
    sim.silence(0xE0, 1);
    client->send(buildFrame(1, 0xE0, {}));
    EXPECT_EQ(client->read(1, 200ms), "");
    client->send("\x11");  // the library's poll goes unanswered too
    EXPECT_EQ(client->read(1, 200ms), "");
    EXPECT_EQ(command(0xE0, {}), kAckByte);
    // The silenced frame is recorded too; only its reply is missing.
    EXPECT_EQ(sim.frames().size(), 2u);
}

// A question silenced by its variable: another variable is answered, then that one once more.
TEST_F(FmSimProtocolTest, SilenceOfOneVariable)
{
    sim.setVariable("ZZ7", "seven");
    sim.silenceVariable("ZZ7", 1);
    client->send(buildFrame(1, 0x92, {"F11"}));
    EXPECT_EQ(client->read(1), ":");
    client->readBlockAfterStart();
    // The first answer has to be confirmed before the next question, so that the simulator is no
    // longer waiting for a block reply.
    client->send("\x03");
    client->send(buildFrame(1, 0x92, {"ZZ7"}));
    EXPECT_EQ(client->read(1, 200ms), "");
    client->send(buildFrame(1, 0x92, {"ZZ7"}));
    EXPECT_EQ(client->read(1), ":");
}

// The frame takes effect, and its reply is a refusal all the same.
TEST_F(FmSimProtocolTest, RefusalAfterTheFrameTookEffect)
{
    sim.refuseAfterNext(0x4A, 0x20);
    EXPECT_EQ(command(0x20, {"1", "0", "0", "0", "0", "0"}, 2), "\x15\x4A");
    EXPECT_TRUE(sim.documentOpen());
    EXPECT_FALSE(sim.correctionPending());
    // This refusal has another cause than the one above: the scripted one is used up, and the
    // document that the first frame opened is still open.
    EXPECT_EQ(command(0x20, {"1", "0", "0", "0", "0", "0"}, 2), std::string("\x15") + static_cast<char>(kErrState));
}

TEST_F(FmSimProtocolTest, GarbageInsteadOfTheReply)
{
    sim.garbage("AB", 0x92);
    EXPECT_EQ(command(0x92, {"F11"}, 2), "AB");
}

// A torn reply: the stray bytes after the blocks named, the rest only after the wait, as it would have gone.
TEST_F(FmSimProtocolTest, TornReplyHasAStrayByteThenTheRestLate)
{
    sim.setVariable("ZZ4", "abcdefg");  // 9 bytes with CR LF: blocks of 4, 4 and 1
    // The single size 4 is repeated over the whole answer.
    sim.shapeAnswers(AnswerShape{{4}}, 0x92, 1);
    sim.tearAnswer(1, "X", 300ms, 0x92);
    client->send(buildFrame(1, 0x92, {"ZZ4"}));
    ASSERT_EQ(client->read(1), ":");
    EXPECT_EQ(client->readBlockAfterStart().data, "abcd");
    client->send(kAckByte);
    EXPECT_EQ(client->read(1), "X");
    // The 200 ms window lies inside the 300 ms wait, so nothing may arrive; the next read is left
    // to wait for the rest. The torn answer then goes on with its second block, not from the
    // start.
    EXPECT_EQ(client->read(1, 200ms), "");
    ASSERT_EQ(client->read(1), ":");
    EXPECT_EQ(client->readBlockAfterStart().data, "efg\r");
    // Before an acknowledgement.
    sim.tearAnswer(0, "YZ", 300ms, 0xE0);
    EXPECT_EQ(command(0xE0, {}, 2), "YZ");
    EXPECT_EQ(client->read(1, 200ms), "");
    EXPECT_EQ(client->read(1), kAckByte);
}

TEST_F(FmSimProtocolTest, DropAtFrameClosesTheConnection)
{
    sim.dropAtFrame(2);
    EXPECT_EQ(command(0xE0, {}), kAckByte);
    client->send(buildFrame(1, 0xE1, {}));
    EXPECT_TRUE(client->peerClosed(2s));
    // The frame that caused the drop is recorded as well, without having been answered.
    ASSERT_TRUE(sim.waitForFrames(2, 2s));
    // a new connection is served as before
    RawClient again(sim.port());
    again.send(buildFrame(1, 0xE1, {}));
    EXPECT_EQ(again.read(1), kAckByte);
    EXPECT_EQ(sim.connectionCount(), 2);
    EXPECT_EQ(sim.frames().back().connection, 2);
}

TEST_F(FmSimProtocolTest, DropNextMatchingAndDropNow)
{
    sim.dropNext(0x92);
    // The order waits for its command byte, so this other frame is answered and does not use it
    // up.
    EXPECT_EQ(command(0xE0, {}), kAckByte);
    client->send(buildFrame(1, 0x92, {"F11"}));
    EXPECT_TRUE(client->peerClosed(2s));

    RawClient second(sim.port());
    second.send(buildFrame(1, 0xE0, {}));
    EXPECT_EQ(second.read(1), kAckByte);
    // Unlike the ordered drops, this closes the open connections at once, without a frame to set
    // it off.
    sim.dropConnections();
    EXPECT_TRUE(second.peerClosed(2s));
}

TEST_F(FmSimProtocolTest, AnswerCutShortByADropLeavesTheSimulatorIdle)
{
    sim.setVariable("ZZ7", "value");
    client->send(buildFrame(1, 0x92, {"ZZ7"}));
    ASSERT_EQ(client->read(1), ":");
    client->readBlockAfterStart();
    EXPECT_FALSE(sim.waitIdle(50ms));  // waiting for the 03 reply
    // The 03 can no longer come once the connection is gone, so the drop also has to end the wait
    // for it; otherwise waitIdle would run into its time limit.
    sim.dropConnections();
    EXPECT_TRUE(client->peerClosed(2s));
    EXPECT_TRUE(sim.waitIdle(2s));
}

// A drop before the frame leaves the state as it was; a drop after it leaves the frame's effect and
// loses only its acknowledgement. Both select a frame by its number or by its command byte.
TEST_F(FmSimProtocolTest, DropsBeforeAndAfterTheFrameTookEffect)
{
    const std::string open = buildFrame(1, 0x20, {"1", "0", "0", "0", "0", "0"});
    struct Case {
        const char* name;
        std::function<void(Simulator&)> script;
        bool tookEffect;
    };
    const std::vector<Case> cases = {
        {"before, by number", [](Simulator& s) { s.dropAtFrame(1); }, false},
        {"before, by command", [](Simulator& s) { s.dropNext(0x20); }, false},
        {"after, by number", [](Simulator& s) { s.dropAfterFrame(1); }, true},
        {"after, by command", [](Simulator& s) { s.dropAfterNext(0x20); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new simulator, because "by number" means the first frame it receives
        // and the document must start closed.
        Simulator s;
        s.start();
        c.script(s);
        RawClient first(s.port());
        first.send(open);
        EXPECT_EQ(first.read(1, 1s), "");
        EXPECT_TRUE(first.peerClosed(2s));
        EXPECT_EQ(s.documentOpen(), c.tookEffect);
        ASSERT_EQ(s.frames().size(), 1u);
        // No reply was sent in any of the four cases, so the time of answering stays empty even
        // where the frame took effect.
        EXPECT_FALSE(s.frames()[0].answered.has_value());
        EXPECT_TRUE(s.waitIdle(2s));
        // used up: the same frame on a new connection is answered as the state says
        RawClient second(s.port());
        second.send(open);
        if (c.tookEffect)
            EXPECT_EQ(second.read(2), std::string("\x15") + static_cast<char>(kErrState));
        else
            EXPECT_EQ(second.read(1), kAckByte);
        EXPECT_TRUE(s.documentOpen());
    }
}

TEST_F(FmSimProtocolTest, DropAfterSelectsOnlyItsFrame)
{
    sim.dropAfterFrame(3);
    EXPECT_EQ(command(0x20, {"1", "0", "0", "0", "0", "0"}), kAckByte);
    EXPECT_EQ(command(0x24, {"1", "A", "1.00", "A", "1.000", "1.00", "ks "}), kAckByte);
    client->send(buildFrame(1, 0x24, {"2", "B", "2.00", "A", "1.000", "2.00", "ks "}));
    EXPECT_TRUE(client->peerClosed(2s));
    // Frame 3 is the second item line. Its acknowledgement was lost but its effect was not: two
    // lines, and 1.00 + 2.00 = 3.00.
    EXPECT_EQ(sim.document().lines.size(), 2u);
    EXPECT_DOUBLE_EQ(sim.document().total, 3.00);
}

// The held acknowledgement comes after the wait; the frame took effect at once and no poll is answered.
TEST_F(FmSimProtocolTest, HeldAcknowledgementAnswersNoPoll)
{
    sim.delayAtFrame(2, 400ms);
    EXPECT_EQ(command(0x20, {"1", "0", "0", "0", "0", "0"}), kAckByte);
    client->send(buildFrame(1, 0x24, {"1", "A", "1.00", "A", "1.000", "1.00", "ks "}));
    // The limit of 300 ms is shorter than the 400 ms hold, so the line must be there before its
    // acknowledgement is sent.
    ASSERT_TRUE(sim.waitUntil([](const Simulator& s) { return s.document().lines.size() == 1; }, 300ms));
    client->send("\x11");
    EXPECT_EQ(client->read(1, 200ms), "");
    EXPECT_EQ(client->read(1), kAckByte);
    EXPECT_EQ(client->read(1, 200ms), "");  // the poll stays unanswered
    std::vector<Frame> frames = sim.frames();
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_TRUE(frames[1].answered.has_value());
    // The time stamps show the hold on frame 2 alone, with 10 ms allowed for the timer; frame 1
    // was answered without one.
    EXPECT_GE(*frames[1].answered - frames[1].received, 390ms);
    EXPECT_LT(*frames[0].answered - frames[0].received, 200ms);
    // only frame 2 was held
    EXPECT_EQ(command(0x24, {"2", "B", "1.00", "A", "1.000", "1.00", "ks "}), kAckByte);
}

TEST_F(FmSimProtocolTest, FramesCarryMonotonicTimeStamps)
{
    auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(command(0xE0, {}), kAckByte);
    // The last reply can reach the client before its time is noted, so the test waits for the
    // simulator to be idle before copying the frames.
    ASSERT_TRUE(sim.waitIdle(2s));
    std::vector<Frame> frames = sim.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_GE(frames[0].received, before);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].answered.has_value());
        EXPECT_GE(*frames[i].answered, frames[i].received);
        if (i > 0) {
            // This order holds because command reads each reply before the next frame is sent.
            EXPECT_GE(frames[i].received, *frames[i - 1].answered);
        }
    }
}

TEST_F(FmSimProtocolTest, DelayHoldsTheReplyBack)
{
    sim.delay(400ms, 0xE0, 1);
    auto start = std::chrono::steady_clock::now();
    client->send(buildFrame(1, 0xE0, {}));
    EXPECT_EQ(client->read(1, 100ms), "");
    EXPECT_EQ(client->read(1), kAckByte);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 390ms);
    // used up: the next reply is not held back
    client->send(buildFrame(1, 0xE0, {}));
    EXPECT_EQ(client->read(1), kAckByte);
}

TEST_F(FmSimProtocolTest, BusyPollsUntilStopped)
{
    // Without a count the busy state lasts until stopBusy. The question itself gets no reply, and
    // each poll 0x11 is answered with 0x13.
    sim.busy(0x92);
    client->send(buildFrame(1, 0x92, {"B21"}));
    EXPECT_EQ(client->read(1, 200ms), "");
    for (int i = 0; i < 3; ++i) {
        client->send("\x11");
        EXPECT_EQ(client->read(1), "\x13");
    }
    EXPECT_FALSE(sim.waitIdle(50ms));
    sim.stopBusy();
    bool ok = false;
    // The answer comes without another poll: stopBusy itself releases the reply that was held
    // back.
    EXPECT_EQ(client->readAnswer(ok), "0;0\r\n");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(sim.waitIdle(2s));
}

TEST_F(FmSimProtocolTest, BusyForACountThenTheNextPollGetsTheReply)
{
    // Two polls are answered with 0x13, and the third brings the reply that was due for the frame.
    sim.busy(0xE0, 2);
    client->send(buildFrame(1, 0xE0, {}));
    client->send("\x11");
    EXPECT_EQ(client->read(1), "\x13");
    client->send("\x11");
    EXPECT_EQ(client->read(1), "\x13");
    client->send("\x11");
    EXPECT_EQ(client->read(1), kAckByte);
    // the fault is used up
    EXPECT_EQ(command(0xE0, {}), kAckByte);
}

TEST_F(FmSimProtocolTest, PollAnsweredWithPollAndTheFrameSentAgain)
{
    // The third argument replaces the usual 0x13, so the poll gets its own byte 0x11 back. With a
    // count of 1 the fault is then used up, and the repeated frame is acknowledged.
    sim.busy(0xE0, 1, kPoll);
    client->send(buildFrame(1, 0xE0, {}));
    client->send("\x11");
    EXPECT_EQ(client->read(1), "\x11");
    // the library's attempt timed out: it sends the frame again and this time gets its answer
    EXPECT_EQ(command(0xE0, {}), kAckByte);
    EXPECT_TRUE(sim.waitIdle(2s));
}

TEST_F(FmSimProtocolTest, ScriptedAnswerReplacesTheStateAnswer)
{
    // The explicit length keeps the zero byte. A scripted answer goes out as given, without the CR
    // LF that state answers carry, and serves one question only.
    sim.scriptAnswer(0x92, std::string("a\0b", 3));
    client->send(buildFrame(1, 0x92, {"F11"}));
    bool ok = false;
    EXPECT_EQ(client->readAnswer(ok), std::string("a\0b", 3));
    client->send(buildFrame(1, 0x92, {"B21"}));
    EXPECT_EQ(client->readAnswer(ok), "0;0\r\n");
    // An empty script still counts as an answer and is sent as the bare end byte 04.
    sim.scriptAnswer(0x93, "");
    EXPECT_EQ(command(0x93, {}), "\x04");
}

TEST(FmSimDevice, FramesForAnotherDeviceAreRecordedButNotAnswered)
{
    Options options;
    options.device = 2;
    Simulator sim(options);
    sim.start();
    RawClient client(sim.port());
    client.send(buildFrame(1, 0xE0, {}));
    EXPECT_EQ(client.read(1, 200ms), "");
    client.send(buildFrame(2, 0xE0, {}));
    EXPECT_EQ(client.read(1), "\x06");
    // Both frames are kept, so a test can tell a frame with the wrong device number from one that
    // never came.
    ASSERT_TRUE(sim.waitForFrames(2, 2s));
    EXPECT_EQ(sim.frames()[0].device, 1);
    EXPECT_EQ(sim.frames()[1].device, 2);
}

TEST(FmSimLifecycle, StartStopAndWaits)
{
    Simulator sim;
    sim.start();
    std::uint16_t port = sim.port();
    EXPECT_NE(port, 0);
    EXPECT_EQ(sim.address(), "127.0.0.1:" + std::to_string(port));
    // A wait that runs out returns false instead of throwing or blocking.
    EXPECT_FALSE(sim.waitForFrames(1, 20ms));
    RawClient client(port);
    EXPECT_TRUE(sim.waitForConnections(1, 2s));
    sim.stop();
    EXPECT_TRUE(client.peerClosed(2s));
    // A second stop must do no harm.
    sim.stop();

    Options other;
    other.address = "10.0.0.1";
    Simulator outside(other);
    // An address that cannot be used is reported by start; constructing the simulator with it
    // succeeds.
    EXPECT_THROW(outside.start(), std::runtime_error);
}

}  // namespace
}  // namespace fmsim::test
