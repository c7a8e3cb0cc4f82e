// Queries and their hand-out forms (buffers, result objects, files) against fmsim.

#include "commands_support.h"

#include "skarn/Ostrel06FMException.h"
#include "skarn/ResultObject.h"
#include "skarn/protocol/AnswerSink.h"
#include "tests/support/FileSizeLimit.h"

#include <array>
#include <filesystem>
#include <cstring>
#include <memory>

namespace skarn::testing {
namespace {

using std::string;

// Checks the query calls against a simulated device for the ways an answer is handed out: a
// caller's buffer, a result object, a returned text or a file. A test scripts the answer with
// answerNext, makes the call, and then looks at the return code, the bytes handed out, the
// recorded frames and the call log. The copy rules differ between the calls (cut, emptied, zeroed,
// with or without a closing zero), so they are tested apart. Guarded buffers reveal writes past
// the end, and preset contents reveal whether a failed call handed anything out. QueryTest
// restarts the simulation before a test, and some tests restart again where earlier calls would
// spoil a count.
const string Z(1, '\0');

struct ResultDeleter {
    // The object comes from the library's own create function, so it goes back through the
    // matching destroy function instead of a plain delete.
    void operator()(SkarnResultObject* result) const { destroyResultObject(result); }
};
using Result = std::unique_ptr<SkarnResultObject, ResultDeleter>;

Result newResult() {
    return Result(createResultObject());
}

string text(const Result& result) {
    // The length is taken from the object and not from a terminator, so zero bytes inside an
    // answer survive and can be compared.
    return string(getResultObjectString(result.get()), static_cast<std::size_t>(getResultObjectLength(result.get())));
}

// A caller's buffer with a guard area after the size handed to the library.
struct Buffer {
    static constexpr int kGuard = 8;
    // The fill covers the guard as well as the usable part. Buffer(4) holds 12 bytes, of which
    // only the first 4 are offered to the library. A length of 0 still leaves 8 guard bytes, so
    // data() points at real memory.
    explicit Buffer(int length, char fill = '#') : size(length), bytes(static_cast<std::size_t>(length + kGuard), fill) {}
    char* data() { return bytes.data(); }
    string inside() const { return bytes.substr(0, static_cast<std::size_t>(size)); }
    // The fill passed here must be the one given to the constructor; otherwise an untouched guard
    // looks overwritten.
    bool guardIntact(char fill = '#') const { return bytes.substr(static_cast<std::size_t>(size)) == string(kGuard, fill); }
    int size;
    string bytes;
};

class QueryTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        restart();
    }

    // Scripted per request: a test that calls several forms scripts the answer again before each
    // of them.
    void answerNext(unsigned char command, const string& answer) { sim.scriptAnswer(command, answer); }

    // Entries of the test folder whose name begins with prefix (a temporary file left behind counts).
    std::size_t filesNamed(const string& prefix) const {
        std::size_t count = 0;
        for (const string& name : folder.entries())
            count += name.starts_with(prefix) ? 1 : 0;
        return count;
    }
};

// The limit is inclusive. One byte below it plus one more is accepted, and the next byte throws.
// The size check at the end shows that the refused byte was not added and that what was held
// before it is still there.
TEST(HeldAnswer, HoldsUpTo16MiBAndRefusesMore) {
    HeldAnswer answer;
    answer.append(string(kMaxHeldAnswer - 1, 'a'));
    answer.append("b");
    try {
        answer.append("c");
        FAIL() << "no limit";
    } catch (const Ostrel06FMException& e) {
        EXPECT_EQ(e.code(), -10002);
    }
    EXPECT_EQ(answer.take().size(), kMaxHeldAnswer);
}

// An answer past the limit fails where it would be held in memory; streamed into a file it is whole.
// (The limit lowered to 64 KiB: 16 MiB in blocks of 256 bytes takes seconds here.)
TEST_F(QueryTest, AnswersPastTheLimitAreRefusedInMemoryButStreamedIntoFiles) {
    // The limit is static and so shared by the whole process. Restoring it in a destructor also
    // covers the early return of a failing ASSERT, which would otherwise leave the low limit to
    // later tests.
    struct LowerLimit {
        LowerLimit() { HeldAnswer::setHeldAnswerLimit(64 * 1024); }
        ~LowerLimit() { HeldAnswer::setHeldAnswerLimit(kMaxHeldAnswer); }
    } lower;
    // 65836 bytes, 300 more than the lowered limit of 65536. The marker "end" is put at offset
    // 65536, the first byte past the limit, so a file cut at the limit would lack it.
    string journal(64 * 1024 + 300, 'j');
    journal.replace(64 * 1024, 3, "end");
    sim.setJournal(journal);
    const string file = folder.file("journal.bin");
    ASSERT_EQ(saveJournalToFile(1, 'J', 1, file.c_str()), 0);
    EXPECT_EQ(readFile(file), journal);
    Result result = newResult();
    EXPECT_EQ(getJournal_ResultObject(1, result.get()), -10002);
    // The 65536 bytes that would still have fitted are not handed out either: a refused answer
    // leaves the new object empty.
    EXPECT_EQ(text(result), "");
}

TEST_F(QueryTest, QueryFramesAndCallLogLinesWrittenBeforeTheQuestion) {
    // Static so that the lambdas below can use it without a capture.
    static Buffer buffer(64);
    // Each row holds a label, the call, the expected command byte, the frame body and the log
    // line. A type text is cut to its first character in the frame ("DX" is sent as D), while the
    // log shows the whole text in some forms and the first character in others. Closure numbers
    // are padded to at least four digits: 25 becomes 0025, and 12345 stays as it is. Log texts are
    // compared literally, including the missing separator in "device 1docType".
    runCases({
        {"interval by dates", [] { return getIntervalFPD(1, 1, "01122026", "16122026", buffer.data(), 64); }, 0x9C,
         fields({"1", "01122026", "16122026"}), "getIntervalFPD device 1, printType 1, dateFrom 01122026, dateTo 16122026"},
        {"interval by closures", [] { return getIntervalFPC(1, 2, 3, 4, buffer.data(), 64); }, 0x9D,
         fields({"2", "3", "4"}), "getIntervalFPC device 1, printType 2, numberFrom 3, numberTo 4"},
        {"journal", [] { return getJournal(1, buffer.data(), 64); }, 0x9F, "", "getJournal device 1"},
        {"journal with count", [] { int n = 0; return getJournal_str_count(1, buffer.data(), 64, &n); }, 0x9F, "",
         "getJournal_str_count device 1"},
        {"D kind", [] { return getJournalStructD(1, 'D', "1", "2", buffer.data(), 64); }, 0x97, fields({"D", "1", "2"}),
         "getJournalStructD device 1, journalType D, dateFrom 1, dateTo 2"},
        {"D kind _str shows the whole type text", [] { return getJournalStructD_str(1, "DX", "1", "2", buffer.data(), 64); },
         0x97, fields({"D", "1", "2"}), "getJournalStructD_str device 1, journalType DX, dateFrom 1, dateTo 2"},
        {"D kind result object", [] { Result r = newResult(); return getJournalStructD_ResultObject(1, 'D', "1", "2", r.get()); },
         0x97, fields({"D", "1", "2"}), "getJournalStructD_ResultObject device 1, journalType D, dateFrom 1, dateTo 2"},
        {"D kind _Str result object logs a lower-case str",
         [] { Result r = newResult(); return getJournalStructD_Str_ResultObject(1, "DX", "1", "2", r.get()); }, 0x97,
         fields({"D", "1", "2"}), "getJournalStructD_str_ResultObject device 1, journalType DX, dateFrom 1, dateTo 2"},
        {"D1 kind shows the first character", [] { return getJournalStructD1(1, "UX", "1", "2", buffer.data(), 64); },
         0x9A, fields({"U", "1", "2"}), "getJournalStructD1 device 1, journalType U, dateFrom 1, dateTo 2"},
        {"D1 result object", [] { Result r = newResult(); return getJournalStructD1_ResultObject(1, "UX", "1", "2", r.get()); },
         0x9A, fields({"U", "1", "2"}), "getJournalStructD1_ResultObject device 1, journalType U, dateFrom 1, dateTo 2"},
        {"Z kind with four digits", [] { return getJournalStructZ(1, 1, 25, buffer.data(), 64); }, 0x98,
         fields({"0001", "0025"}), "getJournalStructZ device 1, numberFrom 1, numberTo 25"},
        {"Z result object", [] { Result r = newResult(); return getJournalStructZ_ResultObject(1, 7, 12345, r.get()); },
         0x98, fields({"0007", "12345"}), "getJournalStructZ_ResultObject device 1, numberFrom 7, numberTo 12345"},
        {"Z1 kind", [] { return getJournalStructZ1(1, "PX", 1, 2, buffer.data(), 64); }, 0x9B,
         fields({"P", "0001", "0002"}), "getJournalStructZ1 device 1docType PX, numberFrom 1, numberTo 2"},
        {"Z1 result object", [] { Result r = newResult(); return getJournalStructZ1_ResultObject(1, "P", 1, 2, r.get()); },
         0x9B, fields({"P", "0001", "0002"}), "getJournalStructZ1_ResultObject device 1docType P, numberFrom 1, numberTo 2"},
        {"U kind", [] { return getJournalStructU(1, "O-1", buffer.data(), 64); }, 0x99, fields({"O-1"}),
         "getJournalStructU device 1, paragonSn O-1"},
        {"U result object", [] { Result r = newResult(); return getJournalStructU_ResultObject(1, "O-1", r.get()); },
         0x99, fields({"O-1"}), "getJournalStructU_ResultObject device 1, paragonSn O-1"},
    });
}

TEST_F(QueryTest, VariableLosesOneLineEndAndShortAnswersAreEmpty) {
    // At most one line end goes, in either byte order, and inner ones stay. An answer under three
    // bytes gives an empty text even without a line end: "ab" becomes "", while "a\r\n" has three
    // bytes and gives "a".
    const struct {
        string answer;
        string value;
    } cases[] = {
        {"0;1;OK\r\n", "0;1;OK"}, {"abc\n\r", "abc"}, {"a\r\n", "a"},   {"x\r\ny\r\n", "x\r\ny"},
        {"abc", "abc"},           {"ab", ""},         {"\r\n", ""},     {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Buffer buffer(32);
        answerNext(0x92, c.answer);
        ASSERT_EQ(getVariable(1, "E21", buffer.data(), buffer.size), 0);
        EXPECT_STREQ(buffer.data(), c.value.c_str());
        Result result = newResult();
        answerNext(0x92, c.answer);
        ASSERT_EQ(getVariableResultObject(1, "E21", result.get()), 0);
        EXPECT_EQ(text(result), c.value);
        answerNext(0x92, c.answer);
        EXPECT_EQ(string(getVariableStr(1, "E21")), c.value);
    }
    // The loop above made 24 calls (8 answers in 3 forms). Without a restart the frame count and
    // the log below would include them.
    restart();
    answerNext(0x92, "0;0;OK\r\n");
    char buffer[16];
    ASSERT_EQ(getVariable(1, "E21", buffer, sizeof buffer), 0);
    const auto recorded = frames();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(body(recorded[0]), fields({"E21"}));
    // Written after the answer, with what the caller got.
    EXPECT_EQ(callLog(), "getVariable device 1, variableCode E21, result 0;0;OK\r\n");
}

TEST_F(QueryTest, VariableFormsLogTheirAnswerAndGiveErrorOnFailure) {
    Result result = newResult();
    answerNext(0x92, "1;2\r\n");
    ASSERT_EQ(getVariableResultObject(1, "B41", result.get()), 0);
    answerNext(0x92, "3;4\r\n");
    EXPECT_STREQ(getVariableStr(1, "B41"), "3;4");
    EXPECT_EQ(callLog(), "getVariableResultObject device 1, variableCode B41, result 1;2\r\n"
                         "getVariableStr device 1, variableCode B41, result 3;4\r\n");

    // A failed query hands nothing out and writes no line.
    restart();
    char buffer[8] = "keep";
    // Three refusals, one for each of the three calls below.
    sim.refuse(0x4A, 0x92, 3);
    EXPECT_EQ(getVariable(1, "B41", buffer, sizeof buffer), 0x4A);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(getVariableResultObject(1, "B41", result.get()), 0x4A);
    // Still the value from the successful query at the top of the test; a refusal does not empty
    // the object.
    EXPECT_EQ(text(result), "1;2");
    // This form returns the text itself and has no room for a code, so the word "Error" stands in
    // for 0x4A.
    EXPECT_STREQ(getVariableStr(1, "B41"), "Error");
    EXPECT_EQ(callLog(), "");
}

TEST_F(QueryTest, TextCopyNeverWritesPastTheBuffer) {
    for (int size : {1, 5, 6, 7}) {
        SCOPED_TRACE(size);
        Buffer buffer(size);
        answerNext(0x92, "12345\r\n");
        ASSERT_EQ(getVariable(1, "X", buffer.data(), size), 0);
        // Five characters and the terminator need 6 bytes. With 5 the text is not cut to "1234";
        // the caller gets an empty string, and the return code is 0 all the same.
        EXPECT_EQ(string(buffer.data()), size >= 6 ? "12345" : "");
        EXPECT_TRUE(buffer.guardIntact());

        Buffer ids(size);
        answerNext(0xAF, "12345");
        ASSERT_EQ(getParagonIDs(1, '4', "O-1", ids.data(), size), 0);
        EXPECT_EQ(string(ids.data()), size >= 6 ? "12345" : "");
        EXPECT_TRUE(ids.guardIntact());

        Buffer interval(size);
        // The text ends at the first zero byte, so "123" needs only 4 bytes. That is why size 5
        // succeeds here but gives an empty string in the two checks above.
        answerNext(0x9C, string("123") + Z + "45");
        ASSERT_EQ(getIntervalFPD(1, 1, "a", "b", interval.data(), size), 0);
        EXPECT_EQ(string(interval.data()), size >= 4 ? "123" : "");
        EXPECT_TRUE(interval.guardIntact());
    }
    // No buffer, or a size below one: nothing is written.
    answerNext(0x92, "12345\r\n");
    EXPECT_EQ(getVariable(1, "X", nullptr, 10), 0);
    // With a size of 0 the whole buffer is guard, so even a lone terminator written at its start
    // would be noticed.
    Buffer none(0);
    answerNext(0x92, "12345\r\n");
    EXPECT_EQ(getVariable(1, "X", none.data(), -3), 0);
    EXPECT_TRUE(none.guardIntact());
}

TEST_F(QueryTest, LastReceiptIsCopiedWithBlanksForZeroBytesAndNoTerminator) {
    // Z is joined in because a literal "AB\0CDE" would be converted only up to its zero byte. The
    // answer is 6 bytes long.
    const string answer = "AB" + Z + "CDE";
    Buffer shortBuffer(4);
    answerNext(0x93, answer);
    ASSERT_EQ(getLastParagon(1, shortBuffer.data(), 4), 0);
    // Unlike the text copy, this one cuts: the first 4 of 6 bytes arrive, with the zero byte
    // turned into a blank.
    EXPECT_EQ(shortBuffer.inside(), "AB C");
    EXPECT_TRUE(shortBuffer.guardIntact());

    Buffer longBuffer(10);
    answerNext(0x93, answer);
    ASSERT_EQ(getLastParagon(1, longBuffer.data(), 10), 0);
    // The four fill characters after the answer show that no terminator is added, so the caller
    // cannot find the end from the buffer alone.
    EXPECT_EQ(longBuffer.inside(), "AB CDE####");

    Result result = newResult();
    answerNext(0x93, answer);
    ASSERT_EQ(getLastParagonResultObject(1, result.get()), 0);
    // The blank replaces a zero byte only in the buffer form; the object keeps the original bytes.
    EXPECT_EQ(text(result), answer);
    EXPECT_EQ(getResultObjectLength(result.get()), 6);
    // Two lines each: the length, then the answer.
    EXPECT_EQ(callLog(), "getLastParagon (6 bytes)\r\n" + answer + "\r\ngetLastParagon (6 bytes)\r\n" + answer +
                             "\r\ngetLastParagonResultObject (6 bytes)\r\n" + answer + "\r\n");
}

// These forms copy all bytes unchanged or none. The D kind is left out because it replaces zero
// bytes and adds one of its own; it has its own test.
TEST_F(QueryTest, ByteCopyFitsWholeOrZeroesTheBuffer) {
    const string answer = "J1" + Z + "J2";
    struct Form {
        const char* name;
        unsigned char command;
        std::function<int(char*, int)> call;
    };
    const Form forms[] = {
        {"journal", 0x9F, [](char* b, int n) { return getJournal(1, b, n); }},
        {"D1", 0x9A, [](char* b, int n) { return getJournalStructD1(1, "D", "1", "2", b, n); }},
        {"Z", 0x98, [](char* b, int n) { return getJournalStructZ(1, 1, 2, b, n); }},
        {"Z1", 0x9B, [](char* b, int n) { return getJournalStructZ1(1, "P", 1, 2, b, n); }},
        {"U", 0x99, [](char* b, int n) { return getJournalStructU(1, "O-1", b, n); }},
        {"backup", 0x79, [](char* b, int n) { return getBCKP(1, "pw", 1, b, n); }},
        {"RAM image", 0x7B, [](char* b, int n) { return getRAMMP(1, "pw", b, n); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        Buffer fits(8);
        answerNext(form.command, answer);
        ASSERT_EQ(form.call(fits.data(), 8), 0);
        // Five bytes in a buffer of 8: the zero byte is kept and the last three bytes are not
        // touched.
        EXPECT_EQ(fits.inside(), answer + "###");
        Buffer tooSmall(4);
        answerNext(form.command, answer);
        ASSERT_EQ(form.call(tooSmall.data(), 4), 0);
        // Five bytes do not fit in 4, so all 4 become zero. The code is 0 as for a fitting answer,
        // so only the contents tell the two apart.
        EXPECT_EQ(tooSmall.inside(), string(4, '\0'));
        EXPECT_TRUE(tooSmall.guardIntact());
        Buffer empty(4);
        answerNext(form.command, "");
        ASSERT_EQ(form.call(empty.data(), 4), 0);
        // An empty answer leaves the buffer as it was, which differs from the zeroes of one that
        // is too small.
        EXPECT_EQ(empty.inside(), "####");
    }

    Buffer counted(4);
    int count = -1;
    answerNext(0x9F, string(10, 'j'));
    ASSERT_EQ(getJournal_str_count(1, counted.data(), 4, &count), 0);
    EXPECT_EQ(counted.inside(), string(4, '\0'));
    // The count is the length of the whole answer, not of what was copied. A caller with 4 bytes
    // learns that 10 are needed.
    EXPECT_EQ(count, 10);
    answerNext(0x9F, "jj");
    ASSERT_EQ(getJournal_str_count(1, counted.data(), 4, &count), 0);
    EXPECT_EQ(count, 2);
}

TEST_F(QueryTest, DJournalWritesBlanksForZeroBytesAndEndsWithAZeroByte) {
    const string answer = "a" + Z + "b";
    Buffer roomy(6);
    answerNext(0x97, answer);
    ASSERT_EQ(getJournalStructD(1, 'D', "1", "2", roomy.data(), 6), 0);
    // Three characters and a closing zero take 4 of the 6 bytes; the rest keeps its fill.
    EXPECT_EQ(roomy.inside(), "a b" + Z + "##");
    Buffer exact(3);
    answerNext(0x97, answer);
    ASSERT_EQ(getJournalStructD_str(1, "D", "1", "2", exact.data(), 3), 0);
    // When the answer fills the buffer exactly, the closing zero is dropped and not written behind
    // it. The caller must then rely on the size.
    EXPECT_EQ(exact.inside(), "a b");
    EXPECT_TRUE(exact.guardIntact());
    Buffer empty(3);
    answerNext(0x97, "");
    ASSERT_EQ(getJournalStructD(1, 'D', "1", "2", empty.data(), 3), 0);
    EXPECT_EQ(empty.inside(), Z + "##");

    Result result = newResult();
    answerNext(0x97, answer);
    ASSERT_EQ(getJournalStructD_ResultObject(1, 'D', "1", "2", result.get()), 0);
    EXPECT_EQ(text(result), "a b" + Z);
    // The added zero counts towards the length: 3 answer bytes make 4, and the empty answer below
    // makes 1.
    EXPECT_EQ(getResultObjectLength(result.get()), 4);
    answerNext(0x97, "");
    ASSERT_EQ(getJournalStructD_Str_ResultObject(1, "D", "1", "2", result.get()), 0);
    EXPECT_EQ(getResultObjectLength(result.get()), 1);

    // The other result-object forms keep zero bytes and add nothing.
    answerNext(0x9F, answer);
    ASSERT_EQ(getJournal_ResultObject(1, result.get()), 0);
    EXPECT_EQ(text(result), answer);
    answerNext(0xAF, answer);
    ASSERT_EQ(getParagonIDs_str_ResultObject(1, "4x", "O-1", result.get()), 0);
    EXPECT_EQ(text(result), answer);
}

TEST_F(QueryTest, AnswersSplitOverBlocksAndResentBlocksAreJoined) {
    string answer;
    // A repeating alphabet and not one single letter, so that a lost, doubled or swapped block
    // shifts the pattern and fails the comparison.
    for (int i = 0; i < 700; ++i)
        answer += static_cast<char>('a' + i % 26);
    // Uneven block sizes move the joins away from regular offsets, and the bad copy must not leave
    // its bytes in the joined result.
    fmsim::AnswerShape shape;
    shape.blockSizes = {100, 7, 256};
    shape.badCopies = 1;
    sim.shapeAnswers(shape, 0x9F, 1);
    Result result = newResult();
    answerNext(0x9F, answer);
    ASSERT_EQ(getJournal_ResultObject(1, result.get()), 0);
    EXPECT_EQ(text(result), answer);

    fmsim::AnswerShape eot;
    eot.blockSizes = {3};
    eot.endWithEot = true;
    sim.shapeAnswers(eot, 0x99, 1);
    answerNext(0x99, "0123456789");
    ASSERT_EQ(getJournalStructU_ResultObject(1, "O-1", result.get()), 0);
    EXPECT_EQ(text(result), "0123456789");
}

TEST_F(QueryTest, FileFormsWriteTheAnswerAndReportEveryFailure) {
    // Both kinds of line end and a zero byte, so a file written in text mode or up to the first
    // zero would differ from the answer.
    const string answer = "riadok 1\r\n" + Z + "riadok 2\n";
    struct Form {
        const char* name;
        unsigned char command;
        // True for the forms that open the file before they ask. The others fetch the answer
        // first, so they have already sent one frame when the file turns out to be unusable.
        bool streamed;
        std::function<int(const char*)> call;
    };
    const Form forms[] = {
        {"journal", 0x9F, false, [](const char* f) { return getJournal_str_tofile(1, f); }},
        {"D", 0x97, false, [](const char* f) { return getJournalStructD_str_tofile(1, "D", "1", "2", f); }},
        {"D1", 0x9A, false, [](const char* f) { return getJournalStructD1_tofile(1, "D", "1", "2", f); }},
        {"Z", 0x98, false, [](const char* f) { return getJournalStructZ_tofile(1, 1, 2, f); }},
        {"U", 0x99, false, [](const char* f) { return getJournalStructU_tofile(1, "O-1", f); }},
        {"Z1", 0x9B, true, [](const char* f) { return getJournalStructZ1_tofile(1, "P", 1, 2, f); }},
        {"saved journal", 0x9F, true, [](const char* f) { return saveJournalToFile(1, 'J', 3, f); }},
        {"saved journal _str", 0x9F, true, [](const char* f) { return saveJournalToFile_str(1, "JX", 3, f); }},
        {"backup", 0x79, true, [](const char* f) { return saveBCKP(1, "pw", 2, f); }},
        {"RAM image", 0x7B, true, [](const char* f) { return saveRAMMP(1, "pw", f); }},
    };
    const string file = folder.file("journal.bin");
    // The folder "missing" is not created, so no file can be opened under this path.
    const string missing = folder.file("missing/journal.bin");
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        restart();
        answerNext(form.command, answer);
        ASSERT_EQ(form.call(file.c_str()), 0);
        EXPECT_EQ(readFile(file), answer);
        ASSERT_EQ(frames().size(), 1u);
        EXPECT_EQ(frames()[0].command, form.command);

        // A file that cannot be created: -10201; the streamed forms send nothing then.
        restart();
        answerNext(form.command, answer);
        EXPECT_EQ(form.call(missing.c_str()), -10201);
        EXPECT_EQ(frames().size(), form.streamed ? 0u : 1u);
        // The question was not sent, so the scripted answer is still waiting. Left there, it would
        // answer a later request in place of its own.
        if (form.streamed)
            sim.clearFaults();

        // A file that cannot take the bytes (disk full) is a failure too, not a success.
        if (std::filesystem::is_character_file("/dev/full")) {
            // /dev/full can be opened, but writes to it fail with "no space". This reaches the
            // write error without a full disk, on systems that have the device.
            answerNext(form.command, answer);
            EXPECT_EQ(form.call("/dev/full"), -10201);
        }

        // A refused question leaves the earlier file untouched.
        std::ofstream(file, std::ios::binary) << "old";
        sim.refuse(0x4A, form.command);
        EXPECT_EQ(form.call(file.c_str()), 0x4A);
        EXPECT_EQ(readFile(file), "old");

        // A disk that fills up halfway leaves no part of the answer: the earlier file stays whole.
        answerNext(form.command, string(300000, 'j'));
        {
            // The answer of 300000 bytes runs into this limit of 100000 partway. The limit object
            // lives in its own block so that the checks after it do not run under the limit.
            FileSizeLimit full(100000);
            EXPECT_EQ(form.call(file.c_str()), -10201);
        }
        EXPECT_EQ(readFile(file), "old");
        // The one match is the earlier file itself; a leftover temporary file with the same prefix
        // would make it two.
        EXPECT_EQ(filesNamed("journal.bin"), 1u);
        // A streamed answer stops halfway, its rest still on the link: a fresh link for the next form.
        closeFM();
        ASSERT_EQ(openFM(sim.address().c_str()), 0);
    }
}

TEST_F(QueryTest, LinkFailuresHandNothingOut) {
    const string file = folder.file("journal.bin");
    Result result = newResult();
    // Set directly, as a marker: any failing call that clears or fills the object changes it.
    result->bytes = "kept";
    Buffer buffer(8);

    sim.garbage("\x41", 0x9F);
    EXPECT_EQ(getJournal_ResultObject(1, result.get()), -10002);
    sim.silence(0x9F, 3);
    // Silence gives -10202, while the unexpected byte above gives -10002, so a caller can tell a
    // mute device from one that answers wrongly.
    EXPECT_EQ(getJournal(1, buffer.data(), 8), -10202);
    EXPECT_EQ(text(result), "kept");
    EXPECT_EQ(buffer.inside(), string(8, '#'));

    // A dropped connection in the middle of a streamed file leaves no file; the next request
    // connects anew.
    sim.dropNext(0x9F);
    EXPECT_EQ(saveJournalToFile(1, 'J', 1, file.c_str()), -10201);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Also counts names that only begin with the file name, which the exists check above would
    // miss.
    EXPECT_EQ(filesNamed("journal.bin"), 0u);
    answerNext(0x9F, "ok");
    EXPECT_EQ(getJournal_ResultObject(1, result.get()), 0);
    EXPECT_EQ(text(result), "ok");
}

TEST_F(QueryTest, FileNamesAreWindows1250) {
    const string name = folder.file("denn\xed\x6b.bin");  // "denník" in Windows-1250
    answerNext(0x9F, "abc");
    ASSERT_EQ(getJournal_str_tofile(1, name.c_str()), 0);
    // The call got the letter í as the single byte ED, but the file is looked up under its UTF-8
    // name, where the letter is C3 AD. It is found only if the library converted the name. The
    // cast is needed because u8 literals have the type char8_t.
    EXPECT_EQ(readFile(folder.file(reinterpret_cast<const char*>(u8"denník.bin"))), "abc");
}

TEST_F(QueryTest, ParagonIdsFormsAndTheirLogs) {
    Buffer buffer(41);
    // 40 characters and the terminator need exactly 41 bytes: the first call fits, and the second,
    // with a size of 40, gives an empty string.
    const string ids(40, '7');
    answerNext(0xAF, ids);
    ASSERT_EQ(getParagonIDs(1, '4', "12345678901", buffer.data(), 41), 0);
    EXPECT_EQ(string(buffer.data()), ids);
    answerNext(0xAF, ids);
    ASSERT_EQ(getParagonIDs_str(1, "4x", "1", buffer.data(), 40), 0);
    EXPECT_EQ(string(buffer.data()), "");
    Result result = newResult();
    answerNext(0xAF, "a;b");
    ASSERT_EQ(getParagonIDs_ResultObject(1, '4', "1", result.get()), 0);
    EXPECT_EQ(text(result), "a;b");
    const auto recorded = frames();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(body(recorded[0]), fields({"4", "12345678901"}));
    EXPECT_EQ(body(recorded[1]), fields({"4", "1"}));
    // The first two lines come from different calls: getParagonIDs_str logs under the name of the
    // form without the suffix, and shows the type as the single character sent.
    EXPECT_EQ(callLog(), "getParagonIDsdevice 1inputType 4input 12345678901\r\n"
                         "getParagonIDsdevice 1inputType 4input 1\r\n"
                         "getParagonIDs_ResultObjectdevice 1inputType 4input 1\r\n");
}

TEST_F(QueryTest, BackupCommandsFramesAndLogs) {
    Buffer buffer(1024, '#');
    answerNext(0x79, string(512, 'b'));
    ASSERT_EQ(getBCKP(1, "pw", 3, buffer.data(), 1024), 0);
    EXPECT_EQ(buffer.inside(), string(512, 'b') + string(512, '#'));
    answerNext(0x7B, "ram");
    ASSERT_EQ(getRAMMP(1, "pw", buffer.data(), 1024), 0);
    const auto recorded = frames();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(body(recorded[0]), fields({"pw", "3"}));
    EXPECT_EQ(body(recorded[1]), fields({"pw"}));
    // The password has two characters but is logged as five stars, so the line does not give away
    // its length. The missing blanks around it are part of the expected text.
    EXPECT_EQ(callLog(), "getBCKP device 1password *****page 3\r\ngetRAMMP device 1password *****\r\n");
}

}  // namespace
}  // namespace skarn::testing
