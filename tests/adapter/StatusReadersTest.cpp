/*
 * Checks the readers that turn the module's semicolon-separated answers into status, identity, VAT
 * and payment values, and the setters that belong to them. A test plants an answer for a variable
 * in the simulator, calls a reader and compares the result; variablesAsked() and frames() show
 * what was really requested and in which order. Readers differ on a bad answer: the printer status
 * falls back and logs, readVar212 gives 0, and the receipt reads raise AnswerFormError. Answers
 * put into options are set before startDevice(), later ones through the simulator.
 */
#include "AdapterTestSupport.h"
#include "tests/support/RecordingLog.h"

#include <map>

using namespace adaptertest;
using namespace Qorv;

// There is no SetUp of its own, because some tests fill options.variables before they start the
// device.
class StatusReaders : public AdapterTest {};

TEST_F(StatusReaders, printerStatusForms)
{
    startDevice();
    auto& wrapper = openWrapper();
    struct Case {
        const char* answer;
        PrinterStatus expected;
    };
    // Two forms are accepted after the leading 0: four bytes in hexadecimal, or plain flags that
    // match the fields of PrinterStatus in order. With four flags the last two fields stay false.
    // The third row shows that 0x04 alone in the last byte sets nothing, while 0x0C in the row
    // above sets the fifth field.
    const Case cases[] = {
        {"0;0x12;0x00;0x00;0x00", {false, false, false, true, false, false}},
        {"0;0x1A;0x04;0x28;0x0C", {true, true, true, false, true, false}},
        {"0;0x12;0x00;0x00;0x04", {false, false, false, true, false, false}},
        {"0;0;0;0;1;0;0", {false, false, false, true, false, false}},
        {"0;0;0;0;1", {false, false, false, true, false, false}},
        {"0;1;1;1;0;1;1", {true, true, true, false, true, true}},
    };
    // Created after the wrapper is open, so entries logged while opening do not count.
    RecordingLog log;
    for (const Case& c : cases) {
        sim->setVariable("F92", c.answer);
        const PrinterStatus s = wrapper.getPrinterStatus();
        EXPECT_EQ(s.cutterError, c.expected.cutterError) << c.answer;
        EXPECT_EQ(s.coverOpen, c.expected.coverOpen) << c.answer;
        EXPECT_EQ(s.unrecoverableError, c.expected.unrecoverableError) << c.answer;
        EXPECT_EQ(s.online, c.expected.online) << c.answer;
        EXPECT_EQ(s.paperNearEnd, c.expected.paperNearEnd) << c.answer;
        EXPECT_EQ(s.notReady, c.expected.notReady) << c.answer;
    }
    // The fallback for an unreadable answer logs an entry, so an empty log shows that these forms
    // were really understood.
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(StatusReaders, printerStatusFallsBackAndLogs)
{
    startDevice();
    auto& wrapper = openWrapper();
    RecordingLog log;
    // One empty byte or one flag that is no number spoils the whole answer; the readable parts are
    // not used.
    for (const char* answer : {"0;0x12;0x00;;0x00", "0;0;0;maybe;1"}) {
        sim->setVariable("F92", answer);
        const PrinterStatus s = wrapper.getPrinterStatus();
        EXPECT_FALSE(s.online) << answer;
        // The fallback reports the worst case: offline with each fault flag set, so a caller does
        // not take an unreadable status for a ready printer.
        EXPECT_TRUE(s.notReady && s.cutterError && s.coverOpen && s.unrecoverableError && s.paperNearEnd) << answer;
    }
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0], (std::pair<int16_t, std::string>{
                                    -999, "The answer to F92 is not in the module's form: '0;0x12;0x00;;0x00'"}));
    EXPECT_EQ(log.entries()[1],
              (std::pair<int16_t, std::string>{-999, "The answer to F92 is not in the module's form: '0;0;0;maybe;1'"}));

    // A refused request is caught inside the reader as well: the caller gets the offline status,
    // and the error text goes to the log as the third entry.
    sim->refuse(150, kVariable);
    EXPECT_FALSE(wrapper.getPrinterStatus().online);
    ASSERT_EQ(log.entries().size(), 3u);
    // rfind with position 0 tests the beginning of the message; the arguments after the bracket
    // are left open.
    EXPECT_EQ(log.entries()[2].second.rfind("skarn invalid response code: 150 on request: getVariableResultObj(", 0), 0u);
}

TEST_F(StatusReaders, firmwareLevelGatesTheNewerVariables)
{
    // The last field of F11 is the firmware level. At 120 the readers do without F71 and 212, at
    // 121 they ask for them.
    options.variables["F11"] = "0;1;0;0;0;{receiptState};0;120";
    options.variables["212"] = "0;0;0.03";
    options.variables["F71"] = "0;0;0;0;FM 2.0";
    options.variables["B41"] = "0;a;b;c;d;e;f;g;h";
    startDevice();
    auto& wrapper = openWrapper();
    EXPECT_EQ(wrapper.getFirmwareLevel(), "120");
    EXPECT_EQ(wrapper.getSoftwareName(), "QORV s.r.o. zAdadUV1");
    // The simulator would answer 0.03, so the 0 shows that 212 was not asked at this level.
    EXPECT_EQ(wrapper.readVar212(), 0.0);
    // The first six fields after the leading 0 are passed on, while the seventh place holds the
    // rounding value, 0.00 at this level, and not the g of the answer.
    EXPECT_EQ(wrapper.readB41(), (std::array<std::string, 7>{"a", "b", "c", "d", "e", "f", "0.00"}));
    // In order: one F11 for the level, one for the name, one for the rounding, then B41 followed
    // by its own F11.
    EXPECT_EQ(variablesAsked(), (std::vector<std::string>{"F11", "F11", "F11", "B41", "F11"}));

    sim->clearFrames();
    // The level is read again for each call and not remembered, so the change takes effect on the
    // open wrapper.
    sim->setVariable("F11", "0;1;0;0;0;{receiptState};0;121");
    EXPECT_EQ(wrapper.getSoftwareName(), "FM 2.0");
    EXPECT_DOUBLE_EQ(wrapper.readVar212(), 0.03);
    EXPECT_EQ(wrapper.readB41()[6], "0.03");
    EXPECT_EQ(variablesAsked(), (std::vector<std::string>{"F11", "F71", "F11", "212", "B41", "F11", "212"}));

    // A level that is no number: the rounding reader gives 0, the others raise the conversion error.
    sim->setVariable("F11", "0;1;0;0;0;0;0;new");
    EXPECT_EQ(wrapper.readVar212(), 0.0);
    EXPECT_THROW(wrapper.getSoftwareName(), std::invalid_argument);
    EXPECT_THROW(wrapper.readB41(), std::invalid_argument);
}

TEST_F(StatusReaders, roundingReaderNeverRaises)
{
    options.variables["212"] = "0;0;abc";
    startDevice();
    auto& wrapper = openWrapper();
    EXPECT_EQ(wrapper.readVar212(), 0.0);
    sim->refuse(52, kVariable, -1);
    EXPECT_EQ(wrapper.readVar212(), 0.0);
    // The refusals are lifted before the stop, so the last call meets a device that does not
    // answer and not one that refuses.
    sim->clearFaults();
    sim->stop();
    EXPECT_EQ(wrapper.readVar212(), 0.0);
}

TEST_F(StatusReaders, identityStorageAndCounters)
{
    // The answer ends after two values; the reader leaves the remaining fields empty instead of
    // failing.
    options.variables["E31"] = "0;SN1;IC";
    startDevice();
    sim->setReceiptNumber(0);
    auto& wrapper = openWrapper();
    const FmInfo info = wrapper.getFmInfo();
    EXPECT_EQ(info.serialNumber, "SN1");
    EXPECT_EQ(info.ico, "IC");
    EXPECT_EQ(info.dic, "");
    EXPECT_EQ(info.kp, "");
    EXPECT_EQ(info.icDph, "");

    const auto storage = wrapper.readB11();
    EXPECT_EQ(storage[0], "E");
    EXPECT_EQ(storage[5], "1000000");
    EXPECT_EQ(storage[6], "999000");
    EXPECT_EQ(wrapper.readB31(), "31122030");
    EXPECT_EQ(wrapper.readE21(), "00000000000");  // no receipt yet
    EXPECT_EQ(wrapper.readB21(), 0);
    // The module's null is read as 0, the same as a count of zero.
    sim->setVariable("B21", "0;null");
    EXPECT_EQ(wrapper.readB21(), 0);
    sim->setVariable("B21", "0;7");
    EXPECT_EQ(wrapper.readB21(), 7);
}

TEST_F(StatusReaders, vatPayerFlag)
{
    startDevice();
    auto& wrapper = openWrapper();
    // The module's field has the opposite sense: 1 or true means the seller is not a VAT payer.
    for (const auto& [field, payer] : {std::pair<const char*, bool>{"1", false}, {"true", false}, {"0", true},
                                       {"false", true}}) {
        sim->setVariable("151", std::string("0;0;0;") + field);
        EXPECT_EQ(wrapper.isVatPayer(), payer) << field;
    }
}

TEST_F(StatusReaders, vatRates)
{
    startDevice();
    auto& wrapper = openWrapper();
    // One request is sent per rate, with the letters A to E in the order of the list.
    wrapper.setVatRates({23, 19, 5, 0, 0});
    const auto sent = framesOf(kSetVat);
    ASSERT_EQ(sent.size(), 5u);
    const char letters[] = "ABCDE";
    // The three rates above zero go with 1, 2 and 3, the two zero rates with 0. Only the first
    // character of the field is compared.
    const char* reverse[] = {"1", "2", "3", "0", "0"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i].field(0), "Mkrat992");
        EXPECT_EQ(sent[i].field(1), std::string(1, letters[i]));
        EXPECT_EQ(sent[i].field(3).substr(0, 1), reverse[i]) << sent[i].field(3);
    }
    EXPECT_EQ(wrapper.getVatRates(), (std::array<int16_t, 5>{23, 19, 5, 0, 0}));

    // The first failure ends the sequence; its text hides the password.
    sim->clearFrames();
    sim->refuse(53, kSetVat);
    try {
        wrapper.setVatRates({20, 10, 0, 0, 0});
        FAIL();
    } catch (const InvalidResponseError& e) {
        EXPECT_EQ(std::string(e.what()), "skarn invalid response code: 53 on request: setVat(1,*****,A,20,1)");
    }
    EXPECT_EQ(framesOf(kSetVat).size(), 1u);
}

TEST_F(StatusReaders, paymentNamesAreCached)
{
    startDevice();
    // The simulator counts payment names from 1 and the wrapper's list from 0, so name 3 is found
    // at index 2.
    sim->setPaymentName(3, "Karta");
    auto& wrapper = openWrapper();
    const auto names = wrapper.getPaymentNames();
    EXPECT_EQ(names[0], "Uhradené");
    EXPECT_EQ(names[2], "Karta");
    EXPECT_EQ(names[8], "Hotovosť");
    // Nine variables fill the list; the last is E7G, the name for cash at index 8.
    EXPECT_EQ(variablesAsked(),
              (std::vector<std::string>{"E71", "E72", "E73", "E74", "E75", "E76", "E77", "E78", "E7G"}));
    sim->clearFrames();
    EXPECT_EQ(wrapper.getPaymentNames(), names);
    EXPECT_EQ(wrapper.paymentName(2), "Karta");
    // The second list and the single name come from the wrapper's memory, so neither sends a
    // frame.
    EXPECT_TRUE(frames().empty());
}

TEST_F(StatusReaders, settingPaymentNames)
{
    startDevice();
    auto& wrapper = openWrapper();
    // Empty names are skipped and the X in third place is not sent. A name goes out with its index
    // plus one, so D at index 3 has number 4. The two fixed names follow at the end, which means
    // number 1 is sent twice.
    wrapper.setPaymentNames({"A", "", "X", "D", "", "", "", "", ""}, true);
    const auto sent = framesOf(kPaymentType);
    ASSERT_EQ(sent.size(), 4u);
    const std::pair<std::string, std::string> expected[] = {{"A", "1"}, {"D", "4"}, {"Hotovosť", "16"},
                                                            {"Uhradené", "1"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].field(0), expected[i].first);
        EXPECT_EQ(sent[i].field(1), expected[i].second);
    }
    EXPECT_EQ(sent[2].field(2).substr(0, 2), "99");
    sim->clearFrames();
    // The fixed name was sent last for number 1, so it replaces A in the remembered list too; no
    // frame is needed to read it back.
    EXPECT_EQ(wrapper.paymentName(0), "Uhradené");
    EXPECT_EQ(wrapper.paymentName(3), "D");
    EXPECT_TRUE(frames().empty());
}

// The reads that decide or finish a receipt take an answer only in the module's own form; another
// question's answer (the state for the last number, the last number for the receipt data) fails.
TEST_F(StatusReaders, theReceiptReadsTakeOnlyTheModulesForms)
{
    startDevice();
    auto& wrapper = openWrapper();
    struct Case {
        const char* variable;
        const char* answer;
        bool taken;
    };
    // A taken answer must fit in form and in content: digits for the last number, a filled state,
    // and receipt data for the number asked for. A null uid passes only together with the offline
    // flag 1 and a filled OKP.
    const Case cases[] = {
        {"E21", "0;0;00000000007", true},
        {"E21", "0;1;0;0;0;0;0;121", false},  // the state answer
        {"E21", "0;0;", false},
        {"E21", "0;0;7x", false},
        {"F11", "0;1;0;0;0;2;0;121", true},
        {"F11", "0;0;00000000007", false},  // the last-number answer
        {"F11", "0;1;0;0;0;;0;121", false},
        {"B41", "0;00000000007;O-0AF3;OKP1;5.00;0;", true},
        {"B41", "0;7;O-0AF3;OKP1;5.00;0;TX", true},              // leading zeros aside
        {"B41", "0;00000000007;null;OKP1;5.00;1;", true},        // offline: no uid, an OKP
        {"B41", "0;00000000006;O-0AF3;OKP1;5.00;0;", false},     // another receipt's
        {"B41", "0;0;00000000007", false},                       // the last-number answer
        {"B41", "0;00000000007;00000000007;OKP1;5.00;0;", false},  // no uid form
        {"B41", "0;00000000007;null;;5.00;1;", false},           // offline without an OKP
        {"B41", "0;00000000007;null;OKP1;5.00;0;", false},       // no uid, not offline
    };
    // The simulator's own answers are kept before the first change and put back ahead of each
    // case, so a single variable differs at a time.
    const std::map<std::string, std::string> defaults = {
        {"E21", sim->variableTemplate("E21")}, {"F11", sim->variableTemplate("F11")}, {"B41", sim->variableTemplate("B41")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + c.answer);
        for (const auto& [code, value] : defaults)
            sim->setVariable(code, value);
        sim->setVariable(c.variable, c.answer);
        // Picks the reader for the variable under test. The good answers above are built for these
        // results: last number 7, state 2 and, for receipt 7, OKP1 as the third value after the
        // leading 0.
        const auto read = [&] {
            const std::string v = c.variable;
            if (v == "E21")
                EXPECT_EQ(wrapper.lastReceiptNumber(), 7);
            else if (v == "F11")
                EXPECT_EQ(wrapper.readReceiptState(), 2);
            else
                EXPECT_EQ(wrapper.readReceiptData(7)[2], "OKP1");
        };
        if (c.taken) {
            EXPECT_NO_THROW(read());
        } else {
            try {
                read();
                ADD_FAILURE() << "taken";
            } catch (const AnswerFormError& error) {
                // The error carries the variable and the raw answer, so a log can show which read
                // went wrong and what arrived.
                EXPECT_EQ(error.variable(), c.variable);
                EXPECT_EQ(error.answer(), c.answer);
            }
        }
    }
}

