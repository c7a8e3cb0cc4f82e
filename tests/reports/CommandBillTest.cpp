// Command bills through the input folder and the TCP bill server into the simulated fiscal
// module: the requests each command sends, its answer file and its reply.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "db/SummaryService.h"
#include "intake/TcpBillListener.h"
#include "platform/Clock.h"
#include "tests/intake/IntakeTestSupport.h"
#include "tests/reports/DeviceRequests.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestTime.h"

namespace modeltest {
namespace {


// The two period dates of a summary document (the database's clock) as <date>.
std::string maskDates(std::string document) {
    for (const char* key : {"\"dateFrom\":\"", "\"dateTo\":\""}) {
        const std::size_t at = document.find(key);
        if (at != std::string::npos) document.replace(at + std::strlen(key), 19, "<date>");
    }
    return document;
}

std::string bill(const std::string& command) { return "\x1B" + command + "\x1B" "e"; }

struct CommandBills : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }

    // Runs one bill from the input folder with fresh answer files and an empty frame record.
    void run(const std::string& text) {
        sim->clearFrames();
        std::remove(folder.file("Fm_sts.bin").c_str());
        std::remove(folder.file("info.txt").c_str());
        dropBill(text);
        ASSERT_TRUE(runBill());
    }

    std::string file(const char* name) { return folder.exists(name) ? folder.read(name) : "<none>"; }

    // Twice a refused location bill (-507), then one the module takes; the second time the read
    // of the last receipt is refused, which a location bill takes nothing from. `send` runs a bill
    // and gives its answer.
    void expectGpsAfterALocationBill(const std::function<std::string(const std::string&)>& send) {
        std::size_t lastReceiptRead = 0;  // its frame, counted from the location bill's first
        for (const bool lastReceiptRefused : {false, true}) {
            SCOPED_TRACE(lastReceiptRefused ? "last receipt refused" : "last receipt read");
            const std::size_t errorsBefore = ui.callsOf("error:").size();
            send("\x1BG^G X48.15^k\r\n\x1B" "e");
            ASSERT_EQ(infoState(), "-507");
            const std::size_t before = sim->frameCount();
            if (lastReceiptRefused) sim->refuseAtFrame(before + lastReceiptRead, 0x4A);
            send(kLocationBill);
            EXPECT_EQ(folder.read("info.txt").substr(0, 8), "1\r\nGPS\r\n");
            EXPECT_EQ(ui.callsOf("error:").size(), errorsBefore + 1);  // the refused bill's only
            ASSERT_EQ(framesOf(kLocation).size(), 1u);
            const auto reads = framesOf(kVariable);
            const auto b41 = std::find_if(reads.begin(), reads.end(), [](const fmsim::Frame& f) { return f.field(0) == "B41"; });
            ASSERT_NE(b41, reads.end());
            if (lastReceiptRefused) {
                EXPECT_EQ(b41->index, before + lastReceiptRead);
                EXPECT_TRUE(logged(-999));
            }
            lastReceiptRead = b41->index - before;
            const std::string answer = send(bill("!I"));
            EXPECT_NE(answer.find("\"billType\":\"GPS\""), std::string::npos) << answer;
            EXPECT_NE(answer.find("\"errCode\":1,"), std::string::npos) << answer;
        }
    }
};

// A question the module refuses is one entry in the error log, whoever passes its error on.
TEST_F(CommandBills, ARefusedQuestionIsLoggedOnce) {
    openModel();
    sim->refuse(150, 0x93);  // the last receipt's text
    run(bill("Q"));
    std::vector<std::pair<int16_t, std::string>> refused;
    for (const auto& entry : log.entries())
        if (entry.first == 150) refused.push_back(entry);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].second.find("on request: getLastParagon("), std::string::npos) << refused[0].second;
}

TEST_F(CommandBills, AfterALocationBillTheStatusSaysGps) {
    openModel();
    expectGpsAfterALocationBill([this](const std::string& text) {
        run(text);
        return file("Fm_sts.bin");
    });
}

TEST_F(CommandBills, ActionsSendTheirRequestsAndAnswerNothing) {
    ZoneGuard zone("Europe/Bratislava");
    platform::FixedClock clock(localInstant(2025, 6, 17, 12, 0, 0));
    const struct {
        std::string bill;
        std::vector<std::string> requests;
    } cases[] = {
        {bill("nAhoj\nsvet\r\n"), {"D5|2|1|40|2", "20|0|3|1|0|0|0", "32|0|Ahoj", "32|0|svet", "22|0|0"}},
        {bill("FAB"), {"C7|~41~42"}},
        {bill("o"), {"C7|~1B~70~00~20~80", "C7|~1B~70~01~20~80"}},
        {bill("d"), {"50|Z|1"}},
        {bill("x"), {"50|X|1"}},
        {bill("m"), {"52|1|01062025|30062025"}},
        {bill("XS00000000003\r00000000007\r\n"), {"53|1|3|7"}},
        {bill("XD20240201\r20240229\r\n"), {"52|1|01022024|29022024"}},
        {bill("c"), {"2A"}},
        {bill(">"), {}},
        {bill("XZ20240201\r20240229"), {}},
    };
    openModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill);
        run(c.bill);
        EXPECT_EQ(requests(*sim), c.requests);
        EXPECT_EQ(file("Fm_sts.bin"), "<none>");
        EXPECT_EQ(file("info.txt"), "<none>");
    }
    EXPECT_TRUE(ui.callsOf("error:").empty());
}
TEST_F(CommandBills, MalformedPeriodsAreRefusedBeforeAnyRequest) {
    const char* bills[] = {
        "XS0000000003\r00000000007",    // ten digits
        "XS0000000000A\r00000000007",   // a letter
        "XS00000000003",                 // no CR
        "XS00000000003\r\n00000000007",  // the LF joins the second value
        "XD2024020\r20240229",           // seven digits
        "XD20250230\r20250301",          // 30 February
        "XD20251301\r20251231",          // month 13
        "XD20250100\r20250131",          // day 00
    };
    openModel();
    for (const char* text : bills) {
        SCOPED_TRACE(text);
        run(bill(text));
        EXPECT_EQ(requests(*sim), std::vector<std::string>{});
        EXPECT_EQ(infoState(), "-520");
        EXPECT_EQ(ui.callsOf("error:").back(), "error:-520:Invalid summary intervals inserted");
    }
}

TEST_F(CommandBills, AnswersGoIntoTheFileTheirCommandSelects) {
    config().setIdentHeader("Predajňa \"U nás\"\r\n");
    const struct {
        std::string bill;
        const char* statusFile;
        const char* infoFile;
        std::vector<std::string> requests;
    } cases[] = {
        {bill("\x11"), "<none>", "9999\r\n1", {}},
        {bill("!v"), "1300", "<none>", {}},
        {bill("!C"), "NOT SUPPORTED", "<none>", {}},
        {bill("!D"), "88812345678900001", "<none>", {}},
        {bill("!O"), "00000", "<none>", {}},
        {bill("!c"), "20301231", "<none>", {}},
        {bill("!d"), "20\r\n10\r\n00\r\n00\r\n00\r\n", "<none>", {}},
        {bill("!h"), "Predajňa \"U nás\"\r\n", "<none>", {}},
        {bill("!x"), "", "<none>", {}},
        {bill("!"), "", "<none>", {}},
        {bill("i"), "<none>", "RU730090", {}},
        {bill("+T1"), "FALSE", "<none>", {}},
        {bill("!T"), "1", "<none>", {}},
        {bill("+T1 "), "FALSE", "<none>", {}},
        {bill("+t0"), "FALSE", "<none>", {}},
        {bill("!T"), "1", "<none>", {}},
        {bill("+T0"), "FALSE", "<none>", {}},
        {bill("!T"), "0", "<none>", {}},
        {bill("C0000123\r\n"), "TRUE", "<none>", {"59|0000123"}},
        {bill("Cabc"), "TRUE", "<none>", {"59|"}},
        {bill("g"), "<none>", "<none>", {}},
        {bill("L"), "<none>", "<none>", {}},
    };
    openModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill);
        run(c.bill);
        EXPECT_EQ(file("Fm_sts.bin"), c.statusFile);
        EXPECT_EQ(file("info.txt"), c.infoFile);
        EXPECT_EQ(requests(*sim), c.requests);
    }
    // the printer offline: the status byte 0x10 makes the number 4097
    sim->setVariable("F92", "0;0;0;0;0;0;0");
    run(bill("\x11"));
    EXPECT_EQ(file("info.txt"), "9999\r\n4097");
    EXPECT_TRUE(ui.callsOf("error:").empty());
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(CommandBills, JsonDocumentsWhole) {
    openModel();
    run(bill("!s"));
    EXPECT_EQ(file("Fm_sts.bin"),
              "{\"name\":\"QORV\",\"printerReady\":true,\"serialNumber\":\"1234567890123456\",\"spaceTotal\":1000000,"
              "\"spaceFree\":999000,\"version\":\"1.0\",\"type\":\"E\",\"lastReceipt\":\"00000000000\",\"lastProcDate\":\"\","
              "\"certifValid\":\"2030-12-31\",\"errorReceipt\":\"\",\"offlineCount\":0,\"procType\":\"\"}");
    // device texts that are no JSON value: a quote escaped, a bare value that is no number made 0
    sim->setVariable("B11", "0;E;1\"0/a;0;0;0;12ab;999000;0;0;0;0");
    sim->setVariable("F92", "0;0;0;0;0;0;0");
    run(bill("!s"));
    EXPECT_EQ(file("Fm_sts.bin"),
              "{\"name\":\"QORV\",\"printerReady\":false,\"serialNumber\":\"1234567890123456\",\"spaceTotal\":0,"
              "\"spaceFree\":999000,\"version\":\"1\\\"0\\/a\",\"type\":\"E\",\"lastReceipt\":\"00000000000\",\"lastProcDate\":\"\","
              "\"certifValid\":\"2030-12-31\",\"errorReceipt\":\"\",\"offlineCount\":0,\"procType\":\"\"}");
    // no storage type: the empty answer, nothing else read
    sim->setVariable("B11", "0;;1.0;0;0;0;1000000;999000;0;0;0;0");
    run(bill("!s"));
    EXPECT_EQ(file("Fm_sts.bin"), "");
    EXPECT_EQ(requests(*sim), std::vector<std::string>{});

    run(bill("!I"));
    EXPECT_EQ(file("Fm_sts.bin"),
              "{\"VO\":\"0.00\",\"billAmount\":\"0.00\",\"billMonthNumber\":0,\"billNumber\":0,\"billType\":\"NONE\","
              "\"errCode\":1,\"invoiceAmount\":\"0.00\",\"okp\":\"NONE\",\"round\":\"0.00\",\"uid\":\"NONE\",\"vats\":["
              "{\"amount\":\"0.00\",\"tax\":\"0.00\",\"vatBase\":\"0.00\",\"vatRate\":20},"
              "{\"amount\":\"0.00\",\"tax\":\"0.00\",\"vatBase\":\"0.00\",\"vatRate\":10},"
              "{\"amount\":\"0.00\",\"tax\":\"0.00\",\"vatBase\":\"0.00\",\"vatRate\":0}]}");

    // after a registered cash receipt: its numbers, ids and amounts
    dropBill(saleBill("100.00"));
    ASSERT_TRUE(runBill());
    const fmsim::Document receipt = sim->document();
    run(bill("!I"));
    EXPECT_EQ(file("Fm_sts.bin"),
              "{\"VO\":\"0.00\",\"billAmount\":\"100.00\",\"billMonthNumber\":1,\"billNumber\":1,\"billType\":\"PD\","
              "\"errCode\":1,\"invoiceAmount\":\"0.00\",\"okp\":\"" + receipt.okp + "\",\"round\":\"0.00\",\"uid\":\"" +
                  receipt.uid + "\",\"vats\":["
              "{\"amount\":\"100.00\",\"tax\":\"16.67\",\"vatBase\":\"83.33\",\"vatRate\":20},"
              "{\"amount\":\"0.00\",\"tax\":\"0.00\",\"vatBase\":\"0.00\",\"vatRate\":10},"
              "{\"amount\":\"0.00\",\"tax\":\"0.00\",\"vatBase\":\"0.00\",\"vatRate\":0}]}");
}

TEST_F(CommandBills, SalesSummaryDocumentOfTheOpenDay) {
    openModel();
    run(bill("!R"));
    EXPECT_EQ(file("Fm_sts.bin"), "");  // no sales database open
    held->openSalesDatabase();
    run(bill("!R"));
    EXPECT_EQ(maskDates(file("Fm_sts.bin")),
              "{\"activities\":[],\"dateFrom\":\"<date>\",\"dateTo\":\"<date>\",\"invoiceAmount\":0,"
              "\"negative\":{\"amount\":0,\"count\":0,\"items\":[]},\"recap\":{\"amount\":0,\"base\":0,\"tax\":0},"
              "\"specialRegulations\":[],\"tenders\":[],\"vats\":[]}");

    SaleRecord sale;
    sale.type = 'b';
    sale.amount = 22.0;
    sale.isParagon = true;
    sale.tenders = {{1, 22.0}};
    SaleItem taxed;
    taxed.setEscSeq("1NNN");
    taxed.amount = 10.0;
    taxed.vat = 20;
    taxed.name = "Chlieb";
    SaleItem exempt;
    exempt.setEscSeq("3NNP");
    exempt.amount = 12.0;
    exempt.vat = 0;
    exempt.name = "Z\xE1loha";
    SaleItem deposit = exempt;
    deposit.setEscSeq("1NNN");
    deposit.amount = 7.0;
    exempt.amount = 5.0;
    sale.items = {taxed, exempt, deposit};
    const int id = held->salesDatabase()->insertSale("1234567890123456", sale);
    held->salesDatabase()->updateSale({id, "O-1", "20261200001", "OKP", "", 1, 0.0, 22.0});
    run(bill("!R"));
    // 12.00 at 0 %, of it 5.00 under a special regulation: the rest is "VO"
    EXPECT_EQ(maskDates(file("Fm_sts.bin")),
              "{\"activities\":[{\"amount\":22,\"count\":1,\"tag\":\"b\"}],\"dateFrom\":\"<date>\",\"dateTo\":\"<date>\","
              "\"invoiceAmount\":0,\"negative\":{\"amount\":0,\"count\":0,\"items\":[]},"
              "\"recap\":{\"amount\":22,\"base\":20.33,\"tax\":1.67},"
              "\"specialRegulations\":[{\"amount\":5,\"type\":\"PDP\"},{\"amount\":7,\"type\":\"VO\"}],"
              "\"tenders\":[{\"amount\":22,\"tag\":1}],"
              "\"vats\":[{\"amount\":12,\"base\":12,\"level\":0,\"tax\":0},{\"amount\":10,\"base\":8.33,\"level\":20,\"tax\":1.67}]}");
    // a null serial number: the empty answer, the database not read
    sim->setVariable("E31", "0;null;12345678;2012345678;88812345678900001;SK2012345678");
    run(bill("!R"));
    EXPECT_EQ(file("Fm_sts.bin"), "");
}

TEST_F(CommandBills, ResponseErrorsGiveTheEmptyAnswerOthersEndTheBill) {
    openModel();
    // a lost link while the last receipt is read: logged once (by the read), no text
    sim->dropNext(kLastReceiptTextRequest, 2);
    run(bill("Q"));
    EXPECT_EQ(file("Fm_sts.bin"), "");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, -10201);
    EXPECT_TRUE(ui.callsOf("error:").empty());

    // an invalid state with no receipt open: the same, nothing cancelled
    run(bill("U0000000012"));
    sim->refuse(52, kParagonIdsRequest);
    run(bill("U0000000012"));
    EXPECT_EQ(file("Fm_sts.bin"), "");
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[1].first, 52);
    EXPECT_TRUE(framesOf(kCancelRequest).empty());

    // a count that is no number is no response error: the question ends with it, no file written,
    // and the status stays the last bill's ("info.txt" is not written)
    sim->setVariable("B21", "0;abc");
    run(bill("!O"));
    EXPECT_EQ(file("Fm_sts.bin"), "<none>");
    EXPECT_EQ(file("info.txt"), "<none>");
    EXPECT_EQ(ui.callsOf("error:").size(), 1u);
}

TEST_F(CommandBills, AnInvalidStateWithAReceiptOpenIsCancelledAndAskedOnce) {
    options.strictState = false;  // the module keeps reporting an open receipt
    startDevice();
    sim->setVariable("F11", "0;1;0;0;0;2;0;121");
    openModel();
    sim->refuse(52, kParagonIdsRequest, 2);
    sim->scriptAnswer(kParagonIdsRequest, "00000000012;OKP;O-ABCD", 3);
    run(bill("U12"));
    EXPECT_EQ(file("Fm_sts.bin"), "O-ABCD");
    EXPECT_EQ(requests(*sim),
              (std::vector<std::string>{"AF|4|12", kCancelFrame, "AF|4|12", kCancelFrame, "AF|4|12"}));
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, 52);
}

TEST_F(CommandBills, AReceiptNumberWithAControlByteSendsNothing) {
    openModel();
    const struct {
        const char* bill;
        const char* answer;
    } cases[] = {{"q1\x0B" "2", ""}, {"C1\x1C" "2", "FALSE"}, {"U1\x04" "2", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill);
        run(bill(c.bill));
        EXPECT_EQ(requests(*sim), std::vector<std::string>{});
        EXPECT_EQ(file("Fm_sts.bin"), c.answer);
    }
    run(bill("q12"));
    EXPECT_EQ(requests(*sim), std::vector<std::string>{"99|12"});
}

// A command the module holds past the library's waits fails alone: the next bill goes out on a new
// link and is registered. Its error texts carry the request's name and the first 200 bytes of its
// arguments.
TEST_F(CommandBills, AnUnansweredCommandFailsAloneWithAShortText) {
    constexpr std::uint8_t kEscapeSequenceRequest = 0xC7;
    std::string cut = "1,";
    for (int i = 0; i < 66; ++i) cut += "~41";
    const struct {
        std::string bill;
        std::string request;
    } cases[] = {
        {bill("o"), "setEscSeq(1,~1B~70~00~20~80)"},
        {bill("F" + std::string(5000, 'A')), "setEscSeq(" + cut + "...)"},
    };
    openModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 16));
        const std::size_t entries = log.entries().size();
        const std::size_t shown = ui.callsOf("error:").size();
        sim->busy(kEscapeSequenceRequest, -1, fmsim::kPoll);  // its polls answered with polls: given up
        run(c.bill);
        sim->clearFaults();  // the held acknowledgement goes out late
        const std::string text = "skarn invalid response code: -10202 on request: " + c.request;
        const auto logged = log.entries();
        ASSERT_GT(logged.size(), entries);
        for (std::size_t i = entries; i < logged.size(); ++i) EXPECT_EQ(logged[i].second, text);
        const auto errors = ui.callsOf("error:");
        ASSERT_EQ(errors.size(), shown + 1);
        EXPECT_EQ(errors.back(), "error:" + text);

        held->setAcceptingAfterError(true);  // as the main window does after the box of an error that is not critical
        const std::size_t registered = sim->closedDocuments().size();
        run(saleBill("100.00"));
        EXPECT_EQ(infoState(), "1");
        ASSERT_EQ(sim->closedDocuments().size(), registered + 1);
        EXPECT_FALSE(sim->closedDocuments().back().cancelled);
        EXPECT_EQ(ui.callsOf("error:").size(), shown + 1);
    }
}

// The TCP road: each reply byte for byte, framed for the status queries.
struct CommandBillsOverTcp : CommandBills {
    void SetUp() override {
        CommandBills::SetUp();
        config().listenerType = 1;
        config().tcpListener.setPort(0);
        config().tcpListener.welcome = false;
        openModel();
        auto* server = dynamic_cast<tolmar::pn8100::dal::TcpBillListener*>(held->listener());
        ASSERT_NE(server, nullptr);
        client = std::make_unique<intaketest::Client>(server->port());
    }

    // Sends one bill and runs the loop until it is done; what came back within `wait`.
    std::string exchange(const std::string& text, std::size_t replySize, std::chrono::milliseconds wait = 3s) {
        sim->clearFrames();
        const std::size_t done = ui.callsOf("end").size();
        client->send(text);
        EXPECT_TRUE(runUntil([&] { return ui.callsOf("end").size() > done && held->workerDone(); }));
        return client->receive(replySize, wait);
    }

    std::unique_ptr<intaketest::Client> client;
};

TEST_F(CommandBillsOverTcp, AfterALocationBillTheStatusSaysGps) {
    expectGpsAfterALocationBill([this](const std::string& text) {
        // only a command bill replies: a status query with its length first
        const std::string head = exchange(text, 3, 300ms);
        if (head.size() < 3) return head;
        EXPECT_EQ(head[0], '\x06');
        return client->receive(static_cast<unsigned char>(head[1]) * 256u + static_cast<unsigned char>(head[2]));
    });
}

TEST_F(CommandBillsOverTcp, RepliesByteForByte) {
    const struct {
        std::string bill;
        std::string reply;
    } cases[] = {
        {bill("!v"), std::string("\x06\x00\x04" "1300", 7)},
        {bill("!x"), "\x15"},
        {bill("\x11"), std::string("FS\x00\x01\xAA", 5)},
        {bill("C123"), "TRUE"},
        {bill("i"), "RU730090"},
        {bill("+T1"), ""},
        {bill("g"), ""},
        {bill("d"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill);
        EXPECT_EQ(exchange(c.bill, std::max<std::size_t>(c.reply.size(), 1), c.reply.empty() ? 300ms : 3s), c.reply);
    }
}

TEST_F(CommandBillsOverTcp, LongAnswersAreFramedWithTheirLength) {
    const std::string text300(300, 'x');
    sim->scriptAnswer(kLastReceiptTextRequest, text300);
    EXPECT_EQ(exchange(bill("Q"), 303), "\x06\x01\x2C" + text300);
    EXPECT_EQ(file("Fm_sts.bin"), text300);

    // beyond the 16-bit length: the reply carries the first 65,535 bytes, the file all of them
    std::string long_(70000, 'y');
    long_[65534] = 'A';
    long_[65535] = 'B';
    sim->scriptAnswer(kLastReceiptTextRequest, long_);
    EXPECT_EQ(exchange(bill("Q"), 65538), "\x06\xFF\xFF" + long_.substr(0, 65535));
    EXPECT_EQ(client->receive(1, 300ms), "");
    EXPECT_EQ(file("Fm_sts.bin"), long_);
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{{-999, "Answer cut to 65535 bytes"}}));
}

// An answer that cannot be written (a full disk) is not sent: the question fails with the file's
// error, the old "Fm_sts.bin" stays whole, and so does the status of the last bill.
TEST_F(CommandBillsOverTcp, AnAnswerThatCannotBeWrittenIsNotSent) {
    folder.write("Fm_sts.bin", "old answer");
    const std::string info = file("info.txt");
    sim->scriptAnswer(kLastReceiptTextRequest, std::string(200 * 1024, 'q'));
    {
        FileSizeLimit full(128 * 1024);
        EXPECT_EQ(exchange(bill("Q"), 1, 300ms), "");
    }
    EXPECT_EQ(file("Fm_sts.bin"), "old answer");
    EXPECT_EQ(ui.callsOf("error:").back(), "error:-1108:FmSts file: '" + folder.file("Fm_sts.bin") + "' is not accessible");
    EXPECT_EQ(file("info.txt"), info);
}

// A bill that cannot be read leaves the error text and the raw bill in "fmerr.bin" on this road
// too.
TEST_F(CommandBillsOverTcp, AnUnreadableBillLeavesItsEntryInTheErrorFile) {
    folder.write("fmerr.bin", "previous entry");
    const std::string text = "\x1B!v\x1B#\x1B" "e";
    exchange(text, 1, 300ms);
    EXPECT_EQ(file("fmerr.bin"), "Nepovolen\xE1 sekvencia v doklade" + text);
}

}  // namespace
}  // namespace modeltest
