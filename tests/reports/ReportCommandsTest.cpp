// The report commands, the non-fiscal text print, the printed sales summary and the location bill,
// called on the model against the simulated fiscal module.

#include <algorithm>
#include <stdexcept>

#include "adapter/QorvErrors.h"
#include "db/SummaryService.h"
#include "ekasa/Location.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "reports/Reports.h"
#include "tests/model/SalesTestSupport.h"
#include "tests/reports/DeviceRequests.h"
#include "tests/support/TestTime.h"

namespace modeltest {
namespace {

constexpr std::uint8_t kTextLine = 0x32;

double day(int year, int month, int dayOfMonth) { return platform::encodeDate(year, month, dayOfMonth).value; }

Interval period(uint8_t flags, double from, double to, std::string first = "", std::string last = "") {
    Interval interval;
    interval.flags = flags;
    interval.fromDate = from;
    interval.toDate = to;
    interval.numberFrom = std::move(first);
    interval.numberTo = std::move(last);
    return interval;
}

// A text line of the printed document holds the title.
bool printedTitle(const std::vector<std::string>& frames, const std::string& title) {
    return std::any_of(frames.begin(), frames.end(), [&](const std::string& frame) {
        return frame.rfind("32|", 0) == 0 && frame.find(title) != std::string::npos;
    });
}

struct Reports : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }
    // What one call sent, from an empty frame record.
    template <typename Call>
    std::vector<std::string> sent(Call call) {
        sim->clearFrames();
        call();
        return requests(*sim);
    }
};

TEST_F(Reports, TheModuleReportsAndTheirPeriods) {
    ZoneGuard zone("Europe/Bratislava");
    makeModel();  // the link is closed: the first report opens it
    TolmarModel& model = *held;
    const std::vector<std::string> dates2025 = {"52|1|01112025|30112025"};
    const struct {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> requests;
    } cases[] = {
        {"daily", [&] { model.printDailyReport(true); }, {"50|Z|1"}},
        {"intermediate", [&] { model.printIntermediateReport(true); }, {"50|X|1"}},
        {"month of 17 June 2025",
         [&] {
             platform::FixedClock clock(localInstant(2025, 6, 17, 12, 0, 0));
             model.printMonthlyReport(true);
         },
         {"52|1|01062025|30062025"}},
        {"month of 10 February 2024",
         [&] {
             platform::FixedClock clock(localInstant(2024, 2, 10, 23, 59, 0));
             model.printMonthlyReport(true);
         },
         {"52|1|01022024|29022024"}},
        {"whole month", [&] { model.printReport(period(4, day(2025, 11, 15), day(2020, 1, 1)), true); }, dates2025},
        {"whole month and dates", [&] { model.printReport(period(5, day(2025, 11, 15), day(2020, 1, 1)), true); },
         dates2025},
        {"dates not swapped", [&] { model.printReport(period(1, day(2025, 3, 9), day(2025, 3, 1)), true); },
         {"52|1|09032025|01032025"}},
        {"dates, then numbers",
         [&] { model.printReport(period(3, day(2025, 3, 1), day(2025, 3, 9), "3", "7"), true); },
         {"52|1|01032025|09032025", "53|1|3|7"}},
        {"numbers 3 to 7", [&] { model.printReport(period(2, 0, 0, "3", "7"), true); }, {"53|1|3|7"}},
        {"from 3", [&] { model.printReport(period(2, 0, 0, "3", ""), true); }, {"53|1|3|10000"}},
        {"to 7", [&] { model.printReport(period(2, 0, 0, "", "7"), true); }, {"53|1|0|7"}},
        {"no numbers", [&] { model.printReport(period(2, 0, 0), true); }, {}},
        {"read as stoi does", [&] { model.printReport(period(2, 0, 0, " 12", "12ab"), true); }, {"53|1|12|12"}},
        {"order not tested", [&] { model.printReport(period(2, 0, 0, "9", "4"), true); }, {"53|1|9|4"}},
        {"no flags", [&] { model.printReport(period(0, day(2025, 3, 1), day(2025, 3, 9), "3", "7"), true); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sent(c.call), c.requests);
    }
    EXPECT_THROW(model.printReport(period(2, 0, 0, "abc", "7"), true), std::invalid_argument);
    EXPECT_THROW(model.printReport(period(2, 0, 0, "99999999999", "7"), true), std::out_of_range);
    EXPECT_EQ(requests(*sim).size(), 0u);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(Reports, AnInvalidStateIsCancelledAndRepeatedOnlyWithAReceiptOpen) {
    options.strictState = false;
    startDevice();
    openModel();
    // no receipt open: logged and passed on
    sim->refuse(52, kReportRequest);
    EXPECT_THROW(held->printDailyReport(true), Qorv::InvalidStateError);
    EXPECT_EQ(requests(*sim), (std::vector<std::string>{"50|Z|1"}));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, 52);

    // the module keeps a receipt open: one log entry, one cancel of the model's, one repeat
    sim->setVariable("F11", "0;1;0;0;0;2;0;121");
    sim->refuse(52, kReportRequest, 2);
    EXPECT_EQ(sent([&] { held->printDailyReport(true); }),
              (std::vector<std::string>{"50|Z|1", kCancelFrame, "50|Z|1", kCancelFrame, "50|Z|1"}));
    EXPECT_EQ(log.entries().size(), 2u);

    // a repeat that fails again (the executor's own recovery included) passes on without a second entry
    sim->refuse(52, kReportRequest, 4);
    EXPECT_THROW(held->printIntermediateReport(true), Qorv::InvalidStateError);
    EXPECT_EQ(log.entries().size(), 3u);
}

TEST_F(Reports, NonFiscalTextLineByLine) {
    openModel();
    const std::vector<std::string> begin = {"D5|2|1|40|2", "20|0|3|1|0|0|0"};
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\n\nb", {"32|0|a", "32|0|", "32|0|b"}},
        {"a\n", {"32|0|a"}},
        {"a\r\nb", {"32|0|a", "32|0|b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> expected = begin;
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("22|0|0");
        EXPECT_EQ(sent([&] { held->printNonFiscalText(c.text); }), expected);
    }
    // the line itself reaches the adapter with its CR
    sim->clearFrames();
    held->printNonFiscalText("a\r\n");
    EXPECT_EQ(framesOf(kTextLine).at(0).raw.find('\r'), std::string::npos);  // the adapter cleans the line
}

TEST_F(Reports, ANonFiscalDocumentAfterAReceiptLeftOpen) {
    options.strictState = false;
    startDevice();
    openModel();
    sim->refuse(52, kParagonBeginRequest);  // no receipt open: nothing printed
    EXPECT_THROW(held->printNonFiscalText("a"), Qorv::InvalidStateError);
    EXPECT_EQ(requests(*sim), (std::vector<std::string>{"D5|2|1|40|2", "20|0|3|1|0|0|0"}));

    sim->setVariable("F11", "0;1;0;0;0;2;0;121");
    sim->refuse(52, kParagonBeginRequest, 2);
    const std::vector<std::string> frames = sent([&] { held->printNonFiscalText("a"); });
    EXPECT_EQ(frames.back(), "22|0|0");
    EXPECT_EQ(std::count(frames.begin(), frames.end(), std::string(kCancelFrame)), 2);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), std::string("32|0|a")), 1);
}

TEST_F(Reports, TheSalesSummaryPrint) {
    openModel();
    held->openSalesDatabase();
    const std::vector<std::string> none;
    // no serial number: -1006, the reader never called, nothing printed
    for (const char* serial : {"null", ""}) {
        SCOPED_TRACE(serial);
        sim->setVariable("E31", std::string("0;") + serial + ";1;2;3;4");
        bool called = false;
        sim->clearFrames();
        try {
            printSalesSummary(*held, [&](const char*) {
                called = true;
                return SaleSummary{};
            });
            ADD_FAILURE() << "no error";
        } catch (const FmException& error) {
            EXPECT_EQ(error.code(), -1006);
            EXPECT_STREQ(error.what(), "Cannot read CHDU serial number");
        }
        EXPECT_FALSE(called);
        EXPECT_EQ(requests(*sim), none);
    }
    // a blank is a serial number
    sim->setVariable("E31", "0; ;1;2;3;4");
    std::string asked = "<not asked>";
    const std::vector<std::string> printed = sent([&] {
        printSalesSummary(*held, [&](const char* serial) {
            asked = serial;
            return held->salesDatabase()->readSaleSummary(serial, 2, Interval{});
        });
    });
    EXPECT_EQ(asked, " ");
    ASSERT_GE(printed.size(), 3u);
    EXPECT_EQ(printed[1], "20|0|3|1|0|0|0");
    EXPECT_TRUE(printedTitle(printed, "PRIEBEŽNÁ UZÁVIERKA"));
    EXPECT_TRUE(log.entries().empty());
    // a reader that fails: logged -999 and passed on, nothing printed
    EXPECT_THROW(sent([&] { printSalesSummary(*held, [](const char*) -> SaleSummary { throw std::runtime_error("disk"); }); }),
                 std::runtime_error);
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{{-999, "disk"}}));
}

TEST_F(Reports, TheDatabaseFormsOfTheReports) {
    openModel();
    // no database: the monthly and period forms print nothing and send no report request
    EXPECT_EQ(sent([&] { held->printMonthlyReport(false); }), std::vector<std::string>{});
    held->openSalesDatabase();
    const std::vector<std::string> monthly = sent([&] { held->printMonthlyReport(false); });
    EXPECT_TRUE(printedTitle(monthly, "MESAČNÁ UZÁVIERKA"));
    EXPECT_EQ(std::count_if(monthly.begin(), monthly.end(), [](const std::string& f) { return f.rfind("52", 0) == 0; }), 0);

    const std::vector<std::string> periodic =
        sent([&] { held->printReport(period(1, day(2025, 3, 1), day(2025, 3, 9)), false); });
    EXPECT_TRUE(printedTitle(periodic, "SÚHRNNÁ UZÁVIERKA"));
    EXPECT_EQ(periodic.back(), "52|1|01032025|09032025");  // after the summary

    const std::vector<std::string> intermediate = sent([&] { held->printIntermediateReport(false); });
    EXPECT_TRUE(printedTitle(intermediate, "PRIEBEŽNÁ UZÁVIERKA"));
    EXPECT_EQ(std::count_if(intermediate.begin(), intermediate.end(), [](const std::string& f) { return f.rfind("50", 0) == 0; }), 0);

    // a sale the module registered whose row is still pending
    held->onBillText(saleBill("100.00"));
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
    Database(folder.file("Sales/sales.db")).exec("UPDATE Receipt SET errCode = -999, uid = NULL");

    // the module refuses its daily request: logged -999, the database closing still runs, after
    // the pending sales were synchronised
    sim->refuse(0x4A, kReportRequest);
    const std::vector<std::string> daily = sent([&] { held->printDailyReport(false); });
    EXPECT_EQ(daily.at(0), "50|Z|5");
    EXPECT_TRUE(printedTitle(daily, "DENNÁ UZÁVIERKA"));
    EXPECT_TRUE(printedTitle(daily, "Doklady                  1    100.00"));  // the synchronised sale counts
    const auto stored = storedSales(folder.file("Sales/sales.db"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].errCode, 1);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, -999);
}

TEST_F(Reports, LocationBillsFromTheWindow) {
    openModel();
    const EKasa::Gps gps(48.1486, 17.1077);
    EXPECT_TRUE(held->sendLocationBill(&gps));
    ASSERT_TRUE(runUntil([&] { return !framesOf(kLocation).empty() && held->workerDone(); }));
    EXPECT_NE(framesOf(kLocation)[0].raw.find("48.1486"), std::string::npos);

    const EKasa::Other unsafe("Trh^GX1");
    try {
        held->sendLocationBill(&unsafe);
        ADD_FAILURE() << "taken";
    } catch (const FmException& error) {
        EXPECT_EQ(error.code(), -553);
    }
    held->setAccepting(false);
    const EKasa::Other stand("Trh");
    EXPECT_FALSE(held->sendLocationBill(&stand));
    loop.processEvents(100ms);
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
}

}  // namespace
}  // namespace modeltest
